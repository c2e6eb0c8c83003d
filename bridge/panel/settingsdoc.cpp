#include "panel/settingsdoc.h"

#include "state/settings_file.h"

std::string settingsDocument(const settingsSnapshot& s) {
    std::string d = "{\"merge\":\"";
    d += mergeRuleName(s.merge);
    d += "\"";
    if (s.startWithWindows) d += *s.startWithWindows ? ",\"startWithWindows\":true" : ",\"startWithWindows\":false";
    d += "}\n";
    return d;
}

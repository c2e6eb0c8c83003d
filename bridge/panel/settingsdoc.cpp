#include "panel/settingsdoc.h"

#include "common/json_text.h"
#include "state/settings_file.h"
#include "uplink/server_rule.h"

std::string settingsDocument(const settingsSnapshot& s) {
    std::string d = "{\"merge\":\"";
    d += mergeRuleName(s.merge);
    d += "\"";
    if (!s.refusedServer.empty()) {
        d += ",\"refusedServer\":{\"reason\":";
        appendJsonString(d, serverFaultText(serverFaultOf(s.refusedServer)));
        d += ",\"server\":";
        appendJsonString(d, s.refusedServer);
        d += "}";
    }
    if (s.startWithWindows) d += *s.startWithWindows ? ",\"startWithWindows\":true" : ",\"startWithWindows\":false";
    d += "}\n";
    return d;
}

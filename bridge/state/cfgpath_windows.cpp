#include "self.h"
#include "state/settings.h"

std::string cfgPath() {
    std::string dir = envValue("APPDATA");
    if (dir.empty()) dir = ".";
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + "TavrinsLight\\pont.json";
}

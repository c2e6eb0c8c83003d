#include "common/self.h"
#include "state/settings_file.h"

std::string cfgPath() {
    std::string dir = envValue("APPDATA");
    if (dir.empty()) dir = ".";
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + "TavrinsLight\\pont.json";
}

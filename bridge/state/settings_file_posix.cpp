#include "common/self.h"
#include "state/settings_file.h"

std::string cfgPath() {
    std::string dir = envValue("XDG_CONFIG_HOME");
    if (dir.empty()) {
        const std::string home = envValue("HOME");
        dir = home.empty() ? "." : home + "/.config";
    }
    return dir + "/TavrinsLight/pont.json";
}

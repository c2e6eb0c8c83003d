#include <cstdlib>

#include "state/settings.h"

std::string cfgPath() {
    std::string dir = ".";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        dir = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.config";
    }
    return dir + "/TavrinsLight/pont.json";
}

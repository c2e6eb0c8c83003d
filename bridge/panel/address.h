// Where the control panel is served: 127.0.0.1:6460.
#pragma once

#include <string>

inline constexpr unsigned short uiPort = 6460;
inline std::string panelURL() { return "http://127.0.0.1:" + std::to_string(uiPort) + "/"; }

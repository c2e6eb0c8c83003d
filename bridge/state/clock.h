// Clock readings for ages only: monotonic. The zero instant (a default-constructed one) means never.
#pragma once

#include <chrono>

using instant = std::chrono::steady_clock::time_point;
inline constexpr instant never{};
inline instant now() { return std::chrono::steady_clock::now(); }

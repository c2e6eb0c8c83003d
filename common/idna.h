// International host names as browsers and the systems' HTTP clients send them: a name written in
// letters of its own language ("éclairage.example") is requested in its IDNA form
// ("xn--clairage-90a.example"), by UTS #46 processing. Libidn2 on POSIX systems, the system's own
// IdnToAscii on Windows. Pure: no sockets, no files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The ASCII form of a UTF-8 host name; nullopt when the name has none (invalid UTF-8, a label that
// IDNA forbids).
std::optional<std::string> idnaHost(std::string_view utf8);

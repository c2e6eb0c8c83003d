// UTF-8 <-> UTF-16 for the Windows side of the platform seams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// nullopt when the text is not valid UTF-8.
std::optional<std::wstring> widen(std::string_view s);
std::string narrow(std::wstring_view s);

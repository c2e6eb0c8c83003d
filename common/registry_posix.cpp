#include "common/registry.h"

namespace {
std::error_code none() { return std::make_error_code(std::errc::function_not_supported); }
}  // namespace

std::error_code regSetText(std::string_view, std::string_view, std::string_view) { return none(); }
std::error_code regSetNumber(std::string_view, std::string_view, std::uint32_t) { return none(); }
std::optional<std::string> regGetText(std::string_view, std::string_view, std::error_code& error) {
    error = none();
    return std::nullopt;
}
std::error_code regDeleteValue(std::string_view, std::string_view) { return none(); }
std::error_code regDeleteTree(std::string_view) { return none(); }

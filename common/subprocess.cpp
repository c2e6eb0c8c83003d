#include "common/subprocess.h"

#include <algorithm>

#include "common/ascii.h"

std::string quoteWindowsArg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');  // the backslashes, then an escaped quote
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote they must all be doubled
    out += '"';
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    std::string line = quoteWindowsArg(program);
    for (const auto& a : args) {
        line += ' ';
        line += quoteWindowsArg(a);
    }
    return line;
}

namespace {
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

bool absoluteFolder(std::string_view dir, bool windowsRules) {
    if (windowsRules)
        return (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
               (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/'));
    return !dir.empty() && dir[0] == '/';
}
}  // namespace

std::optional<std::string> findOnSearchPath(std::string_view name, std::string_view pathVar,
                                            std::string_view pathExtVar, bool windowsRules,
                                            bool (*exists)(const std::string&)) {
    if (name.empty()) return std::nullopt;
    std::vector<std::string> exts;
    if (windowsRules) {
        if (pathExtVar.empty()) pathExtVar = ".COM;.EXE;.BAT;.CMD";
        for (auto e : split(pathExtVar, ';')) {
            if (e.empty()) continue;
            exts.emplace_back(e[0] == '.' ? std::string(e) : "." + std::string(e));
        }
    }
    std::vector<std::string> names;
    if (windowsRules) {
        const auto dot = name.find_last_of('.');
        if (dot != std::string_view::npos && std::any_of(exts.begin(), exts.end(), [&](const std::string& e) {
                return asciiEqualNoCase(e, name.substr(dot));
            }))
            names.emplace_back(name);
        for (const auto& e : exts) names.push_back(std::string(name) + e);
    } else {
        names.emplace_back(name);
    }
    for (auto dir : split(pathVar, windowsRules ? ';' : ':')) {
        if (windowsRules && dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
            dir = dir.substr(1, dir.size() - 2);
        if (!absoluteFolder(dir, windowsRules)) continue;
        std::string base(dir);
        const char sep = windowsRules ? '\\' : '/';
        if (base.back() != sep && !(windowsRules && base.back() == '/')) base += sep;
        for (const auto& n : names) {
            const std::string candidate = base + n;
            if (exists(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

#include "common/winpath.h"

#include <vector>

#include "common/ascii.h"

namespace {
bool isSep(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the volume at the start: "C:" (2), "\\host\share" (up to the separator after the
// share), otherwise 0. Device paths ("\\?\C:\x", "\\.\pipe\x") read as a UNC volume of host
// "?" or ".", which keeps their prefix intact.
std::size_t volumeLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
    if (p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
        std::size_t i = 3;
        while (i < p.size() && !isSep(p[i])) ++i;            // host
        if (i + 1 >= p.size() || isSep(p[i + 1])) return 0;  // "\\host" or "\\host\\" names no share
        ++i;
        while (i < p.size() && !isSep(p[i])) ++i;  // share
        return i;
    }
    return 0;
}

}  // namespace

std::string cleanWindowsPath(std::string_view path) {
    const std::size_t volLen = volumeLength(path);
    std::string out;
    for (std::size_t i = 0; i < volLen; ++i) out += isSep(path[i]) ? '\\' : path[i];
    const std::string_view rest = path.substr(volLen);
    const bool rooted = !rest.empty() && isSep(rest[0]);

    std::vector<std::string_view> parts;
    std::size_t keptDotDots = 0;  // leading ".." parts of a relative path, which nothing can cancel
    for (std::size_t i = 0; i < rest.size();) {
        if (isSep(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !isSep(rest[end])) ++end;
        const std::string_view part = rest.substr(i, end - i);
        i = end;
        if (part == ".") continue;
        if (part == "..") {
            if (parts.size() > keptDotDots) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
                ++keptDotDots;
            }
            continue;
        }
        parts.push_back(part);
    }

    if (rooted) out += '\\';
    // A relative path whose first part holds a colon would read as a drive ("a\..\c:x" is not
    // "c:x"); a leading ".\" keeps its meaning.
    if (volLen == 0 && !rooted && !parts.empty() && parts[0].find(':') != std::string_view::npos) out += ".\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\\';
        out += parts[i];
    }
    if (out.empty()) return ".";
    if (volLen == 2 && out.size() == 2) out += '.';  // "C:" alone is that drive's current folder
    return out;
}

std::string joinWindowsPath(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) {
            if (isSep(joined.back())) {
                while (!part.empty() && isSep(part.front())) part.remove_prefix(1);
            } else if (joined.back() != ':') {
                joined += '\\';
            }
        }
        joined += part;
    }
    if (joined.empty()) return "";
    return cleanWindowsPath(joined);
}

std::string windowsDirName(std::string_view path) {
    const std::size_t volLen = volumeLength(path);
    std::size_t cut = path.size();
    while (cut > volLen && !isSep(path[cut - 1])) --cut;
    std::string dir(path.substr(0, volLen));
    const std::string cleaned = cleanWindowsPath(path.substr(volLen, cut - volLen));
    // The volume stays outside the cleaning, so "C:b.exe" gives "C:." and "\\h\s\b.exe" gives "\\h\s\".
    return cleanWindowsPath(dir + cleaned);
}

bool sameWindowsPath(std::string_view a, std::string_view b) {
    return asciiEqualNoCase(cleanWindowsPath(a), cleanWindowsPath(b));
}

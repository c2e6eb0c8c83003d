#include "panel/localips.h"

#include <algorithm>

#include "state/interfaces.h"

std::optional<std::string> keptAddress(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::span<const std::uint8_t> v4;
    if (bytes.size() == 4) v4 = bytes;
    else if (bytes.size() == 16 && std::equal(mappedPrefix, mappedPrefix + 12, bytes.begin())) v4 = bytes.subspan(12);
    else return std::nullopt;
    if (v4[0] == 127) return std::nullopt;
    return std::to_string(v4[0]) + '.' + std::to_string(v4[1]) + '.' + std::to_string(v4[2]) + '.' +
           std::to_string(v4[3]);
}

std::vector<std::string> localIPs() {
    std::vector<std::string> ips;
    for (const ifaceAddress& a : listedInterfaces(panelListAge)) {
        if (std::optional<std::string> kept = keptAddress(a.bytes())) ips.push_back(std::move(*kept));
    }
    return ips;
}

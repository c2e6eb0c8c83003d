#include "dmx/discovery.h"

#include <algorithm>
#include <array>

namespace {

// "ASC-E1.17" and three zero bytes.
constexpr std::array<std::uint8_t, 12> acnId{0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
constexpr std::uint32_t rootExtended = 0x00000008;
constexpr std::uint32_t framingDiscovery = 0x00000002;
constexpr std::uint32_t universeList = 0x00000001;
constexpr std::size_t framingVectorEnd = 44;

std::uint32_t read32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}

// A PDU's length: the low 12 bits of its flags-and-length field.
std::size_t pduLength(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::size_t>(((d[at] & 0x0F) << 8) | d[at + 1]);
}

}  // namespace

discoveryError parseE131Discovery(std::span<const std::uint8_t> d, universeOffer& out) {
    if (d.size() < framingVectorEnd) return discoveryError::notDiscovery;
    if (!std::equal(acnId.begin(), acnId.end(), d.begin() + 4)) return discoveryError::notDiscovery;
    if (read32(d, 18) != rootExtended || read32(d, 40) != framingDiscovery) return discoveryError::notDiscovery;
    if (d.size() < discoveryListAt) return discoveryError::badLength;
    if (read32(d, 114) != universeList) return discoveryError::notDiscovery;

    // The discovery layer's length decides how many universes the packet holds; the two outer
    // layers must enclose exactly that, and what arrived must hold it.
    const std::size_t layer = pduLength(d, 112);
    if (layer < discoveryListAt - 112 || (layer - (discoveryListAt - 112)) % 2 != 0) return discoveryError::badLength;
    if (pduLength(d, 16) != layer + 96 || pduLength(d, 38) != layer + 74) return discoveryError::badLength;
    const std::size_t declaredEnd = 112 + layer;
    if (d.size() < declaredEnd) return discoveryError::badLength;
    if (d.size() > declaredEnd) return discoveryError::tooManyUniverses;
    const std::size_t count = (layer - (discoveryListAt - 112)) / 2;
    if (count > universesPerPage) return discoveryError::tooManyUniverses;

    const std::uint8_t page = d[118];
    const std::uint8_t lastPage = d[119];
    if (page > lastPage) return discoveryError::pageAboveLast;
    const std::span<const std::uint8_t> list = d.subspan(discoveryListAt, count * 2);
    for (std::size_t i = 1; i < count; ++i) {
        const unsigned before = (list[2 * i - 2] << 8) | list[2 * i - 1];
        const unsigned here = (list[2 * i] << 8) | list[2 * i + 1];
        if (here <= before) return discoveryError::unsorted;
    }
    out = universeOffer{};
    std::copy_n(d.begin() + 22, out.cid.size(), out.cid.begin());
    out.name = d.subspan(44, 64);
    out.page = page;
    out.lastPage = lastPage;
    out.list = list;
    return discoveryError::none;
}

std::string_view discoveryErrorName(discoveryError e) {
    switch (e) {
    case discoveryError::none: return "none";
    case discoveryError::notDiscovery: return "notDiscovery";
    case discoveryError::badLength: return "badLength";
    case discoveryError::pageAboveLast: return "pageAboveLast";
    case discoveryError::unsorted: return "unsorted";
    case discoveryError::tooManyUniverses: return "tooManyUniverses";
    }
    return "unknown";
}

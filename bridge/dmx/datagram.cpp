#include "dmx/datagram.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::uint8_t, 7> artNetId{'A', 'r', 't', '-', 'N', 'e', 't'};
constexpr std::size_t artHeader = 18;

// "ASC-E1.17" and three zero bytes.
constexpr std::array<std::uint8_t, 12> acnId{0x41, 0x53, 0x43, 0x2D, 0x45, 0x31, 0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
constexpr std::size_t acnIdAt = 4;
constexpr std::size_t e131Header = 126;  // slot 1 is at 126, the start code just before it

}  // namespace

std::optional<dmxData> parseArtDmx(std::span<const std::uint8_t> d) {
    if (d.size() < artHeader) return std::nullopt;
    if (!std::equal(artNetId.begin(), artNetId.end(), d.begin())) return std::nullopt;
    // Byte 7 (the ID's terminator) is not examined: some senders do not put 0 there.
    if (d[8] != 0x00 || d[9] != 0x50) return std::nullopt;  // OpCode 0x5000, low byte first
    const std::int64_t universe = d[14] | (d[15] << 8);     // Port-Address, top bit included
    const std::size_t declared = static_cast<std::size_t>((d[16] << 8) | d[17]);
    const std::size_t arrived = d.size() - artHeader;
    dmxData out;
    out.universe = universe;
    out.slots = d.subspan(artHeader, std::min(declared, arrived));
    out.protocol = dmxProtocol::artnet;
    return out;
}

std::optional<dmxData> parseE131(std::span<const std::uint8_t> d) {
    if (d.size() < e131Header) return std::nullopt;
    if (!std::equal(acnId.begin(), acnId.end(), d.begin() + acnIdAt)) return std::nullopt;
    // VECTOR_ROOT_E131_DATA and VECTOR_E131_DATA_PACKET, four bytes each, high byte first.
    const auto vector32 = [&](std::size_t at) {
        return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
               d[at + 3];
    };
    if (vector32(18) != 0x00000004 || vector32(40) != 0x00000002) return std::nullopt;
    if (d[125] != 0) return std::nullopt;  // DMX start code; other start codes are not level data
    dmxData out;
    out.universe = (d[113] << 8) | d[114];
    out.slots = d.subspan(e131Header);
    out.protocol = dmxProtocol::sacn;
    std::copy_n(d.begin() + 22, out.cid.size(), out.cid.begin());  // CID
    out.name = d.subspan(44, 64);                                  // Source Name
    out.priority = d[108];
    out.sequence = d[111];
    out.options = d[112];
    return out;
}

std::int64_t sacnGroupUniverse(std::int64_t configured) { return configured <= 0 ? 1 : configured; }

std::uint32_t sacnGroupAddress(std::int64_t universe) {
    const auto low16 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(universe) & 0xFFFFu);
    return (239u << 24) | (255u << 16) | low16;
}

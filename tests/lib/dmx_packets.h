// DMX datagrams built field by field as a desk puts them on the wire: ArtDmx (Art-Net 4) and the
// E1.31 data packet (sACN). One builder of each for the unit tests, the flood tool and the
// benchmark programs. Header only, no dependency beyond the standard library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace dmxPackets {

// ---- ArtDmx -----------------------------------------------------------------------------------

inline constexpr std::size_t artDmxHeaderSize = 18;  // the data follows at byte 18
inline constexpr std::size_t artDmxSequenceAt = 12;
inline constexpr std::size_t artDmxUniverseAt = 14;  // SubUni, then Net
inline constexpr std::size_t artDmxLengthAt = 16;

struct artDmxFields {
    unsigned universe = 0;          // the 15-bit Port-Address (SubUni low byte, Net high byte)
    std::size_t length = 512;       // the data length the header declares
    std::uint8_t sequence = 0;      // 0: no sequencing
    std::uint16_t opcode = 0x5000;  // OpArtDmx, written low byte first
};

// Writes the 18 header bytes at d.
inline void writeArtDmx(std::uint8_t* d, const artDmxFields& f) {
    std::memcpy(d, "Art-Net", 8);                       // ID with its terminating NUL
    d[8] = static_cast<std::uint8_t>(f.opcode & 0xFF);  // OpCode, low byte first
    d[9] = static_cast<std::uint8_t>(f.opcode >> 8);
    d[10] = 0;   // ProtVerHi
    d[11] = 14;  // ProtVerLo
    d[artDmxSequenceAt] = f.sequence;
    d[13] = 0;                                                             // Physical
    d[artDmxUniverseAt] = static_cast<std::uint8_t>(f.universe & 0xFF);    // SubUni
    d[artDmxUniverseAt + 1] = static_cast<std::uint8_t>(f.universe >> 8);  // Net
    d[artDmxLengthAt] = static_cast<std::uint8_t>(f.length >> 8);          // Length, high byte first
    d[artDmxLengthAt + 1] = static_cast<std::uint8_t>(f.length & 0xFF);
}

// The header followed by `data` (which need not be as long as the header declares).
inline std::vector<std::uint8_t> artDmx(const artDmxFields& f, std::span<const std::uint8_t> data = {}) {
    std::vector<std::uint8_t> out(artDmxHeaderSize + data.size());
    writeArtDmx(out.data(), f);
    if (!data.empty()) std::memcpy(out.data() + artDmxHeaderSize, data.data(), data.size());
    return out;
}

inline void setArtDmxUniverse(std::uint8_t* d, unsigned universe) {
    d[artDmxUniverseAt] = static_cast<std::uint8_t>(universe & 0xFF);
    d[artDmxUniverseAt + 1] = static_cast<std::uint8_t>(universe >> 8);
}

// ---- E1.31 data packet ------------------------------------------------------------------------

inline constexpr std::size_t e131HeaderSize = 126;  // the slots follow the start code at byte 125
inline constexpr std::array<std::uint8_t, 12> acnPacketId{0x41, 0x53, 0x43, 0x2D, 0x45, 0x31,  // "ASC-E1.17"
                                                          0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
inline constexpr std::size_t e131AcnIdAt = 4;
inline constexpr std::size_t e131RootLengthAt = 16;
inline constexpr std::size_t e131SequenceAt = 111;
inline constexpr std::size_t e131OptionsAt = 112;
inline constexpr std::size_t e131UniverseAt = 113;
inline constexpr std::size_t e131StartCodeAt = 125;

struct e131Fields {
    unsigned universe = 1;
    std::size_t slots = 512;  // the slot count that the lengths and the property count declare
    std::uint8_t sequence = 0;
    std::uint8_t priority = 100;
    std::uint8_t options = 0;               // 0x80 Preview Data, 0x40 Stream Terminated
    std::uint8_t startCode = 0;             // 0: level data
    std::uint8_t cid = 0xA5;                // every byte of the sender's CID
    std::string_view source = "pont test";  // at most 63 bytes
};

// Writes the 126 header bytes at d.
inline void writeE131(std::uint8_t* d, const e131Fields& f) {
    std::memset(d, 0, e131HeaderSize);
    auto put16 = [d](std::size_t at, std::size_t v) {  // high byte first
        d[at] = static_cast<std::uint8_t>(v >> 8);
        d[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
    };
    const std::size_t size = e131HeaderSize + f.slots;
    // Root layer.
    put16(0, 0x0010);  // Preamble Size
    put16(2, 0);       // Post-amble Size
    std::memcpy(d + e131AcnIdAt, acnPacketId.data(), acnPacketId.size());
    put16(e131RootLengthAt, 0x7000 | (size - 16));  // flags and length
    d[21] = 0x04;                                   // vector (18-21): VECTOR_ROOT_E131_DATA
    std::memset(d + 22, f.cid, 16);                 // CID
    // Framing layer.
    put16(38, 0x7000 | (size - 38));  // flags and length
    d[43] = 0x02;                     // vector (40-43): VECTOR_E131_DATA_PACKET
    std::memcpy(d + 44, f.source.data(), std::min<std::size_t>(f.source.size(), 63));  // Source Name, 64 bytes
    d[108] = f.priority;
    // 109-110 Synchronization Address 0
    d[e131SequenceAt] = f.sequence;
    d[e131OptionsAt] = f.options;
    put16(e131UniverseAt, f.universe);
    // DMP layer.
    put16(115, 0x7000 | (size - 115));  // flags and length
    d[117] = 0x02;                      // vector: VECTOR_DMP_SET_PROPERTY
    d[118] = 0xA1;                      // Address Type and Data Type
    put16(119, 0);                      // First Property Address
    put16(121, 1);                      // Address Increment
    put16(123, f.slots + 1);            // Property value count: the start code and the slots
    d[e131StartCodeAt] = f.startCode;
}

// The header followed by `data` (which need not be as long as the header declares).
inline std::vector<std::uint8_t> e131(const e131Fields& f, std::span<const std::uint8_t> data = {}) {
    std::vector<std::uint8_t> out(e131HeaderSize + data.size());
    writeE131(out.data(), f);
    if (!data.empty()) std::memcpy(out.data() + e131HeaderSize, data.data(), data.size());
    return out;
}

// ---- E1.31 universe discovery packet -----------------------------------------------------------

inline constexpr std::size_t e131DiscoveryListAt = 120;  // the universes follow Page and Last Page

struct e131DiscoveryFields {
    std::uint8_t page = 0;
    std::uint8_t lastPage = 0;
    std::uint8_t cid = 0xA5;                // every byte of the sender's CID
    std::string_view source = "pont test";  // at most 63 bytes
};

// A universe discovery page listing `universes` (written as given, high byte first), with every
// length declaring just that list.
inline std::vector<std::uint8_t> e131Discovery(const e131DiscoveryFields& f, std::span<const std::uint16_t> universes) {
    const std::size_t size = e131DiscoveryListAt + 2 * universes.size();
    std::vector<std::uint8_t> out(size);
    std::uint8_t* d = out.data();
    auto put16 = [d](std::size_t at, std::size_t v) {  // high byte first
        d[at] = static_cast<std::uint8_t>(v >> 8);
        d[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
    };
    // Root layer.
    put16(0, 0x0010);  // Preamble Size
    std::memcpy(d + e131AcnIdAt, acnPacketId.data(), acnPacketId.size());
    put16(e131RootLengthAt, 0x7000 | (size - 16));  // flags and length
    d[21] = 0x08;                                   // vector (18-21): VECTOR_ROOT_E131_EXTENDED
    std::memset(d + 22, f.cid, 16);                 // CID
    // Framing layer.
    put16(38, 0x7000 | (size - 38));  // flags and length
    d[43] = 0x02;                     // vector (40-43): VECTOR_E131_EXTENDED_DISCOVERY
    std::memcpy(d + 44, f.source.data(), std::min<std::size_t>(f.source.size(), 63));  // Source Name, 64 bytes
    // 108-111 reserved
    // Universe discovery layer.
    put16(112, 0x7000 | (size - 112));  // flags and length
    d[117] = 0x01;                      // vector (114-117): VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
    d[118] = f.page;
    d[119] = f.lastPage;
    for (std::size_t i = 0; i < universes.size(); ++i) put16(e131DiscoveryListAt + 2 * i, universes[i]);
    return out;
}

inline void setE131Universe(std::uint8_t* d, unsigned universe) {
    d[e131UniverseAt] = static_cast<std::uint8_t>(universe >> 8);
    d[e131UniverseAt + 1] = static_cast<std::uint8_t>(universe & 0xFF);
}

}  // namespace dmxPackets

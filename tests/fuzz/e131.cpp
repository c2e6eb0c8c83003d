// The sACN input: any datagram on UDP 5568 goes through the E1.31 recogniser and, when accepted,
// through onDMX, as the receiver's loop does.
//
// The input is the datagram itself. Two bytes that the recogniser ignores choose the settings it
// meets: Priority (offset 108) the start address, bit 0 of the Sequence Number (offset 111) whether
// the packet's universe is the configured one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmx_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const std::optional<dmxData> d = parseE131(datagram);
    if (!d) return 0;
    if (d->universe != ((data[113] << 8) | data[114])) fuzzdmx::fail("universe is not the E1.31 universe");
    if (d->slots.data() != data + 126 || d->slots.size() != size - 126) fuzzdmx::fail("data is not 126 to the end");
    const bool configured = (data[111] & 1) == 0;
    const std::int64_t address = fuzzdmx::addressFrom(data[108]);
    fuzzdmx::resetState(configured ? d->universe : d->universe + 1, address);
    fuzzdmx::deliverAndCheck(datagram, *d, configured, address, state.sacnCount);
    return 0;
}

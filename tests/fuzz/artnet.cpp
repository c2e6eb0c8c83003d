// The Art-Net input: any datagram on UDP 6454 goes through the ArtDmx recogniser and, when accepted,
// through onDMX, as the receiver's loop does.
//
// The input is the datagram itself. Two header bytes that the recogniser ignores choose the settings
// it meets: Sequence (offset 12) the start address, bit 0 of Physical (offset 13) whether the
// packet's universe is the configured one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dmx_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const std::optional<dmxData> d = parseArtDmx(datagram);
    if (!d) return 0;
    if (d->universe != (data[14] | (data[15] << 8))) fuzzdmx::fail("universe is not the Port-Address");
    const bool configured = (data[13] & 1) == 0;
    const std::int64_t address = fuzzdmx::addressFrom(data[12]);
    fuzzdmx::resetState(configured ? d->universe : d->universe + 1, address);
    fuzzdmx::deliverAndCheck(datagram, *d, configured, address, state.artnetCount);
    return 0;
}

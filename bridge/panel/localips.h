// This computer's IPv4 addresses, as the operator types them into the desk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The dotted-decimal form of one enumerated address, given as its 4 (IPv4) or 16 (IPv6) bytes in
// network order. Kept: IPv4 and IPv4-mapped IPv6 (::ffff:a.b.c.d), except 127.0.0.0/8.
std::optional<std::string> keptAddress(std::span<const std::uint8_t> bytes);

// The kept unicast addresses of every interface, in the system's order, duplicates included (down
// and link-local interfaces too), from a listing at most interfaceListAge old. Empty when the
// enumeration fails.
std::vector<std::string> localIPs();

// This computer's IPv4 addresses, as the operator types them into the desk.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "state/interfaces.h"

// How old a listing of the interfaces the panel's documents show. The receivers keep the shared
// listing at most scopeListAge old (the sACN receiver lists every two seconds): the page's polls,
// once a second, read that one, and list for themselves only when no receiver has. An address that
// comes or goes shows within that time.
inline constexpr std::chrono::milliseconds panelListAge = scopeListAge;

// The dotted-decimal form of one enumerated address, given as its 4 (IPv4) or 16 (IPv6) bytes in
// network order. Kept: IPv4 and IPv4-mapped IPv6 (::ffff:a.b.c.d), except 127.0.0.0/8.
std::optional<std::string> keptAddress(std::span<const std::uint8_t> bytes);

// The kept unicast addresses of every interface, in the system's order, duplicates included (down
// and link-local interfaces too), from a listing at most panelListAge old. Empty when the
// enumeration fails.
std::vector<std::string> localIPs();

// The panel's connections: a fixed table with one row per connection being served, and the rules,
// pure functions of the rows and the time, that decide which connection makes room for another and
// how often each may ask. The server keeps the table on its one serving thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "state/clock.h"

// Places for connections that have sent a whole request (the page keeps two or three, a browser
// never more than six), and apart from them for connections that have not yet: those cannot take
// the place of one that asks, however many keep coming.
inline constexpr std::size_t askingCapacity = 64;
inline constexpr std::size_t silentCapacity = 32;
inline constexpr std::size_t connectionCapacity = askingCapacity + silentCapacity;

// What each connection may ask on its own share of the serving thread: on average requestRate
// requests a second, in bursts of up to requestBurst; a new connection starts with firstRequests.
// The page polls about once a second on each of its connections. A request within the budget is
// served at once. One beyond it gives way while another connection is within its own budget (that
// one may be waiting for the serving thread with a request): it is served after the connections
// that wait there at that moment, at once when none does. The budget thus orders connections only
// while they compete: a single client, or several that all ask beyond their budgets, are served as
// fast as they ask, and a request within its budget waits for at most one request of each other
// connection.
inline constexpr double requestRate = 3;
inline constexpr double requestBurst = 6;
inline constexpr double firstRequests = 2;
// A connection whose last request went beyond its budget this recently asks far more than the page.
inline constexpr std::chrono::seconds greedyFor{2};
// A connection that has asked nothing for this long does not poll like the page.
inline constexpr std::chrono::seconds pollGap{3};
// A connection younger than this has not shown yet how it polls.
inline constexpr std::chrono::seconds provenAfter{3};

// New connections accepted per second (in bursts of a whole table): far more than a browser opens,
// few enough that a program that keeps connecting costs the bridge little. Beyond it, connections
// wait in the system's queue.
inline constexpr double acceptRate = 500;
inline constexpr double acceptBurst = connectionCapacity;

// A budget that fills at a steady rate up to a ceiling.
struct tokenBucket {
    double tokens = 0;
    instant at = never;  // when `tokens` was counted
};

// The tokens of the bucket at `at`.
double tokensAt(const tokenBucket& bucket, double rate, double burst, instant at);

// Takes one token at `at`: the tokens left, below zero when the bucket had less than one.
double spendToken(tokenBucket& bucket, double rate, double burst, instant at);

struct connectionRow {
    bool used = false;
    bool waiting = false;  // it waits on its client: it may be closed for room
    instant accepted = never;
    instant waitingSince = never;  // when the current wait began
    std::int64_t requests = 0;     // whole requests (request line and headers) read
    instant lastRequest = never;
    instant lastOver = never;  // the last request beyond the budget
    tokenBucket budget{};
};

using connectionTable = std::array<connectionRow, connectionCapacity>;

// How a connection behaves, in the order in which connections make room: one that has sent no
// whole request yet (among its own kind), one that asks far more often than the page or has stopped
// asking, one too young to tell, one that polls like the page.
enum class conduct : std::uint8_t { silent, unlike, young, pageLike };
conduct conductOf(const connectionRow& row, instant at);

// Where a newcomer goes: a free row, or the row of the silent connection that has waited longest
// (which is closed) when silentCapacity rows are silent already. -1 when there is no room at all.
struct room {
    int row = -1;
    bool evict = false;
};
room roomForNewcomer(const connectionTable& rows);

// When the connection of row `self` sends its first whole request and askingCapacity connections
// ask already: the row whose connection makes room for it (one that waits: the first by conduct,
// then the one that has waited longest).
// -1 when none has to (there is room) and -2 when none can (all are busy): then `self` is closed.
int roomForRequest(const connectionTable& rows, std::size_t self, instant at);

// A whole request's turn on the serving thread: at once, or after the connections that wait there.
enum class turn : std::uint8_t { now, givesWay };

// Counts a whole request of row `self` at `at`. Within the budget it takes a token and goes now.
// Beyond it, it takes nothing (so that a connection that calms down is within its budget again as
// soon as the page would be, however long it asked beyond it), and it gives way when another row
// is within its own budget, else it goes now.
turn requestTurn(connectionTable& rows, std::size_t self, instant at);

// A fresh row for a connection accepted at `at`: waiting for its first request, with firstRequests.
connectionRow newConnection(instant at);

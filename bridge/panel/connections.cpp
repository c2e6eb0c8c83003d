#include "panel/connections.h"

#include <algorithm>
#include <tuple>

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::size_t countIf(const connectionTable& rows, bool silent) {
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [&](const connectionRow& r) { return r.used && (r.requests == 0) == silent; }));
}

}  // namespace

double tokensAt(const tokenBucket& bucket, double rate, double burst, instant at) {
    if (bucket.at == never || at <= bucket.at) return std::min(bucket.tokens, burst);
    return std::min(burst, bucket.tokens + rate * seconds(at - bucket.at));
}

double spendToken(tokenBucket& bucket, double rate, double burst, instant at) {
    bucket = {tokensAt(bucket, rate, burst, at) - 1, at};
    return bucket.tokens;
}

conduct conductOf(const connectionRow& row, instant at) {
    if (row.requests == 0) return conduct::silent;
    if (row.lastOver != never && at - row.lastOver < greedyFor) return conduct::unlike;
    if (at - row.lastRequest >= pollGap) return conduct::unlike;
    if (at - row.accepted < provenAfter) return conduct::young;
    return conduct::pageLike;
}

room roomForNewcomer(const connectionTable& rows) {
    if (countIf(rows, true) < silentCapacity) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].used) return {static_cast<int>(i), false};
        }
    }
    int oldest = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const connectionRow& r = rows[i];
        if (!r.used || r.requests != 0 || !r.waiting) continue;
        if (oldest < 0 || r.waitingSince < rows[static_cast<std::size_t>(oldest)].waitingSince)
            oldest = static_cast<int>(i);
    }
    return {oldest, oldest >= 0};
}

int roomForRequest(const connectionTable& rows, std::size_t self, instant at) {
    std::size_t asking = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != self && rows[i].used && rows[i].requests > 0) ++asking;
    }
    if (asking < askingCapacity) return -1;
    // The key by which rows make room, smallest first.
    const auto key = [&](const connectionRow& r) { return std::tuple(conductOf(r, at), r.waitingSince); };
    int chosen = -2;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const connectionRow& r = rows[i];
        if (i == self || !r.used || r.requests == 0 || !r.waiting) continue;
        if (chosen < 0 || key(r) < key(rows[static_cast<std::size_t>(chosen)])) chosen = static_cast<int>(i);
    }
    return chosen;
}

turn requestTurn(connectionTable& rows, std::size_t self, instant at) {
    connectionRow& row = rows[self];
    ++row.requests;
    row.lastRequest = at;
    if (tokensAt(row.budget, requestRate, requestBurst, at) >= 1) {
        spendToken(row.budget, requestRate, requestBurst, at);
        return turn::now;
    }
    row.lastOver = at;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != self && rows[i].used && tokensAt(rows[i].budget, requestRate, requestBurst, at) >= 1)
            return turn::givesWay;
    }
    return turn::now;
}

connectionRow newConnection(instant at) {
    connectionRow row;
    row.used = true;
    row.waiting = true;
    row.accepted = at;
    row.waitingSince = at;
    row.budget = {firstRequests, at};
    return row;
}

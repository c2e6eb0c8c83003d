#include "state/discovered.h"

#include <algorithm>

bool liveOffer(const offeringSource& row, instant at) { return row.used && at - row.lastSeen < offerHoldTime; }

namespace {

bool sameOffer(const offeringSource& row, const universeOffer& offer) {
    return row.used && row.cid == offer.cid && row.sender == offer.sender;
}

offeringSource* rowFor(discoveryTable& table, const universeOffer& offer, instant at) {
    for (offeringSource& row : table.rows)
        if (sameOffer(row, offer)) return &row;
    for (offeringSource& row : table.rows)
        if (!liveOffer(row, at)) return &row;
    return nullptr;
}

}  // namespace

void recordOffer(discoveryTable& table, const universeOffer& offer, instant at) {
    offeringSource* row = rowFor(table, offer, at);
    if (row == nullptr) {
        ++table.unkept;
        return;
    }
    if (!sameOffer(*row, offer) || !liveOffer(*row, at)) {
        *row = offeringSource{};
        row->used = true;
        row->cid = offer.cid;
        row->sender = offer.sender;
        row->firstSeen = at;
    }
    row->name.fill('\0');
    std::copy_n(offer.name.begin(), std::min(offer.name.size(), row->name.size()), row->name.begin());
    row->lastSeen = at;
    row->lastPage = offer.lastPage;

    // Keep the universes of the other pages that still exist; this page's are listed afresh.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < row->count; ++i) {
        if (row->pages[i] == offer.page || row->pages[i] > offer.lastPage) continue;
        row->universes[kept] = row->universes[i];
        row->pages[kept] = row->pages[i];
        ++kept;
    }
    // Merge the page's ascending list into the ascending rest, from the top down, in place: a
    // universe that another page listed too is kept once, as of this page. What does not fit is
    // left out from the top.
    std::array<std::uint16_t, offerUniverses> u{};
    std::array<std::uint8_t, offerUniverses> p{};
    std::size_t n = 0, a = 0, b = 0;
    const std::size_t listed = offer.universes();
    while ((a < kept || b < listed) && n < offerUniverses) {
        const bool useNew = a == kept || (b < listed && offer.universe(b) <= row->universes[a]);
        if (useNew) {
            if (a < kept && offer.universe(b) == row->universes[a]) ++a;
            u[n] = offer.universe(b++);
            p[n] = offer.page;
        } else {
            u[n] = row->universes[a];
            p[n] = row->pages[a++];
        }
        if (n == 0 || u[n] != u[n - 1]) ++n;
    }
    row->truncated = a < kept || b < listed;
    row->count = static_cast<std::uint16_t>(n);
    row->universes = u;
    row->pages = p;
}

bool offers(const offeringSource& row, std::uint16_t u) {
    const auto end = row.universes.begin() + row.count;
    return std::binary_search(row.universes.begin(), end, u);
}

#include "panel/sourcesdoc.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "panel/statedoc.h"
#include "state/desk.h"
#include "state/events.h"
#include "state/settings_file.h"
#include "state/sources.h"

namespace {

struct listedSource {
    const dmxSource* row;
    sourceVerdict verdict;
    std::int64_t rate;
    bool sharedId;
};

// The total for one universe over its listed sources that have not ended their stream: two sources
// at 40 and 30 packets per second give 2 sources and a rate of 70.
struct heardUniverse {
    std::int64_t universe;
    std::int64_t sources;
    std::int64_t rate;
};

// A source that ended its stream stays in the list for its loss time, so that the operator sees it
// stop rather than vanish; a silent one has gone.
bool listed(const dmxSource& row, sourceVerdict v, instant at) {
    if (v == sourceVerdict::ended) return at - row.lastSeen < lossTime(row.protocol);
    return v != sourceVerdict::unused && v != sourceVerdict::silent;
}

// The CID in the usual UUID form, 8-4-4-4-12 hex digits.
std::string uuidText(const std::array<std::uint8_t, 16>& cid) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < cid.size(); ++i) {
        // The dash goes before bytes 4, 6, 8 and 10; at two digits a byte this gives the groups of
        // 8, 4, 4, 4 and 12.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[cid[i] >> 4];
        out += hex[cid[i] & 0xF];
    }
    return out;
}

// Writes one complete object, like appendSource; the caller puts the commas between them.
void appendOffer(std::string& d, const offeringSource& r, instant at) {
    d += "{\"address\":";
    appendJsonString(d, boost::asio::ip::address_v4(r.sender).to_string());
    d += ",\"age\":" + ecmaNumber(ageSeconds(r.lastSeen, at));
    d += ",\"cid\":";
    appendJsonString(d, uuidText(r.cid));
    d += ",\"name\":";
    appendJsonString(d, fieldText(r.name));
    d += ",\"truncated\":";
    d += r.truncated ? "true" : "false";
    d += ",\"universes\":[";
    for (std::size_t i = 0; i < r.count; ++i) {
        if (i) d += ',';
        d += std::to_string(r.universes[i]);
    }
    d += "]}";
}

void appendSource(std::string& d, const listedSource& l, instant at) {
    const dmxSource& r = *l.row;
    const bool sacn = r.protocol == dmxProtocol::sacn;
    d += "{\"address\":";
    appendJsonString(d, boost::asio::ip::address_v4(r.sender).to_string());
    d += ",\"age\":" + ecmaNumber(ageSeconds(r.lastSeen, at));
    d += ",\"cid\":";
    if (sacn) {
        appendJsonString(d, uuidText(r.cid));
    } else {
        d += "null";
    }
    d += ",\"drives\":";
    d += drives(l.verdict) ? "true" : "false";
    d += ",\"name\":";
    if (sacn) {
        appendJsonString(d, fieldText(r.name));
    } else {
        d += "null";
    }
    d += ",\"packetsPerSecond\":" + std::to_string(l.rate);
    d += ",\"priority\":";
    d += sacn ? std::to_string(r.priority) : "null";
    d += ",\"protocol\":\"";
    d += protocolName(r.protocol);
    d += '"';
    d += ",\"reason\":";
    if (drives(l.verdict)) {
        d += "null";
    } else {
        appendJsonString(d, verdictName(l.verdict));
    }
    d += ",\"sharedId\":";
    d += l.sharedId ? "true" : "false";
    d += ",\"universe\":" + std::to_string(r.universe);
    d += ",\"verdict\":";
    appendJsonString(d, verdictName(l.verdict));
    d += '}';
}

// The verdicts that the page renders as they stand, members of their own in the byte order of the
// document: "desk" after configuredSources, "uplink" after untracked.
void appendDesk(std::string& d, const sourcesSnapshot& s) {
    const deskStatus v = deskVerdict(s.lastDmx, s.lastIn, s.started, s.at);
    d += ",\"desk\":{\"fresh\":";
    d += v.fresh ? "true" : "false";
    d += ",\"lost\":";
    d += v.lost ? "true" : "false";
    d += ",\"quiet\":";
    d += v.quiet ? "true" : "false";
    d += ",\"silentFor\":" + ecmaNumber(v.silentFor) + '}';
}

void appendUplink(std::string& d, const sourcesSnapshot& s) {
    const uplinkStatus v = uplinkVerdict(s.lastOut, s.refusal, s.at);
    d += ",\"uplink\":{\"fresh\":";
    d += v.fresh ? "true" : "false";
    d += ",\"refusal\":";
    if (const char* refusal = refusalName(v.refusal)) {
        appendJsonString(d, refusal);
    } else {
        d += "null";
    }
    d += '}';
}

}  // namespace

std::string sourcesDocument(const sourcesSnapshot& s) {
    const sourceTable& t = s.table;
    const sourceView view = viewSources(t, {s.universe, s.address, s.merge, s.scope}, s.at);
    std::vector<listedSource> list;
    std::vector<heardUniverse> heard;
    std::int64_t configuredSources = 0;
    const dmxSource* latestDriver = nullptr;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const dmxSource& row = t.rows[i];
        const sourceVerdict v = view.verdicts[i];
        // The label follows the latest source that drove the configured universe, also one that has
        // gone quiet since, as long as its row has not been taken by another source.
        if (row.universe == s.universe && (drives(v) || v == sourceVerdict::silent) &&
            (!latestDriver || row.lastSeen > latestDriver->lastSeen))
            latestDriver = &row;
        if (!listed(row, v, s.at)) continue;
        const std::int64_t rate = packetsPerSecond(row, s.at);
        list.push_back({&row, v, rate, sharesIdentifier(t, row)});
        if (v == sourceVerdict::ended || v == sourceVerdict::otherNetwork) continue;
        if (row.universe == s.universe) ++configuredSources;
        auto u = std::find_if(heard.begin(), heard.end(),
                              [&](const heardUniverse& h) { return h.universe == row.universe; });
        if (u == heard.end()) {
            heard.push_back({row.universe, 1, rate});
        } else {
            ++u->sources;
            u->rate += rate;
        }
    }
    std::sort(list.begin(), list.end(), [&](const listedSource& a, const listedSource& b) {
        const bool ac = a.row->universe == s.universe, bc = b.row->universe == s.universe;
        if (ac != bc) return ac;
        if (a.rate != b.rate) return a.rate > b.rate;
        if (a.row->lastSeen != b.row->lastSeen) return a.row->lastSeen > b.row->lastSeen;
        return a.row->universe < b.row->universe;
    });
    std::sort(heard.begin(), heard.end(), [](const heardUniverse& a, const heardUniverse& b) {
        if (a.rate != b.rate) return a.rate > b.rate;
        return a.universe < b.universe;
    });
    const std::size_t sourcesShown = std::min(list.size(), sourcesListed);
    const std::size_t universesShown = std::min(heard.size(), universesListed);
    const int top = view.top;
    const int driving = view.driving;

    std::vector<const offeringSource*> offered;
    for (const offeringSource& row : s.discovery.rows)
        if (liveOffer(row, s.at)) offered.push_back(&row);
    std::sort(offered.begin(), offered.end(),
              [](const offeringSource* a, const offeringSource* b) { return a->firstSeen < b->firstSeen; });

    std::string d = "{\"configuredSources\":" + std::to_string(configuredSources);
    appendDesk(d, s);
    d += ",\"discoveryMalformed\":" + std::to_string(s.discovery.malformed);
    d += ",\"drivingSources\":" + std::to_string(driving);
    d += ",\"lastProtocol\":";
    if (!latestDriver) {
        d += "null";
    } else {
        d += '"';
        d += protocolName(latestDriver->protocol);
        d += '"';
    }
    d += ",\"merge\":";
    appendJsonString(d, mergeRuleName(s.merge));
    d += ",\"offered\":[";
    for (std::size_t i = 0; i < offered.size(); ++i) {
        if (i) d += ',';
        appendOffer(d, *offered[i], s.at);
    }
    d += "],\"otherNetwork\":{\"artnet\":" + std::to_string(s.otherNetworkArtnet);
    d += ",\"sacn\":" + std::to_string(s.otherNetworkSacn);
    d += "},\"overPriority\":" + std::to_string(t.overPriority);
    // Each channel's owner: the index of its source in "sources", null when no driving source has
    // reached it (or its source is not listed).
    d += ",\"owners\":[";
    for (std::size_t c = 0; c < view.owners.size(); ++c) {
        if (c) d += ',';
        const std::int8_t o = view.owners[c];
        const auto at = std::find_if(
            list.begin(), list.begin() + static_cast<std::ptrdiff_t>(sourcesShown),
            [&](const listedSource& l) { return o != noOwner && l.row == &t.rows[static_cast<std::size_t>(o)]; });
        d +=
            at == list.begin() + static_cast<std::ptrdiff_t>(sourcesShown) ? "null" : std::to_string(at - list.begin());
    }
    d += "],\"sent\":";
    if (!s.anySent) {
        d += "null";
    } else {
        d += "{\"channels\":[";
        for (std::size_t i = 0; i < s.sent.size(); ++i) {
            if (i) d += ',';
            d += std::to_string(s.sent[i]);
        }
        d += "],\"silence\":";
        if (s.silencing == silenceAction::hold) d += "null";
        else {
            d += '"';
            d += silenceActionName(s.silencing);
            d += '"';
        }
        d += s.testing ? ",\"test\":true}" : ",\"test\":false}";
    }
    d += ",\"sharedTop\":";
    d += driving > 1 ? "true" : "false";
    d += ",\"sources\":[";
    for (std::size_t i = 0; i < sourcesShown; ++i) {
        if (i) d += ',';
        appendSource(d, list[i], s.at);
    }
    d += "],\"sourcesOmitted\":" + std::to_string(list.size() - sourcesShown);
    d += ",\"topPriority\":";
    d += top < 0 ? "null" : std::to_string(top);
    d += ",\"universe\":" + std::to_string(s.universe);
    d += ",\"universes\":[";
    for (std::size_t i = 0; i < universesShown; ++i) {
        if (i) d += ',';
        d += "{\"packetsPerSecond\":" + std::to_string(heard[i].rate);
        d += ",\"sources\":" + std::to_string(heard[i].sources);
        d += ",\"universe\":" + std::to_string(heard[i].universe) + '}';
    }
    d += "],\"universesOmitted\":" + std::to_string(heard.size() - universesShown);
    d += ",\"untracked\":" + std::to_string(t.untracked);
    appendUplink(d, s);
    d += ",\"uptime\":" + ecmaNumber(ageSeconds(s.started, s.at));
    d += ",\"versions\":{\"events\":";
    appendJsonString(d, s.eventsVersion);
    d += ",\"settings\":";
    appendJsonString(d, s.settingsVersion);
    d += "}}\n";
    return d;
}

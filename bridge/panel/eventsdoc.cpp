#include "panel/eventsdoc.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>

#include "common/json_text.h"
#include "panel/statedoc.h"
#include "state/settings_file.h"
#include "state/state.h"

namespace {

const char* kindName(eventKind k) {
    switch (k) {
    case eventKind::started: return "started";
    case eventKind::settingsChanged: return "settings";
    case eventKind::sourceBegan: return "sourceBegan";
    case eventKind::sourceStopped: return "sourceStopped";
    case eventKind::sourceBack: return "sourceBack";
    case eventKind::takeover: return "takeover";
    case eventKind::sourceFlaps: return "sourceFlaps";
    case eventKind::sourceBurst: return "sourceBurst";
    case eventKind::deskSilent: return "deskSilent";
    case eventKind::deskBack: return "deskBack";
    case eventKind::portBusy: return "portBusy";
    case eventKind::portFreed: return "portFreed";
    case eventKind::firstFrame: return "firstFrame";
    case eventKind::refused: return "refused";
    case eventKind::unreachable: return "unreachable";
    case eventKind::recovered: return "recovered";
    case eventKind::silenced: return "silenced";
    case eventKind::phoneTest: return "phoneTest";
    }
    return "";
}

// A source as heard; `event` dates its last packet on the wall clock (the event's own wall time less
// the time between the two).
void appendSource(std::string& d, const heardSource& e, bool withReason, const bridgeEvent& event) {
    const bool sacn = e.protocol == dmxProtocol::sacn;
    d += "{\"address\":";
    if (e.sender != 0) {
        appendJsonString(d, boost::asio::ip::address_v4(e.sender).to_string());
    } else {
        d += "null";
    }
    d += ",\"lastPacket\":";
    if (e.lastSeen == never) {
        d += "null";
    } else {
        d += std::to_string(event.wallMs -
                            std::chrono::duration_cast<std::chrono::milliseconds>(event.at - e.lastSeen).count());
    }
    d += ",\"name\":";
    if (sacn) {
        appendJsonString(d, fieldText(e.name));
    } else {
        d += "null";
    }
    d += ",\"priority\":";
    d += sacn ? std::to_string(e.priority) : "null";
    d += ",\"protocol\":\"";
    d += protocolName(e.protocol);
    d += '"';
    if (withReason) {
        d += ",\"reason\":\"";
        d += stopReasonName(e.reason);
        d += '"';
    }
    d += ",\"universe\":" + std::to_string(e.universe) + '}';
}

template <std::size_t N>
void appendSources(std::string& d, const std::array<heardSource, N>& list, std::size_t n, bool withReason,
                   const bridgeEvent& event) {
    d += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i) d += ',';
        appendSource(d, list[i], withReason, event);
    }
    d += ']';
}

void appendEvent(std::string& d, const bridgeEvent& e, instant at) {
    d += "{\"age\":" + ecmaNumber(ageSeconds(e.at, at));
    switch (e.kind) {
    case eventKind::settingsChanged: {
        d += ",\"changes\":{";
        bool first = true;
        const auto member = [&](const char* name) {
            if (!first) d += ',';
            first = false;
            d += '"';
            d += name;
            d += "\":";
        };
        if (e.members & memberAddress) {
            member("address");
            d += std::to_string(e.address);
        }
        if (e.members & memberKey) {
            member("key");
            appendJsonString(d, fieldText(e.name));
        }
        if (e.members & memberMerge) {
            member("merge");
            appendJsonString(d, mergeRuleName(e.merge));
        }
        if (e.members & memberNetwork) {
            member("network");
            appendJsonString(d, fieldText(e.network));
        }
        if (e.members & memberServer) {
            member("server");
            appendJsonString(d, fieldText(e.text));
        }
        if (e.members & memberSilence) {
            member("silence");
            appendJsonString(d, silenceActionName(e.silence.action));
            member("silenceSeconds");
            d += std::to_string(e.silence.seconds);
        }
        if (e.members & memberUniverse) {
            member("universe");
            d += std::to_string(e.number);
        }
        d += '}';
        // Members in byte order of their names, as everywhere in the documents.
        std::array<std::size_t, settingCount> order{};
        for (std::size_t i = 0; i < settingCount; ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [](std::size_t a, std::size_t b) { return settingTable[a].member < settingTable[b].member; });
        bool any = false;
        for (const std::size_t i : order) {
            if (e.leftAside[i] == settingFault::none) continue;
            d += any ? "," : ",\"leftAside\":{";
            any = true;
            appendJsonString(d, settingTable[i].member);
            d += ':';
            appendJsonString(d, leftAsideSentence(e.leftAside[i]));
        }
        if (any) d += '}';
        break;
    }
    default: break;
    }
    d += ",\"kind\":\"";
    d += kindName(e.kind);
    d += '"';
    switch (e.kind) {
    case eventKind::portBusy:
    case eventKind::portFreed:
        d += ",\"port\":" + std::to_string(e.number);
        d += ",\"protocol\":\"";
        d += protocolName(e.protocol);
        d += '"';
        break;
    case eventKind::sourceStopped:
        d += ",\"reason\":\"";
        d += stopReasonName(e.source.reason);
        d += '"';
        [[fallthrough]];
    case eventKind::sourceBegan:
    case eventKind::sourceBack:
    case eventKind::takeover:
    case eventKind::sourceFlaps:
    case eventKind::sourceBurst:
        d += ",\"driving\":";
        appendSources(d, e.driving, e.drivingCount, false, e);
        d += ",\"drivingMore\":" + std::to_string(e.drivingMore);
        if (e.kind == eventKind::sourceFlaps || e.kind == eventKind::sourceBurst) {
            d += ",\"repeats\":" + std::to_string(e.repeats);
            d += ",\"since\":" + ecmaNumber(ageSeconds(e.since, at));
        }
        if (e.kind == eventKind::takeover) d += std::string(",\"returning\":") + (e.returning ? "true" : "false");
        d += ",\"source\":";
        appendSource(d, e.source, false, e);
        if (e.kind == eventKind::takeover) {
            d += ",\"stopped\":";
            appendSources(d, e.stopped, e.stoppedCount, true, e);
            d += ",\"stoppedMore\":" + std::to_string(e.stoppedMore);
        }
        break;
    case eventKind::refused:
        // What the refusal means, decided from its status as the sources document's uplink verdict is.
        d += ",\"refusal\":";
        appendJsonString(d, refusalName(refusalOf(static_cast<int>(e.number))));
        d += ",\"status\":" + std::to_string(e.number);
        break;
    case eventKind::phoneTest:
        d += ",\"answers\":[";
        for (std::size_t i = 0; i < e.answers.size(); ++i) {
            if (i) d += ',';
            d += std::to_string(e.answers[i]);
        }
        d += "],\"outcome\":\"";
        d += e.deskDrove ? "deskDrove" : "done";
        d += '"';
        break;
    case eventKind::deskSilent:
    case eventKind::silenced:
        d += ",\"seconds\":" + std::to_string(e.silence.seconds) + ",\"silence\":\"";
        d += silenceActionName(e.silence.action);
        d += '"';
        break;
    default: break;
    }
    d += ",\"wall\":" + std::to_string(e.wallMs) + '}';
}

}  // namespace

std::string eventsDocument(const eventsSnapshot& s) {
    std::string d = "{\"count\":" + std::to_string(s.log.count) + ",\"events\":[";
    bool first = true;
    forEachEvent(s.log, [&](const bridgeEvent& e) {
        if (!first) d += ',';
        first = false;
        appendEvent(d, e, s.at);
    });
    d += "],\"takeover\":";
    const std::optional<std::size_t> takeover = shownTakeover(s.log, s.at);
    d += takeover ? std::to_string(*takeover) : "null";
    d += "}\n";
    return d;
}

std::optional<std::size_t> shownTakeover(const eventLog& log, instant at) {
    // The latest change of hands (a takeover, or a source back after it fell silent) that is still
    // news.
    for (std::size_t i = heldEvents(log); i-- > 0;) {
        const bridgeEvent& e = log.list[i];
        if (at - e.at > takeoverShown) break;
        if (e.kind == eventKind::takeover || e.kind == eventKind::sourceBack) return i;
    }
    return std::nullopt;
}

std::string eventsVersion(const eventLog& log, instant at) {
    const std::optional<std::size_t> takeover = shownTakeover(log, at);
    return std::to_string(log.revision) + '-' + (takeover ? std::to_string(*takeover) : "none");
}

bool settingsEventSays(const bridgeEvent& e) {
    if (e.members != 0) return true;
    for (const settingFault f : e.leftAside)
        if (f != settingFault::none) return true;
    return false;
}

bridgeEvent settingsEvent(const Config& before, const Config& after, instant at,
                          const std::array<settingFault, settingCount>& leftAside) {
    bridgeEvent e;
    e.leftAside = leftAside;
    e.kind = eventKind::settingsChanged;
    e.at = at;
    if (before.Key != after.Key) e.members |= memberKey;
    if (before.Universe != after.Universe) e.members |= memberUniverse;
    if (before.Address != after.Address) e.members |= memberAddress;
    if (before.Server != after.Server) e.members |= memberServer;
    if (before.Merge != after.Merge) e.members |= memberMerge;
    if (before.Network != after.Network) e.members |= memberNetwork;
    putText(e.network, after.Network.all() ? std::string() : after.Network.name + " (" + after.Network.address + ")");
    e.merge = after.Merge;
    if (before.Silence != after.Silence) e.members |= memberSilence;
    e.silence = after.Silence;
    e.number = after.Universe;
    e.address = after.Address;
    putText(e.name, keyMask(after.Key));
    putText(e.text, after.Server);
    return e;
}

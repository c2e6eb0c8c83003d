#include "panel/eventsdoc.h"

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

const char* reasonName(stopReason r) {
    switch (r) {
    case stopReason::silent: return "silent";
    case stopReason::terminated: return "terminated";
    case stopReason::outranked: return "outranked";
    case stopReason::elsewhere: return "elsewhere";
    }
    return "";
}

void appendSource(std::string& d, const bridgeEvent& e) {
    const bool sacn = e.protocol == dmxProtocol::sacn;
    d += "{\"address\":";
    if (e.sender != 0) {
        appendJsonString(d, boost::asio::ip::address_v4(e.sender).to_string());
    } else {
        d += "null";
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
    d += "\",\"universe\":" + std::to_string(e.number) + '}';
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
        d += reasonName(e.reason);
        d += '"';
        [[fallthrough]];
    case eventKind::sourceBegan:
        d += ",\"source\":";
        appendSource(d, e);
        break;
    case eventKind::refused: d += ",\"status\":" + std::to_string(e.number); break;
    case eventKind::phoneTest:
        d += ",\"answers\":[";
        for (std::size_t i = 0; i < e.answers.size(); ++i) {
            if (i) d += ',';
            d += std::to_string(e.answers[i]);
        }
        d += "],\"outcome\":\"";
        d += e.reason == stopReason::outranked ? "deskDrove" : "done";
        d += '"';
        break;
    case eventKind::silenced:
        d += ",\"seconds\":" + std::to_string(e.silence.seconds) + ",\"silence\":\"";
        d += silenceActionName(e.silence.action);
        d += '"';
        break;
    case eventKind::deskSilent:
    case eventKind::deskBack: d += ",\"universe\":" + std::to_string(e.number); break;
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
    d += "]}\n";
    return d;
}

bridgeEvent settingsEvent(const Config& before, const Config& after, instant at) {
    bridgeEvent e;
    e.kind = eventKind::settingsChanged;
    e.at = at;
    if (before.Key != after.Key) e.members |= memberKey;
    if (before.Universe != after.Universe) e.members |= memberUniverse;
    if (before.Address != after.Address) e.members |= memberAddress;
    if (before.Server != after.Server) e.members |= memberServer;
    if (before.Merge != after.Merge) e.members |= memberMerge;
    e.merge = after.Merge;
    if (before.Silence != after.Silence) e.members |= memberSilence;
    e.silence = after.Silence;
    e.number = after.Universe;
    e.address = after.Address;
    putText(e.name, keyMask(after.Key));
    putText(e.text, after.Server);
    return e;
}

#include "panel/settingsdoc.h"

#include <cstdint>
#include <cstdio>
#include <functional>

#include "common/json_text.h"
#include "state/listening.h"
#include "state/settings_file.h"

namespace {

// Leaves the object open: the chosen network still gets its "present" member, while the offered
// ones are closed at once. Each caller adds the brace.
void appendNetwork(std::string& d, std::string_view address, std::string_view name) {
    d += "{\"address\":";
    appendJsonString(d, address);
    d += ",\"name\":";
    appendJsonString(d, name);
}

}  // namespace

std::string settingsDocument(const settingsSnapshot& s) {
    std::string d = "{\"merge\":\"";
    d += mergeRuleName(s.merge);
    d += "\",\"network\":";
    if (s.network.all()) {
        d += "null";
    } else {
        appendNetwork(d, s.network.address, s.network.name);
        d += ",\"present\":";
        d += s.scope.present ? "true" : "false";
        d += '}';
    }
    d += ",\"networks\":[";
    bool first = true;
    for (const ifaceAddress& a : s.ifaces) {
        if (!offeredNetwork(a)) continue;
        if (!first) d += ',';
        first = false;
        appendNetwork(d, a.v4().to_string(), a.name);
        d += '}';
    }
    d += ']';
    if (!s.refusedServer.text.empty()) {
        d += ",\"refusedServer\":{\"reason\":";
        appendJsonString(d, faultReason(s.refusedServer.fault));
        d += ",\"server\":";
        appendJsonString(d, s.refusedServer.text);
        d += "}";
    }
    if (!s.serverInUse.empty()) {
        d += ",\"serverInUse\":";
        appendJsonString(d, s.serverInUse);
    }
    d += ",\"silence\":\"";
    d += silenceActionName(s.silence.action);
    d += "\",\"silenceSeconds\":" + std::to_string(s.silence.seconds);
    if (s.startWithWindows) d += *s.startWithWindows ? ",\"startWithWindows\":true" : ",\"startWithWindows\":false";
    d += "}\n";
    return d;
}

std::string settingsVersion(std::string_view document) {
    // Compared for equality within one run only: the standard library's hash of the bytes will do.
    const std::size_t h = std::hash<std::string_view>{}(document);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

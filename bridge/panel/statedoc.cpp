#include "panel/statedoc.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include "common/json_text.h"

std::string ecmaNumber(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return "0";
    // Scientific form with the shortest round-trip digits: "-d.ddde-XX".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exp10 = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);

    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // In ECMAScript's terms: the value is 0.digits × 10^n, with k digits.
    const int k = static_cast<int>(digits.size());
    const int n = exp10 + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += n - 1 < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

double ageSeconds(instant then, instant at) {
    if (then == never) return -1;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at - then).count();
    constexpr std::int64_t perSecond = 1'000'000'000;
    return static_cast<double>(ns / perSecond) + static_cast<double>(ns % perSecond) / 1e9;
}

std::string stateDocument(const stateSnapshot& s, const std::vector<std::string>& ips) {
    std::string d = "{\"address\":" + std::to_string(s.cfg.Address);
    d += ",\"artnet\":" + std::to_string(s.artnetCount);
    d += ",\"channels\":[";
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        if (i) d += ',';
        d += std::to_string(s.channels[i]);
    }
    d += "],\"configured\":";
    d += keyValid(s.cfg.Key) ? "true" : "false";
    d += ",\"error\":";
    appendJsonString(d, s.sendErr);
    d += ",\"ips\":";
    if (ips.empty()) {
        d += "null";
    } else {
        d += '[';
        for (std::size_t i = 0; i < ips.size(); ++i) {
            if (i) d += ',';
            appendJsonString(d, ips[i]);
        }
        d += ']';
    }
    d += ",\"key\":";
    appendJsonString(d, keyMask(s.cfg.Key));
    d += ",\"lastIn\":" + ecmaNumber(ageSeconds(s.lastIn, s.at));
    d += ",\"lastOut\":" + ecmaNumber(ageSeconds(s.lastOut, s.at));
    d += ",\"listenError\":";
    appendJsonString(d, s.listenErr);
    d += ",\"sacn\":" + std::to_string(s.sacnCount);
    d += ",\"server\":";
    appendJsonString(d, s.cfg.Server);
    d += ",\"universe\":" + std::to_string(s.cfg.Universe);
    d += ",\"version\":";
    appendJsonString(d, bridgeVersion);
    d += "}\n";
    return d;
}

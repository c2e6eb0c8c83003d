#include "state/settings_scan.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/utf8.h"

namespace {

std::optional<cfgField> fieldNamed(std::string_view name) {
    if (asciiEqualNoCase(name, "key")) return cfgField::key;
    if (asciiEqualNoCase(name, "universe")) return cfgField::universe;
    if (asciiEqualNoCase(name, "address")) return cfgField::address;
    if (asciiEqualNoCase(name, "server")) return cfgField::server;
    if (asciiEqualNoCase(name, "merge")) return cfgField::merge;
    if (asciiEqualNoCase(name, "network")) return cfgField::network;
    if (asciiEqualNoCase(name, "silence")) return cfgField::silence;
    if (asciiEqualNoCase(name, "silenceSeconds")) return cfgField::silenceSeconds;
    if (asciiEqualNoCase(name, "startWithWindows")) return cfgField::startWithWindows;
    return std::nullopt;
}

// Collects the members of the top-level object; nested values only count as "other".
struct collector : nlohmann::json_sax<nlohmann::json> {
    cfgScan& scan;
    const std::vector<bool>& unpaired;  // per string of the text, in order: it held a lone surrogate or a bad byte
    std::size_t strings = 0;            // the strings seen so far, member names included
    int depth = 0;
    std::optional<cfgField> pending;  // the known member whose value comes next
    bool topSeen = false;

    collector(cfgScan& s, const std::vector<bool>& u) : scan(s), unpaired(u) {}
    bool nextStringUnpaired() {
        const std::size_t i = strings++;
        return i < unpaired.size() && unpaired[i];
    }

    // The network member's object, while it is read: its two texts, and whether one was of another kind.
    std::optional<cfgMember> network;
    std::string* networkText = nullptr;  // the text whose value comes next
    bool networkBad = false;

    void value(cfgMember::kind k, std::string text = {}, std::int64_t n = 0, bool flag = false) {
        if (depth == 2 && network) {
            if (networkText != nullptr) {
                if (k == cfgMember::kind::string) *networkText = std::move(text);
                else networkBad = true;
            }
            networkText = nullptr;
            return;
        }
        if (depth == 0 && !topSeen) {
            topSeen = true;
            scan.null = k == cfgMember::kind::null;
            return;
        }
        if (depth == 1 && pending) {
            scan.members.push_back({*pending, k, std::move(text), n, flag});
            pending.reset();
        }
    }
    bool null() override {
        value(cfgMember::kind::null);
        return true;
    }
    bool boolean(bool b) override {
        value(cfgMember::kind::boolean, {}, 0, b);
        return true;
    }
    bool number_integer(number_integer_t v) override {
        value(cfgMember::kind::integer, {}, v);
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) value(cfgMember::kind::other);
        else value(cfgMember::kind::integer, {}, static_cast<std::int64_t>(v));
        return true;
    }
    bool number_float(number_float_t, const string_t&) override {
        value(cfgMember::kind::other);
        return true;
    }
    bool string(string_t& s) override {
        if (nextStringUnpaired()) value(cfgMember::kind::other);
        else value(cfgMember::kind::string, s);
        return true;
    }
    bool binary(binary_t&) override {
        value(cfgMember::kind::other);
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth == 0 && !topSeen) {
            topSeen = true;
            scan.object = true;
        } else if (depth == 1 && pending == cfgField::network) {
            network = cfgMember{cfgField::network, cfgMember::kind::network, {}, 0, false, {}};
            networkBad = false;
            pending.reset();
        } else {
            value(cfgMember::kind::other);
        }
        ++depth;
        return true;
    }
    bool key(string_t& k) override {
        nextStringUnpaired();  // a name with one matches none of the settings
        if (depth == 1) pending = fieldNamed(k);
        if (depth == 2 && network) {
            networkText = asciiEqualNoCase(k, "name")      ? &network->text
                          : asciiEqualNoCase(k, "address") ? &network->address
                                                           : nullptr;
        }
        return true;
    }
    bool end_object() override {
        --depth;
        if (depth == 1 && network) {
            if (networkBad) network = cfgMember{cfgField::network, cfgMember::kind::other, {}, 0, false, {}};
            scan.members.push_back(std::move(*network));
            network.reset();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth == 0 && !topSeen) topSeen = true;
        else value(cfgMember::kind::other);
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view n) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
        return i > from;
    };
    if (i < n.size() && n[i] == '-') ++i;
    if (i < n.size() && n[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < n.size() && n[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
        ++i;
        if (i < n.size() && (n[i] == '+' || n[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n.size();
}

// The code unit of the \uXXXX escape at t[i] ("\\u" and four hex digits), if there is one.
std::optional<unsigned> escapeAt(std::string_view t, std::size_t i) {
    if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (!isHex(t[k])) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(t[k] <= '9' ? t[k] - '0' : (t[k] | 0x20) - 'a' + 10);
    }
    return v;
}

// Three forms that the parser refuses outright, voiding the whole text, concern one value only: a
// number too large for a double (1e400, or an integer of 400 digits), a \u escape of a lone UTF-16
// surrogate and, inside a string, a byte that is not valid UTF-8. So the text is rewritten for the
// parser with that value made a harmless stand-in: the number becomes a fraction (a number of the
// wrong kind for every setting), the lone surrogate or the bad byte U+FFFD, its string being marked
// in `unpaired` (one flag per string of the text, in order) so that the value counts as of the
// wrong kind. Anything else is left for the
// parser to judge. Returns whether anything was rewritten.
bool standIns(std::string_view t, std::string& out, std::vector<bool>& unpaired) {
    bool changed = false;
    std::size_t copied = 0;  // t[0, copied) is in out
    const auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
        out.append(t.substr(copied, from - copied));
        out.append(with);
        copied = to;
        changed = true;
    };
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '"') {
            bool lone = false;
            for (++i; i < t.size() && t[i] != '"';) {
                if (static_cast<unsigned char>(t[i]) >= 0x80) {
                    // A byte that begins no valid UTF-8 sequence: like a lone surrogate.
                    if (const auto d = decodeUtf8(t, i)) {
                        i += d->length;
                    } else {
                        replace(i, i + 1, "\\ufffd");
                        lone = true;
                        ++i;
                    }
                    continue;
                }
                if (t[i] != '\\') {
                    ++i;
                    continue;
                }
                const auto unit = escapeAt(t, i);
                if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
                    i += 2;  // any other escape; the parser judges it
                    continue;
                }
                const auto low = *unit <= 0xDBFF ? escapeAt(t, i + 6) : std::nullopt;
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    i += 12;  // a pair
                    continue;
                }
                replace(i, i + 6, "\\ufffd");
                lone = true;
                i += 6;
            }
            ++i;  // the closing quote
            unpaired.push_back(lone);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < t.size() && (t[end] == '-' || t[end] == '+' || t[end] == '.' || t[end] == 'e' ||
                                      t[end] == 'E' || (t[end] >= '0' && t[end] <= '9')))
                ++end;
            // A number of JSON's form whose value the parser, like strtod, finds infinite. Numbers
            // of bad form stay as they are, for the parser to refuse.
            const std::string_view number = t.substr(i, end - i);
            if (isJsonNumber(number) && std::isinf(std::strtod(std::string(number).c_str(), nullptr)))
                replace(i, end, "0.5");
            i = end;
        } else {
            ++i;
        }
    }
    if (changed) out.append(t.substr(copied));
    return changed;
}

}  // namespace

cfgScan scanCfgJson(std::string_view bytes, bool firstValueOnly) {
    cfgScan scan;
    // nlohmann skips a byte-order mark by itself; the settings file and the panel do not accept one.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return scan;
    std::string rewritten;
    std::vector<bool> unpaired;
    const std::string_view text = standIns(bytes, rewritten, unpaired) ? std::string_view(rewritten) : bytes;
    collector c(scan, unpaired);
    const bool ok =
        nlohmann::json::sax_parse(text.begin(), text.end(), &c, nlohmann::json::input_format_t::json, !firstValueOnly);
    scan.valid = ok && c.topSeen;
    if (!scan.valid) scan = cfgScan{};
    return scan;
}

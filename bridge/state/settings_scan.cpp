#include "state/settings_scan.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/ascii.h"

namespace {

std::optional<cfgField> fieldNamed(std::string_view name) {
    if (asciiEqualNoCase(name, "key")) return cfgField::key;
    if (asciiEqualNoCase(name, "universe")) return cfgField::universe;
    if (asciiEqualNoCase(name, "address")) return cfgField::address;
    if (asciiEqualNoCase(name, "server")) return cfgField::server;
    return std::nullopt;
}

// Collects the members of the top-level object; nested values only count as "other".
struct collector : nlohmann::json_sax<nlohmann::json> {
    cfgScan& scan;
    int depth = 0;
    std::optional<cfgField> pending;  // the known member whose value comes next
    bool topSeen = false;

    explicit collector(cfgScan& s) : scan(s) {}

    void value(cfgMember::kind k, std::string text = {}, std::int64_t n = 0) {
        if (depth == 0 && !topSeen) {
            topSeen = true;
            scan.null = k == cfgMember::kind::null;
            return;
        }
        if (depth == 1 && pending) {
            scan.members.push_back({*pending, k, std::move(text), n});
            pending.reset();
        }
    }
    bool null() override { value(cfgMember::kind::null); return true; }
    bool boolean(bool) override { value(cfgMember::kind::other); return true; }
    bool number_integer(number_integer_t v) override {
        value(cfgMember::kind::integer, {}, v);
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            value(cfgMember::kind::other);
        else
            value(cfgMember::kind::integer, {}, static_cast<std::int64_t>(v));
        return true;
    }
    bool number_float(number_float_t, const string_t&) override {
        value(cfgMember::kind::other);
        return true;
    }
    bool string(string_t& s) override { value(cfgMember::kind::string, s); return true; }
    bool binary(binary_t&) override { value(cfgMember::kind::other); return true; }
    bool start_object(std::size_t) override {
        if (depth == 0 && !topSeen) {
            topSeen = true;
            scan.object = true;
        } else {
            value(cfgMember::kind::other);
        }
        ++depth;
        return true;
    }
    bool key(string_t& k) override {
        if (depth == 1) pending = fieldNamed(k);
        return true;
    }
    bool end_object() override { --depth; return true; }
    bool start_array(std::size_t) override {
        if (depth == 0 && !topSeen) topSeen = true;
        else value(cfgMember::kind::other);
        ++depth;
        return true;
    }
    bool end_array() override { --depth; return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace

cfgScan scanCfgJson(std::string_view bytes, bool firstValueOnly) {
    cfgScan scan;
    // nlohmann skips a byte-order mark by itself; the settings file and the panel do not accept one.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return scan;
    collector c(scan);
    const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &c,
                                              nlohmann::json::input_format_t::json, !firstValueOnly);
    scan.valid = ok && c.topSeen;
    if (!scan.valid) scan = cfgScan{};
    return scan;
}

#include "common/settings_rules.h"

#include <algorithm>
#include <initializer_list>
#include <boost/asio/ip/address_v4.hpp>

#include "common/ascii.h"

const std::regex keyPattern("^tlb_[A-Za-z0-9_-]{10,80}$");

bool keyValid(std::string_view key) { return std::regex_match(key.begin(), key.end(), keyPattern); }

namespace {

struct faultInfo {
    settingFault fault;
    setting owner;
    std::string_view reason;
};
// One row per fault, in the order of settingFault.
constexpr std::array<faultInfo, settingFaultCount> faultTable{{
    {settingFault::none, setting::key, ""},
    {settingFault::keyForm, setting::key, "elle ne ressemble pas à une clé de pont (elle commence par tlb_)"},
    {settingFault::universeRange, setting::universe, "il doit être un nombre de 0 à 63999"},
    {settingFault::addressRange, setting::address, "elle doit être un nombre de 1 à 505"},
    {settingFault::serverNotHttps, setting::server, "ce n’est pas une adresse https:// utilisable"},
    {settingFault::serverPort, setting::server, "le port doit être un nombre de 1 à 65535"},
    {settingFault::serverPlainElsewhere, setting::server,
     "en http simple, la clé passerait en clair vers un autre ordinateur\u00A0; seul celui-ci (localhost, "
     "127.0.0.1 ou [::1]) est permis, sinon https://"},
    {settingFault::serverUser, setting::server, "elle porte un nom d’utilisateur avant le nom du serveur"},
    {settingFault::serverHost, setting::server,
     "le nom du serveur n’est ni une adresse IP ni un nom de domaine (lettres, chiffres et traits d’union)"},
    {settingFault::serverLookalike, setting::server,
     "en http simple, la clé passerait en clair vers un autre ordinateur, dont le nom ne fait que ressembler à "
     "celui-ci (localhost)"},
    {settingFault::mergeUnknown, setting::merge,
     "elle doit être htp (la plus haute valeur l’emporte) ou ltp (la dernière modification l’emporte)"},
    {settingFault::networkHalf, setting::network, "il faut le nom du réseau et son adresse IPv4, ou aucun des deux"},
    {settingFault::networkNameLength, setting::network, "le nom du réseau dépasse 256 octets"},
    {settingFault::networkAddress, setting::network,
     "son adresse doit être une adresse IPv4 écrite en quatre nombres de 0 à 255, sans zéro en tête"},
    {settingFault::silenceUnknown, setting::silence,
     "il doit être hold (garder le dernier état), black (passer au noir après le délai) ou fade (fondu au noir "
     "pendant le délai)"},
    {settingFault::silenceSecondsRange, setting::silenceSeconds, "il doit être un nombre de secondes de 1 à 60"},
    {settingFault::startWithWindowsHere, setting::startWithWindows,
     "il ne concerne que le pont installé sur cet ordinateur Windows"},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < faultTable.size(); ++i)
            if (static_cast<std::size_t>(faultTable[i].fault) != i) return false;
        return true;
    }(),
    "faultTable follows the order of settingFault");

const faultInfo& rowOf(settingFault f) { return faultTable[static_cast<std::size_t>(f)]; }

settingVerdict leaveAside(settingFault f) { return {verdictKind::leaveAside, f}; }
settingVerdict refuse(settingFault f) { return {verdictKind::refuse, f}; }

// The word among `words` that the text is, without regard to ASCII case; "" when none.
std::string_view wordAmong(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const std::string_view w : words)
        if (asciiEqualNoCase(text, w)) return w;
    return {};
}

std::string sentence(settingFault f, std::string_view masculine, std::string_view feminine) {
    const settingInfo& s = infoOf(faultSetting(f));
    std::string out(s.label);
    out += s.feminine ? feminine : masculine;
    out += " : ";
    out += faultReason(f);
    out += '.';
    return out;
}

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool dnsName(std::string_view name) {
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty() || name.size() > 253) return false;
    std::string_view last;
    for (std::size_t from = 0;;) {
        const std::size_t dot = name.find('.', from);
        const std::string_view label = name.substr(from, dot == std::string_view::npos ? dot : dot - from);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!isLetterOrDigit(c) && c != '-') return false;
        last = label;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string withoutTrailingSlashes(std::string_view s) {
    const auto last = s.find_last_not_of('/');
    return std::string(s.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

}  // namespace

setting faultSetting(settingFault f) { return rowOf(f).owner; }

std::string_view faultReason(settingFault f) { return rowOf(f).reason; }

std::string refusalSentence(settingFault f) {
    // The key's refusal keeps the sentence the panel has always given.
    if (f == settingFault::keyForm) return "Cette clé ne ressemble pas à une clé de pont (elle commence par tlb_).";
    return sentence(f, " refusé", " refusée");
}

std::string leftAsideSentence(settingFault f) { return sentence(f, " laissé de côté", " laissée de côté"); }

settingVerdict checkKey(std::string_view key) {
    if (key.empty()) return leaveAside(settingFault::none);
    return keyValid(key) ? settingVerdict{} : refuse(settingFault::keyForm);
}

settingVerdict checkUniverse(std::int64_t universe) {
    if (static_cast<std::uint64_t>(universe) <= 63999) return {};
    return leaveAside(settingFault::universeRange);
}

settingVerdict checkAddress(std::int64_t address) {
    if (static_cast<std::uint64_t>(address) - 1 < 505) return {};
    return leaveAside(settingFault::addressRange);
}

std::int64_t addressFromFile(std::int64_t address) { return address <= 0 ? 1 : address; }

mergeVerdict checkMerge(std::string_view text) {
    mergeVerdict v;
    v.rule = wordAmong(text, {"htp", "ltp"});
    if (v.rule.empty()) static_cast<settingVerdict&>(v) = leaveAside(settingFault::mergeUnknown);
    return v;
}

silenceVerdict checkSilence(std::string_view text) {
    silenceVerdict v;
    v.action = wordAmong(text, {"hold", "black", "fade"});
    if (v.action.empty()) static_cast<settingVerdict&>(v) = leaveAside(settingFault::silenceUnknown);
    return v;
}

settingVerdict checkSilenceSeconds(std::int64_t seconds) {
    if (seconds >= silenceSecondsMin && seconds <= silenceSecondsMax) return {};
    return leaveAside(settingFault::silenceSecondsRange);
}

settingVerdict checkNetwork(std::string_view name, std::string_view address) {
    if (name.empty() && address.empty()) return {};
    if (name.empty() || address.empty()) return leaveAside(settingFault::networkHalf);
    if (name.size() > 256) return leaveAside(settingFault::networkNameLength);
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address_v4(std::string(address), ec);
    if (ec || a.to_string() != address) return leaveAside(settingFault::networkAddress);
    return {};
}

settingVerdict checkStartWithWindows(bool on, bool applies) {
    if (on && !applies) return refuse(settingFault::startWithWindowsHere);
    return {};
}

bool hostNameUsable(std::string_view host, bool ipv6Literal) {
    const bool colon = host.find(':') != std::string_view::npos;
    if (ipv6Literal) return colon && ipLiteral(host);
    if (colon) return false;  // an IPv6 address stands in brackets
    return ipLiteral(host) || dnsName(host);
}

settingFault hopFault(const urlParts& u) {
    if (!u.userinfo.empty()) return settingFault::serverUser;
    if (!hostNameUsable(u.host, u.ipv6)) return settingFault::serverHost;
    if (u.https) return settingFault::none;
    // Plain http only to this computer, named exactly so: "localhost.example" is elsewhere.
    const bool here = u.ipv6 ? u.host == "::1" : u.host == "localhost" || u.host == "127.0.0.1";
    return here ? settingFault::none : settingFault::serverPlainElsewhere;
}

serverVerdict checkServer(std::string_view text) {
    serverVerdict v;
    const auto aside = [&](settingFault f) {
        v.kind = verdictKind::leaveAside;
        v.fault = f;
        return v;
    };
    const auto refused = [&](settingFault f) {
        v.kind = verdictKind::refuse;
        v.fault = f;
        return v;
    };
    if (text.empty()) return aside(settingFault::none);
    // A user before the host, whatever the scheme: what the text seems to name is not where it
    // would go ("http://localhost@elsewhere").
    if (namesUser(text)) return refused(settingFault::serverUser);
    const bool https = text.starts_with("https://");
    if (!https && !text.starts_with("http://")) return aside(settingFault::serverNotHttps);
    const urlReading r = readURL(text);
    switch (r.fault) {
    case urlFault::none: break;
    case urlFault::notHttp: return aside(settingFault::serverNotHttps);
    case urlFault::badPort: return aside(settingFault::serverPort);
    case urlFault::badHost: return refused(settingFault::serverHost);
    }
    const urlParts& u = *r.url;
    switch (const settingFault f = hopFault(u)) {
    case settingFault::none: break;
    case settingFault::serverPlainElsewhere:
        // A name that begins like this computer's is no slip of the scheme: someone meant it to be
        // taken for this computer ("http://localhost.example", "http://localhostx").
        if (u.host.size() >= 9 && asciiEqualNoCase(std::string_view(u.host).substr(0, 9), "localhost"))
            return refused(settingFault::serverLookalike);
        return aside(f);
    default: return refused(f);
    }
    v.kind = verdictKind::use;
    v.text = withoutTrailingSlashes(text);
    // A host not requested as written (a name beyond ASCII, or escaped): the URL as requested is
    // shown beside the text.
    if (text.find(u.host) == std::string_view::npos) {
        urlParts shown = u;
        if (shown.path == "/" && !shown.hasQuery) shown.path.clear();
        v.inUse = withoutTrailingSlashes(shown.text());
    }
    return v;
}

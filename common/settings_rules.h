// The rules of the settings, one room for all of them: for each setting, its range or rule, the
// verdict on a value (use it, leave it aside, refuse the request) and the French reason the panel
// gives. Loading the settings file, decoding a settings request, applying it, and every document
// read these verdicts and never work one out again. Also the rule for every address the key is
// posted to: the show server's setting and each redirect after it. Pure: no sockets, no files.
//
// A new setting is one entry in settingTable (its member name and the label the sentences use), its
// faults in settingFault with their reasons in the table of settings_rules.cpp, and its check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "common/url.h"

// Every setting, in the order of the settings file.
enum class setting : std::uint8_t {
    key,
    universe,
    address,
    server,
    merge,
    network,
    silence,
    silenceSeconds,
    startWithWindows,
};
inline constexpr std::size_t settingCount = 9;

struct settingInfo {
    setting id;
    std::string_view member;  // its member in the settings file, the request and the documents
    std::string_view label;   // how the panel's sentences name it
    bool feminine;            // for « refusée », « laissée de côté »
};
inline constexpr std::array<settingInfo, settingCount> settingTable{{
    {setting::key, "key", "Clé du pont", true},
    {setting::universe, "universe", "Univers DMX", false},
    {setting::address, "address", "Adresse de départ", true},
    {setting::server, "server", "Adresse du serveur", true},
    {setting::merge, "merge", "Règle de fusion des consoles", true},
    {setting::network, "network", "Réseau de la console", false},
    {setting::silence, "silence", "Choix « Si la console se tait »", false},
    {setting::silenceSeconds, "silenceSeconds", "Délai « Si la console se tait »", false},
    {setting::startWithWindows, "startWithWindows", "Démarrage avec Windows", false},
}};
inline const settingInfo& infoOf(setting s) { return settingTable[static_cast<std::size_t>(s)]; }

// Why a value is not taken; none when it is. Each fault belongs to one setting (faultSetting).
enum class settingFault : std::uint8_t {
    none,
    keyForm,               // refused: not "tlb_" and 10 to 80 of [A-Za-z0-9_-]
    universeRange,         // left aside: outside 0..63999
    addressRange,          // left aside: outside 1..505
    serverNotHttps,        // left aside: no usable https:// (or http://) URL, another scheme among others
    serverPort,            // left aside: a port outside 1..65535
    serverPlainElsewhere,  // left aside: plain http to another computer; the key would travel in clear
    serverUser,            // refused: a user before the host ("https://user@host")
    serverHost,            // refused: a host that is neither an IP address nor a DNS name
    serverLookalike,       // refused: plain http to a name that only begins like this computer's
    mergeUnknown,          // left aside: neither htp nor ltp
    networkHalf,           // left aside: a name without an address, or an address without a name
    networkNameLength,     // left aside: a name over 256 bytes
    networkAddress,        // left aside: an address that is not dotted IPv4 in its usual form
    silenceUnknown,        // left aside: neither hold, black nor fade
    silenceSecondsRange,   // left aside: outside 1..60
    startWithWindowsHere,  // refused: true where the bridge cannot start with the Windows session
};
inline constexpr std::size_t settingFaultCount = 17;

setting faultSetting(settingFault f);
// The reason, in French, as a clause: "il doit être un nombre de 0 à 63999". "" for none.
std::string_view faultReason(settingFault f);
// The sentence that answers a request refused for f: « Adresse du serveur refusée : <reason>. »
// (the key's is the panel's own: « Cette clé ne ressemble pas à une clé de pont (elle commence
// par tlb_). »).
std::string refusalSentence(settingFault f);
// The sentence that tells a value left aside for f: « Univers DMX laissé de côté : <reason>. »
std::string leftAsideSentence(settingFault f);

enum class verdictKind : std::uint8_t {
    use,         // the value is taken
    leaveAside,  // the setting keeps what it holds; fault says why (none: nothing was asked)
    refuse,      // nothing of the request is taken; fault says why
};
struct settingVerdict {
    verdictKind kind = verdictKind::use;
    settingFault fault = settingFault::none;
};

// The bridge-key pattern, compiled once at program start: "^tlb_[A-Za-z0-9_-]{10,80}$", matched
// against the whole text, case-sensitive.
extern const std::regex keyPattern;
// True when the whole text matches keyPattern.
bool keyValid(std::string_view key);

// A key in a request: "" asks for nothing (the stored key stays); else it must match keyPattern as
// sent, or the request is refused.
settingVerdict checkKey(std::string_view key);
// Universe 0..63999, address 1..505, compared as unsigned numbers so that negative values fall out.
settingVerdict checkUniverse(std::int64_t universe);
settingVerdict checkAddress(std::int64_t address);
// The settings file sets no bound on the address but its floor: 0 or less loads 1.
std::int64_t addressFromFile(std::int64_t address);

// The merge rule's words "htp" and "ltp", read without regard to case, as member names are.
struct mergeVerdict : settingVerdict {
    std::string_view rule;  // "htp" or "ltp" when used
};
mergeVerdict checkMerge(std::string_view text);

// The network: every network (both texts empty), or an interface's name of 1 to 256 bytes with its
// IPv4 address in dotted decimal (four numbers 0..255, no leading zeros).
settingVerdict checkNetwork(std::string_view name, std::string_view address);

// What the show is sent once the desk falls silent: the words "hold" (keep the last look), "black"
// (black after the delay) and "fade" (a fade to black over the delay), read without regard to case;
// the delay in whole seconds from silenceSecondsMin to silenceSecondsMax.
struct silenceVerdict : settingVerdict {
    std::string_view action;  // "hold", "black" or "fade" when used
};
silenceVerdict checkSilence(std::string_view text);
inline constexpr std::int64_t silenceSecondsMin = 1;
inline constexpr std::int64_t silenceSecondsMax = 60;
settingVerdict checkSilenceSeconds(std::int64_t seconds);

// The start with the Windows session: false is taken everywhere (where the setting does not apply
// there is nothing to undo); true only where it applies.
settingVerdict checkStartWithWindows(bool on, bool applies);

// The server setting, read once. Taken: https to any usable host, plain http only to this computer
// named exactly localhost, 127.0.0.1 or [::1]; never a user before the host; a host that is an IP
// address or a DNS name, a name in letters of its own language taken in its IDNA form. The text
// must begin with "https://" or "http://" as written (lower case). "" asks for nothing.
struct serverVerdict : settingVerdict {
    std::string text;   // when used: the text with every trailing "/" removed (what is stored and shown)
    std::string inUse;  // when used and the host was written beyond ASCII: the URL as requested,
                        // its host in IDNA form, without trailing "/"; "" otherwise
};
serverVerdict checkServer(std::string_view text);

// The rule for a URL as it is requested (the setting's, each redirect's): none when the key may be
// posted there, else the fault among serverUser, serverHost and serverPlainElsewhere.
settingFault hopFault(const urlParts& url);

// An IP literal (dotted decimal, or IPv6 in brackets in a URL) or a DNS name: labels of ASCII
// letters, digits and hyphens (1 to 63 bytes, no hyphen at either end) joined by dots, at most 253
// bytes, one final dot allowed, the last label not all digits (that would be an address in a form
// that systems read differently).
bool hostNameUsable(std::string_view host, bool ipv6Literal = false);

// The fuzz targets' one way to report a broken property: a message, then abort, which libFuzzer
// and the replay both take as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <string>

#include "state/settings_file.h"
#include "state/state.h"

namespace fuzzcheck {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline bool sameConfig(const Config& a, const Config& b) {
    return a.Key == b.Key && a.Universe == b.Universe && a.Address == b.Address && a.Server == b.Server &&
           a.Merge == b.Merge && a.Network == b.Network && a.Silence == b.Silence;
}

// What the settings file must look like whatever it holds: ten lines with line feeds only, and no
// byte that would be active inside the page ("<", ">", "&", U+2028, U+2029 are written escaped).
inline void checkFileText(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) {
        if (c == '\n') ++lines;
        if (c == '\r' || c == '<' || c == '>' || c == '&') fail("settings file holds a raw CR, <, > or &");
    }
    if (lines != 9) fail("settings file is not ten lines");
    if (text.find("\xE2\x80\xA8") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos)
        fail("settings file holds a raw U+2028 or U+2029");
}

// The settings as the bridge saves them: a well-formed file that reads back to the same settings.
inline void checkSavedReadsBack(const Config& cfg) {
    const std::string saved = encodeCfg(cfg);
    checkFileText(saved);
    Config again{"unset",
                 -1,
                 -1,
                 "unset",
                 cfg.Merge == mergeRule::htp ? mergeRule::ltp : mergeRule::htp,
                 cfg.Network.all() ? networkChoice{"unset", "0.0.0.0"} : networkChoice{},
                 {cfg.Silence.action == silenceAction::hold ? silenceAction::fade : silenceAction::hold,
                  cfg.Silence.seconds == 1 ? 2 : 1}};
    decodeCfg(saved, again);
    if (!sameConfig(cfg, again)) fail("saved settings read back differently");
}

}  // namespace fuzzcheck

#include "state/state.h"

#ifndef PONT_DEFAULT_SERVER
#error "PONT_DEFAULT_SERVER comes from the build"
#endif

bridgeState state;
frameMailbox frames;

Config defaultConfig() { return Config{"", 0, 1, PONT_DEFAULT_SERVER}; }

std::string keyMask(std::string_view key) {
    if (key.size() < 10) return "";
    return std::string(key.substr(0, 6)) + "\xE2\x80\xA6" + std::string(key.substr(key.size() - 4));
}

void sweepEvents(instant at) {
    sweepSources(state.events, state.sources, state.cfg.Universe, state.lastIn, state.lastInUniverse, at);
}

std::optional<frame> remergeChannels(instant at) {
    const Config& cfg = state.cfg;
    const mergedLevels merged = mergeSources(state.sources, cfg.Universe, cfg.Address, cfg.Merge, at);
    if (merged.sources == 0) return std::nullopt;
    frame f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = merged.values[i];
    if (f == state.channels) return std::nullopt;
    state.channels = f;
    return f;
}

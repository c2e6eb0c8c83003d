#include "state/state.h"

#include <bit>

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

sourceSettings sourceSettingsNow() { return {state.cfg.Universe, state.cfg.Address, state.cfg.Merge, state.listening}; }

void sweepEvents(instant at) {
    const sourceView view = viewSources(state.sources, sourceSettingsNow(), at);
    watchSources(state.events, state.sources, view, state.lastDmx, state.cfg.Silence, at);
}

namespace {

// The journal has a change to see: another driving set, a told row whose stream was replaced, or a
// source's loss due. Cheap: the driving rows alone are looked at.
bool watchDue(const eventLog& log, const sourceTable& table, const sourceView& view, instant at) {
    if (view.drivingSet != log.toldSet || at >= log.sweepDue) return true;
    for (rowSet left = view.drivingSet; left != 0; left &= left - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(left));
        if (table.rows[i].stream != log.told[i].stream) return true;
    }
    return false;
}

}  // namespace

std::optional<frame> remergeChannels(instant at) {
    return remergeChannels(viewSources(state.sources, sourceSettingsNow(), at), at);
}

std::optional<frame> remergeChannels(const sourceView& view, instant at) {
    if (watchDue(state.events, state.sources, view, at))
        watchSources(state.events, state.sources, view, state.lastDmx, state.cfg.Silence, at);
    if (view.driving == 0) return std::nullopt;
    frame f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = view.values[i];
    if (f == state.channels) return std::nullopt;
    state.channels = f;
    return f;
}

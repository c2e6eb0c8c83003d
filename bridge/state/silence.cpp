#include "state/silence.h"

#include <algorithm>

#include "common/settings_rules.h"

std::string_view silenceActionName(silenceAction action) {
    switch (action) {
    case silenceAction::black: return "black";
    case silenceAction::fade: return "fade";
    case silenceAction::hold: break;
    }
    return "hold";
}

std::optional<silenceAction> silenceActionNamed(std::string_view name) {
    const silenceVerdict v = checkSilence(name);
    if (v.kind != verdictKind::use) return std::nullopt;
    if (v.action == "black") return silenceAction::black;
    if (v.action == "fade") return silenceAction::fade;
    return silenceAction::hold;
}

instant silenceBegan(const sourceTable& table, rowSet drove, instant lastDriving, instant at) {
    // None seen driving yet: the silence begins now.
    instant began = lastDriving == never ? at : lastDriving;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if ((drove & (rowSet{1} << i)) == 0) continue;
        const dmxSource& row = table.rows[i];
        instant stopped = at;
        if (row.terminated) stopped = row.lastSeen;
        else if (at - row.lastSeen >= lossTime(row.protocol)) stopped = row.lastSeen + lossTime(row.protocol);
        began = std::max(began, stopped);
    }
    return std::min(began, at);
}

frame silencedFrame(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent) {
    frame out = last;
    if (rule.action == silenceAction::hold || silent.count() < 0) return out;
    const std::chrono::nanoseconds span = std::chrono::seconds(rule.seconds);
    if (rule.action == silenceAction::black) {
        if (silent >= span) out[0] = 0;
        return out;
    }
    if (silent >= span) {
        out[0] = 0;
    } else {
        // In whole milliseconds: no overflow for a minute of nanoseconds times 255.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(span - silent).count();
        const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
        out[0] = last[0] * left / whole;
    }
    return out;
}

bool silenceActs(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent) {
    return silencedFrame(rule, last, silent) != last;
}

#include "state/silence.h"

std::string_view silenceActionName(silenceAction action) {
    switch (action) {
    case silenceAction::black: return "black";
    case silenceAction::fade: return "fade";
    case silenceAction::hold: break;
    }
    return "hold";
}

silenceVerdict judgeSilence(const silenceRule& current, std::optional<std::string_view> action,
                            std::optional<std::int64_t> seconds) {
    silenceVerdict v;
    v.rule = current;
    if (!action && !seconds) return v;
    silenceRule wanted = current;
    if (action) {
        if (*action == "hold") wanted.action = silenceAction::hold;
        else if (*action == "black") wanted.action = silenceAction::black;
        else if (*action == "fade") wanted.action = silenceAction::fade;
        else {
            v.reason = "Si la console se tait\u00A0: choix inconnu («\u00A0" + std::string(*action) +
                       "\u00A0»), le réglage reste tel quel.";
            return v;
        }
    }
    if (seconds) {
        if (*seconds < silenceSecondsMin || *seconds > silenceSecondsMax) {
            v.reason = "Si la console se tait\u00A0: le délai va de 1 à 60\u00A0s, le réglage reste tel quel.";
            return v;
        }
        wanted.seconds = *seconds;
    }
    v.use = true;
    v.rule = wanted;
    return v;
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

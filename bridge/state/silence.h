// What the show is sent when the desk falls silent: the setting « Si la console se tait », its rule,
// and the frame it makes of the last one. Pure: no clock, no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/mailbox.h"

// Keep the last frame (as lighting nodes do by default), go to black after `seconds`, or fade to
// black over `seconds`. Black is the dimmer at 0: colour, effect, speed, memory and tempo stay, so
// that the same look comes back when the dimmer does.
enum class silenceAction : std::uint8_t { hold, black, fade };

struct silenceRule {
    silenceAction action = silenceAction::hold;
    std::int64_t seconds = 5;  // 1..60; kept for hold too, so that a choice made again finds it
    bool operator==(const silenceRule&) const = default;
};

inline constexpr std::int64_t silenceSecondsMin = 1;
inline constexpr std::int64_t silenceSecondsMax = 60;

// "hold", "black", "fade": the names in the settings file and the documents.
std::string_view silenceActionName(silenceAction action);

// The rule of the setting, for every place that takes it (the settings file, a settings request):
// an action named by the text (or the current one when none is given), seconds from 1 to 60 (or the
// current ones). A text that names no action, or seconds out of range, leave the whole setting as
// it is (`use` false) with the reason in French; a setting without either is no change.
struct silenceVerdict {
    bool use = false;
    silenceRule rule;    // what is in force after the verdict
    std::string reason;  // why the values were left aside; empty when taken
};
silenceVerdict judgeSilence(const silenceRule& current, std::optional<std::string_view> action,
                            std::optional<std::int64_t> seconds);

// The frame the show is sent after `silent` without any source driving, from the last frame:
// unchanged under hold and before its time; the dimmer at 0 from `seconds` on under black; the
// dimmer lowered in proportion to the time under fade (rounded down, 0 at `seconds`).
frame silencedFrame(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent);

// Whether that frame differs from the last one: the setting acts.
bool silenceActs(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent);

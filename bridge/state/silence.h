// What the show is sent when the desk falls silent (the setting « Si la console se tait », whose rule
// is in common/settings_rules.h): the frame it makes of the last one, and when the silence began.
// Pure: no clock, no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "state/clock.h"
#include "state/mailbox.h"
#include "state/sources.h"

// Keep the last frame (as lighting nodes do by default), go to black after `seconds`, or fade to
// black over `seconds`. Black is the dimmer at 0: colour, effect, speed, memory and tempo stay, so
// that the same look comes back when the dimmer does.
enum class silenceAction : std::uint8_t { hold, black, fade };

struct silenceRule {
    silenceAction action = silenceAction::hold;
    std::int64_t seconds = 5;  // silenceSecondsMin..Max; kept for hold too, so that a choice made again finds it
    bool operator==(const silenceRule&) const = default;
};

// "hold", "black", "fade": the names in the settings file and the documents.
std::string_view silenceActionName(silenceAction action);
// The action a name gives, by the setting's rule (checkSilence, common/settings_rules.h: in any
// case); nothing for a name of none.
std::optional<silenceAction> silenceActionNamed(std::string_view name);

// When the sources that drove (`drove`, rows of `table`) stopped driving, as their packets tell: a
// stream ended at its last packet, a silent source at its last packet plus its protocol's loss time,
// any other (outranked, another universe or network by a settings change) at `at`; never before
// `lastDriving`, the last moment one was seen driving, nor after `at` (`at` when none was ever seen).
instant silenceBegan(const sourceTable& table, rowSet drove, instant lastDriving, instant at);

// The frame the show is sent after `silent` without any source driving, from the last frame:
// unchanged under hold and before its time; the dimmer at 0 from `seconds` on under black; the
// dimmer lowered in proportion to the time under fade (rounded down, 0 at `seconds`).
frame silencedFrame(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent);

// Whether that frame differs from the last one: the setting acts.
bool silenceActs(const silenceRule& rule, const frame& last, std::chrono::nanoseconds silent);

// The document that "/api/settings" answers: the settings that the state document does not carry,
// as the panel's form shows them. A pure function over a copy taken in one hold of the state lock.
#pragma once

#include <string>

#include "state/state.h"

struct settingsSnapshot {
    mergeRule merge = mergeRule::htp;
};

// The compact document and a line feed, members in byte order of their names:
//   merge  "htp" or "ltp": how the sources at the top priority of the configured universe share
//          the channels
std::string settingsDocument(const settingsSnapshot& s);

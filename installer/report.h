// The texts of the installer's last box: what was installed, and only that.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/install_layout.h"

// A part of the installation that could not be made, with the system's reason.
struct missedShortcut {
    std::string_view where;  // "du menu Démarrer", "du bureau"
    std::string link;
    std::string reason;
};

struct installOutcome {
    std::vector<missedShortcut> missedShortcuts;  // in the order they were made
    std::optional<std::string> entryFailure;      // the uninstall entry: the system's reason
    std::vector<unstoppedProcess> unstopped;      // bridges that ran and could not be stopped
};

// The done box: the bridge opens in the browser; the firewall's alert names the program as
// Windows shows it, with its button; the shortcuts that exist, and for each one that failed its
// file and reason and how to start the bridge without it; where to turn on the start with Windows;
// a missing uninstall entry; a bridge that ran before and could not be stopped.
std::string doneText(const installLayout& layout, const installOutcome& outcome);

// The name that the firewall's alert and its list of allowed apps show for the bridge: its
// FileDescription.
inline constexpr std::string_view firewallName = productName;

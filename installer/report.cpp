#include "installer/report.h"

#include <algorithm>

namespace {
// French typography: a no-break space inside « » and before ! ? : ;
const std::string nbsp = "\xC2\xA0";
const std::string colon = nbsp + ": ";

std::string quoted(std::string_view text) { return "«" + nbsp + std::string(text) + nbsp + "»"; }

constexpr std::string_view shortcutName = "Tavrin's Dizur - Veve VID";
}  // namespace

std::string doneText(const installLayout& layout, const installOutcome& outcome) {
    const auto made = [&](const std::string& link) {
        return std::none_of(outcome.missedShortcuts.begin(), outcome.missedShortcuts.end(),
                            [&](const missedShortcut& m) { return m.link == link; });
    };
    const bool startMenu = made(layout.startMenuLink), desktop = made(layout.desktopLink);

    std::string text = "C'est installé" + nbsp + "!\n\n";
    text += "Le pont va s'ouvrir dans votre navigateur. Si le pare-feu Windows demande d'autoriser " +
            quoted(firewallName) + ", cochez le type de réseau de la console lumière et cliquez sur " +
            quoted("Autoriser l’accès") + ".\n\n";

    if (startMenu || desktop) {
        text += "Vous le retrouverez ensuite ";
        text += startMenu && desktop ? "dans le menu Démarrer et sur le bureau"
                : startMenu          ? "dans le menu Démarrer"
                                     : "sur le bureau";
        text += colon + quoted(shortcutName) + ".\n\n";
    }
    for (const auto& m : outcome.missedShortcuts)
        text += "Le raccourci " + std::string(m.where) + " n'a pas pu être créé (" + m.link + colon + m.reason + ").\n";
    if (!outcome.missedShortcuts.empty()) {
        const std::string open = "ouvrez " + std::string(bridgeExeName) + " dans le dossier " + layout.folder;
        text += startMenu || desktop ? "Sans lui, lancez le pont par l'autre raccourci, ou " + open
                                     : "Pour lancer le pont, " + open;
        text += ".\n\n";
    }

    text += "Pour que le pont démarre avec Windows, cochez " +
            quoted("Démarrer le pont à l’ouverture de la session Windows") + " dans les réglages du panneau.";
    if (outcome.entryFailure)
        text +=
            "\n\nLe pont n'apparaîtra pas dans la liste des applications installées (" + *outcome.entryFailure + ").";
    if (!outcome.unstopped.empty()) {
        std::string left = unstoppedText(outcome.unstopped);
        left.pop_back();
        text += "\n\n" + left;
    }
    return text;
}

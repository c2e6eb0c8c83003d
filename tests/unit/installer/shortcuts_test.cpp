// The installer's two shortcuts and the texts of its last box.
#include <gtest/gtest.h>

#include "installer/report.h"
#include "installer/shortcut.h"

namespace {
const auto layout = formLayout(R"(C:\users\O'Hara Zoé\AppData\Local)", R"(C:\users\O'Hara Zoé\AppData\Roaming)",
                               R"(C:\users\O'Hara Zoé)");
const std::string nb = "\xC2\xA0";
const std::string opening = "C'est installé" + nb + "!\n\n" +
                            "Le pont va s'ouvrir dans votre navigateur. Si le pare-feu Windows demande d'autoriser «" +
                            nb + "Tavrin's Dizur · Veve VID" + nb +
                            "», cochez le type de réseau de la console lumière et cliquez sur «" + nb +
                            "Autoriser l’accès" + nb + "».\n\n";
const std::string sessionHint = "Pour que le pont démarre avec Windows, cochez «" + nb +
                                "Démarrer le pont à l’ouverture de la session Windows" + nb +
                                "» dans les réglages du panneau.";
}  // namespace

TEST(layoutShortcuts, startMenuThenDesktop) {
    const auto links = layoutShortcuts(layout);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].link, layout.startMenuLink);
    EXPECT_EQ(links[1].link, layout.desktopLink);
    EXPECT_TRUE(links[0].makeFolder) << "the Start menu's programs folder is made when missing";
    EXPECT_FALSE(links[1].makeFolder) << "a missing Desktop folder means a desktop elsewhere";
    for (const auto& s : links) {
        EXPECT_EQ(s.target, R"(C:\users\O'Hara Zoé\AppData\Local\Programs\TavrinsLight\TavrinsLightPont.exe)");
        EXPECT_EQ(s.workDir, R"(C:\users\O'Hara Zoé\AppData\Local\Programs\TavrinsLight)");
        EXPECT_EQ(s.icon, s.target) << "the executable's own icon";
        EXPECT_EQ(s.description, "Tavrin's Dizur - Veve VID");
    }
    EXPECT_EQ(firewallName, productName) << "the bridge's FileDescription";
}

TEST(doneText, saysOnlyWhatWasMade) {
    const std::string folder = R"(C:\users\O'Hara Zoé\AppData\Local\Programs\TavrinsLight)";
    const missedShortcut menu{"du menu Démarrer", layout.startMenuLink, "The system cannot find the path specified."};
    const missedShortcut desk{"du bureau", layout.desktopLink, "Access is denied."};
    const struct {
        const char* what;
        installOutcome outcome;
        std::string middle;
    } cases[] = {
        {"everything made",
         {},
         "Vous le retrouverez ensuite dans le menu Démarrer et sur le bureau" + nb + ": «" + nb +
             "Tavrin's Dizur - Veve VID" + nb + "».\n\n"},
        {"no desktop shortcut",
         {{desk}, {}},
         "Vous le retrouverez ensuite dans le menu Démarrer" + nb + ": «" + nb + "Tavrin's Dizur - Veve VID" + nb +
             "».\n\nLe raccourci du bureau n'a pas pu être créé (" + layout.desktopLink + nb +
             ": Access is denied.).\nSans lui, lancez le pont par l'autre raccourci, ou ouvrez TavrinsLightPont.exe "
             "dans le dossier " +
             folder + ".\n\n"},
        {"no Start-menu shortcut",
         {{menu}, {}},
         "Vous le retrouverez ensuite sur le bureau" + nb + ": «" + nb + "Tavrin's Dizur - Veve VID" + nb +
             "».\n\nLe raccourci du menu Démarrer n'a pas pu être créé (" + layout.startMenuLink + nb +
             ": The system cannot find the path specified.).\nSans lui, lancez le pont par l'autre raccourci, ou "
             "ouvrez TavrinsLightPont.exe dans le dossier " +
             folder + ".\n\n"},
        {"neither",
         {{menu, desk}, {}},
         "Le raccourci du menu Démarrer n'a pas pu être créé (" + layout.startMenuLink + nb +
             ": The system cannot find the path specified.).\nLe raccourci du bureau n'a pas pu être créé (" +
             layout.desktopLink + nb + ": Access is denied.).\nPour lancer le pont, ouvrez TavrinsLightPont.exe dans " +
             "le dossier " + folder + ".\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(doneText(layout, c.outcome), opening + c.middle + sessionHint) << c.what;

    const installOutcome noEntry{{}, "Access is denied."};
    EXPECT_TRUE(doneText(layout, noEntry)
                    .ends_with(sessionHint +
                               "\n\nLe pont n'apparaîtra pas dans la liste des applications installées (Access is "
                               "denied.)."));
}

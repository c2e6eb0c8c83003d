#include <chrono>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "dmx/artnet.h"
#include "dmx/sacn.h"
#include "app/uninstall.h"
#include "common/browser.h"
#include "common/stopping.h"
#include "panel/address.h"
#include "panel/server.h"
#include "state/interfaces.h"
#include "state/settings_file.h"
#include "state/state.h"
#include "uplink/sender.h"

int bridgeMain(bool quiet) {
    if (platformMain()) return 0;

    // The one store into state without its lock: no other task exists yet. A stored server that is
    // not used has the default standing in for it until the next save.
    {
        loadedSettings loaded = loadSettings();
        state.cfg = std::move(loaded.cfg);
        state.refusedServer = std::move(loaded.setAside);
        state.serverInUse = std::move(loaded.serverInUse);
    }
    // A chosen network is looked for before any datagram is read: until it is found, none is taken.
    listedInterfaces(std::chrono::milliseconds(0));

    if (panelAnswers(uiPort, 300)) {
        if (!quiet) openBrowser(panelURL());
        return 0;
    }

    // The installer and the uninstall stop this bridge the way the system closes any program.
    honourStopRequests();
    {
        std::lock_guard lock(state.mu);
        bridgeEvent started;
        started.kind = eventKind::started;
        started.at = state.started;
        addEvent(state.events, started);
    }
    std::thread(sender).detach();
    std::thread(listenArtNet).detach();
    std::thread(listenSACN).detach();
    if (!quiet)
        std::thread([] {
            // By now the panel server normally listens, so the page loads at the first try.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            openBrowser(panelURL());
        }).detach();

    serve(quiet);  // ends the process itself
    return 0;
}

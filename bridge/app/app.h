// Start-up of the bridge program.
#pragma once

// The whole program: uninstall hook, settings, single-instance hand-over, the tasks, the panel.
// Returns only after an uninstall or a hand-over. A quiet start (the one at the opening of the
// Windows session) opens no browser tab, neither for its own panel nor on a hand-over.
int bridgeMain(bool quiet);

// True when something accepts TCP connections on 127.0.0.1:port within the time-out; the
// connection is closed at once without a byte sent.
bool panelAnswers(unsigned short port, int timeoutMs);

// Start-up of the bridge program.
#pragma once

// The whole program: uninstall hook, settings, single-instance hand-over, the tasks, the panel.
// Returns only after an uninstall or a hand-over.
int bridgeMain();

// True when something accepts TCP connections on 127.0.0.1:port within the time-out; the
// connection is closed at once without a byte sent.
bool panelAnswers(unsigned short port, int timeoutMs);

// Stopping the running copies of a program by the system's own means, and honouring that request.
//
// On Windows a program without a visible window is asked to close the way the system asks every
// GUI program (at the end of a session, or from the task manager's "End task"): WM_CLOSE posted to
// its top-level windows. The bridge keeps one hidden window for that purpose. On POSIX the request
// is SIGTERM, whose default action already ends the process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// A process that runs the program and was still running when the stop gave up, with the system's
// reason (the one of the last call that failed: opening it, or ending it).
struct unstoppedProcess {
    unsigned long pid = 0;
    std::string reason;
};

// Every running process of this user whose executable is `exe` (the same path after cleaning, case
// aside), except the process `except`: each is asked to close, given up to `patience` to end, and
// ended by force if it has not, with up to `patience` more for that. Found through the system's
// process list by the executable's full path, so a copy of the program elsewhere is left alone.
// Returns the processes that still run.
std::vector<unstoppedProcess> stopProcessesOf(const std::string& exe, unsigned long except,
                                              std::chrono::milliseconds patience);

// From now on, the request that stopProcessesOf sends (and the end of the user's session) ends this
// process with exit code 0. Windows: a hidden window on a thread of its own; POSIX: nothing to do.
void honourStopRequests();

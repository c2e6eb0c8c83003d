#include "common/stopping.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
// A process that has ended but is not yet reaped by its parent answers kill(pid, 0) all the same; it
// has no executable any more.
bool alive(pid_t pid) {
    std::error_code ec;
    (void)std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ::kill(pid, 0) == 0 && !ec;
}

bool endsWithin(pid_t pid, std::chrono::milliseconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
}  // namespace

std::vector<unstoppedProcess> stopProcessesOf(const std::string& exe, unsigned long except,
                                              std::chrono::milliseconds patience) {
    std::error_code ec;
    const auto wanted = std::filesystem::weakly_canonical(exe, ec);
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stoul(name));
        if (static_cast<unsigned long>(pid) == except || pid == ::getpid()) continue;
        std::error_code linkErr;
        // Another user's process cannot be read: it is not ours to stop.
        const auto image = std::filesystem::read_symlink(entry.path() / "exe", linkErr);
        if (!linkErr && image == wanted) found.push_back(pid);
    }
    std::vector<unstoppedProcess> left;
    for (const pid_t pid : found) ::kill(pid, SIGTERM);
    for (const pid_t pid : found) {
        if (endsWithin(pid, patience)) continue;
        if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) {
            left.push_back({static_cast<unsigned long>(pid), std::strerror(errno)});
            continue;
        }
        if (!endsWithin(pid, patience)) left.push_back({static_cast<unsigned long>(pid), std::strerror(ETIMEDOUT)});
    }
    return left;
}

void honourStopRequests() {}

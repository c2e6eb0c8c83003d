// Stopping the running copies of a program: real processes (copies of sleep), found by their
// executable's path; one that ignores the polite request is ended by force; a copy elsewhere and
// the excepted process keep running.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "common/stopping.h"

namespace {
namespace fs = std::filesystem;

pid_t startCopy(const fs::path& exe, bool ignoreTerm) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignoreTerm) signal(SIGTERM, SIG_IGN);  // kept across exec
        execl(exe.c_str(), exe.c_str(), "60", nullptr);
        _exit(127);
    }
    return pid;
}

// How the child ended: the signal that ended it, or -1 when it still runs. A process whose executable
// is gone is past returning, but its parent may be told a moment later: wait up to `grace` for that.
int endSignal(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
    const auto giveUp = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= giveUp) return -1;
        usleep(5000);
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Until it exec'd, the child is still a copy of this test program.
void waitExec(pid_t pid, const fs::path& exe) {
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe) return;
        usleep(10000);
    }
}
}  // namespace

TEST(stopProcessesOf, byPath) {
    const fs::path dir = fs::temp_directory_path() / ("pont-stop-" + std::to_string(getpid()));
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const fs::path exe = dir / "a" / "prog", other = dir / "b" / "prog";
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sleep", other, fs::copy_options::overwrite_existing);

    const pid_t polite = startCopy(exe, false), stubborn = startCopy(exe, true), excepted = startCopy(exe, false),
                elsewhere = startCopy(other, false);
    for (const pid_t p : {polite, stubborn, excepted}) waitExec(p, exe);
    waitExec(elsewhere, other);

    // The path as another spelling of the same file.
    const auto left = stopProcessesOf((dir / "a" / "." / "prog").string(), static_cast<unsigned long>(excepted),
                                      std::chrono::milliseconds(1000));
    EXPECT_TRUE(left.empty());
    const auto grace = std::chrono::milliseconds(2000);
    EXPECT_EQ(endSignal(polite, grace), SIGTERM) << "asked to stop";
    EXPECT_EQ(endSignal(stubborn, grace), SIGKILL) << "ended by force";
    EXPECT_EQ(endSignal(excepted), -1) << "the excepted process runs on";
    EXPECT_EQ(endSignal(elsewhere), -1) << "a copy elsewhere runs on";
    for (const pid_t p : {excepted, elsewhere}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    fs::remove_all(dir);
}

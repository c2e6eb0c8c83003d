// Start-up timing. --mode first: from exec of the program (--exe, with --arg values) until
// 127.0.0.1:--port accepts a connection, --runs times; the program is then ended (SIGKILL: the
// bridge saves nothing on the way out) and reaped before the next run.
// --mode second: with a program already listening on the port (started by the caller), from exec
// of a second one until it exits by itself.
// Prints one JSON line: {"us":[...],"status":[...]} (status: exit status of second starts).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common.h"

using namespace bench;

namespace {

bool accepts(const sockaddr_in& a) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) die("socket");
    bool ok = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ok = err == 0;
        }
    }
    close(fd);
    return ok;
}

pid_t launch(const std::string& exe, const std::vector<std::string>& extra) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& s : extra) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the timer
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    // Repeated --arg values are collected by hand: the flat reader keeps one value per name.
    std::vector<std::string> extra;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--arg" && i + 1 < argc) {
            extra.emplace_back(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const args a(static_cast<int>(rest.size()), rest.data());
    const std::string exe = a.str("exe");
    const int runs = static_cast<int>(a.num("runs", 20));
    const bool second = a.str("mode", "first") == "second";
    const sockaddr_in panel = ipv4("127.0.0.1", static_cast<unsigned short>(a.num("port", 6460)));
    const std::int64_t limit = a.num("timeout-ms", 5000) * 1000000LL;

    std::vector<double> us;
    std::vector<int> status;
    for (int r = 0; r < runs; ++r) {
        if (!second) {
            // The port must be free before the clock starts.
            for (int w = 0; w < 500 && accepts(panel); ++w) {
                const timespec ts{0, 10000000};
                nanosleep(&ts, nullptr);
            }
        }
        const std::int64_t t0 = nowNs();
        const pid_t pid = launch(exe, extra);
        int st = 0;
        if (second) {
            for (;;) {
                const pid_t w = waitpid(pid, &st, WNOHANG);
                if (w == pid) break;
                if (nowNs() - t0 > limit) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &st, 0);
                    break;
                }
                const timespec ts{0, 50000};
                nanosleep(&ts, nullptr);
            }
            us.push_back(static_cast<double>(nowNs() - t0) / 1000.0);
            status.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        } else {
            bool up = false;
            while (!(up = accepts(panel)) && nowNs() - t0 < limit) {
                const timespec ts{0, 100000};
                nanosleep(&ts, nullptr);
            }
            us.push_back(up ? static_cast<double>(nowNs() - t0) / 1000.0 : -1.0);
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
    }
    std::string out = "{\"us\":[";
    for (std::size_t i = 0; i < us.size(); ++i) out += (i ? "," : "") + std::to_string(us[i]);
    out += "],\"status\":[";
    for (std::size_t i = 0; i < status.size(); ++i) out += (i ? "," : "") + std::to_string(status[i]);
    out += "]}";
    std::printf("%s\n", out.c_str());
    return 0;
}

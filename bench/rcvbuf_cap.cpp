// Loaded with LD_PRELOAD into a receiver under test: a receive buffer request (SO_RCVBUF) above
// 212992 bytes, stock Linux's net.core.rmem_max, is asked for as 212992. The kernel then grants what
// a stock system grants, whatever this machine's own limit is (a network namespace cannot lower
// it: it reads the host's). Every other call goes through unchanged.
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int stockRmemMax = 212992;
}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    int capped = 0;
    if (level == SOL_SOCKET && name == SO_RCVBUF && value != nullptr && length == sizeof(int) &&
        *static_cast<const int*>(value) > stockRmemMax) {
        capped = stockRmemMax;
        value = &capped;
    }
    return static_cast<int>(syscall(SYS_setsockopt, fd, level, name, value, length));
}

#include "common/self.h"

#include <cstdlib>
#include <unistd.h>

// The leak checker of a sanitizer build; null in every other build.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

std::optional<std::string> ownExePath() {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);  // readlink cuts silently: grow until the whole target fits
    }
}

unsigned long ownProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void endProcess(int code) {
    // A sanitizer build looks for leaks at an ordinary exit, which this way out skips: look here.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    std::_Exit(code);
}

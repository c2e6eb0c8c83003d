#include <chrono>
#include <thread>

#include "panel/server.h"

// Not built yet: the bridge runs without its panel.
void serve() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

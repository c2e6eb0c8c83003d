#include "state/desk.h"

deskStatus deskVerdict(instant lastDmx, instant lastConfigured, instant started, instant at) {
    deskStatus d;
    if (lastDmx != never) {
        d.lost = deskLost(lastDmx, at);
        d.silentFor = std::chrono::duration<double>(at - lastDmx).count();
    }
    d.quiet = lastDmx == never && at - started >= quietTime;
    d.fresh = lastConfigured != never && at - lastConfigured < deskLossTime;
    return d;
}

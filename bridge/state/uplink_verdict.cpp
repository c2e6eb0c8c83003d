#include "state/uplink_verdict.h"

refusalKind refusalOf(int status) {
    if (status == 401 || status == 403) return refusalKind::key;
    return status >= 400 ? refusalKind::other : refusalKind::none;
}

const char* refusalName(refusalKind kind) {
    switch (kind) {
    case refusalKind::key: return "key";
    case refusalKind::other: return "other";
    default: return nullptr;
    }
}

uplinkStatus uplinkVerdict(instant lastOut, refusalKind refusal, instant at) {
    return {lastOut != never && at - lastOut < outputFreshTime, refusal};
}

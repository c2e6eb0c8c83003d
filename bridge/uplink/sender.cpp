#include "uplink/sender.h"

#include <chrono>
#include <optional>
#include <thread>

#include "state/state.h"
#include "uplink/httpclient.h"
#include "uplink/wire.h"

namespace {

constexpr std::chrono::milliseconds clientTimeout{8000};
constexpr std::chrono::seconds tickPeriod{1};
constexpr std::chrono::milliseconds pauseAfterAttempt{125};

}  // namespace

void sender() {
    const httpClientHandle client = openHttpClient();
    ticker tick(tickPeriod);
    frame current{};
    bool anyFrame = false;
    for (;;) {
        frame taken{};
        const frameMailbox::woke woke = frames.waitFrameOrTick(tick, taken);
        std::optional<frame> remerged;
        {
            // At least once a second, whether or not a page polls: a desk gone silent is said, and a
            // source gone leaves the merge.
            std::lock_guard lock(state.mu);
            const instant at = now();
            sweepEvents(at);
            remerged = remergeChannels(at);
        }
        if (remerged) {
            current = *remerged;
            anyFrame = true;
        } else if (woke == frameMailbox::woke::newFrame) {
            current = taken;
            anyFrame = true;
        } else if (!anyFrame) {
            continue;
        }

        std::string key, server;
        {
            std::lock_guard lock(state.mu);
            key = state.cfg.Key;
            server = state.cfg.Server;
        }
        if (!keyValid(key)) continue;

        // The answer's first bytes are read here, before the lock: a show server that is slow to
        // send its body must not hold up the receivers and the panel, which wait on the same lock.
        const httpOutcome out =
            postJSON(*client, frameURL(server), frameBody(current, key), clientTimeout, reasonReadBytes(key));
        {
            std::lock_guard lock(state.mu);
            noteUplink(state.events, out.responded, out.status, now());
            // The refusal's meaning from its status, beside the sentence: the panel reads the one and
            // shows the other.
            state.sendRefusal = out.responded ? refusalOf(out.status) : refusalKind::none;
            if (!out.responded) {
                state.sendErr = unreachableText;
            } else if (out.status >= 400) {
                state.sendErr = refusalText(out.status, out.body, key);
            } else {
                state.sendErr.clear();
                state.lastOut = now();
            }
        }
        std::this_thread::sleep_for(pauseAfterAttempt);
    }
}

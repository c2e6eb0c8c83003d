#include "uplink/sender.h"

#include <algorithm>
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

// With the lock held: the step of the phones' test that the next post carries, phoneTestSteps when
// none. A desk that drives ends the test at once; so does its last step's time.
std::size_t runningTestStep(bool driving, instant at) {
    phoneTest& t = state.test;
    if (!t.active) return phoneTestSteps;
    const std::size_t step = phoneTestStep(t.started, at);
    if (!driving && step < phoneTestSteps) return step;
    t.active = false;
    bridgeEvent e;
    e.kind = eventKind::phoneTest;
    e.at = at;
    e.deskDrove = driving;
    e.answers = t.answers;
    addEvent(state.events, e);
    return phoneTestSteps;
}

}  // namespace

void sender() {
    const httpClientHandle client = openHttpClient();
    ticker tick(tickPeriod);
    frame current{};  // the sources' frame
    bool anyFrame = false;
    // When the last source stopped driving (never while one drives), and whether the silence setting
    // has been told acting in this spell; the rows that drove at the last wake that saw one drive.
    instant silentSince = never;
    instant lastDriving = never;
    rowSet drove = 0;
    bool silenceTold = false;
    for (;;) {
        frame taken{};
        const frameMailbox::woke woke = frames.waitFrameOrTick(tick, taken);
        std::optional<frame> remerged;
        frame posted{};
        std::size_t testStep = phoneTestSteps;  // the phones' test step this post carries, if any
        std::string key, server;
        {
            // At least once a second, whether or not a page polls: a desk gone silent is said, and a
            // source gone leaves the merge.
            std::lock_guard lock(state.mu);
            const instant at = now();
            sweepEvents(at);
            const sourceView view = viewSources(state.sources, sourceSettingsNow(), at);
            remerged = remergeChannels(view, at);
            if (remerged) {
                current = *remerged;
                anyFrame = true;
            } else if (woke == frameMailbox::woke::newFrame) {
                current = taken;
                anyFrame = true;
            }
            const Config& cfg = state.cfg;
            const bool driving = view.driving > 0;
            testStep = runningTestStep(driving, at);
            if (!anyFrame && testStep == phoneTestSteps) continue;

            // Once no source drives, the silence setting makes the frame from the last one, from the
            // moment the last one stopped driving (silenceBegan).
            if (driving) {
                silentSince = never;
                silenceTold = false;
                drove = view.drivingSet;
                lastDriving = at;
            } else if (silentSince == never) {
                silentSince = silenceBegan(state.sources, drove, lastDriving, at);
            }
            posted = silentSince == never ? current : silencedFrame(cfg.Silence, current, at - silentSince);
            const bool acting = posted != current;
            state.testing = testStep < phoneTestSteps;
            if (state.testing) posted = phoneTestFrame(testStep);
            state.silencing = acting ? cfg.Silence.action : silenceAction::hold;
            if (acting && !silenceTold) {
                silenceTold = true;
                bridgeEvent e;
                e.kind = eventKind::silenced;
                // Black comes at its time; a fade begins with the silence.
                e.at = cfg.Silence.action == silenceAction::black
                           ? std::min(at, silentSince + std::chrono::seconds(cfg.Silence.seconds))
                           : silentSince;
                e.silence = cfg.Silence;
                addEvent(state.events, e);
            }
            key = cfg.Key;
            server = cfg.Server;
            if (keyValid(key)) {
                state.sent = posted;
                state.anySent = true;
            }
        }
        if (!keyValid(key)) continue;

        // The answer's first bytes are read here, before the lock: a show server that is slow to
        // send its body must not hold up the receivers and the panel, which wait on the same lock.
        const httpOutcome out =
            postJSON(*client, frameURL(server), frameBody(posted, key), clientTimeout, reasonReadBytes(key));
        {
            std::lock_guard lock(state.mu);
            noteUplink(state.events, out.responded, out.status, now());
            // The refusal's meaning from its status, beside the sentence: the panel reads the one and
            // shows the other.
            state.sendRefusal = out.responded ? refusalOf(out.status) : refusalKind::none;
            if (testStep < phoneTestSteps && state.test.active)
                state.test.answers[testStep] = out.responded ? out.status : 0;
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

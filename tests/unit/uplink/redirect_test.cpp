#include "uplink/redirect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A scripted server: one answer per exchange, and the requests as they came.
struct script {
    std::vector<hopResult> answers;
    std::vector<std::pair<std::string, bool>> seen;  // URL, POST
    exchangeFn fn() {
        return [this](const urlParts& u, bool post, instant) {
            seen.emplace_back(u.text(), post);
            if (seen.size() > answers.size()) return hopResult{};
            return answers[seen.size() - 1];
        };
    }
};

hopResult redirect(int status, const char* location) { return {true, status, location, "moved"}; }

}  // namespace

TEST(FollowRedirects, MethodPerStatus) {
    const struct {
        int status;
        bool postAfter;
    } cases[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
    for (const auto& c : cases) {
        script s{{redirect(c.status, "/next"), {true, 200, "", "ok"}}};
        const httpOutcome out = followRedirects("http://localhost:8080/first", {}, s.fn());
        EXPECT_TRUE(out.responded);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "ok");
        ASSERT_EQ(s.seen.size(), 2u) << c.status;
        EXPECT_TRUE(s.seen[0].second);
        EXPECT_EQ(s.seen[1].first, "http://localhost:8080/next");
        EXPECT_EQ(s.seen[1].second, c.postAfter) << c.status;
    }
}

TEST(FollowRedirects, GetStaysGetAfterA307) {
    script s{{redirect(303, "/a"), redirect(307, "/b"), {true, 204, "", ""}}};
    EXPECT_EQ(followRedirects("http://localhost:8080/", {}, s.fn()).status, 204);
    ASSERT_EQ(s.seen.size(), 3u);
    EXPECT_FALSE(s.seen[2].second);
}

TEST(FollowRedirects, TenAreFollowedNotEleven) {
    script ten;
    for (int i = 0; i < 10; ++i) ten.answers.push_back(redirect(307, "/again"));
    ten.answers.push_back({true, 200, "", ""});
    EXPECT_TRUE(followRedirects("http://localhost:8080/", {}, ten.fn()).responded);
    EXPECT_EQ(ten.seen.size(), 11u);

    script eleven;
    for (int i = 0; i < 11; ++i) eleven.answers.push_back(redirect(302, "/again"));
    eleven.answers.push_back({true, 200, "", ""});
    EXPECT_FALSE(followRedirects("http://localhost:8080/", {}, eleven.fn()).responded);
    EXPECT_EQ(eleven.seen.size(), 11u);
}

TEST(FollowRedirects, FinalAnswers) {
    const struct {
        std::vector<hopResult> answers;
        bool responded;
        int status;
    } cases[] = {
        {{{true, 401, "", "  bad key\n"}}, true, 401},
        {{redirect(302, "")}, true, 302},    // no Location: the redirect is the answer
        {{redirect(300, "/x")}, true, 300},  // not a redirect that is followed
        {{redirect(304, "/x")}, true, 304},
        {{redirect(302, "ftp://show.example/")}, false, 0},  // only http and https
        {{redirect(307, "/x"), {}}, false, 0},               // the second server never answers
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        script s{c.answers};
        const httpOutcome out = followRedirects("https://show.example/", {}, s.fn());
        EXPECT_EQ(out.responded, c.responded);
        EXPECT_EQ(out.status, c.status);
    }
    script none;
    EXPECT_FALSE(followRedirects("http://u:p@localhost/", {}, none.fn()).responded);  // a user is never sent
    EXPECT_FALSE(followRedirects("", {}, none.fn()).responded);
    EXPECT_TRUE(none.seen.empty());
}

// A redirect may raise the scheme but never lower it: an https server's redirect to plain http would
// send the key in clear. Every hop passes the rule of the server setting: plain http only to this
// computer, no user before the host, a host that is an address or a DNS name.
TEST(FollowRedirects, NoDowngradeNoUser) {
    const struct {
        const char* from;
        int status;
        const char* location;
        bool followed;
    } cases[] = {
        {"https://show.example/", 307, "http://show.example/next", false},
        {"https://show.example/", 308, "HTTP://show.example/next", false},
        {"https://show.example/", 302, "http://show.example/next", false},
        {"https://show.example/", 301, "//other.example/next", true},  // keeps https
        {"http://localhost/", 307, "https://show.example/next", true},
        {"http://127.0.0.1:8080/", 308, "http://localhost:9000/next", true},
        {"http://127.0.0.1:8080/", 307, "http://[::1]:8080/next", true},
        {"http://127.0.0.1:8080/", 307, "//localhost:8080/next", true},
        {"https://show.example/", 307, "https://other.example/next", true},
        {"https://show.example/", 307, "https://u:p@other.example/next", false},
        {"http://localhost/", 307, "//localhost@other.example/next", false},
        // Plain http elsewhere: the key would leave this computer in clear.
        {"http://127.0.0.1:8080/", 307, "http://evil.example:8080/x", false},
        {"http://127.0.0.1:8080/", 308, "//evil.example/x", false},
        {"http://localhost:8080/", 302, "http://localhost.evil.example/x", false},
        {"http://localhost:8080/", 307, "http://10.0.0.1/x", false},
        // Names beyond ASCII are requested in their IDNA form, as browsers request them; the
        // ideographic full stop is a dot there.
        {"https://show.example/", 307,
         "https://evil\xE3\x80\x82"
         "example/x",
         true},
        {"https://show.example/", 307, "https://ev\xD1\x96l.example/x", true},
        // Hosts that are neither an address nor a DNS name.
        {"https://show.example/", 307, "https://a_b.example/x", false},
        {"https://show.example/", 307, "https://evil;example/x", false},
        {"https://show.example/", 307, "https://evil.example,other/x", false},
        {"https://show.example/", 307, "https://a&b.example/x", false},
    };
    for (const auto& c : cases) {
        script s{{redirect(c.status, c.location), {true, 200, "", "ok"}}};
        const httpOutcome out = followRedirects(c.from, {}, s.fn());
        EXPECT_EQ(out.responded, c.followed) << c.from << " -> " << c.location;
        EXPECT_EQ(s.seen.size(), c.followed ? 2u : 1u) << c.from << " -> " << c.location;
    }
}

// The first URL passes the same rule: a server left in the settings file that it refuses is never
// contacted.
TEST(FollowRedirects, FirstURLPassesTheRuleToo) {
    for (const char* url : {"http://localhost.lan:8080/x", "http://show.example/", "http://evil.example:8080/x",
                            "https://a;b.example/", "https://a_b.example/"}) {
        script s{{{true, 200, "", "ok"}}};
        EXPECT_FALSE(followRedirects(url, {}, s.fn()).responded) << url;
        EXPECT_TRUE(s.seen.empty()) << url;
    }
    script ok{{{true, 200, "", "ok"}}};
    EXPECT_TRUE(followRedirects("http://127.0.0.1:8080/x", {}, ok.fn()).responded);
}

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "uplink/httprules.h"

TEST(ParseURL, UsableURLsInTheirSentForm) {
    const struct {
        const char* in;
        const char* text;  // nullptr: not usable
    } cases[] = {
        {"https://show.example/api", "https://show.example/api"},
        {"HTTPS://show.example", "https://show.example/"},
        {"http://localhost:8080/a?b=c#frag", "http://localhost:8080/a?b=c"},
        {"https://show.example:443/x", "https://show.example/x"},
        {"http://show.example:80", "http://show.example/"},
        {"http://show.example:/x", "http://show.example/x"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://u:p%40@show.example/x", "http://u:p%40@show.example/x"},
        {"http://show.example/a b/\xC3\xA9?q=a b", "http://show.example/a%20b/%C3%A9?q=a%20b"},
        {"http://show.example/%41%zz?x", nullptr},
        {"http://show.example/p?%zz", "http://show.example/p?%zz"},
        {"", nullptr},
        {"show.example", nullptr},
        {"ftp://show.example", nullptr},
        {"https:show.example", nullptr},
        {"https://", nullptr},
        {"https:///path", nullptr},
        {"https://show.example:0/", nullptr},
        {"https://show.example:65536/", nullptr},
        {"https://show.example:8x/", nullptr},
        {"https://show example/", nullptr},
        {"https://show.example/\n", nullptr},
        {" https://show.example", nullptr},
        {"http://[::1/", nullptr},
        {"http://[zz::1]/", nullptr},
    };
    for (const auto& c : cases) {
        const auto u = parseURL(c.in);
        if (!c.text) {
            EXPECT_FALSE(u) << c.in;
        } else {
            ASSERT_TRUE(u) << c.in;
            EXPECT_EQ(u->text(), c.text) << c.in;
        }
    }
}

TEST(ParseURL, Parts) {
    const auto u = parseURL("https://[::1]:8443/a/b?c");
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->https);
    EXPECT_TRUE(u->ipv6);
    EXPECT_EQ(u->host, "::1");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->target(), "/a/b?c");
}

TEST(ResolveURL, ReferenceResolutionExamples) {
    // The normal and abnormal examples of RFC 3986, section 5.4, on an http base.
    const auto base = parseURL("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // clang-format off
    const std::map<std::string, std::string> cases = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g/"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"https://other.example:8443/x", "https://other.example:8443/x"},
    };
    // clang-format on
    for (const auto& [ref, want] : cases) {
        const auto r = resolveURL(*base, ref);
        ASSERT_TRUE(r) << ref;
        EXPECT_EQ(r->text(), want) << ref;
    }
    EXPECT_FALSE(resolveURL(*base, "ftp://a/b"));
    EXPECT_FALSE(resolveURL(*base, "mailto:x@y"));
    EXPECT_FALSE(resolveURL(*base, "/a\r\nb"));
}

TEST(ResolveURL, KeepsSchemeAndPortOfTheBase) {
    const auto base = parseURL("https://show.example:8443/api/v1/frame");
    ASSERT_TRUE(base);
    EXPECT_EQ(resolveURL(*base, "/moved")->text(), "https://show.example:8443/moved");
    EXPECT_EQ(resolveURL(*base, "//cdn.example/x")->text(), "https://cdn.example/x");
}

TEST(Loopback, NamesAndAddresses) {
    for (const char* h : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(isLoopbackHost(h)) << h;
    for (const char* h : {"show.example", "localhost.example", "128.0.0.1", "::2", "10.0.0.1", "127.1", "0127.0.0.1"})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
}

TEST(NoProxy, Entries) {
    const struct {
        const char* noProxy;
        const char* host;
        int port;
        bool bypass;
    } cases[] = {
        {"", "show.example", 443, false},
        {"*", "show.example", 443, true},
        {"show.example", "show.example", 443, true},
        {"show.example", "api.show.example", 443, true},
        {"show.example", "myshow.example", 443, false},
        {".show.example", "show.example", 443, false},
        {".show.example", "api.show.example", 443, true},
        {"*.show.example", "api.show.example", 443, true},
        {"SHOW.example", "show.EXAMPLE", 443, true},
        {" other.example , show.example ", "show.example", 443, true},
        {"show.example:8443", "show.example", 443, false},
        {"show.example:8443", "show.example", 8443, true},
        {"10.1.2.3", "10.1.2.3", 443, true},
        {"10.1.2.3", "10.1.2.4", 443, false},
        {"10.0.0.0/8", "10.200.1.1", 443, true},
        {"10.0.0.0/8", "11.0.0.1", 443, false},
        {"10.0.0.0/8", "show.example", 443, false},
        {"192.0.2.7:8080", "192.0.2.7", 8080, true},
        {"192.0.2.7:8080", "192.0.2.7", 80, false},
        {"2001:db8::1", "2001:db8::1", 443, true},
        {"[2001:db8::1]:443", "2001:db8::1", 443, true},
        {"2001:db8::/32", "2001:db8:1::5", 443, true},
        {"2001:db8::/32", "10.0.0.1", 443, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noProxyMatches(c.noProxy, c.host, c.port), c.bypass) << c.noProxy << " / " << c.host << ":" << c.port;
}

TEST(ProxyFor, SchemeVariablesLoopbackAndNoProxy) {
    using k = proxyChoice::kind;
    const struct {
        const char* url;
        proxyEnv env;
        k how;
        const char* proxyURL;
    } cases[] = {
        {"https://show.example/", {}, k::direct, ""},
        {"https://show.example/", {"http://hp:1", "http://sp:2", ""}, k::proxy, "http://sp:2"},
        {"http://show.example/", {"http://hp:1", "http://sp:2", ""}, k::proxy, "http://hp:1"},
        {"http://show.example/", {"", "http://sp:2", ""}, k::direct, ""},
        {"https://show.example/", {"http://hp:1", "", ""}, k::direct, ""},
        {"https://show.example/", {"", "sp:3128", ""}, k::proxy, "http://sp:3128"},
        {"https://show.example/", {"", "sp", ""}, k::proxy, "http://sp:80"},
        {"https://show.example/", {"", "http://u:p@sp:3128/", ""}, k::proxy, "http://u:p@sp:3128"},
        {"https://show.example/", {"", "http://[::1]:3128", ""}, k::proxy, "http://[::1]:3128"},
        {"https://show.example/", {"", "socks5://sp:1080", ""}, k::unusable, ""},
        {"https://show.example/", {"", "https://sp:443", ""}, k::unusable, ""},
        {"https://show.example/", {"", "http://", ""}, k::unusable, ""},
        {"https://localhost:8443/", {"", "http://sp:2", ""}, k::direct, ""},
        {"https://127.0.0.1/", {"", "http://sp:2", ""}, k::direct, ""},
        {"https://[::1]/", {"", "http://sp:2", ""}, k::direct, ""},
        {"https://show.example/", {"", "http://sp:2", "show.example"}, k::direct, ""},
        {"https://show.example/", {"", "http://sp:2", "other.example"}, k::proxy, "http://sp:2"},
    };
    for (const auto& c : cases) {
        const auto u = parseURL(c.url);
        ASSERT_TRUE(u) << c.url;
        const proxyChoice p = proxyFor(*u, c.env);
        EXPECT_EQ(p.how, c.how) << c.url << " via " << c.env.httpsProxy;
        if (p.how == k::proxy) {
            EXPECT_EQ(p.url(), c.proxyURL) << c.url;
        }
    }
}

TEST(PercentDecode, Escapes) {
    EXPECT_EQ(percentDecode("p%40ss%3a%zz%4"), "p@ss:%zz%4");
}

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
        const httpOutcome out = followRedirects("http://show.example/first", {}, s.fn());
        EXPECT_TRUE(out.responded);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "ok");
        ASSERT_EQ(s.seen.size(), 2u) << c.status;
        EXPECT_TRUE(s.seen[0].second);
        EXPECT_EQ(s.seen[1].first, "http://show.example/next");
        EXPECT_EQ(s.seen[1].second, c.postAfter) << c.status;
    }
}

TEST(FollowRedirects, GetStaysGetAfterA307) {
    script s{{redirect(303, "/a"), redirect(307, "/b"), {true, 204, "", ""}}};
    EXPECT_EQ(followRedirects("http://show.example/", {}, s.fn()).status, 204);
    ASSERT_EQ(s.seen.size(), 3u);
    EXPECT_FALSE(s.seen[2].second);
}

TEST(FollowRedirects, TenAreFollowedNotEleven) {
    script ten;
    for (int i = 0; i < 10; ++i) ten.answers.push_back(redirect(307, "/again"));
    ten.answers.push_back({true, 200, "", ""});
    EXPECT_TRUE(followRedirects("http://show.example/", {}, ten.fn()).responded);
    EXPECT_EQ(ten.seen.size(), 11u);

    script eleven;
    for (int i = 0; i < 11; ++i) eleven.answers.push_back(redirect(302, "/again"));
    eleven.answers.push_back({true, 200, "", ""});
    EXPECT_FALSE(followRedirects("http://show.example/", {}, eleven.fn()).responded);
    EXPECT_EQ(eleven.seen.size(), 11u);
}

TEST(FollowRedirects, FinalAnswers) {
    const struct {
        std::vector<hopResult> answers;
        bool responded;
        int status;
    } cases[] = {
        {{{true, 401, "", "  bad key\n"}}, true, 401},
        {{redirect(302, "")}, true, 302},         // no Location: the redirect is the answer
        {{redirect(300, "/x")}, true, 300},       // not a redirect that is followed
        {{redirect(304, "/x")}, true, 304},
        {{redirect(302, "ftp://show.example/")}, false, 0},  // only http and https
        {{redirect(307, "/x"), {}}, false, 0},  // the second server never answers
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        script s{c.answers};
        const httpOutcome out = followRedirects("https://show.example/", {}, s.fn());
        EXPECT_EQ(out.responded, c.responded);
        EXPECT_EQ(out.status, c.status);
    }
    script none;
    EXPECT_FALSE(followRedirects("", {}, none.fn()).responded);
    EXPECT_TRUE(none.seen.empty());
}

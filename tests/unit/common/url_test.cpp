#include "common/url.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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
        {"http://show.example:8x/", nullptr},
        {"http://show.example/a/../b/./c", "http://show.example/b/c"},
        {"http://show.example/../../x", "http://show.example/x"},
        {"http://show.example/a[1]", "http://show.example/a%5B1%5D"},
        {"http://localhost@show.example/", "http://localhost@show.example/"},  // userinfo, not the host
        {"http://localhost.show.example/", "http://localhost.show.example/"},
        {"http://[::1]/", "http://[::1]/"},
        {"http://[v1.x]/", nullptr},
        {"http://127.0.0.1.example:8080/x", "http://127.0.0.1.example:8080/x"},
        {"http://u@10.0.0.1.example/x", "http://u@10.0.0.1.example/x"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"http://sh%6Fw.example/", "http://show.example/"},
        {"http://sh%20w.example/", nullptr},
        // A name beyond ASCII is requested in its IDNA form, as browsers request it.
        {"http://\xC3\xA9t\xC3\xA9.example/", "http://xn--t-9fab.example/"},
        {"http://%C3%A9t%C3%A9.example/", "http://xn--t-9fab.example/"},
        {"http://%FFx.example/", nullptr},  // no UTF-8, so no IDNA form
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
    const std::map<std::string, std::string> cases = {
        {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},    {"/g", "http://a/g"},
        {"//g", "http://g/"},         {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},    {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},   {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},      {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},     {"../..", "http://a/"},
        {"../../g", "http://a/g"},    {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},       {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},    {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},   {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"}, {"https://other.example:8443/x", "https://other.example:8443/x"},
    };
    for (const auto& [ref, want] : cases) {
        const auto r = resolveURL(*base, ref);
        ASSERT_TRUE(r) << ref;
        EXPECT_EQ(r->text(), want) << ref;
    }
    EXPECT_FALSE(resolveURL(*base, "ftp://a/b"));
    EXPECT_FALSE(resolveURL(*base, "mailto:x@y"));
    EXPECT_FALSE(resolveURL(*base, "/a\r\nb"));
}

TEST(ParseURL, UserAndHost) {
    const struct {
        const char* in;
        const char* userinfo;
        const char* host;
    } cases[] = {
        {"http://localhost@127.0.0.2:9999/", "localhost", "127.0.0.2"},
        {"http://localhost:x@evil.example/", "localhost:x", "evil.example"},
        {"http://a@b@evil.example/", nullptr, nullptr},
        {"http://localhost.evil.example/", "", "localhost.evil.example"},
        {"http://[::1]:80/", "", "::1"},
    };
    for (const auto& c : cases) {
        const auto u = parseURL(c.in);
        if (!c.host) {
            EXPECT_FALSE(u) << c.in;
            continue;
        }
        ASSERT_TRUE(u) << c.in;
        EXPECT_EQ(u->userinfo, c.userinfo) << c.in;
        EXPECT_EQ(u->host, c.host) << c.in;
    }
    EXPECT_TRUE(namesUser("http://localhost@127.0.0.2/"));
    EXPECT_TRUE(namesUser("ftp://u:p@x/"));
    EXPECT_FALSE(namesUser("http://localhost/a@b"));
    EXPECT_FALSE(namesUser("http://localhost/?a@b"));
    EXPECT_FALSE(namesUser("mailto:a@b"));
}

TEST(ResolveURL, AnAbsoluteReferenceComesBackInItsParsedForm) {
    const auto base = parseURL("https://show.example:8443/a/b?q");
    ASSERT_TRUE(base);
    for (const char* ref : {"http://other.example/x/../y?z#f", "HTTPS://other.example:443/%41/./b", "http://[::1]:80",
                            "https://u@other.example/p q"}) {
        const auto want = parseURL(ref);
        ASSERT_TRUE(want) << ref;
        const auto got = resolveURL(*base, ref);
        ASSERT_TRUE(got) << ref;
        EXPECT_EQ(got->text(), want->text()) << ref;
    }
}

TEST(ResolveURL, KeepsSchemeAndPortOfTheBase) {
    const auto base = parseURL("https://show.example:8443/api/v1/frame");
    ASSERT_TRUE(base);
    EXPECT_EQ(resolveURL(*base, "/moved")->text(), "https://show.example:8443/moved");
    EXPECT_EQ(resolveURL(*base, "//cdn.example/x")->text(), "https://cdn.example/x");
}

TEST(Loopback, NamesAndAddresses) {
    for (const char* h :
         {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(isLoopbackHost(h)) << h;
    for (const char* h : {"show.example", "localhost.example", "128.0.0.1", "::2", "10.0.0.1", "127.1", "0127.0.0.1",
                          "127.0.0.1.example", "::1%lo", "localhost@x", "[::1]", "[::1]:80", " ::1"})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
    EXPECT_FALSE(isLoopbackHost(std::string_view("127.0.0.1\0x", 11)));
}

TEST(PercentDecode, Escapes) { EXPECT_EQ(percentDecode("p%40ss%3a%zz%4"), "p@ss:%zz%4"); }

#include "uplink/proxy.h"

#include <gtest/gtest.h>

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

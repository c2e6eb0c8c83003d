// The rule for every address the key is posted to, and what becomes of a stored server it refuses.
#include "uplink/server_rule.h"

#include <gtest/gtest.h>

#include <string>

TEST(serverFaultOf, table) {
    using f = serverFault;
    const struct {
        std::string server;
        serverFault fault;
    } cases[] = {
        {"https://show.example", f::none},
        {"https://show.example:8443/base/", f::none},
        {"https://10.0.0.1", f::none},
        {"https://[2001:db8::1]:8443", f::none},
        {"https://xn--pple-43d.example", f::none},
        {"http://localhost:8080", f::none},
        {"http://127.0.0.1:8080/x", f::none},
        {"http://[::1]:8080", f::none},
        {"", f::notUsable},
        {"ftp://show.example", f::notUsable},
        {"HTTPS://show.example", f::notUsable},  // the setting is written in lower case
        {"https://", f::notUsable},
        {"https://show.example:99999", f::notUsable},
        {"https://u:p@show.example", f::namesUser},
        {"http://localhost@127.0.0.2", f::namesUser},
        {"http://localhost.lan:8080", f::plainElsewhere},
        {"http://show.example", f::plainElsewhere},
        {"http://127.0.0.2:8080", f::plainElsewhere},
        {"http://10.0.0.1", f::plainElsewhere},
        {"https://\xD0\xB0pple.example", f::badHost},
        {"https://evil\xE3\x80\x82"
         "example",
         f::badHost},
        {"https://evil;example", f::badHost},
        {"https://a,b.example", f::badHost},
        {"https://a&b.example", f::badHost},
        {"https://show example", f::badHost},
        {"http://sh\xD0\xBEw.example", f::badHost},  // a bad host first, whatever the scheme
    };
    for (const auto& c : cases) EXPECT_EQ(serverFaultOf(c.server), c.fault) << c.server;
}

TEST(serverFaultText, frenchForEveryFault) {
    EXPECT_EQ(serverFaultText(serverFault::none), "");
    for (const auto f :
         {serverFault::notUsable, serverFault::namesUser, serverFault::badHost, serverFault::plainElsewhere})
        EXPECT_FALSE(serverFaultText(f).empty());
    EXPECT_NE(serverFaultText(serverFault::plainElsewhere).find("en clair"), std::string::npos);
}

TEST(setAsideRefusedServer, theDefaultStandsInForARefusedServer) {
    Config cfg{"tlb_abcdefghij", 3, 9, "http://localhost.lan:8080"};
    EXPECT_EQ(setAsideRefusedServer(cfg), "http://localhost.lan:8080");
    EXPECT_EQ(cfg.Server, defaultConfig().Server);
    EXPECT_EQ(cfg.Key, "tlb_abcdefghij");
    EXPECT_EQ(cfg.Universe, 3);
    EXPECT_EQ(cfg.Address, 9);
    for (const char* kept : {"https://show.example///", "http://127.0.0.1:8080"}) {
        Config ok{"", 0, 1, kept};
        EXPECT_EQ(setAsideRefusedServer(ok), "");
        EXPECT_EQ(ok.Server, kept);
    }
    // The default itself passes the rule.
    EXPECT_EQ(serverFaultOf(defaultConfig().Server), serverFault::none);
}

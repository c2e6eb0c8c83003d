// The settings handler on the shared record: what an accepted change resets (only sendErr) and
// what a refused key leaves alone. Against a real settings folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <boost/beast/http/field.hpp>

#include "panel/handlers.h"
#include "state/settings_file.h"

namespace http = boost::beast::http;

namespace {

class settingsHandler : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("pont-panel-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        std::lock_guard lock(state.mu);
        state.cfg = {"tlb_0123456789", 5, 10, "https://old.test", mergeRule::htp};
        state.artnetCount = 7;
        state.lastIn = now();
        state.sendErr = "Le serveur du spectacle a refusé";
        state.listenErr = "Art-Net : occupé";
        state.channels = {1, 2, 3, 4, 5, 6, 7, 8};
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    static panelResponse post(const std::string& body) {
        panelRequest req;
        req.method(http::verb::post);
        req.target("/api/config");
        req.set(http::field::host, "127.0.0.1:6460");
        req.set("X-TL", "1");
        req.body() = body;
        panelResponse res;
        settingsChangeHandler(res, req);
        return res;
    }
    // GET /api/settings as the page asks for it.
    static panelResponse getSettings() {
        panelRequest req;
        req.method(http::verb::get);
        req.target("/api/settings");
        req.set(http::field::host, "127.0.0.1:6460");
        panelResponse res;
        ::settingsHandler(res, req);
        return res;
    }
    std::filesystem::path dir;
};

TEST_F(settingsHandler, acceptedChangeClearsOnlyTheSendError) {
    const panelResponse res = post(R"({"universe":3,"server":"http://show.test"})");
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), R"({"ok":true})");
    std::lock_guard lock(state.mu);
    EXPECT_EQ(state.cfg.Universe, 3);
    EXPECT_EQ(state.cfg.Address, 10);
    EXPECT_EQ(state.cfg.Server, "https://old.test");
    EXPECT_EQ(state.sendErr, "");
    EXPECT_EQ(state.listenErr, "Art-Net : occupé");
    EXPECT_EQ(state.artnetCount, 7);
    EXPECT_NE(state.lastIn, never);
    EXPECT_EQ(state.channels, (frame{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(readFile(cfgPath()), encodeCfg(state.cfg));
}

// The merge rule travels through the settings request to the file and to the settings document;
// a request that does not name it leaves it as it is.
TEST_F(settingsHandler, mergeRuleTakenSavedAndShown) {
    const auto settingsDoc = [] {
        const panelResponse res = getSettings();
        EXPECT_EQ(res[http::field::content_type], "application/json");
        return res.body();
    };
    // The rest of the document lists this computer's networks.
    const auto merge = [&] { return settingsDoc().substr(0, 15); };
    EXPECT_EQ(merge(), "{\"merge\":\"htp\",");
    EXPECT_EQ(post(R"({"merge":"ltp"})").result(), http::status::ok);
    EXPECT_EQ(merge(), "{\"merge\":\"ltp\",");
    EXPECT_EQ(post(R"({"address":12})").result(), http::status::ok);
    EXPECT_EQ(merge(), "{\"merge\":\"ltp\",");
    Config back = defaultConfig();
    decodeCfg(*readFile(cfgPath()), back);
    EXPECT_EQ(back.Merge, mergeRule::ltp);
    EXPECT_EQ(back.Address, 12);
}

// The network: taken by name and address, shown as absent while no interface has that name or
// address, saved; {} goes back to every network; a malformed one is left aside, a wrong kind refused.
TEST_F(settingsHandler, networkTakenSavedAndShown) {
    const auto doc = [] { return getSettings().body(); };
    EXPECT_NE(doc().find(R"("network":null,)"), std::string::npos);
    EXPECT_EQ(post(R"({"network":{"name":"pont-none9","address":"192.0.2.9"}})").result(), http::status::ok);
    EXPECT_NE(doc().find(R"("network":{"address":"192.0.2.9","name":"pont-none9","present":false},)"),
              std::string::npos)
        << doc();
    {
        std::lock_guard lock(state.mu);
        EXPECT_FALSE(state.listening.all);
        EXPECT_FALSE(state.listening.present);
    }
    Config back = defaultConfig();
    decodeCfg(*readFile(cfgPath()), back);
    EXPECT_EQ(back.Network, (networkChoice{"pont-none9", "192.0.2.9"}));
    EXPECT_EQ(post(R"({"network":{"name":"eth0","address":"nowhere"}})").result(), http::status::ok);
    EXPECT_NE(doc().find(R"("name":"pont-none9")"), std::string::npos);
    EXPECT_EQ(post(R"({"network":"eth0"})").result(), http::status::bad_request);
    EXPECT_EQ(post(R"({"network":{}})").result(), http::status::ok);
    EXPECT_NE(doc().find(R"("network":null,)"), std::string::npos);
    std::lock_guard lock(state.mu);
    EXPECT_TRUE(state.listening.all);
}

// A stored server that the rule refused at start: the default is in force, a save that sends the
// stored text back (or no server) goes through with the default saved in its place, and the
// settings document stops naming it once the file no longer holds it.
TEST_F(settingsHandler, aRefusedStoredServerGivesWayToTheDefaultAtTheNextSave) {
    const auto settingsDoc = [] { return getSettings().body(); };
    {
        std::lock_guard lock(state.mu);
        state.cfg.Server = defaultConfig().Server;
        state.refusedServer = {"http://localhost.lan:8080", settingFault::serverLookalike};
    }
    EXPECT_NE(settingsDoc().find(R"("server":"http://localhost.lan:8080")"), std::string::npos) << settingsDoc();
    // Another server that the rule refuses is still refused, and the refusal changes nothing.
    EXPECT_EQ(post(R"({"universe":3,"server":"http://localhost.other:8080"})").result(), http::status::bad_request);
    EXPECT_FALSE(std::filesystem::exists(cfgPath()));
    const panelResponse res = post(R"({"universe":3,"server":"http://localhost.lan:8080"})");
    EXPECT_EQ(res.result(), http::status::ok) << res.body();
    Config back = defaultConfig();
    decodeCfg(*readFile(cfgPath()), back);
    EXPECT_EQ(back.Server, defaultConfig().Server);
    EXPECT_EQ(back.Universe, 3);
    EXPECT_EQ(settingsDoc().find("refusedServer"), std::string::npos);
    std::lock_guard lock(state.mu);
    EXPECT_EQ(state.cfg.Server, defaultConfig().Server);
    EXPECT_EQ(state.refusedServer.text, "");
}

TEST_F(settingsHandler, refusedKeyChangesNothingAndWritesNothing) {
    const panelResponse res = post(R"({"key":"nope","universe":3})");
    EXPECT_EQ(res.result(), http::status::bad_request);
    std::lock_guard lock(state.mu);
    EXPECT_EQ(state.cfg.Universe, 5);
    EXPECT_EQ(state.sendErr, "Le serveur du spectacle a refusé");
    EXPECT_FALSE(std::filesystem::exists(cfgPath()));
}

// If-None-Match against a document's tag, by the weak comparison: a "W/" on either side does not
// count, a list names the tag when one of its members does, "*" names every tag.
TEST(noneMatchNames, table) {
    const std::string tag = entityTag(0xabc, 0x2a);
    EXPECT_EQ(tag, R"("abc-2a")");
    const struct {
        std::string field;
        bool want;
    } cases[] = {
        {R"("abc-2a")", true}, {R"(W/"abc-2a")", true}, {R"("x", "abc-2a")", true}, {R"("x",W/"abc-2a" , "y")", true},
        {"*", true},           {" * ", true},           {R"("abc-2b")", false},     {R"("def-2a")", false},
        {"abc-2a", false},     {R"("abc-2a)", false},   {R"(""abc-2a"")", false},   {"", false},
        {",,", false},         {R"("x", "y")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(noneMatchNames(c.field, tag), c.want) << c.field;
}

}  // namespace
#endif

// The settings file: what loading takes from it, and the exact bytes saving writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "state/settings_file.h"

namespace {

Config decoded(std::string_view bytes) {
    Config c = defaultConfig();
    decodeCfg(bytes, c);
    if (c.Address <= 0) c.Address = 1;  // as loadCfg does
    return c;
}

struct loadCase {
    const char* name;
    const char* file;
    std::string key;
    std::int64_t universe, address;
    std::string server;  // "" stands for the default
};

TEST(loadCfg, table) {
    const std::string def = defaultConfig().Server;
    const std::string digits400 = R"({"key":"tlb_abcdefghij","address":)" + std::string(400, '9') + R"(,"universe":4})";
    const std::string minus400 = R"({"universe":-)" + std::string(400, '1') + R"(,"address":3})";
    const loadCase cases[] = {
        {"empty object", "{}", "", 0, 1, ""},
        {"all four", R"({"key":"tlb_abcdefghij","universe":3,"address":17,"server":"https://x.test/"})",
         "tlb_abcdefghij", 3, 17, "https://x.test/"},
        {"address 0 is raised to 1", R"({"address":0})", "", 0, 1, ""},
        {"negative address is raised to 1", R"({"address":-4})", "", 0, 1, ""},
        {"no upper bound on the address", R"({"address":600})", "", 0, 600, ""},
        {"universe as a string keeps its default", R"({"universe":"3","address":5})", "", 0, 5, ""},
        {"trailing comma changes nothing", R"({"universe":3,})", "", 0, 1, ""},
        {"byte-order mark changes nothing", "\xEF\xBB\xBF{\"universe\":3}", "", 0, 1, ""},
        {"capitalised member name", R"({"Key":"abc","UNIVERSE":4})", "abc", 4, 1, ""},
        {"unknown member ignored", R"({"keys":"abc","universe":2})", "", 2, 1, ""},
        {"later duplicate wins, any case", R"({"key":"a","Key":"b","kEY":"c"})", "c", 0, 1, ""},
        {"null keeps the default", R"({"universe":null,"address":7})", "", 0, 7, ""},
        {"fraction keeps the default", R"({"universe":1.5,"address":7})", "", 0, 7, ""},
        {"exponent keeps the default", R"({"universe":1e2,"address":7})", "", 0, 7, ""},
        {"1.0 is not an integer", R"({"universe":1.0})", "", 0, 1, ""},
        {"int64 maximum", R"({"address":9223372036854775807})", "", 0, 9223372036854775807, ""},
        {"beyond int64", R"({"address":9223372036854775808,"universe":2})", "", 2, 1, ""},
        {"int64 minimum", R"({"universe":-9223372036854775808})", "", INT64_MIN, 1, ""},
        {"number where a text belongs", R"({"key":5,"server":true,"universe":9})", "", 9, 1, ""},
        {"nested object is the wrong kind", R"({"key":{"key":"x"},"universe":{"a":1},"address":3})", "", 0, 3, ""},
        {"top-level array", R"([{"universe":3}])", "", 0, 1, ""},
        {"top-level null", "null", "", 0, 1, ""},
        {"two values", R"({"universe":3} {"universe":4})", "", 0, 1, ""},
        {"white space around", " \n\t{\"universe\":3}\r\n ", "", 3, 1, ""},
        {"empty file", "", "", 0, 1, ""},
        {"garbage after", R"({"universe":3}x)", "", 0, 1, ""},
        {"server with trailing slashes kept", R"({"server":"https://a.test///"})", "", 0, 1, "https://a.test///"},
        {"escapes read back", R"({"key":"\u003c\u00e9\ud83d\ude00"})", "<\xC3\xA9\xF0\x9F\x98\x80", 0, 1, ""},
        // A number no double holds, or a lone surrogate: that member keeps its default, the others load.
        {"number beyond a double", R"({"key":"tlb_abcdefghij","universe":1e400,"address":7})", "tlb_abcdefghij", 0, 7,
         ""},
        {"negative number beyond a double", R"({"address":-1E+400,"universe":6})", "", 6, 1, ""},
        {"integer of 400 digits", digits400.c_str(), "tlb_abcdefghij", 4, 1, ""},
        {"negative integer of 400 digits", minus400.c_str(), "", 0, 3, ""},
        {"number beyond a double in another member", R"({"note":[1e400,{"a":-2e999}],"address":8})", "", 0, 8, ""},
        {"lone high surrogate", R"({"key":"\ud800","universe":4,"server":"https://a.test"})", "", 4, 1,
         "https://a.test"},
        {"lone low surrogate", R"({"server":"https://a.test/\uDC00","key":"tlb_abcdefghij"})", "tlb_abcdefghij", 0, 1,
         ""},
        {"high surrogate before another escape", R"({"key":"x\ud83d\u0041","address":3})", "", 0, 3, ""},
        {"high surrogate at the end of the text", R"({"address":3,"key":"\ud83d"})", "", 0, 3, ""},
        {"lone surrogate in a member name", R"({"k\ud800ey":"x","universe":5})", "", 5, 1, ""},
        {"lone surrogate in another member", R"({"note":"\udfff","universe":5,"key":"tlb_abcdefghij"})",
         "tlb_abcdefghij", 5, 1, ""},
        {"later lone surrogate keeps the earlier value", R"({"key":"tlb_abcdefghij","Key":"\ud800"})", "tlb_abcdefghij",
         0, 1, ""},
        // A byte that is not UTF-8 inside a string: as a lone surrogate, that member alone.
        {"bad byte in the key",
         "{\"key\":\"tlb_abc\xFF"
         "defghij\",\"universe\":4,\"server\":\"https://a.test\"}",
         "", 4, 1, "https://a.test"},
        {"cut sequence in the server", "{\"server\":\"https://a.test/\xC3\",\"key\":\"tlb_abcdefghij\"}",
         "tlb_abcdefghij", 0, 1, ""},
        {"overlong form", "{\"key\":\"\xC0\xAF\",\"address\":3}", "", 0, 3, ""},
        {"surrogate written in UTF-8", "{\"key\":\"\xED\xA0\x80\",\"address\":3}", "", 0, 3, ""},
        {"beyond U+10FFFF", "{\"key\":\"\xF4\x90\x80\x80\",\"address\":3}", "", 0, 3, ""},
        {"continuation byte alone", "{\"address\":3,\"key\":\"x\x80y\"}", "", 0, 3, ""},
        {"bad byte in a member name",
         "{\"k\xFE"
         "ey\":\"x\",\"universe\":5}",
         "", 5, 1, ""},
        {"bad byte in another member", "{\"note\":\"\xFF\",\"universe\":5,\"key\":\"tlb_abcdefghij\"}",
         "tlb_abcdefghij", 5, 1, ""},
        {"later bad byte keeps the earlier value", "{\"key\":\"tlb_abcdefghij\",\"Key\":\"\xFF\"}", "tlb_abcdefghij", 0,
         1, ""},
        {"valid UTF-8 beside it is kept", "{\"key\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"server\":\"x\xFF\"}",
         "\xC3\xA9\xF0\x9F\x98\x80", 0, 1, ""},
        // Numbers and escapes of bad form still void the file, and so does a bad byte outside a string.
        {"bad byte between members", "{\"universe\":3,\xFF\"address\":4}", "", 0, 1, ""},
        {"leading zero", R"({"universe":01,"address":3})", "", 0, 1, ""},
        {"exponent without digits", R"({"universe":1e,"address":3})", "", 0, 1, ""},
        {"short escape", R"({"key":"\ud8","address":3})", "", 0, 1, ""},
    };
    for (const auto& c : cases) {
        const Config got = decoded(c.file);
        EXPECT_EQ(got.Key, c.key) << c.name;
        EXPECT_EQ(got.Universe, c.universe) << c.name;
        EXPECT_EQ(got.Address, c.address) << c.name;
        EXPECT_EQ(got.Server, c.server.empty() ? def : c.server) << c.name;
    }
}

// The merge rule: a file of an earlier version, without it, loads the highest value; anything but
// the two rules' names keeps that default.
TEST(loadCfg, mergeRule) {
    const struct {
        const char* file;
        mergeRule merge;
    } cases[] = {
        {R"({"universe":3})", mergeRule::htp},
        {R"({"merge":"ltp"})", mergeRule::ltp},
        {R"({"Merge":"htp","merge":"ltp"})", mergeRule::ltp},
        {R"({"merge":"ltp","merge":"Ltp"})", mergeRule::ltp},
        {R"({"merge":"LTP"})", mergeRule::ltp},  // the words in any case, as member names
        {R"({"merge":"max"})", mergeRule::htp},
        {R"({"merge":1,"universe":4})", mergeRule::htp},
        {R"({"merge":null})", mergeRule::htp},
        {R"({"merge":"\ud800"})", mergeRule::htp},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.file).Merge, c.merge) << c.file;
}

TEST(encodeCfg, tenLinesWithSafeEscapes) {
    const Config c{"tlb_<a&b>\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9",
                   7,
                   505,
                   "https://x.test/\"q\"",
                   mergeRule::ltp,
                   {"R\xC3\xA9seau <1>", "10.0.0.5"},
                   {silenceAction::fade, 12}};
    EXPECT_EQ(encodeCfg(c),
              "{\n"
              "  \"key\": \"tlb_\\u003ca\\u0026b\\u003e\\u2028\\u2029\xC3\xA9\",\n"
              "  \"universe\": 7,\n"
              "  \"address\": 505,\n"
              "  \"server\": \"https://x.test/\\\"q\\\"\",\n"
              "  \"merge\": \"ltp\",\n"
              "  \"network\": {\"name\": \"R\xC3\xA9seau \\u003c1\\u003e\", \"address\": \"10.0.0.5\"},\n"
              "  \"silence\": \"fade\",\n"
              "  \"silenceSeconds\": 12\n"
              "}");
}

// The network: saved by name and address; a file without it (an earlier version's), or with one
// that is not a name and a dotted address, listens on every network.
TEST(loadCfg, network) {
    const struct {
        const char* file;
        networkChoice network;
    } cases[] = {
        {R"({"universe":3})", {}},
        {R"({"network":null})", {}},
        {R"({"network":{"name":"eth1","address":"10.0.0.5"}})", {"eth1", "10.0.0.5"}},
        {R"({"Network":{"Name":"Wi-Fi 2","ADDRESS":"192.168.1.20","other":[1]}})", {"Wi-Fi 2", "192.168.1.20"}},
        {R"({"network":{"name":"eth1","address":"10.0.0.5"},"network":{}})", {}},
        {R"({"network":{"name":"eth1","address":"10.0.0.500"}})", {}},
        {R"({"network":{"name":"eth1"}})", {}},
        {R"({"network":{"name":"eth1","address":5}})", {}},
        {R"({"network":{"name":"\ud800","address":"10.0.0.5"}})", {}},
        {R"({"network":"eth1","universe":4})", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.file).Network, c.network) << c.file;
    EXPECT_EQ(decoded(R"({"network":{"name":{"x":1},"address":"10.0.0.5"},"universe":4})").Universe, 4);
}

TEST(encodeCfg, roundTrips) {
    const Config c{"tlb_0123456789",    -3, 9223372036854775807, "http://localhost:8080", mergeRule::ltp,
                   {"eth0", "10.1.2.3"}};
    Config back = defaultConfig();
    decodeCfg(encodeCfg(c), back);
    EXPECT_EQ(back.Key, c.Key);
    EXPECT_EQ(back.Universe, c.Universe);
    EXPECT_EQ(back.Address, c.Address);
    EXPECT_EQ(back.Server, c.Server);
    EXPECT_EQ(back.Merge, c.Merge);
    EXPECT_EQ(back.Network, c.Network);
}

// The atomic write draws a name of its own for its temporary file and creates it only where nothing
// is: a file or a link planted at the name drawn is left as it is, and another name is drawn.
TEST(writeFileAtomic, aNamePlantedAtTheDrawnNameIsLeftAndAnotherDrawn) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pont-atomic-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "pont.json", victim = dir / "victim", planted = dir / "planted";
    std::ofstream(victim, std::ios::binary) << "the victim";
    std::ofstream(planted, std::ios::binary) << "planted file";
    std::ofstream(target, std::ios::binary) << "old settings";
    std::vector<std::string> names = {planted.string(), (dir / "free").string()};
#ifndef _WIN32
    // A link to a file elsewhere, as someone who may write in the folder could leave it.
    const auto link = dir / "link";
    std::filesystem::create_symlink(victim, link);
    names.insert(names.begin(), link.string());
#endif
    std::vector<std::string> drawn;
    const auto err = writeFileAtomic(target.string(), "new settings", 0600, [&](const std::string& path) {
        EXPECT_EQ(path, target.string());
        drawn.push_back(names.at(drawn.size()));
        return drawn.back();
    });
    EXPECT_FALSE(err) << (err ? err->text() : "");
    EXPECT_EQ(drawn, names) << "a name is drawn again for each name taken";
    const auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(slurp(victim), "the victim");
    EXPECT_EQ(slurp(planted), "planted file");
    EXPECT_EQ(slurp(target), "new settings");
    EXPECT_FALSE(std::filesystem::exists(dir / "free")) << "renamed over the target";
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_symlink(link));
#endif
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// The file functions against a real folder: where the file lands, its modes, and that a save is
// whole.
class settingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("pont-settings-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir;
};

TEST_F(settingsFile, pathFollowsTheConfigurationFolder) {
    EXPECT_EQ(cfgPath(), (dir / "TavrinsLight" / "pont.json").string());
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", "/home/op", 1);
    EXPECT_EQ(cfgPath(), "/home/op/.config/TavrinsLight/pont.json");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(cfgPath(), "./TavrinsLight/pont.json");
}

TEST_F(settingsFile, missingFileGivesDefaultsAndCreatesNothing) {
    const Config c = loadCfg();
    EXPECT_EQ(c.Key, "");
    EXPECT_EQ(c.Universe, 0);
    EXPECT_EQ(c.Address, 1);
    EXPECT_EQ(c.Server, defaultConfig().Server);
    EXPECT_FALSE(std::filesystem::exists(dir / "TavrinsLight"));
}

TEST_F(settingsFile, saveWritesTheLayoutWithPrivateModes) {
    ASSERT_FALSE(saveCfg({"tlb_abcdefghijk", 2, 9, "https://s.test"}));
    const auto file = dir / "TavrinsLight" / "pont.json";
    EXPECT_EQ(slurp(file),
              "{\n  \"key\": \"tlb_abcdefghijk\",\n  \"universe\": 2,\n  \"address\": 9,\n"
              "  \"server\": \"https://s.test\",\n  \"merge\": \"htp\",\n  \"network\": null,\n"
              "  \"silence\": \"hold\",\n  \"silenceSeconds\": 5\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "TavrinsLight").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Loaded back whole, and a second save replaces the first completely.
    ASSERT_FALSE(saveCfg({"", 0, 1, "https://t.test"}));
    const Config back = loadCfg();
    EXPECT_EQ(back.Key, "");
    EXPECT_EQ(back.Server, "https://t.test");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "TavrinsLight"), {}), 1)
        << "no temporary file is left behind";
}

TEST_F(settingsFile, unwritableFolderReportsTheSystemErrorAndWritesNothing) {
    if (::geteuid() == 0) {
        // Root ignores folder modes; a file where the folder belongs fails for everyone.
        std::ofstream(dir / "TavrinsLight") << "x";
        const auto err = saveCfg({"", 0, 1, "https://s.test"});
        ASSERT_TRUE(err);
        EXPECT_EQ(err->op, "mkdir");
        EXPECT_NE(err->text().find((dir / "TavrinsLight").string() + ": "), std::string::npos) << err->text();
        EXPECT_EQ(slurp(dir / "TavrinsLight"), "x");
        return;
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto err = saveCfg({"", 0, 1, "https://s.test"});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "mkdir " + (dir / "TavrinsLight").string() + ": Permission denied");
}

// The file is read up to settingsFileLimit bytes: one of exactly that size loads, a longer one (a
// huge sparse file among them) loads as an unreadable one, and is left as it is.
TEST_F(settingsFile, aFileLongerThanTheLimitLoadsTheDefaultsAndStays) {
    const auto file = dir / "TavrinsLight" / "pont.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string members = R"({"key":"tlb_abcdefghij","universe":7})";
    const std::string exact = members + std::string(settingsFileLimit - members.size(), ' ');
    std::ofstream(file, std::ios::binary) << exact;
    EXPECT_EQ(loadCfg().Universe, 7) << "exactly the limit";
    std::ofstream(file, std::ios::binary) << exact << ' ';
    Config c = loadCfg();
    EXPECT_EQ(c.Universe, 0) << "one byte more";
    EXPECT_EQ(c.Key, "");
    EXPECT_EQ(slurp(file), exact + " ");
    // 3 GB that take no room on the disk.
    std::ofstream(file, std::ios::binary) << members;
    std::filesystem::resize_file(file, 3ull << 30);
    c = loadCfg();
    EXPECT_EQ(c.Universe, 0);
    EXPECT_EQ(c.Server, defaultConfig().Server);
    EXPECT_EQ(std::filesystem::file_size(file), 3ull << 30);
}

TEST_F(settingsFile, concurrentSavesLeaveOneWholeSet) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                auto turn = settingsTurn();
                ASSERT_FALSE(saveCfg({"tlb_writer" + std::to_string(t) + "xxxxxx", t, i + 1, "https://s.test"}));
            }
        });
    for (auto& w : writers) w.join();
    Config back = defaultConfig();
    decodeCfg(slurp(dir / "TavrinsLight" / "pont.json"), back);
    EXPECT_EQ(back.Address, 50);
    EXPECT_EQ(back.Key, "tlb_writer" + std::to_string(back.Universe) + "xxxxxx");
}
#endif

}  // namespace

namespace {

// A file of the previous version, with each kind of server: what start-up uses, what it sets aside
// and why, and the form in which the server in force is requested.
TEST(settingsFromFile, eachKindOfServer) {
    const std::string def = defaultConfig().Server;
    const struct {
        std::string server;
        std::string inForce;
        settingFault setAside;
        std::string inUse;
    } cases[] = {
        {"https://show.example/", "https://show.example/", settingFault::none, ""},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", settingFault::none, ""},
        {"https://\xC3\xA9"
         "clairage.example/",
         "https://\xC3\xA9"
         "clairage.example/",
         settingFault::none, "https://xn--clairage-90a.example"},
        {"", def, settingFault::none, ""},
        {"ftp://show.example", def, settingFault::serverNotHttps, ""},
        {"https://show.example:0", def, settingFault::serverPort, ""},
        {"http://show.example", def, settingFault::serverPlainElsewhere, ""},
        {"http://localhost.lan:8080", def, settingFault::serverLookalike, ""},
        {"https://u@show.example", def, settingFault::serverUser, ""},
        {"https://a_b.example", def, settingFault::serverHost, ""},
    };
    for (const auto& c : cases) {
        const std::string file =
            "{\n  \"key\": \"tlb_0123456789\",\n  \"universe\": 3,\n  \"address\": 9,\n  \"server\": \"" + c.server +
            "\"\n}";
        const loadedSettings got = settingsFromFile(file);
        EXPECT_EQ(got.cfg.Server, c.inForce) << c.server;
        EXPECT_EQ(got.setAside.fault, c.setAside) << c.server;
        EXPECT_EQ(got.setAside.text, c.setAside == settingFault::none ? "" : c.server) << c.server;
        EXPECT_EQ(got.serverInUse, c.inUse) << c.server;
        EXPECT_EQ(got.cfg.Key, "tlb_0123456789") << c.server;
        EXPECT_EQ(got.cfg.Universe, 3) << c.server;
        EXPECT_EQ(got.cfg.Address, 9) << c.server;
    }
    EXPECT_EQ(settingsFromFile(std::nullopt).cfg.Server, def);
    EXPECT_EQ(settingsFromFile(std::nullopt).cfg.Address, 1);
}

}  // namespace

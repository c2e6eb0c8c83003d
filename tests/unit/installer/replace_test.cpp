// The installer's replacement of the bridge executable, on the real file system (Windows only: it
// is the Windows file semantics that matter, share modes above all; under Wine, which honours them).
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/files.h"
#include "installer/replace.h"
#include "common/winstr.h"

namespace {
using namespace std::chrono_literals;

// A folder of this test's own under the user's temporary folder, removed afterwards.
class replaceExecutableTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        folder = narrow(temp) + "pont-replace-" + std::to_string(GetCurrentProcessId()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_FALSE(makeDirs(folder, 0755));
        exe = folder + "\\TavrinsLightPont.exe";
    }
    void TearDown() override {
        for (const auto& f : {exe, exe + ".new"}) DeleteFileW(widen(f)->c_str());
        RemoveDirectoryW(widen(folder)->c_str());
    }
    bool exists(const std::string& path) const {
        return GetFileAttributesW(widen(path)->c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Opens the file as a loaded image holds it: others may read it, not write, rename or delete it.
    HANDLE hold(const std::string& path) const {
        return CreateFileW(widen(path)->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string folder, exe;
};

TEST_F(replaceExecutableTest, freshInstall) {
    EXPECT_FALSE(replaceExecutable(exe, "MZ new build", 1s));
    EXPECT_EQ(readFile(exe), "MZ new build");
    EXPECT_FALSE(exists(exe + ".new")) << "nothing beside it";
}

TEST_F(replaceExecutableTest, overAnEarlierBuild) {
    ASSERT_FALSE(writeFile(exe, std::string(100000, 'o'), 0755));
    EXPECT_FALSE(replaceExecutable(exe, "MZ new build", 1s));
    EXPECT_EQ(readFile(exe), "MZ new build");
    EXPECT_FALSE(exists(exe + ".new"));
}

TEST_F(replaceExecutableTest, heldForAMomentThenLetGo) {
    ASSERT_FALSE(writeFile(exe, "MZ old build", 0755));
    HANDLE h = hold(exe);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // While it is held, no file can be moved over it: this is what the retry is for.
    const std::string probe = folder + "\\probe";
    ASSERT_FALSE(writeFile(probe, "x", 0755));
    EXPECT_FALSE(MoveFileExW(widen(probe)->c_str(), widen(exe)->c_str(), MOVEFILE_REPLACE_EXISTING));
    DeleteFileW(widen(probe)->c_str());
    std::thread letGo([h] {
        std::this_thread::sleep_for(700ms);
        CloseHandle(h);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto err = replaceExecutable(exe, "MZ new build", 20s);
    const auto took = std::chrono::steady_clock::now() - start;
    letGo.join();
    EXPECT_FALSE(err) << (err ? err->text() : "");
    EXPECT_GE(took, 600ms) << "replaced only once let go";
    EXPECT_EQ(readFile(exe), "MZ new build");
    EXPECT_FALSE(exists(exe + ".new"));
}

TEST_F(replaceExecutableTest, heldBeyondThePatience) {
    ASSERT_FALSE(writeFile(exe, "MZ old build", 0755));
    HANDLE h = hold(exe);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    const auto err = replaceExecutable(exe, "MZ new build", 500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    CloseHandle(h);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->op, "rename");
    EXPECT_EQ(err->path, exe);
    EXPECT_TRUE(err->code.value() == ERROR_SHARING_VIOLATION || err->code.value() == ERROR_ACCESS_DENIED)
        << err->code.value();
    EXPECT_EQ(err->text().rfind("rename " + exe + ": ", 0), 0u) << err->text();
    EXPECT_GE(took, 400ms) << "tried again until the patience ran out";
    EXPECT_EQ(readFile(exe), "MZ old build") << "the old executable untouched";
    EXPECT_FALSE(exists(exe + ".new")) << "the new file removed";
}

TEST_F(replaceExecutableTest, newFileNotCreatable) {
    ASSERT_FALSE(writeFile(exe, "MZ old build", 0755));
    ASSERT_FALSE(makeDirs(exe + ".new", 0755));  // a folder where the new file would go
    const auto start = std::chrono::steady_clock::now();
    const auto err = replaceExecutable(exe, "MZ new build", 5s);
    ASSERT_TRUE(err);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "no waiting for what no one holds";
    EXPECT_EQ(err->op, "open");
    EXPECT_EQ(err->path, exe + ".new");
    EXPECT_EQ(readFile(exe), "MZ old build");
    RemoveDirectoryW(widen(exe + ".new")->c_str());
}
}  // namespace

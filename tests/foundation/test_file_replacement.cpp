// The one file writer (settings, exports, the update descriptor) when its writer does not finish: a
// kill half way, or the close that cannot wait for it. The old file stays as it was, and no
// temporary file stays in the user's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUtil.h"
#include "tests/foundation/FoundationTestKit.h"

using namespace telv_test;

namespace {

constexpr const char* kOld = "previous export\r\n";

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Kind {
    const char* name;
    bool named;  // the file system offers no unnamed temporary files
};
const Kind kKinds[] = {{"unnamed temporary file", false}, {"named temporary file", true}};

// A writer killed half way: the old file keeps its bytes. An unnamed temporary file goes with the
// writer; a named one stays (the README names where) until the next start's clean-up.
TEST(FileReplacement, AWriterKilledHalfWayLeavesTheOldFile) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        TempFolder temp;
        const std::string path = temp / "list.csv";
        WriteFile(path, kOld);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            UseNamedTemporaryFilesForTests(kind.named);
            CFileReplacement file;
            const std::string rows(1 << 20, '7');
            const bool begun = file.Begin(path, 0666) && file.Write(rows) && file.Unnamed() == !kind.named;
            const char byte = begun ? 1 : 0;
            [[maybe_unused]] const ssize_t said = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(writer, SIGKILL);
        ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
        ASSERT_EQ(byte, 1) << "the writer did not get half way";

        EXPECT_EQ(ReadFile(path), kOld);
        const std::vector<std::string> names = Names(temp.path());
        if (!kind.named) {
            EXPECT_EQ(names, std::vector<std::string>{"list.csv"});
        } else {
            ASSERT_EQ(names.size(), 2u);
            EXPECT_TRUE(IsReplacementTempName(names[0])) << names[0];
            EXPECT_EQ(RemoveLeftoverReplacements(temp.path()), 1);
            EXPECT_EQ(Names(temp.path()), std::vector<std::string>{"list.csv"});
        }
    }
}

// The close gives up on a writer that does not end in time: its named temporary file goes at once,
// the writer's later commit fails and leaves the old file, and no new replacement begins.
TEST(FileReplacement, TheCloseRemovesWhatAWriterLeftUnfinished) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EXIT(
            {
                TempFolder temp;
                const std::string path = temp / "list.csv";
                WriteFile(path, kOld);
                UseNamedTemporaryFilesForTests(kind.named);
                CFileReplacement file;
                if (!file.Begin(path, 0666) || !file.Write(std::string(4096, '7'))) std::_Exit(2);
                if (Names(temp.path()).size() != (kind.named ? 2u : 1u)) std::_Exit(3);
                AbandonUnfinishedReplacements();
                if (Names(temp.path()) != std::vector<std::string>{"list.csv"}) std::_Exit(4);
                if (file.Commit() || ReadFile(path) != kOld) std::_Exit(5);
                if (Names(temp.path()) != std::vector<std::string>{"list.csv"}) std::_Exit(6);
                CFileReplacement later;
                if (later.Begin(temp / "other.csv", 0666) || later.Error() != ECANCELED) std::_Exit(7);
                std::_Exit(Names(temp.path()) == std::vector<std::string>{"list.csv"} ? 0 : 8);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

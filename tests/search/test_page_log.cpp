/*
 * Tests the page log: PrintLog and PrintLogFormat each push one line onto the log queue, stamped
 * with the local time as "[HH:MM:SS] " and ended with CR LF, in colour 0. The tests cover the line
 * format and that nothing is queued once g_AppAlive is false. They also check that texts are
 * queued without a second formatting pass, the byte limit on a line, and that the two page
 * pointers share one queue. The fixture resets the runtime before and after each test so queued
 * lines and flags do not carry over.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "platform/Text.h"
#include "tests/support/SearchTestKit.h"

namespace {

using testkit::DrainLog;

class PageLogTest : public ::testing::Test {
  protected:
    void SetUp() override { testkit::ResetSearchRuntime(); }
    void TearDown() override { testkit::ResetSearchRuntime(); }
};

// Counts a string as valid UTF-8 when converting it to wide text and back returns the same bytes.
bool IsValidUtf8(const std::string& s) { return platform::WideToUtf8(platform::Utf8ToWide(s)) == s; }

TEST_F(PageLogTest, LineCarriesTimeTextAndCrLfWithColourZero) {
    g_pDlgMailList->PrintLog("begin search...");
    STRUCT_PRINT line;
    // PopFront fails on an empty queue, so this proves a line was queued; the count check below
    // proves it was the only one.
    ASSERT_TRUE(g_pDlgMailList->logQueue.PopFront(&line));
    EXPECT_TRUE(
        std::regex_match(line.text, std::regex(R"(\[[0-2]\d:[0-5]\d:[0-6]\d\] begin search\.\.\.\r\n)")))
        << line.text;
    EXPECT_EQ(line.colour, 0);
    EXPECT_EQ(g_pDlgMailList->logQueue.GetCount(), 0);
}

TEST_F(PageLogTest, LinesAfterTheCloseBeganAreDropped) {
    // With the app marked as closing, neither form queues anything, whichever of the two pointers
    // it is called through.
    g_AppAlive = false;
    g_pDlgMailList->PrintLog("late");
    g_pDlgMailListWorker->PrintLogFormat("late %d", 2);
    EXPECT_EQ(g_pDlgMailList->logQueue.GetCount(), 0);
}

TEST_F(PageLogTest, LinesOfOneSecondShareItsTime) {
    // Retried when the clock ticks over between the two lines.
    for (int attempt = 0; attempt < 20; ++attempt) {
        DrainLog();
        // The seconds read before and after the two calls must agree; otherwise the stamp is
        // uncertain and the attempt is retried.
        const std::time_t before = std::time(nullptr);
        g_pDlgMailList->PrintLog("one");
        g_pDlgMailList->PrintLogFormat("%s", "two");
        if (std::time(nullptr) != before) continue;
        // The expected stamp, built from the time read before the calls.
        const std::string stamp = "[" + platform::FormatLocalTime("%H:%M:%S", before) + "] ";
        const auto lines = DrainLog();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], stamp + "one\r\n");
        EXPECT_EQ(lines[1], stamp + "two\r\n");
        return;
    }
    FAIL() << "the clock never held still for two lines";
}

TEST_F(PageLogTest, TextsAreQueuedAsGivenWithTheirOwnLineEnds) {
    const struct {
        const char* text;
        std::string tail;
    } cases[] = {
        {"abc\r\n", "] abc\r\n\r\n"},  // an own CR LF is doubled, not merged
        {"", "] \r\n"},
        {nullptr, "] \r\n"},
        {"100% sure", "] 100% sure\r\n"},  // no second formatting pass
    };
    for (const auto& c : cases) {
        // A null text is logged like an empty one.
        g_pDlgMailList->PrintLog(c.text);
        const auto lines = DrainLog();
        ASSERT_EQ(lines.size(), 1u);
        // substr(9) drops the nine characters of "[HH:MM:SS", so each expectation starts at the
        // closing bracket and does not depend on the time.
        EXPECT_EQ(lines[0].substr(9), c.tail) << (c.text ? c.text : "(null)");
    }
    // Here the format is applied once, to its own arguments.
    g_pDlgMailList->PrintLogFormat("%s=%d", "pages", 12);
    EXPECT_EQ(DrainLog().at(0).substr(9), "] pages=12\r\n");
}

TEST_F(PageLogTest, LongLinesAreCutToTheLimitKeepingLineEndAndCharacters) {
    const size_t room = 20480 - 11 - 2;  // "[HH:MM:SS] " and "\r\n"
    // room is 20467 bytes: text of exactly that size fills the line to 20480, and longer text is
    // cut to it. Fifteen thousand two-byte characters are 30000 bytes; a cut at 20467 would split
    // one, so the line ends up 20479 bytes.
    const struct {
        std::string text;
        size_t lineBytes;
    } cases[] = {
        {std::string(room, 'x'), 20480},
        {std::string(room + 1, 'x'), 20480},
        {std::string(100000, 'x'), 20480},
        {[] {
             std::string s;
             for (int i = 0; i < 15000; ++i) s += "\xC3\xA9";
             return s;
         }(),
         20479},  // an odd room does not split the two-byte character
    };
    for (const auto& c : cases) {
        g_pDlgMailList->PrintLog(c.text.c_str());
        // Both forms must cut alike; here the long text arrives as a %s argument.
        g_pDlgMailList->PrintLogFormat("%s", c.text.c_str());
        for (const std::string& line : DrainLog()) {
            EXPECT_EQ(line.size(), c.lineBytes);
            EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
            // The kept part is the start of the text, right after the 11-byte stamp.
            EXPECT_EQ(line.substr(11, 20), c.text.substr(0, 20));
            EXPECT_TRUE(IsValidUtf8(line));
        }
    }
}

TEST_F(PageLogTest, BothPagePointersLeadToTheOneQueuePair) {
    ASSERT_NE(g_pDlgMailList, nullptr);
    // Both globals must point to the same object, so lines logged through either reach one queue.
    EXPECT_EQ(g_pDlgMailListWorker, g_pDlgMailList);
}

}  // namespace

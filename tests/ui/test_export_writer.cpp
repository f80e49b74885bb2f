// The export writer alone: the exact bytes of both file kinds, the status lines, and failures that
// leave an earlier file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/ProcessLimits.h"
#include "tests/ui/ExportTestData.h"
#include "ui/ExportWriter.h"

namespace {

using exporttest::ReadBytes;

// Each test gets its own fresh temporary folder and an empty PhoneMap. Write sends every status
// line into statuses and clears that list first, so after each call it holds only that export's
// lines. FilesInDir is how tests check that no temporary file was left beside the output.
class ExportWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array;
        // an ASSERT failure here stops the test before any body runs.
        char pattern[] = "/tmp/telv-export.dir-XXXXXX";  // a dotted folder name, as on many desktops
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Fill(const std::vector<exporttest::Entry>& entries) {
        for (const auto& e : entries) map.SetAt(e.key, e.record);
    }
    // Fills a request the way the application would, with total taken from the map's current
    // count, and passes no progress callback; the return value is the writer's own success flag.
    bool Write(int mode, bool country, bool url, const std::string& path) {
        STRUCT_EXPORT_REQUEST request;
        request.mode = mode;
        request.country = country;
        request.url = url;
        request.path = path;
        request.total = map.GetCount();
        statuses.clear();
        return CExportWriter::Write(request, map, [&](const std::string& s) { statuses.push_back(s); }, {});
    }
    // Lists only the folder's direct entries, so files inside a subfolder such as elsewhere or sub
    // are not counted.
    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
        return names;
    }

    std::string dir;
    PhoneMap map;
    std::vector<std::string> statuses;
};

// Every column case is written in both kinds to the same two paths, out.txt and out.csv, so each
// write replaces the one before. Kind 0 (.txt) must start with the UTF-8 byte order mark and kind
// 1 (.csv) must not.
TEST_F(ExportWriterTest, EveryColumnChoiceGivesTheFixtureBytesInBothKinds) {
    Fill(exporttest::PlainList());
    for (const auto& c : exporttest::kColumnCases) {
        for (int mode : {0, 1}) {
            const std::string ext = mode == 0 ? ".txt" : ".csv";
            const std::string path = dir + "/out" + ext;
            ASSERT_TRUE(Write(mode, c.country, c.url, path)) << c.fixture << ext;
            const std::string bytes = ReadBytes(path);
            EXPECT_EQ(bytes, exporttest::Fixture(c.fixture + ext)) << c.fixture << ext;
            EXPECT_EQ(bytes.rfind(kUtf8Bom, 0) == 0, mode == 0) << c.fixture << ext;
            EXPECT_EQ(statuses.back(), "5 phones have been exported...");
        }
    }
    // Exactly two entries, out.txt and out.csv, because those are the only paths written; anything
    // more was left by the writer.
    EXPECT_EQ(FilesInDir().size(), 2u) << "no temporary file may stay behind";
}

TEST_F(ExportWriterTest, FieldsWithCommasAndQuotesAreQuotedInCsvOnly) {
    Fill(exporttest::CommaList());
    ASSERT_TRUE(Write(0, true, true, dir + "/comma.txt"));
    ASSERT_TRUE(Write(1, true, true, dir + "/comma.csv"));
    EXPECT_EQ(ReadBytes(dir + "/comma.txt"), exporttest::Fixture("export_comma.txt"));
    EXPECT_EQ(ReadBytes(dir + "/comma.csv"), exporttest::Fixture("export_comma.csv"));

    // The quoting rule: a field containing a comma, a double quote, CR or LF is wrapped in quotes,
    // and each inner quote is doubled. For example, say "x" becomes "say ""x""". A plain or empty
    // field is returned unchanged.
    struct Case {
        std::string in, out;
    } cases[] = {{"plain", "plain"},
                 {"", ""},
                 {"a,b", "\"a,b\""},
                 {"say \"x\"", "\"say \"\"x\"\"\""},
                 {"two\r\nlines", "\"two\r\nlines\""},
                 {"lf\nonly", "\"lf\nonly\""}};
    for (const auto& c : cases) EXPECT_EQ(QuoteCsvField(c.in), c.out) << c.in;
}

// With no rows, kind 0 still writes its three-byte mark and reports a single "0 phones" line. Kind
// 1 must still create the file, with zero bytes.
TEST_F(ExportWriterTest, AnEmptyListGivesTheByteOrderMarkAloneOrNothing) {
    ASSERT_TRUE(Write(0, true, true, dir + "/empty.txt"));
    EXPECT_EQ(ReadBytes(dir + "/empty.txt"), "\xEF\xBB\xBF");
    EXPECT_EQ(statuses, std::vector<std::string>{"0 phones have been exported..."});
    ASSERT_TRUE(Write(1, true, true, dir + "/empty.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/empty.csv"));
    EXPECT_EQ(ReadBytes(dir + "/empty.csv"), "");
}

// 1000 rows written with no extra columns. Rows 1 to 199 are each reported; after that only 399,
// 599, 799 and 999 are. The closing line always reads "1000 phones". In progress lines the word is
// "phone" for kind 0 and "phones" for kind 1. Both kinds write the same path, rows, which has no
// extension.
TEST_F(ExportWriterTest, StatusLinesFollowTheRowRuleAndNameTheFileKind) {
    for (int i = 0; i < 1000; ++i)
        map.SetAt("n" + std::to_string(100000 + i), exporttest::Record("x", 0, "", ""));
    for (int mode : {0, 1}) {
        ASSERT_TRUE(Write(mode, false, false, dir + "/rows"));
        std::vector<std::string> expected;
        const char* word = mode == 0 ? " phone have been exported..." : " phones have been exported...";
        for (int r = 1; r <= 199; ++r) expected.push_back(std::to_string(r) + "/1000" + word);
        for (int r : {399, 599, 799, 999}) expected.push_back(std::to_string(r) + "/1000" + word);
        expected.push_back("1000 phones have been exported...");
        EXPECT_EQ(statuses, expected) << "mode " << mode;
    }
}

TEST_F(ExportWriterTest, AnExistingFileIsReplacedWholeAndTheListIsNotLockedWhileWriting) {
    const std::string path = dir + "/list.txt";
    std::ofstream(path) << std::string(5000, 'o');
    Fill(exporttest::PlainList());
    STRUCT_EXPORT_REQUEST request;
    request.country = request.url = true;
    request.path = path;
    request.total = 5;
    bool lockFree = false;
    int lastRow = 0;
    ASSERT_TRUE(CExportWriter::Write(request, map, {}, [&](int row) {
        lastRow = row;
        // At the first row the callback asks another thread to take and release map.lock. get()
        // blocks until that thread answers, so lockFree records whether the list could be locked
        // in the middle of the write.
        if (row == 1)
            lockFree = std::async(std::launch::async, [&] {
                           if (!map.lock.try_lock()) return false;
                           map.lock.unlock();
                           return true;
                       }).get();
    }));
    EXPECT_TRUE(lockFree) << "another thread must reach the list while the file is written";
    EXPECT_EQ(lastRow, 5);
    EXPECT_EQ(ReadBytes(path), exporttest::Fixture("export_number_country_url.txt"));
}

// Stored-file faults of an export over an existing file: the replacement keeps the file's mode,
// writes the file behind a symbolic link (the link stays), and a new file gets the umask's mode.
TEST_F(ExportWriterTest, ReplacingKeepsTheModeAndWritesTheFileBehindALink) {
    Fill(exporttest::PlainList());
    const std::string expected = exporttest::Fixture("export_number.csv");
    const std::string elsewhere = dir + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::string path;     // what the user chose
        std::string written;  // where the bytes must land
        unsigned mode;        // of `written` afterwards
        std::function<void()> make;
    };
    // umask can only be read by setting it, so it is set and at once restored. With a mask of 022,
    // a new file is expected to have mode 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::vector<Case> cases = {
        {"a private file", dir + "/private.csv", dir + "/private.csv", 0600,
         [&] {
             std::ofstream(dir + "/private.csv") << "old";
             ::chmod((dir + "/private.csv").c_str(), 0600);
         }},
        {"a shared file", dir + "/shared.csv", dir + "/shared.csv", 0664,
         [&] {
             std::ofstream(dir + "/shared.csv") << "old";
             ::chmod((dir + "/shared.csv").c_str(), 0664);
         }},
        {"a link to a file", dir + "/link.csv", elsewhere + "/real.csv", 0640,
         [&] {
             std::ofstream(elsewhere + "/real.csv") << "old";
             ::chmod((elsewhere + "/real.csv").c_str(), 0640);
             // The link target is relative, so it resolves against the link's own folder, dir, and
             // reaches dir/elsewhere/real.csv.
             std::filesystem::create_symlink("elsewhere/real.csv", dir + "/link.csv");
         }},
        {"a link to a file not yet there", dir + "/ahead.csv", elsewhere + "/later.csv", 0666u & ~mask,
         [&] { std::filesystem::create_symlink(elsewhere + "/later.csv", dir + "/ahead.csv"); }},
        {"a new file", dir + "/new.csv", dir + "/new.csv", 0666u & ~mask, [] {}},
    };
    // The cases run in order in the one folder, and each make builds its starting state just
    // before its own export.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ASSERT_TRUE(Write(1, false, false, c.path));
        EXPECT_EQ(ReadBytes(c.written), expected);
        struct stat st {};
        ASSERT_EQ(::stat(c.written.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // When the bytes went behind a link, the chosen path must still be the link itself, not a
        // regular file put in its place.
        if (c.path != c.written) {
            EXPECT_TRUE(std::filesystem::is_symlink(c.path));
        }
    }
    auto names = FilesInDir();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ahead.csv", "elsewhere", "link.csv", "new.csv", "private.csv",
                                               "shared.csv"}));
    size_t inElsewhere = 0;
    // Every entry in elsewhere counts once, so the expected 2 are real.csv and later.csv only.
    for (const auto& e : std::filesystem::directory_iterator(elsewhere)) inElsewhere += !e.path().empty();
    EXPECT_EQ(inElsewhere, 2u) << "no temporary file beside the target";
}

TEST_F(ExportWriterTest, FailuresLeaveTheEarlierFileIntactAndNoTemporaryFile) {
    const std::string path = dir + "/keep.csv";
    const std::string old = "old contents\r\n";
    std::ofstream(path, std::ios::binary) << old;
    Fill(exporttest::ManyRows(2000));

    // A folder that does not exist, and a target that is a folder.
    EXPECT_FALSE(Write(1, true, true, dir + "/missing/list.csv"));
    std::filesystem::create_directory(dir + "/sub");
    EXPECT_FALSE(Write(1, true, true, dir + "/sub"));
    EXPECT_FALSE(Write(1, true, true, dir + "/sub/"));

    // Also through a link to a private file elsewhere: the link, its target and the mode stay.
    std::filesystem::create_directory(dir + "/sub/elsewhere");
    const std::string target = dir + "/sub/elsewhere/kept.csv";
    std::ofstream(target, std::ios::binary) << old;
    ::chmod(target.c_str(), 0600);
    std::filesystem::create_symlink(target, dir + "/link.csv");
    bool written = true, writtenThroughLink = true;
    {
        // The disk fills up half way: the file size limit stands in for a full disk.
        testkit::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        written = Write(1, true, true, path);
        writtenThroughLink = Write(1, true, true, dir + "/link.csv");
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(writtenThroughLink);
    // statuses holds the lines of the write through the link, which must not end on the line that
    // reports success.
    EXPECT_NE(statuses.back(), "2000 phones have been exported...");

    // Both earlier files keep their old bytes, the link stays a link, and the private target's
    // mode is still 0600.
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.csv"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto names = FilesInDir();
    std::sort(names.begin(), names.end());
    // No temporary file is left in dir; the entry count below checks the same in the link target's
    // folder.
    EXPECT_EQ(names, (std::vector<std::string>{"keep.csv", "link.csv", "sub"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/sub/elsewhere"),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace

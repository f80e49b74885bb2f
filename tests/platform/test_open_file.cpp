#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/OpenFile.h"

TEST(OpenLocalFile, HandsOnlyExistingAbsolutePathsToTheOpener) {
    char dir[] = "/tmp/telv-open-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // A name a shell would take apart: it must arrive as one argument, unchanged.
    const std::string file = std::string(dir) + "/list; rm -rf x $(id) 'a b'.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    std::vector<std::string> opened;
    // The opener only records each path it receives, so the final check sees exactly what reached
    // it and nothing is launched.
    platform::SetLocalFileOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    EXPECT_TRUE(platform::OpenLocalFile(file));
    EXPECT_FALSE(platform::OpenLocalFile(""));
    EXPECT_FALSE(platform::OpenLocalFile("list.txt"));
    EXPECT_FALSE(platform::OpenLocalFile(std::string(dir) + "/missing.txt"));
    EXPECT_FALSE(platform::OpenLocalFile("file://" + file));
    platform::SetLocalFileOpener(nullptr);
    // Only the first call reached the opener; the four refused paths never did.
    EXPECT_EQ(opened, std::vector<std::string>{file});

    ::unlink(file.c_str());
    ::rmdir(dir);
}

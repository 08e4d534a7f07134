// Lists of paths as -R and -T read them.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pathlist.h"

using namespace programs;

namespace {

// Reads the list text into paths.
listResult readText(std::string text, std::vector<std::string>& paths) {
    FILE* fp = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(fp, nullptr);
    const listResult r = readPathList(fp, paths);
    std::fclose(fp);
    return r;
}

TEST(PathList, OnePathALine) {
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"", {}},
        {"a.txt\nb.txt\n", {"a.txt", "b.txt"}},
        {"a.txt\nb.txt", {"a.txt", "b.txt"}},                  // no line end at the end
        {"a.txt\r\nb.txt\r\n", {"a.txt", "b.txt"}},            // CR LF
        {"a.txt\r", {"a.txt"}},                                 // CR at the very end
        {"\n\na.txt\n\r\n\nb.txt\n\n", {"a.txt", "b.txt"}},     // empty lines
        {" a b.txt \n#c.txt\n-\n", {" a b.txt ", "#c.txt", "-"}},  // kept as they are
        {"a\rb.txt\n", {"a\rb.txt"}},                           // a CR inside a line stays
        {"a.txt\na.txt\n", {"a.txt", "a.txt"}},                 // repeats are kept
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths = {"before"};
        const listResult r = readText(c.text, paths);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.nulLine, 0);
        std::vector<std::string> want = {"before"};
        want.insert(want.end(), c.paths.begin(), c.paths.end());
        EXPECT_EQ(paths, want) << testing::PrintToString(c.text);
    }
}

TEST(PathList, NulByteNamesItsLine) {
    std::vector<std::string> paths;
    const listResult r = readText(std::string("a.txt\n\nb\0c.txt\nd.txt\n", 21), paths);
    EXPECT_EQ(r.nulLine, 3);
}

TEST(PathList, ReadErrorIsReported) {
    FILE* fp = std::fopen("/", "r");  // a directory opens, and reading it fails
    ASSERT_NE(fp, nullptr);
    std::vector<std::string> paths;
    const listResult r = readPathList(fp, paths);
    std::fclose(fp);
    EXPECT_NE(r.error, 0);
    EXPECT_TRUE(paths.empty());
}

}  // namespace

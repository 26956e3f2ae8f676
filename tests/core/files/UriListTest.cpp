/*
 * Checks which lines of a URI list ParseUriList turns into local paths, in the order of the list,
 * and which it drops.
 */
#include "files/UriList.h"

#include <gtest/gtest.h>

namespace
{

TEST(UriListTest, TakesLocalFilesAsRawBytes)
{
    const std::string data = "# a comment line\r\n"
                             "file:///home/ann/a%20b.txt\r\n"
                             "file://localhost/srv/caf%E9.mp3\r\n"
                             "file://LOCALHOST/srv/x\r\n"
                             "\r\n"
                             "file:/tmp/one-slash\n"
                             "file:///tmp/100%25%20%23done%3F.txt\n"
                             "file:///tmp/odd%zz%4\n"
                             "file:///tmp/last-without-newline";
    // Escapes are decoded once, to bytes: %E9 becomes the single byte E9, which is not UTF-8 here,
    // and %25 a plain percent sign. Malformed escapes such as %zz and %4 stay as written.
    const std::vector<std::string> expected = {
        "/home/ann/a b.txt",        "/srv/caf\xe9.mp3",     "/srv/x",
        "/tmp/one-slash",           "/tmp/100% #done?.txt", "/tmp/odd%zz%4",
        "/tmp/last-without-newline"};
    EXPECT_EQ(ParseUriList(data), expected);
}

TEST(UriListTest, SkipsWhatIsNotALocalFile)
{
    // The host must match as a whole, so localhostx is refused, and a %00 would end the path early
    // in any C call.
    const std::string data = "http://example.invalid/a.txt\r\n"
                             "file://otherhost/share/a.txt\r\n"
                             "file://localhostx/a.txt\r\n"
                             "smb://server/share/b.txt\r\n"
                             "file:relative/path\r\n"
                             "file:///tmp/zero%00byte\r\n"
                             "  file:///tmp/leading-blank\r\n";
    EXPECT_TRUE(ParseUriList(data).empty());
    EXPECT_TRUE(ParseUriList("").empty());
}

} // namespace

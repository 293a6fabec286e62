// The target side of the operating-system seam on real paths: files keep
// the literal path given, private files are created with the requested
// permission bits, and the device request reaches the kernel.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zz_os.h"

namespace {

// Gives each test its own new folder under /tmp, so the real files made by one test cannot be met
// by another.
class OsTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/zz-os-target-XXXXXX";
        // mkdtemp writes the unique name over the X characters in place, which is why templ is a
        // writable array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_dir = templ;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure there instead of throwing, so a failed
        // cleanup does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string PathOf(const char* pName) const { return m_dir + "/" + pName; }
    static void Put(const std::string& path, const std::string& content) {
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the caller opens it again.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string m_dir;
};

TEST_F(OsTargetTest, OpenFileAndOpenFdUseThePathAsGiven) {
    std::string path = PathOf("plain");
    Put(path, "abc");
    FILE* pFile = zz::os::OpenFile(path.c_str(), "r");
    ASSERT_NE(pFile, nullptr);
    // Eight zeroed bytes for three read: the rest stays zero and ends the string for the
    // comparison below.
    char text[8] = {0};
    EXPECT_EQ(fread(text, 1, sizeof text, pFile), 3u);
    fclose(pFile);
    EXPECT_STREQ(text, "abc");

    int fd = zz::os::OpenFd(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read(fd, text, sizeof text), 3);
    close(fd);

    // O_CREAT needs the permission argument, and O_EXCL makes the call fail if the file is already
    // there, so success means it was created here.
    int created = zz::os::OpenFd(PathOf("made").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(created, 0);
    close(created);
    EXPECT_EQ(zz::os::OpenFd(PathOf("missing/x").c_str(), O_RDONLY), -1);
    EXPECT_EQ(zz::os::OpenFile(PathOf("missing").c_str(), "r"), nullptr);
}

TEST_F(OsTargetTest, PrivateFileModesAndPermissions) {
    struct Case {
        const char* mode;
        unsigned perm;
        const char* before;  // nullptr: the file does not exist yet
        const char* after;
    };
    // The w modes drop earlier content and the a modes keep it: "old" becomes "new" under "wb" but
    // "oldnew" under "a".
    const Case kCases[] = {
        {"w", 0600, nullptr, "new"},  {"wb", 0600, "old", "new"}, {"a", 0600, "old", "oldnew"},
        {"ab", 0640, nullptr, "new"}, {"w+", 0600, "old", "new"}, {"a+", 0600, "old", "oldnew"},
    };
    int index = 0;
    for (const Case& c : kCases) {
        // A file of its own for each case, key0 to key5, so content and permissions of one case do
        // not carry over to the next.
        std::string path = PathOf(("key" + std::to_string(index++)).c_str());
        if (c.before != nullptr) Put(path, c.before);
        FILE* pFile = zz::os::OpenPrivateFile(path.c_str(), c.mode, c.perm);
        ASSERT_NE(pFile, nullptr) << c.mode;
        fputs("new", pFile);
        fclose(pFile);
        EXPECT_EQ(Get(path), c.after) << c.mode;
        // Permissions are compared just for files the call created, since Put made the others with
        // its own mode. The mask 0777 strips the file type bits from st_mode.
        if (c.before == nullptr) {
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.perm) << c.mode;
        }
    }
}

TEST_F(OsTargetTest, PrivateFileRefusesReadingModesAndMissingFolders) {
    std::string path = PathOf("key");
    Put(path, "old");
    // Cleared first, so that EINVAL below must come from the refused call.
    errno = 0;
    EXPECT_EQ(zz::os::OpenPrivateFile(path.c_str(), "r", 0600), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Get(path), "old");
    EXPECT_EQ(zz::os::OpenPrivateFile(PathOf("missing/key").c_str(), "w", 0600), nullptr);
}

TEST_F(OsTargetTest, FileSizeOfFilesAndMissingPaths) {
    Put(PathOf("five"), "12345");
    Put(PathOf("empty"), "");
    // An empty file gives 0 and a missing one -1, so callers can tell them apart.
    EXPECT_EQ(zz::os::FileSize(PathOf("five").c_str()), 5);
    EXPECT_EQ(zz::os::FileSize(PathOf("empty").c_str()), 0);
    EXPECT_EQ(zz::os::FileSize(PathOf("missing").c_str()), -1);
}

TEST_F(OsTargetTest, IoctlReachesTheKernel) {
    // FIONREAD on a pipe holding three bytes reports three.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    int pending = 0;
    EXPECT_EQ(zz::os::Ioctl(fds[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);
    close(fds[0]);
    close(fds[1]);
    // Both ends are closed by now, so the same descriptor number must fail with the kernel's
    // EBADF, passed through in errno.
    errno = 0;
    EXPECT_EQ(zz::os::Ioctl(fds[0], FIONREAD, &pending), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace

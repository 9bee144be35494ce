/*
 * Reads and writes real files in temporary folders and checks both the bytes and the exact error
 * messages. Failures are produced in two ways: by replacing the low-level write function through
 * WriteFunctionGuard, or by real permissions and mounts. The failing writes are followed, where a
 * folder can be inspected, by a look at the old contents and the folder listing, so a damaged
 * target or a leftover temporary file shows up. Tests that need a mount skip themselves when the
 * system refuses it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/FileStreams.h"
#include "tests/common/FileHelpers.h"

namespace {

using qwtest::Entries;
using qwtest::Slurp;
using qwtest::Spit;
using qwtest::TempFolder;

// A pattern in which a lost or swapped block shows. i * 131 alone would repeat every 256 bytes; i
// / 7 shifts it, so byte 0 is 0 while byte 256 is 36.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
    return s;
}

// Restores write(2) when a test that replaced it ends, however it ends.
struct WriteFunctionGuard {
    explicit WriteFunctionGuard(FileWriteFunction f) { ReplaceFileWriteFunction(std::move(f)); }
    // Goes back to write(2) and not to an earlier replacement, so guards must not be nested.
    ~WriteFunctionGuard() { ReplaceFileWriteFunction({}); }
};

// Only an E is caught; an exception of another type passes through and fails the test. When
// nothing is thrown, the returned text matches no expected message and names the type that was
// awaited.
template <typename E>
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no " + std::string(typeid(E).name()) + ")";
}

TEST(FileStreams, SystemTextLosesTrailingDotsAndBlanks) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    for (int e = 1; e < 134; ++e) {
        const std::string t = SystemErrorText(e);
        // Must stop the test here, since back() on an empty string is undefined.
        ASSERT_FALSE(t.empty()) << e;
        EXPECT_NE(t.back(), '.') << e;
        EXPECT_NE(t.back(), ' ') << e;
    }
}

TEST(FileStreams, ReadsEveryByteOfAFile) {
    TempFolder dir;
    // The zero bytes at the end would be lost by a reader that trims or treats the contents as a C
    // string.
    const std::string bytes = Bytes(300000) + std::string(3, '\0');
    Spit(dir.File("packet.cds"), bytes);
    EXPECT_EQ(ReadWholeFile(dir.File("packet.cds")), bytes);
    Spit(dir.File("empty"), "");
    EXPECT_EQ(ReadWholeFile(dir.File("empty")), "");
}

TEST(FileStreams, ReadsFilesThatReportNoSize) {
    // Files under /proc report a size of 0 although they have contents, so the reader has to go on
    // until read returns nothing.
    const std::string text = ReadWholeFile("/proc/self/status");
    EXPECT_NE(text.find("Name:"), std::string::npos);
}

TEST(FileStreams, OpenFailuresNameThePathAndTheReason) {
    TempFolder dir;
    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadWholeFile(dir.File("missing.cds")); }),
              "Cannot open file \"" + dir.File("missing.cds") + "\". No such file or directory");
    // Linux lets a directory be opened for reading and refuses only the read, yet the caller must
    // still get the open error with this reason.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadWholeFile(dir.Path()); }),
              "Cannot open file \"" + dir.Path() + "\". Is a directory");
}

TEST(FileStreams, WriteCreatesAndReplaces) {
    TempFolder dir;
    const std::string target = dir.File("rows.cds");
    WriteFileAtomically(target, "first");
    EXPECT_EQ(Slurp(target), "first");
    const std::string big = Bytes(1 << 20);
    WriteFileAtomically(target, big);
    EXPECT_EQ(Slurp(target), big);
    // Writing nothing over 1 MiB must leave an empty file, with no old bytes behind.
    WriteFileAtomically(target, "");
    EXPECT_EQ(Slurp(target), "");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"rows.cds"});
}

TEST(FileStreams, DroppedReplacementLeavesNoTrace) {
    TempFolder dir;
    const std::string target = dir.File("rows.cds");
    Spit(target, "old");
    {
        // The constructor already creates the temporary file; leaving the scope without Commit
        // removes it and never touches the target.
        FileReplacement replacement(target);
        EXPECT_EQ(Entries(dir.Path()).size(), 2u);  // the temporary file beside the old one
    }
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"rows.cds"});

    FileReplacement replacement(target);
    replacement.Commit("new");
    // A replacement can be committed once. The second call throws and leaves the contents of the
    // first in place.
    EXPECT_THROW(replacement.Commit("again"), EWriteError);
    EXPECT_EQ(Slurp(target), "new");
}

TEST(FileStreams, DevicesTakeTheBytesDirectly) {
    // Renaming a temporary file over a device would turn it into a regular file, so here the bytes
    // must go straight to the device. The check below confirms the node is still a character
    // device.
    WriteFileAtomically("/dev/null", "discarded");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(FileStreams, ReplacedFileKeepsItsPermissions) {
    TempFolder dir;
    const std::string target = dir.File("rows.CSV");
    Spit(target, "old");
    // The new contents arrive in a different file, so its mode has to be taken over from the old
    // one or these bits would be lost.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    WriteFileAtomically(target, "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Slurp(target), "new");
}

TEST(FileStreams, WritingThroughALinkKeepsTheLink) {
    TempFolder dir;
    Spit(dir.File("real.cds"), "old");
    ASSERT_EQ(::symlink((dir.File("real.cds")).c_str(), (dir.File("link.cds")).c_str()), 0);
    WriteFileAtomically(dir.File("link.cds"), "new");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. A rename onto the link's path
    // would have put a regular file in its place.
    ASSERT_EQ(::lstat((dir.File("link.cds")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(dir.File("real.cds")), "new");
}

TEST(FileStreams, CreateFailuresNameThePathAndTheReason) {
    TempFolder dir;
    ASSERT_EQ(::mkdir((dir.File("taken.cds")).c_str(), 0755), 0);
    Spit(dir.File("plain"), "x");
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.File("no-such-folder/rows.cds"), "No such file or directory"},
        {dir.File("taken.cds"), "Is a directory"},
        {dir.File("plain/rows.cds"), "Not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomically(c.path, "data"); }),
                  "Cannot create file \"" + c.path + "\". " + c.reason);
    }
    // No temporary file may remain beside the target, nor inside the folder that holds the
    // target's name.
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"plain", "taken.cds"}));
    EXPECT_EQ(Entries(dir.File("taken.cds")), std::set<std::string>{});
}

// The message of a write attempted by a process without root's rights: as root, the test
// runs the write in a child that has given them up.
std::string MessageWithoutRootRights(const std::string& path) {
    const auto attempt = [&] {
        return MessageOf<EFCreateError>([&] { WriteFileAtomically(path, "x"); });
    };
    // A process without root's rights is already subject to permission checks and needs no child.
    if (::geteuid() != 0) return attempt();
    int fds[2];
    if (::pipe(fds) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Sent back if the rights cannot be dropped, so the caller's comparison fails with a
        // readable reason.
        std::string message = "(could not drop root rights)";
        // The group has to change first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) message = attempt();
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    // Reads until the child has closed its end. The parent's own write end must be closed before
    // this, or read would wait forever; reading before waitpid also keeps the child from blocking
    // on a full pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return message;
}

TEST(FileStreams, NoRightToWrite) {
    TempFolder dir;
    const std::string locked = dir.File("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    // Lets user 65534 pass through the temporary folder, so the refusal comes from the locked one.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    if (::geteuid() != 0) {
        // Run as root, the folder belongs to root and 0755 already shuts the child out. Otherwise
        // the test owns the folder and must take away its own write right.
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    }
    EXPECT_EQ(MessageWithoutRootRights(locked + "/rows.cds"),
              "Cannot create file \"" + locked + "/rows.cds\". Permission denied");

    // A file the writer may not change, in a folder where it may make files.
    const std::string open = dir.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    // The umask trims the mode given to mkdir, so it is set again in full.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    Spit(open + "/rows.cds", "old");
    ASSERT_EQ(::chmod((open + "/rows.cds").c_str(), 0444), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod((open + "/rows.cds").c_str(), 0644), 0);
    }
    // Write access to the folder would be enough to make a temporary file and rename it over the
    // target. The writer must therefore also respect the target's own permissions.
    EXPECT_EQ(MessageWithoutRootRights(open + "/rows.cds"),
              "Cannot create file \"" + open + "/rows.cds\". Permission denied");
    EXPECT_EQ(Slurp(open + "/rows.cds"), "old");
    EXPECT_EQ(Entries(open), std::set<std::string>{"rows.cds"});
}

TEST(FileStreams, ReadOnlyMountRefusesTheWrite) {
    TempFolder dir;
    const std::string src = dir.File("src"), view = dir.File("view");
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);
    Spit(src + "/rows.cds", "old");
    if (::mount(src.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused: " << std::strerror(errno);
    // Declared after dir, so it is destroyed before dir, also when the test skips or fails further
    // down.
    qwtest::Unmount unmount{view};
    // Linux ignores the read-only flag when a bind mount is first made, so it takes a second call.
    if (::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "read-only remount refused: " << std::strerror(errno);
    // Covers both a file that exists and one that would have to be created.
    for (const std::string name : {"rows.cds", "new.cds"}) {
        EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteFileAtomically(view + "/" + name, "x"); }),
                  "Cannot create file \"" + view + "/" + name + "\". Read-only file system");
    }
    EXPECT_EQ(Slurp(src + "/rows.cds"), "old");
    EXPECT_EQ(Entries(src), std::set<std::string>{"rows.cds"});
}

TEST(FileStreams, PartialWritesAreCarriedOn) {
    TempFolder dir;
    int calls = 0;
    WriteFunctionGuard guard([&](int fd, const void* p, std::size_t n) {
        ++calls;
        // Takes at most 1000 bytes a call, so 10500 bytes need ten full calls and one of 500, the
        // 11 expected below.
        return ::write(fd, p, n < 1000 ? n : 1000);
    });
    const std::string bytes = Bytes(10500);
    WriteFileAtomically(dir.File("rows.cds"), bytes);
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(Slurp(dir.File("rows.cds")), bytes);
}

TEST(FileStreams, FailureMidWriteKeepsTheOldFile) {
    TempFolder dir;
    const std::string target = dir.File("rows.cds");
    const std::string old = Bytes(5000);
    Spit(target, old);
    // The last case returns 0 without an error number. It must count as a failure too, since a
    // loop waiting for progress would never end.
    struct Failure {
        const char* what;
        ssize_t result;
        int error;
    } failures[] = {{"full disk", -1, ENOSPC}, {"I/O error", -1, EIO}, {"nothing stored", 0, 0}};
    for (const Failure& f : failures) {
        // Declared before the guard that refers to it, and fresh in each round, so every failure
        // starts with a write that partly succeeds.
        std::size_t stored = 0;
        WriteFunctionGuard guard([&](int fd, const void* p, std::size_t n) -> ssize_t {
            if (stored == 0) {  // half the block goes through, then the disk gives up
                stored = n / 2;
                return ::write(fd, p, stored);
            }
            errno = f.error;
            return f.result;
        });
        EXPECT_EQ(MessageOf<EWriteError>([&] { WriteFileAtomically(target, Bytes(100000)); }),
                  "Stream write error")
            << f.what;
        // Shows that the replaced function really ran and that some bytes had landed before the
        // failure.
        EXPECT_GT(stored, 0u);
        EXPECT_EQ(Slurp(target), old) << f.what;
        EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"rows.cds"}) << f.what;
    }
}

TEST(FileStreams, FullDiskKeepsTheOldFile) {
    TempFolder dir;
    const std::string disk = dir.File("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    // An empty string means the mount succeeded; otherwise it holds the reason for skipping.
    if (const std::string why = qwtest::MountSmallTmpfs(disk); !why.empty()) GTEST_SKIP() << why;
    qwtest::Unmount unmount{disk};

    const std::string target = disk + "/rows.cds";
    // 24 KiB fits on the 64 KiB disk, while the 200 KiB written next cannot fit even on an empty
    // one.
    const std::string old = Bytes(24 * 1024);
    Spit(target, old);
    ASSERT_EQ(Slurp(target), old);
    // The lack of room may show up when the temporary file is created or while it is written, so
    // either error is accepted with its own message.
    try {
        WriteFileAtomically(target, Bytes(200 * 1024));
        ADD_FAILURE() << "a 200 KiB file fitted on a 64 KiB disk";
    } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + target + "\". No space left on device");
    }
    EXPECT_EQ(Slurp(target), old);
    EXPECT_EQ(Entries(disk), std::set<std::string>{"rows.cds"});
    // The freed room is usable again: a block that fits goes through.
    WriteFileAtomically(target, "small");
    EXPECT_EQ(Slurp(target), "small");
}

}  // namespace

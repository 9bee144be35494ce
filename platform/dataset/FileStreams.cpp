#include "platform/dataset/FileStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketStore.h"

namespace {

FileWriteFunction& WriteFunction() {
    static FileWriteFunction f;
    return f;
}

ssize_t WriteBytes(int fd, const void* data, std::size_t size) {
    const FileWriteFunction& f = WriteFunction();
    return f ? f(fd, data, size) : ::write(fd, data, size);
}

[[noreturn]] void ThrowCreateError(const std::string& path, int error) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + SystemErrorText(error));
}

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(error));
}

[[noreturn]] void ThrowWriteError() { throw EWriteError("Stream write error"); }

// Stores the whole block, going on after a partial write as write(2) asks. Nothing stored at
// all (a full disk, an I/O error) ends it.
void WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = WriteBytes(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowWriteError();
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The folder part of a path, as a name open(2) takes.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string SystemErrorText(int error) {
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) ThrowOpenError(path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) ThrowOpenError(path, errno);
    if (S_ISDIR(st.st_mode)) ThrowOpenError(path, EISDIR);

    // The size comes from the file; reading goes on to the end in case it has grown (or, as
    // for files the kernel makes up, reports no size at all).
    std::string bytes;
    const std::size_t size = S_ISREG(st.st_mode) && st.st_size > 0
                                 ? static_cast<std::size_t>(st.st_size)
                                 : std::size_t{4096};
    // Huge pages where the kernel gives them, for a large file's block: far fewer page faults.
    bytes.reserve(size);
    AdviseHugePages(bytes.data(), size);
    bytes.resize(size);
    std::size_t have = 0;
    for (;;) {
        // With the block full, a small read tells the end from more to come, so a file of the
        // size it reports is never given room twice its size.
        char probe[4096];
        const bool full = have == bytes.size();
        char* into = full ? probe : bytes.data() + have;
        const std::size_t room = full ? sizeof probe : bytes.size() - have;
        const ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError("Stream read error");
        if (n == 0) break;
        if (full) {
            bytes.resize(bytes.size() * 2);
            std::memcpy(bytes.data() + have, probe, static_cast<std::size_t>(n));
        }
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

FileReplacement::FileReplacement(const std::string& path) : shown_(path), target_(path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names and keep the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) ThrowCreateError(shown_, EISDIR);
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe cannot be replaced by renaming; it takes the bytes directly.
            fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) ThrowCreateError(shown_, errno);
            return;
        }
        // The target must be one we may write, not merely one in a folder we may write.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) ThrowCreateError(shown_, errno);
        ::close(probe);
    }

    const std::size_t slash = target_.rfind('/');
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // Leave room for the suffix within the longest name a folder entry may have.
    if (base.size() > 200) base.resize(200);
    const std::string prefix = target_.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                               base + "." + std::to_string(::getpid()) + ".";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = prefix + std::to_string(++counter) + ".tmp";
        // 0666 lets the umask decide, as for any newly made file.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        temporary_.clear();
        ThrowCreateError(shown_, error);
    }
    if (exists) {
        // A replaced file keeps its permissions and, where we may set it, its owner.
        if (::geteuid() == 0) (void)::fchown(fd_, st.st_uid, st.st_gid);
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileReplacement::Commit(std::string_view bytes) {
    if (fd_ < 0) ThrowWriteError();  // committed once already
    WriteAll(fd_, bytes);
    if (temporary_.empty()) {
        if (::close(std::exchange(fd_, -1)) != 0) ThrowWriteError();
        return;
    }
    if (::fsync(fd_) != 0) ThrowWriteError();
    if (::close(std::exchange(fd_, -1)) != 0) ThrowWriteError();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowCreateError(shown_, errno);
    temporary_.clear();
    // The new name is durable only once the folder itself is on disk.
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    FileReplacement(path).Commit(bytes);
}

FileWriteFunction ReplaceFileWriteFunction(FileWriteFunction f) {
    return std::exchange(WriteFunction(), std::move(f));
}

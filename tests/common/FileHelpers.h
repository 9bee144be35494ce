// Test support: a temporary folder, whole files read and written in one call, the names in a
// folder, and a small tmpfs for running out of disk space.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace qwtest {

// A new folder under /tmp, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/quarnwell-test.XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TempFolder() {
        // A folder that a test made read-only gets its rights back first.
        if (!path_.empty()) ::chmod(path_.c_str(), 0755);
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in folder, "." and ".." left out.
inline std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Takes away, when the test ends, what the test mounted at `at`.
struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
};

// Mounts a 64 KiB tmpfs on the existing folder at. Empty on success, else why it was refused
// (it needs the rights to mount, which a test skips without).
inline std::string MountSmallTmpfs(const std::string& at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0) return {};
    return std::string("mounting a small tmpfs was refused: ") + std::strerror(errno);
}

}  // namespace qwtest

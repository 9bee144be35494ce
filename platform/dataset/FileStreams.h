// Whole-file reading and writing for the export and import paths. A file moves as one block
// in each direction. Writing never leaves a cut file behind: the bytes go to a temporary file
// in the target's folder, which replaces the target only once every byte is on disk, so a
// failure at any point leaves the old file as it was and no temporary file behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The system's text for an error number, without the dots and blanks at its end.
std::string SystemErrorText(int error);

// The whole file as one block. "Cannot open file "<path>". <system text>" (EFOpenError);
// a read that fails part-way gives "Stream read error" (EReadError).
std::string ReadWholeFile(const std::string& path);

// One replacement of a file. Making it makes the temporary file (or fails as below, before
// anything else happens); Commit stores the bytes and puts them in place; a replacement that
// is dropped uncommitted leaves the old file as it was and removes its temporary file.
class FileReplacement {
  public:
    explicit FileReplacement(const std::string& path);
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    void Commit(std::string_view bytes);

  private:
    std::string shown_;      // the path as given, for the messages
    std::string target_;     // the file replaced: a link's own target
    std::string temporary_;  // empty when writing straight into a device or pipe
    int fd_ = -1;
};

// Replaces the file at `path` with `bytes`, or leaves it untouched on failure.
// "Cannot create file "<path>". <system text>" (EFCreateError) when the file cannot be made
// (a missing folder, a folder of that name, no right to write); "Stream write error"
// (EWriteError) when fewer bytes than the block holds reach the disk.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The call that stores bytes into an open file, as write(2). Tests put a failing one in
// place to see what a full disk or an I/O error does half-way through.
using FileWriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
// Installs `f` (an empty function restores write(2)) and returns the one it replaces.
FileWriteFunction ReplaceFileWriteFunction(FileWriteFunction f);

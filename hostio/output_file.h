// A file a run writes whole or not at all, keeping its identity. A regular file, or a name not
// taken yet, is written as a temporary file in the same folder (with the target's permissions
// when it exists, else 0666 less the umask) and renamed over the target by commit(): until then
// the target keeps its bytes, and a run that ends without committing removes the temporary file.
//
// An existing file that a rename would split from its other hard links, or that sits in a folder
// where no file can be made (a writable file in a read-only folder), is written in place instead:
// the bytes are gathered in memory (these are the FLASH contents and files of their order), and
// commit() first reserves the target's full length on the disk, then writes them over the target
// and cuts it to that length. A full disk thus still fails before the old contents are touched;
// only a failure in the middle of the writing (an I/O error) can leave the target part old and
// part new.
//
// A symbolic link is followed: the file it leads to is written, the link stays. A device or a
// FIFO is written directly; what reached it cannot be taken back.
//
// Results are errno values, 0 when the step succeeded; the caller words them.
#pragma once

#include "hostio/file_handle.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(OutputFile&& other) noexcept
        : stream_(std::move(other.stream_)), target_(std::move(other.target_)),
          temporary_(std::exchange(other.temporary_, {})), in_place_(std::move(other.in_place_)),
          gathered_(std::move(other.gathered_)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` for writing without touching what it holds now.
    int open(const std::string& path);
    // Where the bytes go; null unless open and neither committed nor discarded.
    std::FILE* stream() const { return stream_.get(); }
    // Flushes the bytes to the disk and puts them in place of the target. On failure the target
    // is left as it was.
    int commit();
    // Drops what was written: the target stays as it was.
    void discard();

private:
    int open_in_place(const std::string& target);
    int commit_in_place();

    FileHandle stream_;
    std::string target_;
    std::string temporary_; // empty when the target is written directly or in place
    FileHandle in_place_;   // the target, opened without emptying it, when written in place
    // What stream_ gathered for it, at an address that stays while the object moves.
    std::unique_ptr<std::vector<char>> gathered_;
};

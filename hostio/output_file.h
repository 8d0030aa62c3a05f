// A file a run writes whole or not at all. A regular file, or a name not taken yet, is written
// as a temporary file in the same folder (with the target's permissions when it exists, else
// 0666 less the umask) and renamed over the target by commit(): until then the target keeps its
// bytes, and a run that ends without committing removes the temporary file. A symbolic link is
// followed: the file it leads to is replaced, the link stays. A device or a FIFO cannot be
// replaced by a rename and is written directly; what reached it cannot be taken back.
//
// Results are errno values, 0 when the step succeeded; the caller words them.
#pragma once

#include "hostio/file_handle.h"

#include <string>
#include <utility>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(OutputFile&& other) noexcept
        : stream_(std::move(other.stream_)), target_(std::move(other.target_)),
          temporary_(std::exchange(other.temporary_, {})) {}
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
    FileHandle stream_;
    std::string target_;
    std::string temporary_; // empty when the target is written directly
};

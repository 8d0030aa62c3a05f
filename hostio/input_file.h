// A file a host tool reads whole: an image or an input to send. Only a regular file has a size
// that says how many bytes will come; a FIFO, a device or a file the system makes up as it is
// read (those under /proc say 0 bytes) would be sent short, long or never end. The name is
// opened without waiting, so a FIFO without a writer is refused instead of hanging the open.
#pragma once

#include "hostio/file_handle.h"

#include <cstdint>
#include <string>

enum class InputProblem {
    none,
    cannot_open, // the open failed: `error` is its errno
    directory,
    not_regular, // a FIFO, a device, a socket, or a file that holds more than its size says
};

struct InputFile {
    FileHandle file; // positioned at the start, blocking reads; null unless `problem` is none
    uint64_t size = 0;
    InputProblem problem = InputProblem::none;
    int error = 0;
    std::string reason; // one line naming the file and what it is, when it was refused
};

InputFile open_input_file(const std::string& name);

// True when `name` leads to the file open as `file` (directly or through any link): a file the run
// would write must not be the one it reads.
bool names_open_file(const std::string& name, std::FILE* file);

// The file --flash-out names, written whole at the completion signal or not at all.
//
// It is tried when boardsim starts, by making a new file beside it (hostio/output_file.h): a file
// that cannot be written is refused before the line is served, not found out after a download the
// host has already taken for a success. The FLASH goes into that new file, which takes the name
// only once it is complete. A run that ends without the completion signal removes it, so whatever
// had the name keeps its bytes, and a name that was free stays free.
#pragma once

#include "base/result.h"
#include "board/board.h"
#include "hostio/output_file.h"

#include <optional>
#include <string>

namespace boardsim {

class FlashOutFile {
public:
    // The new file beside `path`, or why `path` cannot be written, naming it.
    static Result<FlashOutFile> create(const std::string& path);

    // Writes the board's whole FLASH and gives the file its name; the reason, naming the file,
    // when that failed.
    std::optional<std::string> write(const board::Board& board);

private:
    FlashOutFile(std::string path, OutputFile file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::string path_;
    OutputFile file_;
};

} // namespace boardsim

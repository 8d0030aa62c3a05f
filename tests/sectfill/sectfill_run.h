// Runs the Sectfill program on files in a test's temporary directory.
#pragma once

#include "pe_builder.h"
#include "program_run.h"

#include <filesystem>
#include <string>
#include <vector>

// Runs Sectfill with the given arguments (the program path is put in front).
ProgramRun RunSectfill(const std::vector<std::string>& args, const std::string& directory = {});

// Replaces every "{in}" and "{out}" in text by the given names.
std::string WithNames(std::string text, const std::string& input, const std::string& output);

// The image expected from a new output file: SizeOfImage zero bytes with each listed section's
// raw data at the given offset, in list order (a later one overwrites an earlier one's padding),
// cut at the image end.
struct Placed {
    std::size_t section;
    uint32_t offset;
};
std::vector<uint8_t> ExpectedImage(const BuiltPe& built, uint32_t length,
                                   const std::vector<Placed>& placed);

/*
 * Runs the Sectfill program for the tests and builds what they compare its results with: messages
 * with file names filled in, and image bytes.
 */
#include "sectfill_run.h"

#include <algorithm>

ProgramRun RunSectfill(const std::vector<std::string>& args, const std::string& directory) {
    std::vector<std::string> argv{SECTFILL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, directory);
}

std::string WithNames(std::string text, const std::string& input, const std::string& output) {
    for (const auto& [token, name] : {std::pair{std::string("{in}"), input}, {"{out}", output}}) {
        // The search resumes behind the inserted name, so a name containing its own token cannot
        // loop for ever.
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + name.size())) {
            text.replace(at, token.size(), name);
        }
    }
    return text;
}

std::vector<uint8_t> ExpectedImage(const BuiltPe& built, uint32_t length,
                                   const std::vector<Placed>& placed) {
    std::vector<uint8_t> image(length, 0);
    for (const Placed& p : placed) {
        const std::vector<uint8_t>& raw = built.rawData.at(p.section);
        // Offsets must not exceed length, or this unsigned subtraction wraps. With length 0x1200
        // and offset 0x1000, 0x200 bytes remain.
        const std::size_t count = std::min<std::size_t>(raw.size(), length - p.offset);
        std::copy_n(raw.begin(), count, image.begin() + p.offset);
    }
    return image;
}

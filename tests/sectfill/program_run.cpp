#include "program_run.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Sectfill and the binary tools finish well within a second; this only bounds a hang.
constexpr auto RUN_LIMIT = std::chrono::minutes(2);

} // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory) {
    ProgramRun run;
    const TempDir errorDir; // outside the child's directory, whose contents tests check
    const std::filesystem::path errorFile = errorDir.file("stderr");
    ChildProcess program(
        argv, {ChildProcess::Stream::captured(), ChildProcess::Stream::into(errorFile), directory});
    if (!program.started()) {
        ADD_FAILURE() << program.error();
        return run;
    }
    const std::optional<int> status = program.wait(RUN_LIMIT);
    if (!status) {
        ADD_FAILURE() << argv[0] << " did not end";
    }
    run.status = status.value_or(-1);
    run.output = program.output();
    const std::vector<uint8_t> errors = read_file(errorFile);
    run.errors.assign(errors.begin(), errors.end());
    return run;
}

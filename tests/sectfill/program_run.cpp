#include "program_run.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

namespace {

// Sectfill and the binary tools finish well within a second; this only bounds a hang.
constexpr auto RUN_LIMIT = std::chrono::minutes(2);

} // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory) {
    ProgramRun run;
    ChildProcess program(
        argv, {ChildProcess::Stream::captured(), ChildProcess::Stream::inherited(), directory});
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
    return run;
}

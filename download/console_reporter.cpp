#include "download/console_reporter.h"

#include <cstdarg>

namespace {

// The stages' lines begin with their names.
const char* stage_name(ExchangeStage stage) {
    switch (stage) {
        case ExchangeStage::loader:
            return "Waiting for the board to wakeup...";
        case ExchangeStage::boot_program:
            return "Downloading boot code...";
        case ExchangeStage::erase:
            return "Erasing the FLASH...";
        case ExchangeStage::blocks:
            return "Programming the FLASH...";
        case ExchangeStage::compare:
            return "Comparing the FLASH...";
        case ExchangeStage::read:
            return "Reading the FLASH...";
    }
    return "";
}

// Spaces over the longest progress line, "Programming the FLASH...(100%)".
constexpr const char* CLEAR_PROGRESS = "\r                              \r";
// Spaces over the loader's line.
constexpr const char* CLEAR_WAKING = "\r                                  \r";

// What the user can do when a wait of the stage gets no answer; none: nothing to say.
const char* stage_hint(ExchangeStage stage) {
    if (stage == ExchangeStage::loader) {
        return "No answer from the board yet. Reset the board into its serial boot loader; check "
               "the cable and the serial port or device path (download --list).";
    }
    return nullptr;
}

long long whole_seconds(std::chrono::seconds t) {
    return static_cast<long long>(t.count());
}

} // namespace

ConsoleReporter::ConsoleReporter(std::FILE* console, std::FILE* report, OnTerminal on_terminal)
    : console_(console), report_(report), on_terminal_(on_terminal) {}

void ConsoleReporter::say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(console_, format, args);
    va_end(args);
    std::fflush(console_);
}

void ConsoleReporter::stage_started(ExchangeStage stage) {
    stage_ = stage;
    switch (stage) {
        case ExchangeStage::loader:
        case ExchangeStage::erase:
        case ExchangeStage::compare:
            say("%s", stage_name(stage));
            break;
        case ExchangeStage::boot_program:
        case ExchangeStage::read:
            say("%s(  0%%)", stage_name(stage));
            break;
        case ExchangeStage::blocks:
            // Over the erase's line, which stays until then.
            say("\r%s(  0%%)", stage_name(stage));
            break;
    }
}

void ConsoleReporter::stage_progress(ExchangeStage, int64_t done, int64_t total) {
    say("\b\b\b\b\b%3d%%)", static_cast<int>(done * 100 / total));
}

void ConsoleReporter::stage_ended(ExchangeStage stage, StageEnd end) {
    switch (stage) {
        case ExchangeStage::loader:
            say("%s", CLEAR_WAKING);
            break;
        case ExchangeStage::erase:
            // An erase that completed leaves its line for the blocks' line to cover.
            if (end == StageEnd::failed) {
                say("%s", CLEAR_PROGRESS);
            }
            break;
        case ExchangeStage::boot_program:
        case ExchangeStage::blocks:
        case ExchangeStage::compare:
        case ExchangeStage::read:
            say("%s", CLEAR_PROGRESS);
            break;
    }
}

void ConsoleReporter::wait_unanswered() {
    const char* hint = stage_hint(stage_);
    if (hint == nullptr) {
        return;
    }
    if (on_terminal_.console && on_terminal_.report) {
        // The hint, longer than the stage's open line, takes its place on the screen, and the
        // line is shown again below it: the stage's end clears it there as it always does.
        std::fprintf(report_, "\r%s\n%s", hint, stage_name(stage_));
    } else {
        // The console's line is still open ("Waiting for the board..."): the hint starts its
        // own.
        std::fprintf(report_, "\n%s\n", hint);
    }
    std::fflush(report_);
}

void ConsoleReporter::wait_lasted(std::chrono::seconds lasted) {
    // Over the console's line on a terminal, which the answer then ends; elsewhere a line now
    // and then.
    if (on_terminal_.report) {
        std::fprintf(report_, "\r%s %lld s", stage_name(stage_), whole_seconds(lasted));
        time_shown_ = true;
    } else if (lasted >= next_time_line_) {
        std::fprintf(report_, "%s %lld s\n", stage_name(stage_), whole_seconds(lasted));
        next_time_line_ = (lasted / ELAPSED_LINE_EVERY + 1) * ELAPSED_LINE_EVERY;
    }
    std::fflush(report_);
}

void ConsoleReporter::wait_ended() {
    if (time_shown_) {
        std::fputc('\n', report_);
        std::fflush(report_);
    }
    time_shown_ = false;
    next_time_line_ = ELAPSED_LINE_EVERY;
}

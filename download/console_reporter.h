// The console's view of the exchange (exchange_observer.h): one line per stage, rewritten in
// place while it runs ("Downloading boot code...( 43%)"), and cleared when the next begins.
// Every piece reaches the console at once, since it is rewritten in place. The waits' words go to
// the report beside it: the hint of a wait for the loader that gets no answer, and the seconds of
// the erase, rewritten in place on a terminal and a line every ELAPSED_LINE_EVERY elsewhere,
// which reads well in a log. Where both streams are the terminal, the hint goes above the
// stage's open line and leaves it as it was, for the stage's end to clear.
#pragma once

#include "download/exchange_observer.h"

#include <chrono>
#include <cstdio>

constexpr std::chrono::seconds ELAPSED_LINE_EVERY{10};

// Which of the reporter's streams are a terminal.
struct OnTerminal {
    bool console = false;
    bool report = false; // the seconds are rewritten in place there
};

class ConsoleReporter final : public ExchangeObserver {
public:
    // `console` takes the stages' lines, `report` the waits' words.
    ConsoleReporter(std::FILE* console, std::FILE* report, OnTerminal on_terminal);

    void stage_started(ExchangeStage stage) override;
    void stage_progress(ExchangeStage stage, int64_t done, int64_t total) override;
    void stage_ended(ExchangeStage stage, StageEnd end) override;
    void wait_unanswered() override;
    void wait_lasted(std::chrono::seconds lasted) override;
    void wait_ended() override;

private:
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::FILE* console_;
    std::FILE* report_;
    OnTerminal on_terminal_;
    ExchangeStage stage_ = ExchangeStage::loader; // the stage whose line the console shows
    bool time_shown_ = false;                     // seconds were rewritten in place
    std::chrono::seconds next_time_line_ = ELAPSED_LINE_EVERY;
};

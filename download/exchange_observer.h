// What the exchange with the board tells while it runs: the stages it passes, how far each has
// come, and its waits for the board. The exchange says what happens; an observer decides what the
// user sees of it (console_reporter.h writes the console's progress text).
//
// A stop raised inside a port access (serial/port_stop.h) unwinds the exchange: a stage it cuts
// short is not told its end, a wait it cuts short is.
#pragma once

#include <chrono>
#include <cstdint>

// The stages of the exchange that have a line on the console, in their order.
enum class ExchangeStage {
    loader,       // waiting for the board's ROM loader to answer
    boot_program, // sending the boot program to the loader
    compare,      // the board sums FLASH ranges for the host to compare
    read,         // the board sends FLASH ranges
    erase,        // the board erases the FLASH for the image
    blocks,       // the image, block by block
};

enum class StageEnd {
    completed,
    failed, // the exchange ends with the stage
};

class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;

    virtual void stage_started(ExchangeStage stage) = 0;
    // `done` of the stage's `total` bytes went through: the boot program's bytes sent, the
    // image's bytes the board accepted. Told when the boot program has sent another step of its
    // bytes, and for every block the board accepted.
    virtual void stage_progress(ExchangeStage stage, int64_t done, int64_t total) = 0;
    virtual void stage_ended(ExchangeStage stage, StageEnd end) = 0;

    // A wait of the current stage that asks for it (wait_watch.h) has gone HINT_AFTER without an
    // answer: the user may have to act.
    virtual void wait_unanswered() = 0;
    // A wait of the current stage that asks for it has lasted `lasted`; told when another whole
    // second of it has passed.
    virtual void wait_lasted(std::chrono::seconds lasted) = 0;
    // A wait ended: the board answered, or the wait gave up.
    virtual void wait_ended() = 0;
};

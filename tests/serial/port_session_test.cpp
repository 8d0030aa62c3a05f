// The one lifecycle of a tool's UART: the order of its steps, and that every way out of the
// exchange passes the finish exactly once.
#include "com_ports.h"
#include "serial/port_session.h"
#include "serial/uart.h"
#include "support/scripted_uart.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

// Notes each step it is taken through; stops the run in the step named by `stop_in`.
struct StepLog {
    std::vector<std::string> steps;
    std::string stop_in;
};

class LoggingBackend final : public PortBackend {
public:
    explicit LoggingBackend(StepLog& log) : log_(log) {}
    void claim(uint16_t base) override { log_.steps.push_back("claim " + std::to_string(base)); }
    std::optional<std::string> prepare(uint16_t) override {
        log_.steps.push_back("prepare");
        return std::nullopt;
    }
    Result<PortIo*> open(uint16_t) override {
        log_.steps.push_back("open");
        return static_cast<PortIo*>(&uart_);
    }
    void drain() override {
        log_.steps.push_back("drain");
        if (log_.stop_in == "drain") {
            throw PortStop("the line went away while draining");
        }
    }
    void ended(const std::string& how) override { log_.steps.push_back("ended: " + how); }
    void finish(const PortStop* stop) override {
        log_.steps.push_back(stop != nullptr ? "finish after: " + stop->reason() : "finish");
    }

private:
    StepLog& log_;
    ScriptedUart uart_{COM1};
};

PortSession session(StepLog& log) {
    return PortSession(std::make_unique<LoggingBackend>(log),
                       [&log]() -> std::optional<std::string> {
                           log.steps.push_back("give up privileges");
                           return std::nullopt;
                       });
}

TEST(PortSession, PrivilegesAreGivenUpRightAfterTheClaimAndBeforeTheSetUp) {
    StepLog log;
    PortSession ports = session(log);
    EXPECT_EQ(ports.give_up_privileges(COM1), std::nullopt);
    EXPECT_EQ(ports.prepare(), std::nullopt);
    EXPECT_TRUE(ports.open());
    EXPECT_EQ(log.steps,
              (std::vector<std::string>{"claim 1016", "give up privileges", "prepare", "open"}));

    StepLog no_uart;
    PortSession file_only = session(no_uart);
    EXPECT_EQ(file_only.give_up_privileges(std::nullopt), std::nullopt);
    EXPECT_EQ(file_only.prepare(), std::nullopt);
    EXPECT_FALSE(file_only.open()) << "a run that needs no UART gets none";
    EXPECT_EQ(no_uart.steps, (std::vector<std::string>{"give up privileges"}));
}

// An exchange that ended by itself is worded for the backend before the finish (a trace ends
// with it); a stop tells its reason to the finish, and whether the board itself stopped.
TEST(PortSession, EveryWayOutOfTheExchangePassesTheFinishOnce) {
    struct Case {
        std::string stop_in;
        std::optional<int> result;
        std::vector<std::string> steps;
        bool board_stopped;
    };
    const Case cases[] = {
        {"", 7, {"exchange", "drain", "ended: result 7", "finish"}, false},
        {"exchange", std::nullopt, {"exchange", "finish after: the line went away"}, false},
        {"board", std::nullopt, {"exchange", "finish after: the board took a fault"}, true},
        {"drain",
         std::nullopt,
         {"exchange", "drain", "finish after: the line went away while draining"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop_in);
        StepLog log{{}, c.stop_in};
        PortSession ports = session(log);
        ASSERT_EQ(ports.give_up_privileges(COM1), std::nullopt);
        ASSERT_TRUE(ports.open());
        log.steps.clear();
        const std::optional<int> result = ports.run(
            [&log] {
                log.steps.push_back("exchange");
                if (log.stop_in == "exchange") {
                    throw PortStop("the line went away");
                }
                if (log.stop_in == "board") {
                    throw PortStop::board_stopped("the board took a fault");
                }
                return 7;
            },
            [](int value) { return "result " + std::to_string(value); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(log.steps, c.steps);
        EXPECT_EQ(ports.board_stopped(), c.board_stopped);
    }
}

// A stop signal while the session has its port open becomes the run's stop at the next port
// access, on the same way out as every other stop; the process does not die of it.
TEST(PortSession, StopSignalEndsTheRunThroughTheFinish) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        StepLog log;
        std::optional<int> status;
        int stopped_by = 0;
        {
            PortSession ports = session(log);
            ASSERT_EQ(ports.give_up_privileges(COM1), std::nullopt);
            const Result<PortIo*> io = ports.open();
            ASSERT_TRUE(io);
            log.steps.clear();
            status = ports.run([&] {
                uart_read_reg({**io, COM1}, UART_LSR);
                std::raise(number);
                log.steps.push_back("exchange after the signal");
                uart_read_reg({**io, COM1}, UART_LSR);
                log.steps.push_back("port access after the signal");
                return 0;
            });
            stopped_by = ports.stopped_by_signal();
        }
        EXPECT_EQ(status, std::nullopt);
        EXPECT_EQ(stopped_by, number);
        EXPECT_EQ(log.steps,
                  (std::vector<std::string>{"exchange after the signal",
                                            "finish after: " + stop_signal_reason(number)}));
    }
    EXPECT_EQ(stop_signal_reason(SIGINT), "interrupted (SIGINT)");
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before.sa_handler) << "the handler before the session is back";
}

} // namespace

#include "cosim/sim_session.h"
#include "serial/tracing_port_io.h"
#include "serial/uart.h"

#include "snippets.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cosim {
namespace {

constexpr uint16_t COM2 = 0x2F8;
constexpr board::VirtualTime POWER_ON = board::milliseconds(100);

SimConfig config_with(const std::vector<uint8_t>& program) {
    SimConfig config;
    config.uart_base = COM2;
    config.power_on_at = POWER_ON;
    config.board.preloaded_program = program;
    return config;
}

struct Session {
    std::unique_ptr<SimSession> sim;
    std::vector<std::string> stops;

    explicit Session(const SimConfig& config) {
        Result<std::unique_ptr<SimSession>> created = SimSession::create(config);
        EXPECT_TRUE(created) << created.reason();
        sim = created ? std::move(*created) : nullptr;
        sim->set_stop_handler([this](const std::string& reason) { stops.push_back(reason); });
    }
    UartPort port() { return {*sim, COM2}; }
    // The line set up as download sets it: 8N1 at 115200 / divisor, FIFOs on.
    void set_up(uint16_t divisor) {
        uart_set_divisor(port(), divisor, LCR_DLAB, LCR_8N1, false);
        uart_write_reg(port(), UART_FCR, FCR_ENABLE_AND_CLEAR);
    }
    // Polls LSR until DR or a stop, at most `polls` times. True when a byte is waiting.
    bool poll_for_byte(uint64_t polls) {
        for (uint64_t i = 0; i < polls && stops.empty(); ++i) {
            if (uart_rx_ready(port()) != 0) {
                return true;
            }
        }
        return false;
    }
};

TEST(SimSession, PortAccessesCostTheirTimeAndOnlyTheUartAnswers) {
    SimConfig config = config_with({});
    config.port_access = board::microseconds(2);
    Session s(config);
    EXPECT_EQ(s.sim->in(0x3F8 + UART_LSR), 0xFF) << "no UART at COM1";
    s.sim->out(0x3F8 + UART_THR, 'x');
    for (int i = 0; i < 998; ++i) {
        s.sim->in(COM2 + UART_LSR);
    }
    EXPECT_EQ(s.sim->now(), board::microseconds(2000));
    EXPECT_EQ(s.sim->stray_accesses(), 2u);
}

// The probe pause touches no port; the PC's clock passes its measured time all the same, and
// through a trace as well.
TEST(SimSession, CountingLoopLetsItsTimePassWithoutAnAccess) {
    SimConfig config = config_with({});
    config.port_access = board::microseconds(2);
    config.counting_loop_round_ps = 300;
    Session s(config);
    const board::VirtualTime pause = board::from_nanoseconds(std::chrono::nanoseconds(314572));
    PortIo& io = *s.sim;
    io.counting_loop(0x100000);
    EXPECT_EQ(s.sim->now(), pause);
    {
        char* text = nullptr;
        size_t size = 0;
        TracingPortIo trace(*s.sim, COM2, TraceLog(open_memstream(&text, &size)), s.sim->clock());
        trace.counting_loop(0x100000);
        EXPECT_EQ(trace.close(), 0);
        std::free(text);
    }
    EXPECT_EQ(s.sim->now(), 2 * pause);
    EXPECT_EQ(s.sim->port_accesses(), 0u);
}

TEST(SimSession, BoardPowersUpLateAndItsLoaderPromptTakesOneCharacterAt9600) {
    Session s(config_with({}));
    s.set_up(12);
    ASSERT_TRUE(s.poll_for_byte(1'000'000));
    const board::VirtualTime seen = s.sim->now();
    EXPECT_GE(seen, POWER_ON + board::character_time(board::bit_time_at(9600)));
    EXPECT_LE(seen,
              POWER_ON + board::character_time(board::bit_time_at(9600)) + board::microseconds(1));
    EXPECT_EQ(uart_receive_byte(s.port()), '<');
    // Waiting cost one access a poll, but the board ran only now and then.
    EXPECT_LT(s.sim->board_runs() * 50, s.sim->port_accesses());
}

// The clock a trace reads: the PC's virtual time, in step with the accesses; a PC asleep on it
// touches nothing while the board powers up and its loader's prompt arrives.
TEST(SimSession, ClockIsThePcsTimeAndSleepingOnItLetsTheBoardGoOn) {
    Session s(config_with({}));
    Clock& clock = s.sim->clock();
    s.set_up(12);
    EXPECT_EQ(clock.now(), std::chrono::microseconds(s.sim->port_accesses()));
    const board::VirtualTime prompt_end =
        POWER_ON + board::character_time(board::bit_time_at(9600));
    const std::chrono::nanoseconds wake =
        board::to_nanoseconds(prompt_end) + std::chrono::nanoseconds(1);
    const uint64_t accesses = s.sim->port_accesses();
    clock.sleep_until(wake);
    EXPECT_EQ(clock.now(), wake);
    EXPECT_EQ(s.sim->port_accesses(), accesses);
    clock.sleep_until(std::chrono::nanoseconds(0)); // already past: time does not go back
    EXPECT_EQ(clock.now(), wake);
    EXPECT_NE(uart_rx_ready(s.port()), 0);
    EXPECT_EQ(uart_receive_byte(s.port()), '<');
}

TEST(SimSession, BoardAnswersOneProcessingTimeAfterTheCharacterArrived) {
    Session s(config_with(snippet_uart_echo)); // the board UART starts at 9600 bit/s
    s.set_up(12);
    s.poll_for_byte(200'000); // past the power-up
    const board::VirtualTime character = board::character_time(board::bit_time_at(9600));
    const board::VirtualTime sent =
        s.sim->now() + board::microseconds(2); // the LSR read, then THR written
    uart_send_byte(s.port(), 'A', LSR_TEMT);
    ASSERT_TRUE(s.poll_for_byte(10'000));
    EXPECT_GE(s.sim->now(), sent + 2 * character);
    EXPECT_LE(s.sim->now(), sent + 2 * character + board::microseconds(10));
    EXPECT_EQ(uart_receive_byte(s.port()), 'B');
    EXPECT_TRUE(s.stops.empty());
}

// A wait that lets the polls pass which cannot find anything new ends at the very access a
// wait making every poll ends, with as many accesses counted: a count of polls over the board's
// power-up, then waits for the echo of each character sent.
TEST(SimSession, PassedPollsEndWhereMadePollsEnd) {
    Session made(config_with(snippet_uart_echo)); // the board UART starts at 9600 bit/s
    Session passed(config_with(snippet_uart_echo));
    const auto poll_passing = [&](uint64_t polls) {
        for (uint64_t i = 0; i < polls; ++i) {
            if (uart_rx_ready(passed.port()) != 0) {
                return true;
            }
            i += uart_pass_idle_polls(passed.port(), polls - 1 - i);
        }
        return false;
    };
    for (Session* s : {&made, &passed}) {
        s->set_up(12);
    }
    EXPECT_FALSE(made.poll_for_byte(200'000)); // past the power-up
    EXPECT_FALSE(poll_passing(200'000));
    EXPECT_EQ(passed.sim->now(), made.sim->now());
    for (const uint8_t sent : {'A', 'x'}) {
        uart_send_byte(made.port(), sent, LSR_TEMT);
        uart_send_byte(passed.port(), sent, LSR_TEMT);
        ASSERT_TRUE(made.poll_for_byte(10'000));
        ASSERT_TRUE(poll_passing(10'000));
        EXPECT_EQ(passed.sim->now(), made.sim->now()) << sent;
        EXPECT_EQ(passed.sim->port_accesses(), made.sim->port_accesses()) << sent;
        EXPECT_EQ(uart_receive_byte(passed.port()), uart_receive_byte(made.port()));
    }
    EXPECT_TRUE(passed.stops.empty());
}

TEST(SimSession, RunsThatCanNeverEndAreStoppedWithTheReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> program;
        uint16_t divisor;
        bool pc_sends;
        std::vector<std::string> reason; // parts of it
    };
    const Case cases[] = {
        // Case 0 of the snippet reads where nothing is mapped.
        {"board fault", snippet_faults, 12, false, {"the simulated board stopped: ", "0x90000000"}},
        {"both wait",
         snippet_uart_echo,
         12,
         false,
         {"nothing has moved on the line for 1 s: the board waits for the PC"}},
        {"speeds differ",
         snippet_uart_echo,
         1,
         true,
         {"115200 bit/s", "9600 bit/s", "the line speeds of the PC and the board differ"}},
        {"no progress",
         snippet_uart_echo,
         12,
         true,
         {"no FLASH erase or program has finished for 2 s"}},
        // Regression: a boot program erasing on a damaged bound kept finishing FLASH work, which
        // counted as progress, and the run went on for hours of simulated time.
        {"erase without end",
         snippet_erase_again,
         12,
         false,
         {"a FLASH block of bank 0 was erased 2 times: a sound download erases each block once"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig config = config_with(c.program);
        config.limits.quiet = board::seconds(1);
        config.limits.no_progress = board::seconds(2);
        Session s(config);
        s.set_up(c.divisor);
        for (int round = 0; round < 100'000 && s.stops.empty(); ++round) {
            if (c.pc_sends) {
                uart_send_byte(s.port(), 'U', LSR_TEMT);
            }
            if (s.poll_for_byte(2000)) {
                uart_receive_byte(s.port());
            }
        }
        ASSERT_EQ(s.stops.size(), 1u);
        for (const std::string& part : c.reason) {
            EXPECT_NE(s.stops[0].find(part), std::string::npos) << s.stops[0];
        }
        // The session stands still from then on.
        const uint64_t runs = s.sim->board_runs();
        s.poll_for_byte(100'000);
        EXPECT_EQ(s.sim->board_runs(), runs);
        EXPECT_EQ(s.stops.size(), 1u);
    }
}

} // namespace
} // namespace cosim

/*
 * Turns a session's record into the summary text. The characters that reached the PC are searched
 * for the protocol's marker bytes, each search starting where the one before ended, and the times
 * found become the stage boundaries. Those boundaries yield the stage lengths, the core's share of
 * each stage and the programming rate, while line faults and lost bytes come from the session's
 * counters. The session is only read, and a run that stopped early gives fewer stages.
 */
#include "download/sim/sim_summary.h"

#include "base/text_format.h"
#include "protocol/exchange.h"

#include <cstdio>
#include <optional>

using board::to_seconds;
using board::VirtualTime;

namespace {

constexpr uint64_t BYTES_PER_WORD_PROGRAM = 2; // the parts are 16 bits wide

// The first arrival of `value` after `from`.
std::optional<VirtualTime> first_after(const std::vector<cosim::PcArrival>& arrivals, uint8_t value,
                                       std::optional<VirtualTime> from) {
    // An empty start means the stage before was not reached, so the later ones stay empty too,
    // even if their byte turns up somewhere in the arrivals.
    if (!from) {
        return std::nullopt;
    }
    for (const cosim::PcArrival& a : arrivals) {
        // The comparison is strict, so the arrival that ended the last stage cannot be found again
        // for this one.
        if (a.value == value && a.end > *from) {
            return a.end;
        }
    }
    return std::nullopt;
}

// The stages of the exchange, found in what the board sent: "<" from its loader, ">" when the
// loader has the boot code, "!" after the erase and "*" at the end. Times are virtual, from the
// start of the run; a stage the run did not reach stays empty.
struct SimStages {
    std::optional<VirtualTime> loader_ready; // "<"
    std::optional<VirtualTime> boot_code_in; // ">"
    std::optional<VirtualTime> erase_start;  // the last character before "!": the probe's "?"
    std::optional<VirtualTime> erase_done;   // "!"
    std::optional<VirtualTime> finished;     // "*"
};

// Each result feeds the next search, so a stage that is set implies that those before it are set;
// the functions below dereference on that ground.
SimStages find_stages(const std::vector<cosim::PcArrival>& arrivals) {
    SimStages s;
    s.loader_ready = first_after(arrivals, LOADER_READY, VirtualTime{0});
    s.boot_code_in = first_after(arrivals, LOADER_STARTS_IMAGE, s.loader_ready);
    s.erase_done = first_after(arrivals, REPLY_ERASED, s.boot_code_in);
    s.finished = first_after(arrivals, REPLY_COMPLETE, s.erase_done);
    if (s.erase_done) {
        s.erase_start = *s.boot_code_in;
        // The last arrival between the two markers wins, which counts on arrivals being in time
        // order. With ">" at 2.0 s, characters at 2.1 and 2.3 s and "!" at 9.3 s, the erase starts
        // at 2.3 s. With no character in between it starts at 2.0 s and the speed change has no
        // length.
        for (const cosim::PcArrival& a : arrivals) {
            if (a.end > *s.erase_start && a.end < *s.erase_done) {
                s.erase_start = a.end;
            }
        }
    }
    return s;
}

void append_stages(std::string& text, const SimStages& s) {
    if (!s.boot_code_in) {
        return;
    }
    text +=
        printf_string("  stages: boot code %.3f s", to_seconds(*s.boot_code_in - *s.loader_ready));
    if (s.erase_done) {
        text += printf_string(", speed change %.3f s, erase %.3f s",
                              to_seconds(*s.erase_start - *s.boot_code_in),
                              to_seconds(*s.erase_done - *s.erase_start));
    }
    if (s.finished) {
        text += printf_string(", blocks %.3f s", to_seconds(*s.finished - *s.erase_done));
    }
    text += "\n";
}

// The board core's busy time when the character that ended at `end` left the board.
board::VirtualTime core_busy_at(const std::vector<cosim::PcArrival>& arrivals,
                                board::VirtualTime end) {
    // The times asked for were copied from these same arrivals, so exact equality finds them; 0 is
    // the answer for a time no arrival has.
    for (const cosim::PcArrival& a : arrivals) {
        if (a.end == end) {
            return a.core_busy;
        }
    }
    return 0;
}

// How much of each stage the board's core spent running instructions; the rest it waited
// (polling, or the ROM loader taking the boot code, which is not the core's work).
void append_core_share(std::string& text, const SimStages& s,
                       const std::vector<cosim::PcArrival>& arrivals) {
    struct Stage {
        const char* name;
        std::optional<board::VirtualTime> from;
        std::optional<board::VirtualTime> to;
    };
    // Each stage ends where the next begins, so the first missing boundary ends the list and the
    // loop can break.
    const Stage stages[] = {{"boot code", s.loader_ready, s.boot_code_in},
                            {"speed change", s.boot_code_in, s.erase_start},
                            {"erase", s.erase_start, s.erase_done},
                            {"blocks", s.erase_done, s.finished}};
    if (!s.boot_code_in) {
        return;
    }
    text += "  core busy:";
    const char* separator = " ";
    for (const Stage& stage : stages) {
        if (!stage.from || !stage.to) {
            break;
        }
        // core_busy is used as a running total, so a stage's share is the difference between its
        // two ends: totals of 1.0 s and 1.5 s around a stage of 2.0 s give 0.500 s and 25.0 %.
        const board::VirtualTime busy =
            core_busy_at(arrivals, *stage.to) - core_busy_at(arrivals, *stage.from);
        const board::VirtualTime length = *stage.to - *stage.from;
        // The speed change can have zero length, and then 0.0 % is told instead of dividing by
        // zero.
        text += printf_string("%s%s %.3f s (%.1f %%)", separator, stage.name, to_seconds(busy),
                              length > 0 ? 100.0 * to_seconds(busy) / to_seconds(length) : 0.0);
        separator = ", ";
    }
    text += "\n";
}

// Each line of this part is left out when its counts are all zero, so an undisturbed run tells
// none of them.
void append_faults(std::string& text, const cosim::SimSession& session) {
    const cosim::LineFaults::Counts& pc = session.line_faults().from_pc();
    const cosim::LineFaults::Counts& board = session.line_faults().from_board();
    if (pc.dropped + pc.corrupted + board.dropped + board.corrupted + board.silenced != 0) {
        text += printf_string(
            "  faults: PC bytes lost %llu, damaged %llu; board bytes lost %llu, damaged %llu, "
            "unheard %llu\n",
            static_cast<unsigned long long>(pc.dropped),
            static_cast<unsigned long long>(pc.corrupted),
            static_cast<unsigned long long>(board.dropped),
            static_cast<unsigned long long>(board.corrupted),
            static_cast<unsigned long long>(board.silenced));
    }
    if (pc.added + board.added != 0) {
        text += printf_string(
            "  faults: bytes the line added: %llu among the PC's, %llu among the board's\n",
            static_cast<unsigned long long>(pc.added),
            static_cast<unsigned long long>(board.added));
    }
    const uint64_t overruns = session.pc_uart().overruns() + session.board().uart_overruns();
    if (overruns != 0 || session.stray_accesses() != 0) {
        text += printf_string(
            "  lost in a full receiver: %llu at the PC, %llu at the board; accesses to ports "
            "that are no UART: %llu\n",
            static_cast<unsigned long long>(session.pc_uart().overruns()),
            static_cast<unsigned long long>(session.board().uart_overruns()),
            static_cast<unsigned long long>(session.stray_accesses()));
    }
}

} // namespace

std::string sim_summary(const cosim::SimSession& session, double wall_seconds) {
    std::string text;
    const double virtual_seconds = to_seconds(session.now());
    text += printf_string(
        "Simulated run: %.3f s of virtual time in %.3f s of wall time (%.1f times real time)\n",
        virtual_seconds, wall_seconds, wall_seconds > 0 ? virtual_seconds / wall_seconds : 0.0);
    const SimStages stages = find_stages(session.pc_arrivals());
    append_stages(text, stages);
    append_core_share(text, stages, session.pc_arrivals());
    // The bit time is read after the exchange, so this is the speed the PC UART was left at, which
    // a speed change may have set.
    const double baud = board::baud_of(session.pc_uart().bit_time());
    const double line_limit = baud / static_cast<double>(board::BITS_PER_CHARACTER);
    const uint64_t programmed =
        cosim::flash_work_done(session.board()).word_programs * BYTES_PER_WORD_PROGRAM;
    // finished lies strictly after erase_done, so the divisor below is above zero. A run that
    // stopped midway, or programmed nothing, has no rate and gets the plain count.
    if (stages.finished && programmed != 0) {
        const double rate =
            static_cast<double>(programmed) / to_seconds(*stages.finished - *stages.erase_done);
        text += printf_string(
            "  block stage: %llu bytes programmed at %.0f bytes/s, %.1f %% of the line's %.0f "
            "bytes/s at %.0f bit/s\n",
            static_cast<unsigned long long>(programmed), rate, 100.0 * rate / line_limit,
            line_limit, baud);
    } else {
        text += printf_string(
            "  FLASH: %llu bytes programmed; the line carries %.0f bytes/s at %.0f bit/s\n",
            static_cast<unsigned long long>(programmed), line_limit, baud);
    }
    append_faults(text, session);
    return text;
}

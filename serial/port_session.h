// The one lifecycle of a serial tool's UART, the same for download and serput and for every
// backend:
//  1. give_up_privileges: the backend claims what only borrowed privileges allow, then the
//     process gives them up, before any file the user named is opened;
//  2. prepare: the backend's own set-up, still before the user's files;
//  3. open: the UART's registers (download asks after its image file was opened, serput before
//     its files, telling a refusal after them);
//  4. run: the exchange and the drain of what it sent, then the finish. A stop raised inside a
//     port access (port_stop.h) unwinds the exchange to here and still passes the finish, so
//     nothing is left half-done.
// From open until the session ends, Ctrl-C, SIGTERM and SIGHUP are noted instead of ending the
// process (stop_signals.h); every access to the opened UART, whichever backend it is, first
// raises the stop they ask for.
// A run that ends before open() has nothing to finish.
#pragma once

#include "base/privileges.h"
#include "base/stop_signals.h"
#include "serial/port_backend.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

class PortSession {
public:
    // `give_up` is how borrowed privileges are given up (tests stand in for it).
    explicit PortSession(std::unique_ptr<PortBackend> backend,
                         PrivilegeDrop give_up = drop_borrowed_privileges);

    // `base` is the UART's base address, or none when the run needs no UART. The reason when
    // the privileges cannot be given up: the run must end at once.
    std::optional<std::string> give_up_privileges(std::optional<uint16_t> base);
    // The reason when the backend cannot be set up.
    std::optional<std::string> prepare();
    Result<PortIo*> open();
    // The clock the port's time passes on, once it is open (port_backend.h).
    const Clock& clock() const { return backend_->clock(); }

    // Runs `exchange` and then the finish. The exchange's result, or none when a stop ended it
    // (the backend that raised the stop has told the user). `describe` words a result in one
    // line for the backend (PortBackend::ended).
    template <typename Exchange, typename Describe>
    std::optional<std::invoke_result_t<Exchange>> run(Exchange&& exchange, Describe&& describe) {
        std::optional<std::invoke_result_t<Exchange>> result;
        try {
            result = exchange();
            backend_->drain();
            stop_run_if_signalled(); // a drain cut short by a signal has not sent everything
        } catch (const PortStop& stop) {
            stopped_by_signal_ = stop.signal();
            board_stopped_ = stop.by_board();
            finish(&stop);
            return std::nullopt;
        }
        backend_->ended(describe(*result));
        finish(nullptr);
        return result;
    }

    // The same for an exchange that has nothing to tell of how it went.
    template <typename Exchange>
    std::optional<std::invoke_result_t<Exchange>> run(Exchange&& exchange) {
        return run(std::forward<Exchange>(exchange), [](const auto&) { return std::string(); });
    }

    // The signal whose stop ended run(), 0 when none did.
    int stopped_by_signal() const { return stopped_by_signal_; }
    // The board itself stopped the run (PortStop::board_stopped).
    bool board_stopped() const { return board_stopped_; }

    // After a run that succeeded and was told (port_backend.h): the reason when the backend's
    // follow-up went wrong.
    std::optional<std::string> after_success() { return backend_->after_success(); }

private:
    void finish(const PortStop* stop);

    std::unique_ptr<PortBackend> backend_;
    PrivilegeDrop give_up_;
    std::optional<uint16_t> base_;
    std::unique_ptr<StopSignals> signals_;
    std::unique_ptr<PortIo> watched_; // the backend's port, stopping on a signal
    int stopped_by_signal_ = 0;
    bool board_stopped_ = false;
};

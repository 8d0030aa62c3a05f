// A stop raised inside a port access: the run cannot go on (the serial device failed, the
// simulated board stopped), and the exchange, whose waits have no end of their own, must not
// wait any longer. The backend that finds the reason tells the user, then throws a PortStop.
// PortSession::run is the one place that catches it, so a stopped run still passes its finish
// (the trace gets its tail, the simulation its summary) and the tool ends with status 1, or
// 128 + N after a stop signal N.
#pragma once

#include <string>
#include <utility>

class PortStop {
public:
    // `signal`: the stop signal (stop_signals.h) that asked for the stop, 0 for none.
    explicit PortStop(std::string reason, int signal = 0)
        : reason_(std::move(reason)), signal_(signal) {}
    // The board itself stopped: the program it ran took a fault, which only a simulated board
    // can tell.
    static PortStop board_stopped(std::string reason) {
        PortStop stop(std::move(reason));
        stop.board_stopped_ = true;
        return stop;
    }
    const std::string& reason() const { return reason_; }
    int signal() const { return signal_; }
    bool by_board() const { return board_stopped_; }

private:
    std::string reason_;
    int signal_;
    bool board_stopped_ = false;
};

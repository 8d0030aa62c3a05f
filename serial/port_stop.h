// A stop raised inside a port access: the run cannot go on (the serial device failed, the
// simulated board stopped), and the exchange, whose waits have no end of their own, must not
// wait any longer. The backend that finds the reason tells the user, then throws a PortStop.
// PortSession::run is the one place that catches it, so a stopped run still passes its finish
// (the trace gets its tail, the simulation its summary) and the tool ends with status 1.
#pragma once

#include <string>
#include <utility>

class PortStop {
public:
    explicit PortStop(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

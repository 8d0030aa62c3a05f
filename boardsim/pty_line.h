// The board's line on a pseudo-terminal: boardsim holds the master side, the host program opens
// the slave side (its path is the address) as it would open a USB serial adapter.
//
// The host's line settings live on the slave side and are read through the master: the speeds
// the host set are the speeds its UART would run at. The slave starts in raw mode, so a program
// that writes to it without setting it up still has its bytes carried unchanged.
//
// A host is on the line while the slave is open. The first open is noticed within a few
// milliseconds; the line ends when the host closes the slave.
#pragma once

#include "boardsim/host_line.h"
#include "boardsim/unique_fd.h"

#include <memory>

namespace boardsim {

class PtyLine final : public HostLine {
public:
    // A new pseudo-terminal, or a one-line reason.
    static Result<std::unique_ptr<PtyLine>> open();

    const std::string& address() const override { return slave_path_; }
    Result<HostWait> wait_for_host(SignalWatch& signals) override;
    int stream() const override { return master_.get(); }
    std::optional<HostSpeeds> host_speeds() const override;

private:
    PtyLine(UniqueFd master, std::string slave_path)
        : master_(std::move(master)), slave_path_(std::move(slave_path)) {}

    UniqueFd master_;
    std::string slave_path_;
};

} // namespace boardsim

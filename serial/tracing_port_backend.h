// Any backend's UART with a trace of every access (tracing_port_io.h), on the backend's clock. The
// trace file is created once the backend has opened its port, so a run that never reaches the
// UART (a device in use, a path that is none) leaves no trace file and an earlier one as it was;
// a trace that cannot be created ends the run before the UART is touched. The trace ends with
// how the run ended: the line the exchange words on its own end, or the reason of a stop. The
// finish writes the trace's tail, also after a stop.
#pragma once

#include "serial/port_backend.h"
#include "serial/tracing_port_io.h"

#include <cstdio>
#include <memory>
#include <string>

class TracingPortBackend final : public PortBackend {
public:
    // A trace that could not be written completely is told on `report` at the end.
    TracingPortBackend(std::unique_ptr<PortBackend> inner, std::string path, std::FILE* report);
    void claim(uint16_t base) override;
    std::optional<std::string> prepare(uint16_t base) override;
    Result<PortIo*> open(uint16_t base) override;
    void drain() override;
    void ended(const std::string& how) override;
    void finish(const PortStop* stop) override;
    const Clock& clock() const override;

private:
    std::unique_ptr<PortBackend> inner_;
    std::string path_;
    std::FILE* report_;
    std::unique_ptr<TracingPortIo> trace_; // refers to the inner port: declared after it
};

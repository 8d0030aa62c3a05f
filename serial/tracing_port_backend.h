// Any backend's UART with a trace of every access (tracing_port_io.h), on the backend's clock. The
// trace file is created before the backend opens its port, so a trace that cannot be written stops
// the run before the UART is touched. The finish writes the trace's tail, also after a stop, and
// notes the stop as its last line.
#pragma once

#include "serial/port_backend.h"
#include "serial/tracing_port_io.h"

#include <cstdio>
#include <memory>
#include <string>

class TracingPortBackend final : public PortBackend {
public:
    // A trace that could not be written completely is told on `console` at the end.
    TracingPortBackend(std::unique_ptr<PortBackend> inner, std::string path, std::FILE* console);
    void claim(uint16_t base) override;
    std::optional<std::string> prepare(uint16_t base) override;
    Result<PortIo*> open(uint16_t base) override;
    void drain() override;
    void finish(const PortStop* stop) override;
    const Clock& clock() const override;

private:
    std::unique_ptr<PortBackend> inner_;
    std::string path_;
    std::FILE* console_;
    std::unique_ptr<TracingPortIo> trace_; // refers to the inner port: declared after it
};

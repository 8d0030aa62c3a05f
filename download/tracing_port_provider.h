// Any backend's UART with a trace of every access (serial/tracing_port_io.h), on the backend's
// clock. The trace file is created before the backend opens its port, so a trace that cannot be
// written stops the run before the UART is touched.
#pragma once

#include "download/port_provider.h"
#include "serial/tracing_port_io.h"

#include <cstdio>
#include <memory>
#include <string>

class TracingPortProvider final : public PortProvider {
public:
    // A trace that could not be written completely is told on `console` at the end.
    TracingPortProvider(std::unique_ptr<PortProvider> inner, std::string path, std::FILE* console);
    std::optional<std::string> prepare(uint16_t base) override;
    PortIo* open(std::string& error) override;
    void finish() override;

private:
    std::unique_ptr<PortProvider> inner_;
    std::string path_;
    std::FILE* console_;
    uint16_t base_ = 0;
    std::unique_ptr<TracingPortIo> trace_; // refers to the inner port: declared after it
};

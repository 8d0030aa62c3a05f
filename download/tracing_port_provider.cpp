/*
 * Wraps another port provider so that port accesses go through a TracingPortIo with a log file;
 * open needs the base address that prepare stored, and finish closes the trace before it ends the
 * inner provider.
 */
#include "download/tracing_port_provider.h"

#include <cerrno>
#include <cstring>

TracingPortProvider::TracingPortProvider(std::unique_ptr<PortProvider> inner, std::string path,
                                         std::FILE* console)
    : inner_(std::move(inner)), path_(std::move(path)), console_(console) {}

std::optional<std::string> TracingPortProvider::prepare(uint16_t base) {
    base_ = base;
    return inner_->prepare(base);
}

PortIo* TracingPortProvider::open(std::string& error) {
    // Created before the inner port is opened, so a bad path leaves that port unopened.
    TraceLog log(std::fopen(path_.c_str(), "w"));
    if (!log) {
        error = "Could not create the trace file '" + path_ + "': " + std::strerror(errno) + ".";
        return nullptr;
    }
    PortIo* io = inner_->open(error);
    if (io == nullptr) {
        return nullptr;
    }
    trace_ = std::make_unique<TracingPortIo>(*io, base_, std::move(log), inner_->clock());
    return trace_.get();
}

void TracingPortProvider::finish() {
    // trace_ is null when open failed; a close error is kept and told after the inner finish.
    const int error = trace_ ? trace_->close() : 0;
    inner_->finish();
    if (error != 0) {
        std::fprintf(console_, "The trace file '%s' is incomplete: %s.\n", path_.c_str(),
                     std::strerror(error));
    }
}

/*
 * Forwards each backend call to the wrapped backend and slips a TracingPortIo between the caller
 * and the port that backend opened. trace_ stays null until open() has succeeded, so ended() and
 * finish() test it before they write. At the end of a run the trace gets its last lines first,
 * then the inner backend is told.
 */
#include "serial/tracing_port_backend.h"

#include <cerrno>
#include <cstring>

TracingPortBackend::TracingPortBackend(std::unique_ptr<PortBackend> inner, std::string path,
                                       std::FILE* report)
    : inner_(std::move(inner)), path_(std::move(path)), report_(report) {}

void TracingPortBackend::claim(uint16_t base) {
    inner_->claim(base);
}

std::optional<std::string> TracingPortBackend::prepare(uint16_t base) {
    return inner_->prepare(base);
}

// Opening the inner port touches no register: a trace that cannot be created still ends the run
// before the UART is touched, and the port is given back as the backend goes.
Result<PortIo*> TracingPortBackend::open(uint16_t base) {
    Result<PortIo*> io = inner_->open(base);
    if (!io) {
        return io;
    }
    TraceLog log(std::fopen(path_.c_str(), "w"));
    if (!log) {
        return Failure{"Could not create the trace file '" + path_ + "': " + std::strerror(errno) +
                       "."};
    }
    // The trace takes over the file here but only refers to the inner port and its clock, which
    // must outlive it.
    trace_ = std::make_unique<TracingPortIo>(**io, base, std::move(log), inner_->clock());
    return trace_.get();
}

const Clock& TracingPortBackend::clock() const {
    return inner_->clock();
}

void TracingPortBackend::drain() {
    inner_->drain();
}

void TracingPortBackend::ended(const std::string& how) {
    if (trace_ && !how.empty()) {
        trace_->note(how);
    }
    inner_->ended(how);
}

void TracingPortBackend::finish(const PortStop* stop) {
    int error = 0;
    if (trace_) {
        if (stop != nullptr) {
            trace_->note("stopped: " + stop->reason());
        }
        // The error is held back until the inner backend has finished, so that its clean-up runs
        // whatever became of the log.
        error = trace_->close();
    }
    inner_->finish(stop);
    if (error != 0) {
        std::fprintf(report_, "The trace file '%s' is incomplete: %s.\n", path_.c_str(),
                     std::strerror(error));
    }
}

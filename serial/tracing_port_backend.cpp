#include "serial/tracing_port_backend.h"

#include <cerrno>
#include <cstring>

TracingPortBackend::TracingPortBackend(std::unique_ptr<PortBackend> inner, std::string path,
                                       std::FILE* console)
    : inner_(std::move(inner)), path_(std::move(path)), console_(console) {}

void TracingPortBackend::claim(uint16_t base) {
    inner_->claim(base);
}

std::optional<std::string> TracingPortBackend::prepare(uint16_t base) {
    return inner_->prepare(base);
}

Result<PortIo*> TracingPortBackend::open(uint16_t base) {
    TraceLog log(std::fopen(path_.c_str(), "w"));
    if (!log) {
        return Failure{"Could not create the trace file '" + path_ + "': " + std::strerror(errno) +
                       "."};
    }
    Result<PortIo*> io = inner_->open(base);
    if (!io) {
        return io;
    }
    trace_ = std::make_unique<TracingPortIo>(**io, base, std::move(log), inner_->clock());
    return trace_.get();
}

const Clock& TracingPortBackend::clock() const {
    return inner_->clock();
}

void TracingPortBackend::drain() {
    inner_->drain();
}

void TracingPortBackend::finish(const PortStop* stop) {
    int error = 0;
    if (trace_) {
        if (stop != nullptr) {
            trace_->note("stopped: " + stop->reason());
        }
        error = trace_->close();
    }
    inner_->finish(stop);
    if (error != 0) {
        std::fprintf(console_, "The trace file '%s' is incomplete: %s.\n", path_.c_str(),
                     std::strerror(error));
    }
}

#include "download/port_choice.h"

#include "download/sim/sim_port_factory.h"
#include "serial/device_port_backend.h"
#include "serial/direct_port_backend.h"
#include "serial/tracing_port_backend.h"

namespace {

// The simulated road's lines go to the report, beside the reasons and the summary of every run,
// once what the console holds is out: a line told after the console's open line follows it.
SimConsole sim_console(const ConsoleStreams& out) {
    return {out.console, [out](const std::string& lines) {
                std::fflush(out.console);
                std::fputs(lines.c_str(), out.report);
            }};
}

} // namespace

std::unique_ptr<PortBackend> choose_port_backend(const DownloadOptions& options,
                                                 const DeviceFaultHandler& on_fault,
                                                 const ConsoleStreams& out) {
    std::unique_ptr<PortBackend> backend;
    if (options.sim.enabled) {
        backend = make_sim_port_backend(options.sim, sim_console(out));
    } else if (options.device) {
        backend = std::make_unique<DevicePortBackend>(*options.device, on_fault);
    } else {
        backend = std::make_unique<DirectPortBackend>();
    }
    if (options.trace) {
        backend =
            std::make_unique<TracingPortBackend>(std::move(backend), *options.trace, out.report);
    }
    return backend;
}

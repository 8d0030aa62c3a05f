#include "download/port_choice.h"

#include "download/device_port_provider.h"
#include "download/direct_port_provider.h"
#include "download/sim_port_factory.h"
#include "download/tracing_port_provider.h"

std::unique_ptr<PortProvider> choose_port_provider(const DownloadOptions& options,
                                                   const DeviceFaultHandler& on_fault,
                                                   std::FILE* console) {
    std::unique_ptr<PortProvider> provider;
    if (options.sim.enabled) {
        provider = make_sim_port_provider(options.sim);
    } else if (options.device) {
        provider = std::make_unique<DevicePortProvider>(*options.device, on_fault);
    } else {
        provider = std::make_unique<DirectPortProvider>();
    }
    if (options.trace) {
        provider = std::make_unique<TracingPortProvider>(std::move(provider), *options.trace, console);
    }
    return provider;
}

// serput: the serial file sender. See serput.h.
#include "serial/device_port_backend.h"
#include "serial/direct_port_backend.h"
#include "serput/serput.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A serial device that fails while the stream is sent ends the run: the bytes can no longer
// arrive, and the closing lines must not suggest they did.
PortSession make_port_session(const std::string& device) {
    if (device.empty()) {
        return PortSession(std::make_unique<DirectPortBackend>());
    }
    return PortSession(
        std::make_unique<DevicePortBackend>(device, stop_run_on_device_fault(stderr)));
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_serput(args, stdout, stderr, make_port_session);
}

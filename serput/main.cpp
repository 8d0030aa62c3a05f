// serput: the serial file sender. See serput.h.
#include "serput/device_port.h"
#include "serput/direct_port.h"
#include "serput/serput.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A serial device that fails while the stream is sent ends the run: the bytes can no longer
// arrive, and the closing lines must not suggest they did.
void stop_on_device_fault(const std::string& message) {
    std::fprintf(stdout, "\n%s\n", message.c_str());
    std::fflush(stdout);
    std::exit(1);
}

PortAccess open_port(std::optional<uint16_t> uart_base, const std::string& device) {
    return device.empty() ? open_direct_port(uart_base)
                          : open_device_port(device, uart_base, stop_on_device_fault);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_serput(args, stdout, open_port);
}

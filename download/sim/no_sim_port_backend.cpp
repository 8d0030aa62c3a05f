// Stand-in for builds of download without the board simulator.
#include "download/sim/sim_port_factory.h"

namespace {

class NoSimPortBackend final : public PortBackend {
public:
    // Gives the refusal as prepare's reason, whatever the base address.
    std::optional<std::string> prepare(uint16_t) override {
        return "This build of download has no simulated board; --sim is not available.";
    }
    // A caller that opens the port regardless receives a Failure, so it has no pointer to use by
    // mistake.
    Result<PortIo*> open(uint16_t) override { return Failure{"No simulated board in this build."}; }
};

} // namespace

std::unique_ptr<PortBackend> make_sim_port_backend(const SimOptions&, SimConsole) {
    return std::make_unique<NoSimPortBackend>();
}

// Stand-in for builds of download without the board simulator.
#include "download/sim_port_factory.h"

namespace {

class NoSimPortProvider final : public PortProvider {
public:
    // Whatever the base, a reason comes back, which ends the run before the image file is opened.
    std::optional<std::string> prepare(uint16_t) override {
        return "This build of download has no simulated board; --sim is not available.";
    }
    // Keeps the contract for a caller that gets this far: null, with `error` set.
    PortIo* open(std::string& error) override {
        error = "No simulated board in this build.";
        return nullptr;
    }
};

} // namespace

// Never null: the refusal comes later, from prepare.
std::unique_ptr<PortProvider> make_sim_port_provider(const SimOptions&) {
    return std::make_unique<NoSimPortProvider>();
}

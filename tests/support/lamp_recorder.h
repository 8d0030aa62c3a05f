// A watcher of the board's lamps that keeps every change, with the virtual time it was made.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <vector>

namespace board {

struct LampRecorder final : LampSink {
    struct Change {
        uint8_t lamps;
        VirtualTime at;
    };
    std::vector<Change> changes;
    void lamps_changed(uint8_t lamps, VirtualTime at) override { changes.push_back({lamps, at}); }

    // The lamps lit after each change, in order.
    std::vector<uint8_t> shown() const {
        std::vector<uint8_t> lamps;
        for (const Change& change : changes) {
            lamps.push_back(change.lamps);
        }
        return lamps;
    }
};

} // namespace board

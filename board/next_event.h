// When a simulated thing changes state next by itself: the earliest of the times its parts name.
// A part with nothing pending names NEVER or no time at all; the whole is NEVER when no part has
// anything pending.
#pragma once

#include "board/virtual_time.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace board {

class NextEvent {
public:
    NextEvent() = default;
    NextEvent(std::initializer_list<VirtualTime> times) {
        for (const VirtualTime t : times) {
            include(t);
        }
    }

    NextEvent& include(VirtualTime t) {
        at_ = std::min(at_, t);
        return *this;
    }
    NextEvent& include(const std::optional<VirtualTime>& t) { return t ? include(*t) : *this; }

    VirtualTime at() const { return at_; }

private:
    VirtualTime at_ = NEVER;
};

} // namespace board

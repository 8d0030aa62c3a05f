/*
 * Formats a fault in fixed stack buffers and joins them behind the model's own words; the access
 * part stays empty when the fault has none.
 */
#include "board/board_fault.h"

#include <cstdio>

namespace board {

std::string BoardFault::describe() const {
    char access_text[96] = "";
    if (has_access) {
        switch (access) {
            case AccessKind::Read:
                std::snprintf(access_text, sizeof access_text, "; read of %u bytes at 0x%08X", size,
                              address);
                break;
            case AccessKind::Write:
                // Two hex digits a byte, so a 2-byte write of 0x1F prints as 0x001F.
                std::snprintf(access_text, sizeof access_text,
                              "; write of 0x%0*X (%u bytes) to 0x%08X", static_cast<int>(2 * size),
                              value, size, address);
                break;
            case AccessKind::Fetch:
                std::snprintf(access_text, sizeof access_text, "; instruction fetch at 0x%08X",
                              address);
                break;
        }
    }
    char where[96];
    // Both formats take the same arguments in the same order, so pc_exact changes only the
    // wording.
    std::snprintf(where, sizeof where,
                  pc_exact ? "; PC 0x%08X; at %.6f s" : "; in the block at PC 0x%08X; at %.6f s",
                  pc, to_seconds(time));
    return what + access_text + where;
}

} // namespace board

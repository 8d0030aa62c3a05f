// The completion signal on the board's port pins, after a FLASH update. Never returns.
#pragma once

[[noreturn]] void done_signal();

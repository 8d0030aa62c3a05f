// The host's side of the boot program's service commands (protocol/exchange.h): the FLASH bus
// width, the CRC-32 of a range, its bytes, its erase and its programming. Each command goes again
// when its answer comes damaged, short or not at all (the range's guard makes the board refuse a
// damaged range, and the answer's CRC ties it to its question), at most MAX_BLOCK_REJECTIONS
// times; a command that never got through ends the task with the reason in the outcome.
#pragma once

#include "download/download_outcome.h"
#include "download/exchange_observer.h"
#include "download/wait_watch.h"
#include "serial/uart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// A range of the FLASH as offsets from its start: whole blocks.
struct FlashSpan {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t end() const { return start + length; }
};

// The line to a started boot program and where a failure is told.
struct FlashLink {
    UartPort port;
    WaitWatch& watch;
    ExchangeObserver& observer;
    DownloadOutcome& outcome;
};

// The span as the board's addresses, for the user: "0x70000000-0x700003FF".
std::string address_range_text(FlashSpan span);

// 1 on the 16-bit bus, 0 on the 32-bit bus; none when the answer never came.
std::optional<uint32_t> ask_bus16(FlashLink& link);

// CMD_SUM: range_sum of the range's FLASH bytes, as the board worked it out.
std::optional<uint32_t> ask_sum(FlashLink& link, FlashSpan span);

// CMD_READ: the range's bytes into `bytes` (span.length of them), each block checked and asked
// for again when damaged. `block_read` hears of each block that arrived sound.
bool read_flash(FlashLink& link, FlashSpan span, std::span<uint8_t> bytes,
                const std::function<void()>& block_read);

// CMD_ERASE: erases the erase blocks the range touches.
bool erase_flash(FlashLink& link, FlashSpan span);

// CMD_WRITE: programs `bytes` (span.length of them) into the erased range. `block_written` hears
// of each block the board took.
bool write_flash(FlashLink& link, FlashSpan span, std::span<const uint8_t> bytes,
                 const std::function<void()>& block_written);

// CMD_RUN_STAGE: `stage` (whole blocks, at most STAGE_ROOM) sent to the boot program and started,
// sent again while it comes damaged; false when its prompt never came (outcome says why).
bool start_stage(FlashLink& link, std::span<const uint8_t> stage);

// CMD_PACKED_WRITE to the started second stage: the erased range programmed with the bytes of
// `image` (offsets into the FLASH) from compressed frames (protocol/packed_frames.h), each sent
// again when the stage asks, at most MAX_BLOCK_REJECTIONS times. `frame_written` hears of the
// bytes of each frame the stage took.
bool write_packed(FlashLink& link, FlashSpan span, std::span<const uint8_t> image,
                  const std::function<void(uint32_t)>& frame_written);

// CMD_STAGE_END: the second stage returns to the boot program's prompt.
void end_stage(FlashLink& link);

/*
 * Carries out one task on the board's FLASH: run_flash_task starts the boot program, asks the bus
 * width, runs the chosen task and turns its result text into a summary. FLASH contents are
 * compared by CRC-32: the board sums a span, the host sums the same span of the image or of 0xFF
 * bytes. The helpers share a FlashLink whose outcome collects the failure reason, so an early
 * return needs no message of its own. StageScope brackets each step and reads that outcome when
 * the step ends.
 */
#include "download/flash_tasks.h"

#include "base/clock.h"
#include "base/text_format.h"
#include "protocol/flash_blocks.h"

#include <algorithm>
#include <functional>

namespace {

// The parts of the erase blocks that the span covers, in order.
std::vector<FlashSpan> erase_blocks_of(FlashSpan span, uint32_t bus16) {
    std::vector<FlashSpan> blocks;
    // A piece ends at its erase block's end or the span's end, whichever comes first. With erase
    // blocks of 0x1000, a span from 0x400 to 0x1400 gives 0x400-0xFFF and 0x1000-0x13FF. An empty
    // span gives no pieces.
    for (uint32_t at = span.start; at < span.end();) {
        const EraseBlock block = erase_block_at(at, bus16);
        const uint32_t end = std::min(block.start + block.size, span.end());
        blocks.push_back({at, end - at});
        at = end;
    }
    return blocks;
}

// Spans next to each other joined into one.
std::vector<FlashSpan> joined(const std::vector<FlashSpan>& spans) {
    std::vector<FlashSpan> runs;
    for (const FlashSpan& span : spans) {
        // Only the last run is looked at, so the spans must come in ascending order. Starts 0,
        // 0x400 and 0xC00, each 0x400 long, become 0 with length 0x800 and 0xC00 with length
        // 0x400.
        if (!runs.empty() && runs.back().end() == span.start) {
            runs.back().length += span.length;
        } else {
            runs.push_back(span);
        }
    }
    return runs;
}

// The span must lie inside the image, as its start is used directly as an index. The start also
// goes into range_sum, so the board has to be asked about this very span.
uint32_t image_sum(const std::vector<uint8_t>& image, FlashSpan span) {
    return range_sum(span.start, span.length, image.data() + span.start);
}

uint32_t blank_sum(FlashSpan span) {
    // Erased FLASH reads as 0xFF, so this is the sum a blank span must have.
    const std::vector<uint8_t> blank(span.length, 0xFF);
    return range_sum(span.start, span.length, blank.data());
}

// Whether the FLASH holds `expected` over the span. A sum damaged on its way back reads as a
// difference, so a difference is asked for again before it counts.
std::optional<bool> span_matches(FlashLink& link, FlashSpan span, uint32_t expected) {
    // The result has three states: no value when the board never answered, true as soon as one sum
    // agrees, false after two that don't. Callers test for a value before they read it.
    for (int ask = 0; ask < 2; ++ask) {
        const std::optional<uint32_t> sum = ask_sum(link, span);
        if (!sum) {
            return std::nullopt;
        }
        if (*sum == expected) {
            return true;
        }
    }
    return false;
}

// Each stage told to the observer from its start to its end.
class StageScope {
public:
    StageScope(ExchangeObserver& observer, ExchangeStage stage, const DownloadOutcome& outcome)
        : observer_(observer), stage_(stage), outcome_(outcome) {
        observer_.stage_started(stage_);
    }
    ~StageScope() {
        // The outcome is read here, at the end of the scope, so a failure has to be recorded
        // before the scope closes to be reported as failed.
        observer_.stage_ended(stage_, outcome_.failed() ? StageEnd::failed : StageEnd::completed);
    }
    // A copy would tell the observer of the same stage's end twice.
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    ExchangeObserver& observer_;
    ExchangeStage stage_;
    const DownloadOutcome& outcome_;
};

void verify(FlashLink& link, const std::vector<uint8_t>& image, uint32_t bus16) {
    const StageScope stage(link.observer, ExchangeStage::compare, link.outcome);
    const FlashSpan whole{0, static_cast<uint32_t>(image.size())};
    // One sum over the whole image settles the common case; the narrowing below costs many more
    // questions and runs only after a mismatch.
    const std::optional<bool> same = span_matches(link, whole, image_sum(image, whole));
    if (!same) {
        return;
    }
    if (*same) {
        link.outcome.detail = "The FLASH holds the image at " + address_range_text(whole);
        return;
    }
    std::vector<FlashSpan> differing;
    for (const FlashSpan& block : erase_blocks_of(whole, bus16)) {
        const std::optional<bool> block_same = span_matches(link, block, image_sum(image, block));
        if (!block_same) {
            return;
        }
        // A matching block skips this loop through its condition. The step relies on the image
        // being whole blocks, so the last piece doesn't run past the image's end.
        for (uint32_t at = block.start; !*block_same && at < block.end(); at += BLOCK_LENGTH) {
            const FlashSpan piece{at, BLOCK_LENGTH};
            const std::optional<bool> piece_same =
                span_matches(link, piece, image_sum(image, piece));
            if (!piece_same) {
                return;
            }
            if (!*piece_same) {
                differing.push_back(piece);
            }
        }
    }
    std::string ranges;
    for (const FlashSpan& run : joined(differing)) {
        ranges += (ranges.empty() ? "" : ", ") + address_range_text(run);
    }
    link.outcome.failure = DownloadFailure::flash_differs;
    // The whole can differ while each smaller sum agrees, for instance when both whole sums came
    // back damaged. No range is known then, and the whole image's range is named.
    link.outcome.detail = "The FLASH differs from the image at " +
                          (ranges.empty() ? address_range_text(whole) : ranges) + ".";
}

void read(FlashLink& link, FlashSpan span, std::vector<uint8_t>& bytes) {
    const StageScope stage(link.observer, ExchangeStage::read, link.outcome);
    // Sized before the call, because read_flash fills a span of exactly span.length bytes and
    // can't grow the vector.
    bytes.assign(span.length, 0);
    int64_t done = 0;
    if (read_flash(link, span, bytes, [&] {
            done += BLOCK_LENGTH;
            link.observer.stage_progress(ExchangeStage::read, done, span.length);
        })) {
        link.outcome.detail = "Read the FLASH at " + address_range_text(span);
    }
}

void erase(FlashLink& link, FlashSpan span, uint32_t bus16) {
    const std::vector<FlashSpan> pieces = erase_blocks_of(span, bus16);
    // The whole erase blocks the span touches: what the board erases.
    const uint32_t first = erase_block_at(span.start, bus16).start;
    // The last byte of the span picks the last block, since end() may already belong to the next
    // one. The span must not be empty. With erase blocks of 0x1000, a span from 0x400 to 0x1400
    // makes `whole` 0 to 0x1FFF.
    const EraseBlock last = erase_block_at(span.end() - 1, bus16);
    const FlashSpan whole{first, last.start + last.size - first};
    {
        // The inner braces end the erase stage before the compare stage starts.
        const StageScope stage(link.observer, ExchangeStage::erase, link.outcome);
        if (!erase_flash(link, span)) {
            return;
        }
    }
    const StageScope stage(link.observer, ExchangeStage::compare, link.outcome);
    // The check covers the whole erase blocks, not just the requested span, because the erase
    // clears them entirely.
    const std::optional<bool> blank = span_matches(link, whole, blank_sum(whole));
    if (!blank) {
        return;
    }
    if (!*blank) {
        link.outcome.failure = DownloadFailure::flash_differs;
        link.outcome.detail = "After the erase, the FLASH at " + address_range_text(whole) +
                              " is not blank: a block did not erase.";
        return;
    }
    link.outcome.detail =
        printf_string("Erased %zu erase block%s of the FLASH at %s", pieces.size(),
                      pieces.size() == 1 ? "" : "s", address_range_text(whole).c_str());
}

// Writes the runs of blocks through the second stage's compressed frames: the stage started,
// each run, the stage ended.
bool write_runs_packed(FlashLink& link, const std::vector<uint8_t>& image,
                       const std::vector<FlashSpan>& runs, std::span<const uint8_t> stage,
                       const std::function<void(uint32_t)>& written) {
    if (!start_stage(link, stage)) {
        return false;
    }
    for (const FlashSpan& run : runs) {
        // The full image is passed, not a slice, as write_packed finds the run's bytes by their
        // FLASH offset.
        if (!write_packed(link, run, image, written)) {
            return false;
        }
    }
    // The boot program must be back at its prompt before the caller asks it for the final sum.
    end_stage(link);
    return true;
}

// The image's erase blocks that differ from it (every one, unless only the changed ones are
// asked for) programmed, the ones not blank erased first; compressed through the second stage
// when there is one, which does the erase itself.
void program_image(FlashLink& link, const std::vector<uint8_t>& image, uint32_t bus16,
                   bool only_changed, std::span<const uint8_t> stage_program) {
    const FlashSpan whole{0, static_cast<uint32_t>(image.size())};
    const std::vector<FlashSpan> blocks = erase_blocks_of(whole, bus16);
    std::vector<FlashSpan> to_erase;
    std::vector<FlashSpan> to_write;
    {
        const StageScope stage(link.observer, ExchangeStage::compare, link.outcome);
        for (const FlashSpan& block : blocks) {
            // One question is enough here: a wrong sum at worst gets a block erased and written
            // needlessly, and the final compare still checks the result.
            const std::optional<uint32_t> sum = ask_sum(link, block);
            if (!sum) {
                return;
            }
            if (only_changed && *sum == image_sum(image, block)) {
                continue;
            }
            // A blank block goes to to_write alone, any other to both lists. Of four blocks with
            // one unchanged, one blank and two different, a changed task erases two, writes three
            // and skips one.
            if (*sum != blank_sum(block)) {
                to_erase.push_back(block);
            }
            to_write.push_back(block);
        }
    }
    // The second stage erases what is not blank itself, while the first frames arrive.
    if (!to_erase.empty() && stage_program.empty()) {
        link.outcome.erase_started = link.watch.clock().now();
        const StageScope stage(link.observer, ExchangeStage::erase, link.outcome);
        for (const FlashSpan& run : joined(to_erase)) {
            if (!erase_flash(link, run)) {
                return;
            }
        }
    }
    // Set even when there is nothing to write.
    link.outcome.blocks_started = link.watch.clock().now();
    if (!to_write.empty()) {
        const StageScope stage(link.observer, ExchangeStage::blocks, link.outcome);
        int64_t total = 0;
        for (const FlashSpan& block : to_write) {
            total += block.length;
        }
        int64_t done = 0;
        // Shared by both ways of writing: packed frames report their own byte counts, plain writes
        // report BLOCK_LENGTH for each block.
        const auto written = [&](uint32_t bytes) {
            done += bytes;
            link.observer.stage_progress(ExchangeStage::blocks, done, total);
        };
        if (!stage_program.empty()) {
            if (!write_runs_packed(link, image, joined(to_write), stage_program, written)) {
                return;
            }
        } else {
            for (const FlashSpan& run : joined(to_write)) {
                // Unlike write_packed, write_flash takes just the run's own bytes, hence the
                // slice.
                if (!write_flash(link, run,
                                 std::span<const uint8_t>(image).subspan(run.start, run.length),
                                 [&] { written(BLOCK_LENGTH); })) {
                    return;
                }
            }
        }
    }
    const StageScope comparing(link.observer, ExchangeStage::compare, link.outcome);
    // Sums the skipped blocks too, so the result vouches for the whole image and not only for what
    // was written.
    const std::optional<bool> same = span_matches(link, whole, image_sum(image, whole));
    // Without an answer `same` is empty, and the reason already in the outcome stays.
    if (same && !*same) {
        link.outcome.failure = DownloadFailure::flash_differs;
        link.outcome.detail = "After programming, the CRC-32 of the FLASH at " +
                              address_range_text(whole) +
                              " differs from the image's: the FLASH does not hold the image.";
    }
    if (!link.outcome.failed()) {
        // The erased count is of blocks found not blank, also when the second stage did the
        // erasing.
        link.outcome.detail = printf_string("Erase blocks the image covers: %zu; skipped as "
                                            "unchanged: %zu, erased: %zu, written: %zu",
                                            blocks.size(), blocks.size() - to_write.size(),
                                            to_erase.size(), to_write.size());
    }
}

} // namespace

DownloadOutcome run_flash_task(UartPort port, uint16_t divisor, char baud_code,
                               const TaskRequest& request, const DownloadContext& context) {
    DownloadOutcome outcome;
    const Clock& clock = context.watch.clock();
    outcome.started = clock.now();
    outcome.blocks = static_cast<int32_t>(request.image.size() / BLOCK_LENGTH);
    const auto checked = static_cast<uint32_t>(request.image.size());
    if (start_boot_program(port, divisor, baud_code, checked, context, outcome)) {
        // The link refers to this outcome, so what the tasks record lands in the value returned
        // below.
        FlashLink link{port, context.watch, context.observer, outcome};
        if (const std::optional<uint32_t> bus16 = ask_bus16(link)) {
            switch (request.task) {
                case FlashTask::download:
                    program_image(link, request.image, *bus16, false, request.stage_program);
                    break;
                case FlashTask::verify:
                    verify(link, request.image, *bus16);
                    break;
                case FlashTask::read:
                    // A read task must supply read_into, which is dereferenced here.
                    read(link, request.span, *request.read_into);
                    break;
                case FlashTask::erase:
                    erase(link, request.span, *bus16);
                    break;
                case FlashTask::changed:
                    program_image(link, request.image, *bus16, true, request.stage_program);
                    break;
            }
        }
    }
    outcome.ended = clock.now();
    if (!outcome.failed()) {
        // On success the detail moves into the summary, as in "Read the FLASH at ...; done in
        // 1.250 s."; after a failure it stays as the reason.
        const std::string what = outcome.detail;
        outcome.detail.clear();
        outcome.summary =
            printf_string("%s%sdone in %.3f s.", what.c_str(), what.empty() ? "" : "; ",
                          in_seconds(outcome.ended - outcome.started));
    }
    return outcome;
}

/*
 * Sends the length field unless raw, then the data block by block, then the checksum unless raw,
 * summing only data bytes the sink has accepted. The count n is fixed beforehand and never read
 * past, so a file that grows meanwhile is cut at n. Whether the sink is paced changes how blocks
 * are split, not which bytes go out.
 */
#include "serput/transfer.h"

#include "serput/byte_sum.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <vector>

namespace {

// Large reads keep a file-to-file run close to the speed of a plain copy.
constexpr size_t READ_BLOCK = 1u << 20;
constexpr uint32_t PROGRESS_STEP = 1000;
// The stream's length field counts itself and the two checksum bytes.
constexpr uint32_t FRAMING_BYTES = 6;

std::array<uint8_t, 4> little_endian32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

} // namespace

TransferResult send_stream(std::FILE* in, uint32_t n, bool raw_mode, StreamSink& sink,
                           Console& console) {
    TransferResult result{TransferEnd::complete, 0, 0, 0};
    uint32_t sum = 0;
    // n must be at most 0xFFFFFFF9 or the addition wraps. For n = 10 the field is 16, sent as hex
    // 10 00 00 00.
    if (!raw_mode && !sink.put_stream_bytes(little_endian32(n + FRAMING_BYTES))) {
        return {TransferEnd::write_failed, 0, 0, sink.write_error()};
    }
    console.print("\ndata size:%lu\n", static_cast<unsigned long>(n));

    // With n = 0 the block is empty and the loop is skipped, leaving just the framing.
    std::vector<uint8_t> block(std::min<size_t>(READ_BLOCK, n));
    while (result.data_sent < n) {
        const size_t wanted = std::min<size_t>(block.size(), n - result.data_sent);
        errno = 0;
        const size_t got = std::fread(block.data(), 1, wanted, in);
        // Saved now, because the sink and the console may change errno before the short read is
        // examined.
        const int read_error = errno;
        // A paced destination (the UART) gets runs that end on each thousandth byte, so each
        // progress line follows exactly the byte it counts; a file takes the block at once.
        std::span<const uint8_t> pending(block.data(), got);
        while (!pending.empty()) {
            // At 2500 bytes sent this is 500; at exactly 2000 it is a full 1000, never 0.
            const size_t to_mark = PROGRESS_STEP - result.data_sent % PROGRESS_STEP;
            const auto run =
                pending.first(sink.paced() ? std::min(pending.size(), to_mark) : pending.size());
            if (!sink.put_stream_bytes(run)) {
                return {TransferEnd::write_failed, result.data_sent, static_cast<uint16_t>(sum),
                        sink.write_error()};
            }
            sum = add_bytes(sum, run);
            const uint32_t before = result.data_sent;
            result.data_sent += static_cast<uint32_t>(run.size());
            pending = pending.subspan(run.size());
            // One file block can pass several marks: a run of 2500 from 0 prints 1000 and 2000.
            // The 64-bit mark cannot wrap near the top of the 32-bit count.
            for (uint64_t mark = uint64_t{before} + to_mark; mark <= result.data_sent;
                 mark += PROGRESS_STEP) {
                console.print("\rXfered Size=%ld", static_cast<long>(mark));
            }
        }
        if (got < wanted) {
            const bool failed = std::ferror(in) != 0;
            return {failed ? TransferEnd::read_failed : TransferEnd::input_shrank, result.data_sent,
                    static_cast<uint16_t>(sum), failed ? (read_error != 0 ? read_error : EIO) : 0};
        }
    }
    console.print("\rtransfered Size=%ld\n", static_cast<long>(result.data_sent));

    result.checksum = static_cast<uint16_t>(sum);
    // Only the low 16 bits travel, low byte first: a sum of 0x12345 is sent as 45 23.
    if (!raw_mode) {
        const std::array<uint8_t, 2> checksum = {static_cast<uint8_t>(sum),
                                                 static_cast<uint8_t>(sum >> 8)};
        if (!sink.put_stream_bytes(checksum)) {
            return {TransferEnd::write_failed, result.data_sent, result.checksum,
                    sink.write_error()};
        }
    }
    return result;
}

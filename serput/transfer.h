// The stream itself: the length field n + 6, the n data bytes with a progress line every 1000,
// and the 16-bit additive checksum; in raw mode the data alone.
//
// The input is read in large blocks and the destination is handed runs of bytes, but every byte
// still passes the destination in order. On the UART, where each byte takes its time on the
// line, each progress line is printed right after its thousandth byte went into THR, exactly as
// a byte-at-a-time loop would do it; a file or no destination takes whole blocks, and their
// progress lines follow each block.
#pragma once

#include "serput/console.h"
#include "serput/stream_sink.h"

#include <cstdint>
#include <cstdio>

enum class TransferEnd {
    complete,     // all n bytes and the closing lines are out
    input_shrank, // the input ended before n bytes; nothing else was sent in their place
    read_failed,  // the input could not be read further
    write_failed, // the output file refused a write
};

struct TransferResult {
    TransferEnd end;
    uint32_t data_sent; // data bytes delivered to the destination
    uint16_t checksum;  // their sum modulo 65536
    int error;          // errno of a failed read or write
};

// Sends the stream of the n bytes of `in` (positioned at its start) to `sink`, printing the
// data size, the progress and the final count. The caller prints the checksum line once the
// output file is closed.
TransferResult send_stream(std::FILE* in, uint32_t n, bool raw_mode, StreamSink& sink,
                           Console& console);

// The three places the stream can go: the output file, the UART, or nowhere at all.
//
// With the UART, each byte waits for THRE (the transmit holding register is empty) before it is
// written to THR; the FIFO, when the UART has it enabled, is filled one byte per poll. There is
// no flow control and no time-out: a UART that never reports THRE keeps the sender waiting.
#pragma once

#include "serial/uart.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

class StreamSink {
public:
    // Nowhere: the bytes are counted and summed by the caller, and dropped.
    StreamSink() = default;
    // Into an open output file; the sink does not own it.
    explicit StreamSink(std::FILE* out) : out_(out) {}
    // Out of the UART.
    explicit StreamSink(UartPort uart) : uart_(uart) {}

    // Delivers one byte. False once writing the output file failed.
    bool put_stream_byte(uint8_t value) { return put_stream_bytes({&value, 1}); }
    // Delivers bytes in order, exactly as put_stream_byte would one by one.
    bool put_stream_bytes(std::span<const uint8_t> bytes);

    // True for the UART: every byte takes line time, so the progress display has to follow the
    // bytes one by one rather than block by block.
    bool paced() const { return uart_.has_value(); }

    // errno of the failed output write, 0 if none failed.
    int write_error() const { return write_error_; }

    // The stream bytes written to the UART so far, framing included: what a stopped run sent.
    uint64_t sent_to_uart() const { return sent_to_uart_; }

private:
    std::FILE* out_ = nullptr;
    std::optional<UartPort> uart_;
    int write_error_ = 0;
    uint64_t sent_to_uart_ = 0;
};

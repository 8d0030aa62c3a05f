/*
 * Delivers bytes to the file, else the UART, else nowhere; only the file route returns false, and
 * its first error sticks.
 */
#include "serput/stream_sink.h"

#include <cerrno>

bool StreamSink::put_stream_bytes(std::span<const uint8_t> bytes) {
    if (out_ != nullptr) {
        if (write_error_ != 0) {
            return false;
        }
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
            // EIO stands in when errno stayed 0, since 0 means no failure.
            write_error_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    if (uart_) {
        for (uint8_t value : bytes) {
            uart_send_byte(*uart_, value, LSR_THRE);
            ++sent_to_uart_;
        }
    }
    return true;
}

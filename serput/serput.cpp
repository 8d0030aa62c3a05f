#include "serput/serput.h"

#include "serput/command_line.h"
#include "serput/console.h"
#include "serput/input_file.h"
#include "serput/stream_sink.h"
#include "serput/transfer.h"
#include "serput/uart_setup.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

// The output file is written in large blocks; stdio's default buffer would mean a system call
// every few kilobytes.
constexpr size_t OUTPUT_BUFFER = 1u << 20;

int report_transfer_failure(const TransferResult& result, uint32_t n, Console& console) {
    switch (result.end) {
    case TransferEnd::input_shrank:
        console.print("\nThe file became shorter while it was sent: only %lu of %lu bytes could "
                      "be read. Transfer stopped.\n",
                      static_cast<unsigned long>(result.data_sent), static_cast<unsigned long>(n));
        break;
    case TransferEnd::read_failed:
        console.print("\nRead error on the file after %lu bytes: %s. Transfer stopped.\n",
                      static_cast<unsigned long>(result.data_sent), std::strerror(result.error));
        break;
    case TransferEnd::write_failed:
        console.print("\nFile Write Error: %s\n", std::strerror(result.error));
        break;
    case TransferEnd::complete:
        return EXIT_OK;
    }
    return EXIT_FAILED;
}

// The output file wins over the UART; with neither the stream goes nowhere.
StreamSink choose_sink(std::FILE* out, PortIo* uart_io, uint16_t port_base) {
    if (out != nullptr) {
        return StreamSink(out);
    }
    if (uart_io != nullptr) {
        return StreamSink(UartPort{*uart_io, port_base});
    }
    return StreamSink();
}

// Opens the files, sets up the UART if asked, sends the stream and prints the closing lines.
int send_file(const RunSettings& settings, const PortAccess& access, bool uart_needed,
              Console& console) {
    const FileHandle in = open_input(settings.input_name);
    if (!in) {
        console.print("\nCan't find the file.\n");
        return EXIT_FAILED;
    }
    const InputSize size = measure_input_size(in.get());
    if (size.check == SizeCheck::unseekable) {
        console.print("\nCan't measure the size of the file (%s): it must be a seekable file, "
                      "not a pipe.\n",
                      std::strerror(size.error));
        return EXIT_FAILED;
    }
    if (size.check == SizeCheck::too_large) {
        console.print("\nThe file is too large: %llu bytes, but n + 6 must fit the 32-bit "
                      "length field.\n",
                      static_cast<unsigned long long>(size.bytes));
        return EXIT_FAILED;
    }
    const auto n = static_cast<uint32_t>(size.bytes);

    std::vector<char> output_buffer;
    FileHandle out;
    if (settings.to_file) {
        if (same_file(in.get(), settings.output_name)) {
            console.print("\nThe output file is the input file: it was left untouched.\n");
            return EXIT_FAILED;
        }
        out.reset(std::fopen(settings.output_name.c_str(), "wb"));
        if (!out) {
            console.print("\nFile Creation Error\n");
            return EXIT_FAILED;
        }
        output_buffer.resize(OUTPUT_BUFFER);
        std::setvbuf(out.get(), output_buffer.data(), _IOFBF, output_buffer.size());
    }
    if (uart_needed && !access.io) {
        console.print("\n%s\n", access.refusal.c_str());
        return EXIT_FAILED;
    }

    if (uart_needed && !settings.no_init) {
        set_up_uart({*access.io, settings.port_base}, settings.divisor);
    }
    StreamSink sink = choose_sink(out.get(), uart_needed ? access.io.get() : nullptr,
                                  settings.port_base);
    const TransferResult result = send_stream(in.get(), n, settings.raw_mode, sink, console);
    if (result.end != TransferEnd::complete) {
        return report_transfer_failure(result, n, console);
    }
    if (out) {
        errno = 0;
        const int closed = std::fclose(out.release());
        if (closed != 0) {
            console.print("\nFile Write Error: %s\n", std::strerror(errno != 0 ? errno : EIO));
            return EXIT_FAILED;
        }
    }
    console.print("checksum:0x%x\n", static_cast<unsigned>(result.checksum));
    return EXIT_OK;
}

} // namespace

int run_serput(const std::vector<std::string>& args, std::FILE* console_stream,
               const PortOpener& open_port) {
    Console console(console_stream);
    print_banner(console);
    const CommandLine line = read_command_line(args, console);
    switch (line.action) {
    case CommandLineAction::usage:
        print_usage(console);
        return EXIT_OK;
    case CommandLineAction::help:
        print_help(console);
        return EXIT_OK;
    case CommandLineAction::version:
        print_version(console);
        return EXIT_OK;
    case CommandLineAction::run:
        break;
    }
    const RunSettings& settings = line.settings;
    const bool uart_needed = !settings.to_file && settings.port_index >= 0;
    const PortAccess access =
        open_port(uart_needed ? std::optional<uint16_t>(settings.port_base) : std::nullopt);
    if (!access.privilege_error.empty()) {
        console.print("\n%s\n", access.privilege_error.c_str());
        return EXIT_FAILED;
    }
    return send_file(settings, access, uart_needed, console);
}

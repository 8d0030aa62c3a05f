#include "serput/serput.h"

#include "base/stop_signals.h"
#include "hostio/input_file.h"
#include "hostio/output_file.h"
#include "serial/device_choice.h"
#include "serput/argument_hints.h"
#include "serput/command_line.h"
#include "serput/console.h"
#include "serput/length_field.h"
#include "serput/stream_sink.h"
#include "serput/transfer.h"
#include "serput/uart_setup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

int report_transfer_failure(const TransferResult& result, uint32_t n, Console& console) {
    switch (result.end) {
        case TransferEnd::input_shrank:
            console.tell("\nThe file became shorter while it was sent: only " +
                         std::to_string(result.data_sent) + " of " + std::to_string(n) +
                         " bytes could be read. Transfer stopped.");
            break;
        case TransferEnd::read_failed:
            console.tell("\nRead error on the file after " + std::to_string(result.data_sent) +
                         " bytes: " + std::strerror(result.error) + ". Transfer stopped.");
            break;
        case TransferEnd::write_failed:
            console.tell(std::string("\nFile Write Error: ") + std::strerror(result.error));
            break;
        case TransferEnd::complete:
            return EXIT_OK;
    }
    return EXIT_FAILED;
}

// A run ended by Ctrl-C, SIGTERM or SIGHUP, told on the report after the console's unfinished
// progress line: the far end has what was sent so far (a serial device has its earlier settings
// back, serial/device_port_backend.h).
void report_interrupted(int signal, uint64_t sent, Console& console) {
    console.tell("\nserput: " + stop_signal_reason(signal) + " after " + std::to_string(sent) +
                 " bytes of the stream were sent.");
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

struct OpenFiles {
    FileHandle in;
    uint32_t size;  // n, the number of data bytes
    OutputFile out; // the /f file, if any
};

// Opens the input, checks that it can be sent whole, then opens the /f output: a failure
// before the stream is written whole leaves any existing output file as it was.
std::optional<OpenFiles> open_files(const RunSettings& settings, Console& console) {
    InputFile input = open_input_file(settings.input_name);
    if (input.problem == InputProblem::cannot_open || input.problem == InputProblem::directory) {
        console.print("\nCan't find the file.\n");
    }
    if (input.problem != InputProblem::none) {
        console.tell(input.reason);
    }
    if (input.problem == InputProblem::not_regular) {
        // Its size cannot be measured by seeking, which is what a pipe answers too.
        console.tell(std::string("\nCan't measure the size of the file (") + std::strerror(ESPIPE) +
                     "): it must be a seekable file, not a pipe.");
    }
    if (input.problem != InputProblem::none) {
        return std::nullopt;
    }
    if (!fits_length_field(input.size)) {
        console.tell("\nThe file is too large: " + std::to_string(input.size) +
                     " bytes, but n + 6 must fit the 32-bit length field.");
        return std::nullopt;
    }
    std::optional<OpenFiles> files(std::in_place);
    files->in = std::move(input.file);
    files->size = static_cast<uint32_t>(input.size);
    if (!settings.to_file) {
        return files;
    }
    if (names_open_file(settings.output_name, files->in.get())) {
        console.tell("\nThe output file is the input file: it was left untouched.");
        return std::nullopt;
    }
    if (const int error = files->out.open(settings.output_name)) {
        console.print("\nFile Creation Error\n");
        console.tell(settings.output_name.empty()
                         ? std::string("/f names no file: write it as /f:NAME.")
                         : "'" + settings.output_name + "': " + std::strerror(error));
        return std::nullopt;
    }
    // The transfer hands over whole read blocks; copying them through a stdio buffer would
    // only cost time.
    std::setvbuf(files->out.stream(), nullptr, _IONBF, 0);
    return files;
}

// Sets up the UART if asked, sends the stream into `sink` and prints the closing lines.
int send_stream_to(const RunSettings& settings, OpenFiles& files, PortIo* uart_io, StreamSink& sink,
                   Console& console) {
    if (uart_io != nullptr && !settings.no_init) {
        set_up_uart({*uart_io, settings.port_base}, settings.divisor);
    }
    const TransferResult result =
        send_stream(files.in.get(), files.size, settings.raw_mode, sink, console);
    if (result.end != TransferEnd::complete) {
        return report_transfer_failure(result, files.size, console);
    }
    if (files.out.stream() != nullptr) {
        if (const int error = files.out.commit()) {
            console.tell(std::string("\nFile Write Error: ") + std::strerror(error));
            return EXIT_FAILED;
        }
    }
    console.print("checksum:0x%x\n", static_cast<unsigned>(result.checksum));
    return EXIT_OK;
}

// Opens the files, then tells a UART that cannot be reached, then sends. `uart` is the opened
// UART, none when the run needs no UART.
int send_file(const RunSettings& settings, PortSession& ports,
              const std::optional<Result<PortIo*>>& uart, Console& console) {
    std::optional<OpenFiles> files = open_files(settings, console);
    if (!files) {
        return EXIT_FAILED;
    }
    if (uart && !*uart) {
        console.tell("\n" + uart->reason());
        return EXIT_FAILED;
    }
    PortIo* uart_io = uart ? **uart : nullptr;
    StreamSink sink = choose_sink(files->out.stream(), uart_io, settings.port_base);
    const std::optional<int> status =
        ports.run([&] { return send_stream_to(settings, *files, uart_io, sink, console); });
    if (const int signal = ports.stopped_by_signal()) {
        report_interrupted(signal, sink.sent_to_uart(), console);
        return 128 + signal;
    }
    // A stop (the serial device failed) has been told where it was found.
    return status.value_or(EXIT_FAILED);
}

} // namespace

int run_serput(const std::vector<std::string>& args, std::FILE* console_stream, std::FILE* report,
               const SerputPortFactory& make_port_session) {
    Console console(console_stream, report);
    // Help and version answer alone, with nothing before them.
    if (const std::optional<InformationRequest> request = information_request(args)) {
        switch (*request) {
            case InformationRequest::help:
                print_help(console);
                break;
            case InformationRequest::version:
                print_version(console);
                break;
            case InformationRequest::list:
                console.print("%s",
                              format_serial_devices(list_serial_devices(SYSTEM_ROOT)).c_str());
                break;
        }
        return EXIT_OK;
    }
    print_banner(console);
    const CommandLine line = read_command_line(args, console);
    switch (line.action) {
        case CommandLineAction::usage:
            print_usage(console);
            return EXIT_OK;
        case CommandLineAction::refused:
            console.tell("\n" + line.refusal);
            return EXIT_FAILED;
        case CommandLineAction::run:
            break;
    }
    const RunSettings& settings = line.settings;
    if (const std::optional<std::string> hint =
            argument_hint(settings.input_name, line.direction)) {
        console.tell(*hint);
    }
    const bool uart_needed = !settings.to_file && settings.port_index >= 0;
    std::string device = settings.device;
    if (uart_needed) {
        const Result<std::optional<std::string>> chosen = choose_serial_device(
            settings.device.empty() ? std::nullopt : std::optional<std::string>(settings.device),
            std::getenv(DEVICE_ENVIRONMENT_VARIABLE), SYSTEM_ROOT, report);
        if (!chosen) {
            console.tell(chosen.reason());
            return EXIT_FAILED;
        }
        device = chosen->value_or("");
    }
    PortSession ports = make_port_session(device);
    const std::optional<std::string> privilege_error = ports.give_up_privileges(
        uart_needed ? std::optional<uint16_t>(settings.port_base) : std::nullopt);
    const std::optional<std::string> error = privilege_error ? privilege_error : ports.prepare();
    if (error) {
        console.tell("\n" + *error);
        return EXIT_FAILED;
    }
    std::optional<Result<PortIo*>> uart;
    if (uart_needed) {
        uart = ports.open();
    }
    return send_file(settings, ports, uart, console);
}

// uart_state: the guest's view of COM1's registers, printed around a program's run so that the
// host can tell what the program left in the UART, and whether it touched it at all.
//
//   uart_state          prints "lcr=XX ier=XX iir=XX dll=XX dlm=XX" (hexadecimal)
//   uart_state --mark   first puts a state there that neither program ever sets
//
// A socket carries no line speed, so the divisor and line format a program programmed are
// visible only here. IIR bits 6 and 7 read as set while the FIFOs are enabled, which is how the
// FIFO control write (a write-only register) shows.
#include "serial/direct_port_io.h"
#include "serial/uart.h"

#include <cstdio>
#include <cstring>

namespace {

// 8 data bits, 1 stop bit, even parity: a format the programs never choose.
constexpr uint8_t MARK_LCR = LCR_8N1 | LCR_PARITY_ENABLE | LCR_EVEN_PARITY;
constexpr uint16_t MARK_DIVISOR = 0xA55A;
// Modem-status interrupts only: they never fire, as nothing changes the modem lines of the
// emulated port, yet a program that clears IER shows.
constexpr uint8_t MARK_IER = IER_MODEM_STATUS;
constexpr uint8_t MARK_FCR = 0x00; // FIFOs off

void mark(UartPort uart) {
    uart_set_divisor(uart, MARK_DIVISOR, MARK_LCR | LCR_DLAB, MARK_LCR, false);
    uart_write_reg(uart, UART_IER, MARK_IER);
    uart_write_reg(uart, UART_FCR, MARK_FCR);
}

void show(UartPort uart) {
    const uint8_t lcr = uart_read_reg(uart, UART_LCR);
    const uint8_t ier = uart_read_reg(uart, UART_IER);
    const uint8_t iir = uart_read_reg(uart, UART_IIR);
    uart_write_reg(uart, UART_LCR, static_cast<uint8_t>(lcr | LCR_DLAB));
    const uint8_t dll = uart_read_reg(uart, UART_DLL);
    const uint8_t dlm = uart_read_reg(uart, UART_DLM);
    uart_write_reg(uart, UART_LCR, lcr);
    std::printf("lcr=%02x ier=%02x iir=%02x dll=%02x dlm=%02x\n", lcr, ier, iir, dll, dlm);
}

} // namespace

int main(int argc, char** argv) {
    const uint16_t base = com_port_base[0];
    IoPortPermission permission(base);
    if (!permission.granted()) {
        std::printf("%s\n", permission.refusal()->c_str());
        return 1;
    }
    DirectPortIo io(permission);
    const UartPort uart{io, base};
    if (argc > 1 && std::strcmp(argv[1], "--mark") == 0) {
        mark(uart);
    }
    show(uart);
    return 0;
}

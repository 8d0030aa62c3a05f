// The 16550 UART's registers and the bits of them that the kit uses, by their datasheet names.
// Host, simulated PC UART, port backends, trace and tests all read them from here.
#pragma once

#include <cstdint>

// Register offsets from the port base. Offsets 0 and 1 address RBR/THR and IER while DLAB is
// clear, and the divisor latch while it is set; offset 2 is IIR to a read and FCR to a write.
constexpr uint8_t UART_RBR = 0;            // receiver buffer (read, DLAB = 0)
constexpr uint8_t UART_THR = 0;            // transmitter holding register (write, DLAB = 0)
constexpr uint8_t UART_DLL = 0;            // divisor latch, low byte (DLAB = 1)
constexpr uint8_t UART_IER = 1;            // interrupt enable (DLAB = 0)
constexpr uint8_t UART_DLM = 1;            // divisor latch, high byte (DLAB = 1)
constexpr uint8_t UART_IIR = 2;            // interrupt identification (read only)
constexpr uint8_t UART_FCR = 2;            // FIFO control (write only)
constexpr uint8_t UART_LCR = 3;            // line control
constexpr uint8_t UART_MCR = 4;            // modem control
constexpr uint8_t UART_LSR = 5;            // line status
constexpr uint8_t UART_MSR = 6;            // modem status
constexpr uint8_t UART_SCR = 7;            // scratch
constexpr uint8_t UART_REGISTER_COUNT = 8; // the UART answers at eight consecutive ports

// The line runs at the 1.8432 MHz UART clock divided by 16, divided by the divisor.
constexpr int UART_BASE_BAUD = 115200;

constexpr uint8_t IER_MODEM_STATUS = 0x08; // interrupt on a change of the modem status lines

constexpr uint8_t IIR_NONE_PENDING = 0x01; // bit 0 set: no interrupt pending
constexpr uint8_t IIR_FIFOS_ON = 0xC0;     // bits 6-7 set while FCR has the FIFOs enabled

constexpr uint8_t FCR_FIFO_ENABLE = 0x01;    // must be set for the other bits to act
constexpr uint8_t FCR_CLEAR_RECEIVE = 0x02;  // empty the receive FIFO (self-clearing)
constexpr uint8_t FCR_CLEAR_TRANSMIT = 0x04; // empty the transmit FIFO (self-clearing)
constexpr uint8_t FCR_TRIGGER_SHIFT = 6;     // bits 6-7: receive trigger at 1, 4, 8 or 14 bytes
// FIFOs on, both cleared, receive trigger at 1 byte.
constexpr uint8_t FCR_ENABLE_AND_CLEAR = FCR_FIFO_ENABLE | FCR_CLEAR_RECEIVE | FCR_CLEAR_TRANSMIT;

constexpr uint8_t LCR_WORD_LENGTH = 0x03;    // bits 0-1: data bits minus 5
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;  // 2 stop bits (1.5 with 5 data bits)
constexpr uint8_t LCR_PARITY_ENABLE = 0x08;  // a parity bit follows the data bits
constexpr uint8_t LCR_EVEN_PARITY = 0x10;    // even parity (odd when clear)
constexpr uint8_t LCR_STICK_PARITY = 0x20;   // parity bit fixed: 1 when odd is selected, else 0
constexpr uint8_t LCR_BREAK = 0x40;          // hold the line in the spacing state
constexpr uint8_t LCR_DLAB = 0x80;           // divisor latch access bit
constexpr uint8_t LCR_8N1 = LCR_WORD_LENGTH; // 8 data bits, no parity, 1 stop bit, no break

constexpr uint8_t LSR_DR = 0x01;   // a received byte is waiting in RBR (or the receive FIFO)
constexpr uint8_t LSR_OE = 0x02;   // overrun: a received character was lost (cleared by the read)
constexpr uint8_t LSR_PE = 0x04;   // the character at the head of the receiver has a parity error
constexpr uint8_t LSR_FE = 0x08;   // the character at the head of the receiver had no stop bit
constexpr uint8_t LSR_BI = 0x10;   // break: the line was held spacing for a whole character
constexpr uint8_t LSR_THRE = 0x20; // transmit holding register (or transmit FIFO) empty
constexpr uint8_t LSR_TEMT = 0x40; // transmitter empty: holding and shift register both idle
constexpr uint8_t LSR_FIFO_ERROR = 0x80; // FIFO mode: a character in the receive FIFO has an error

// The register an access reaches: the offset, the direction and LCR's DLAB together select it.
enum class UartRegister : uint8_t { RBR, THR, DLL, IER, DLM, IIR, FCR, LCR, MCR, LSR, MSR, SCR };
enum class UartAccess : uint8_t { read, write };

// The register at `offset` (0 to UART_REGISTER_COUNT - 1).
constexpr UartRegister uart_register_at(uint8_t offset, UartAccess access, bool dlab) {
    const bool write = access == UartAccess::write;
    switch (offset) {
        case UART_RBR:
            return dlab ? UartRegister::DLL : write ? UartRegister::THR : UartRegister::RBR;
        case UART_IER:
            return dlab ? UartRegister::DLM : UartRegister::IER;
        case UART_IIR:
            return write ? UartRegister::FCR : UartRegister::IIR;
        case UART_LCR:
            return UartRegister::LCR;
        case UART_MCR:
            return UartRegister::MCR;
        case UART_LSR:
            return UartRegister::LSR;
        case UART_MSR:
            return UartRegister::MSR;
        default:
            return UartRegister::SCR;
    }
}

// The datasheet name of a register.
constexpr const char* uart_register_name(UartRegister reg) {
    constexpr const char* names[] = {"RBR", "THR", "DLL", "IER", "DLM", "IIR",
                                     "FCR", "LCR", "MCR", "LSR", "MSR", "SCR"};
    return names[static_cast<uint8_t>(reg)];
}

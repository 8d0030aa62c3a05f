// The sender's own UART set-up: 8N1 format and the divisor, high byte first.
#pragma once

#include "serial/uart.h"

#include <cstdint>

// Six port accesses in this order: LCR <- 8N1; read LCR back as L; LCR <- L | DLAB;
// DLM <- divisor bits 8-15; DLL <- divisor bits 0-7; LCR <- L. Only the low 16 bits of the
// divisor reach the UART, unchecked. IER, FCR and the modem control register are left as they
// are.
void set_up_uart(UartPort port, int32_t divisor);

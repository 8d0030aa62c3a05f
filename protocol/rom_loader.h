// The board's ROM serial loader as its partner on the line sees it. At power-up it runs the
// UART at 9600 bit/s 8N1 and sends "<"; it then takes exactly BOOT_IMAGE_LENGTH bytes into RAM
// from BOOT_IMAGE_ADDRESS, sends ">" and starts the program at its first byte. These are facts of
// the board's hardware: the board model, the host and the boot program build on them alike.
//
// Freestanding and constexpr only: the boot program's cross build includes it too.
#pragma once

#include "boardprog/board_map.h"

#include <stddef.h>
#include <stdint.h>

constexpr size_t BOOT_IMAGE_LENGTH = 2048;        // bytes the loader takes, neither more nor less
constexpr uint32_t BOOT_IMAGE_ADDRESS = RAM_BASE; // where in RAM it puts them and starts them
constexpr uint32_t LOADER_BAUD =
    9600; // the line speed of the loader, and of the start of any program it runs
constexpr uint8_t LOADER_READY = '<';        // loader -> host: at power-up, ready for the image
constexpr uint8_t LOADER_STARTS_IMAGE = '>'; // loader -> host: has the whole image and starts it

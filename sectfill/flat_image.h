// The conversion of a PE executable into a flat memory image: byte k of the image is the byte at
// relative virtual address k. Each section lands at its VirtualAddress as the section walk lays
// it out, gaps and section tails are zero, the executable's own headers are not copied and
// nothing is relocated. The image file is SizeOfImage bytes long when it is new or was shorter; a
// longer file keeps its length and whatever lies beyond the walk.
#pragma once

#include "sectfill/compat/win32_file.h"

// Set by "/verbose": the walk prints one trace line per step.
extern int g_bVerbose;

// Writes the image of the executable pszInput into pszOutput. Returns false after printing an
// error line when the input is not a convertible PE executable or a file cannot be opened or
// mapped; the output file is neither created nor changed unless the whole image fits into it.
// "Error: %s is not a PE executable." stays on standard output, its cause goes to standard
// error, as does every other refusal.
bool MakeFlatImage(LPCSTR pszInput, LPCSTR pszOutput);

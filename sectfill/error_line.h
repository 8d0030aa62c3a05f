// The converter's lines on standard error: the reasons it adds to its own messages, which stay
// on standard output.
#pragma once

// Prints one line on standard error, behind everything standard output holds so far: where both
// reach one terminal or file, the line follows the text before it. The newline is added.
void PrintErrorLine(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

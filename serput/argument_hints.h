// What a user may have meant by the words serput read as the file and the direction: the usual
// slips, the two swapped, an option or a serial device in the direction's place, a direction
// without its slash. serput still reads the words as it always has (the direction by its second
// character); the hint is a line on standard error that says what was read and what to write.
#pragma once

#include <optional>
#include <string>

// The hint on the file word `input` and the direction word `direction`; none when they read as
// meant: a direction is a slash (or any character) and a digit.
std::optional<std::string> argument_hint(const std::string& input, const std::string& direction);

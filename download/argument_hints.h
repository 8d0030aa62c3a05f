// What a user may have meant by a word download could not take as <comm port> or <baud rate>:
// the usual slips in the order of the arguments, a speed in the port's place or a serial device
// given as a word of its own. The console keeps its "Invalid comm port." or "Invalid baud rate.";
// the hint is the report's line beside it, saying what was misread and what to write.
#pragma once

#include <string>
#include <vector>

// `positional`: <filename> and <comm port> at least, as the command line gave them, the comm
// port refused.
std::string comm_port_hint(const std::vector<std::string>& positional);

// `word` was refused as <baud rate> or as the value of --baud.
std::string baud_rate_hint(const std::string& word);

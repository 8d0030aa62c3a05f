/*
 * Compares the file and direction words with the usual slips and words a hint for the first that
 * fits. The order of the tests matters, as a later one would also catch words meant for an earlier
 * one. The reading it reports comes from apply_direction(), so the hint agrees with the port the
 * run uses.
 */
#include "serput/argument_hints.h"

#include "serput/command_line.h"

#include <cctype>
#include <string_view>
#include <sys/stat.h>

namespace {

// A word that is a direction as the usage writes it: /0, /1, /2 or another digit.
bool written_as_direction(const std::string& word) {
    return word.size() == 2 && word[0] == '/' && std::isdigit(static_cast<unsigned char>(word[1]));
}

bool names_a_file(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Where the direction word sends the stream, as serput reads it.
std::string read_direction(const std::string& word) {
    // Any negative port_index means no port. The word COM1 reads as COM2, since its second
    // character, the letter O, lies above '2'.
    RunSettings settings;
    apply_direction(word, settings);
    return settings.port_index < 0 ? "no port" : settings.port_index == 0 ? "COM1" : "COM2";
}

const char* const DIRECTIONS = "/0 (no port), /1 (COM1) or /2 (COM2)";

} // namespace

std::optional<std::string> argument_hint(const std::string& input, const std::string& direction) {
    // Comes before the digit test, which would accept a swapped file name such as a2.bin as a
    // direction.
    if (written_as_direction(input) && names_a_file(direction)) {
        return "'" + input + "' was read as the file to send and '" + direction +
               "' as the direction: the file comes first (serput " + direction + " " + input + ").";
    }
    // The size test lets an empty or one-character word fall through to the general hint at the
    // end.
    if (direction.size() >= 2 && std::isdigit(static_cast<unsigned char>(direction[1]))) {
        return std::nullopt;
    }
    const std::string read = "'" + direction + "' was read as the direction (" +
                             read_direction(direction) + ", by its second character)";
    // Comes before the option test, which would take the d of /dev/ for the option /d.
    if (direction.starts_with("/dev/")) {
        return read + ": a serial device is given as --device=" + direction +
               ", with the direction /1 or /2.";
    }
    if (direction.size() >= 2 && (direction[0] == '/' || direction[0] == '-') &&
        std::string_view("dfgnDFGN").find(direction[1]) != std::string_view::npos) {
        return read + ", not as an option: the direction comes right after the file, " +
               DIRECTIONS + ".";
    }
    return read + ": a direction is " + DIRECTIONS + ".";
}

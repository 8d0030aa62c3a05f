/*
 * Builds the hint for a refused argument by testing the word against likely mistakes, from the
 * most specific to a plain statement of the valid values. The first match returns, so the order of
 * the tests decides which advice is given.
 */
#include "download/argument_hints.h"

#include "base/decimal_arg.h"
#include "download/baud_table.h"

#include <cctype>
#include <optional>

namespace {

// A word that is the path of a serial device, not a number.
bool names_device(const std::string& word) {
    return word.starts_with("/dev/");
}

// "COM1" to "COM4" in any case: the port's name in place of its number.
std::optional<char> com_port_number(const std::string& word) {
    // The length test comes first, so that the fourth character exists when it is read.
    if (word.size() != 4 || word[3] < '1' || word[3] > '4') {
        return std::nullopt;
    }
    for (size_t i = 0; i < 3; ++i) {
        // The cast matters because toupper is undefined for negative char values other than EOF.
        if (std::toupper(static_cast<unsigned char>(word[i])) != "COM"[i]) {
            return std::nullopt;
        }
    }
    return word[3];
}

bool offered_speed(const std::string& word) {
    const DecimalArg rate = parse_decimal_arg(word.c_str());
    // An overflowed number is rejected, since its wrapped value could happen to equal a listed
    // rate.
    return !rate.overflowed && find_baud_setting(rate.wrapped).has_value();
}

std::string given_as_device(const std::string& word) {
    return "a serial device is given as --device=" + word;
}

} // namespace

std::string comm_port_hint(const std::vector<std::string>& positional) {
    const std::string& image = positional[0];
    const std::string& port = positional[1];
    // A device path in first place pushes the image into the port's place, so this is tested
    // before the port word, and the suggested command puts that word back as the image.
    if (names_device(image)) {
        return "'" + image + "' was read as the image and '" + port +
               "' as the comm port: " + given_as_device(image) + " (download --device=" + image +
               " " + port + ").";
    }
    if (names_device(port)) {
        return "'" + port + "' was read as the comm port: " + given_as_device(port) + ".";
    }
    if (offered_speed(port)) {
        return "'" + port +
               "' was read as the comm port; give the speed as the third word or with --baud=" +
               port + ".";
    }
    if (const std::optional<char> number = com_port_number(port)) {
        return "'" + port +
               "' was read as the comm port, which is given by its number: " + *number + ".";
    }
    return "The comm port is 1, 2, 3 or 4 (COM1 to COM4), not '" + port + "'.";
}

std::string baud_rate_hint(const std::string& word) {
    if (names_device(word)) {
        return "'" + word + "' was read as the baud rate: " + given_as_device(word) + ".";
    }
    std::string speeds;
    // Three entries a, b and c are joined as "a, b or c"; a single entry gets no separator,
    // because the first index is tested before the last.
    for (size_t i = 0; i < baud_table.size(); ++i) {
        speeds += (i == 0                       ? ""
                   : i + 1 == baud_table.size() ? " or "
                                                : ", ") +
                  std::to_string(baud_table[i].baud_rate);
    }
    return "The baud rate is " + speeds + ", not '" + word + "'.";
}

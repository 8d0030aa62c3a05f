// The words of a tool's command line, read one at a time, with the two spellings users of other
// command-line tools expect for a long option's value: "--device=PATH" and "--device PATH".
//
// The second spelling takes the next word as the value unless that word begins with "--": then
// the option is taken to have been given without its value (a forgotten path before the next
// option), and the word stays an option of its own. A value that begins with "--" is written
// with '=' (--stamp=--v1--); a file whose name does, as ./--name. Every option that takes a value
// is read through value_of, so an option added later gets both spellings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class OptionWords {
public:
    explicit OptionWords(const std::vector<std::string>& words) : words_(words) {}

    // Moves to the next word; false after the last one.
    bool next();
    const std::string& word() const { return words_[at_]; }

    // When the word is the option `name` with its value ("name=VALUE", or "name" followed by
    // VALUE, which is then used up): the value. None when it is another word, or when it is
    // `name` with no value to take (the end of the line or another option next):
    // missing_value() then says so.
    std::optional<std::string> value_of(std::string_view name);
    // One line naming the option the current word gave without its value, if it did.
    const std::optional<std::string>& missing_value() const { return missing_; }

private:
    const std::vector<std::string>& words_;
    size_t at_ = 0;
    bool started_ = false;
    std::optional<std::string> missing_;
};

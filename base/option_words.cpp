/*
 * Walks the words with one index that next() and value_of() both advance, so a value taken from
 * the following word is not visited again as an option.
 */
#include "base/option_words.h"

bool OptionWords::next() {
    missing_.reset();
    if (started_) {
        ++at_;
    }
    started_ = true;
    return at_ < words_.size();
}

std::optional<std::string> OptionWords::value_of(std::string_view name) {
    const std::string& current = word();
    // Requiring '=' right after the name keeps --device from matching --devices=x; --device= gives
    // an empty value.
    if (current.size() > name.size() && current.starts_with(name) && current[name.size()] == '=') {
        return current.substr(name.size() + 1);
    }
    if (current != name) {
        return std::nullopt;
    }
    if (at_ + 1 < words_.size() && !words_[at_ + 1].starts_with("--")) {
        return words_[++at_];
    }
    const std::string shown(name);
    missing_ = shown + " needs a value: " + shown + "=VALUE, or " + shown +
               " VALUE when VALUE does not begin with --.";
    return std::nullopt;
}

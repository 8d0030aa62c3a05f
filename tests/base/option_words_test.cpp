// The two spellings of a long option's value, as every tool reads them.
#include "base/option_words.h"

#include <gtest/gtest.h>

namespace {

// Reads `words` with --device and --trace taking values: "name=value" for each option, "?name"
// for one given without its value, the other words as they are.
std::vector<std::string> read(const std::vector<std::string>& words) {
    std::vector<std::string> seen;
    OptionWords reader(words);
    while (reader.next()) {
        std::optional<std::string> value;
        if ((value = reader.value_of("--device"))) {
            seen.push_back("device=" + *value);
        } else if ((value = reader.value_of("--trace"))) {
            seen.push_back("trace=" + *value);
        } else if (reader.missing_value()) {
            seen.push_back("?" + *reader.missing_value());
        } else {
            seen.push_back(reader.word());
        }
    }
    return seen;
}

TEST(OptionWords, ValueAfterEqualsOrAsTheNextWord) {
    const std::string missing_device =
        "?--device needs a value: --device=VALUE, or --device VALUE when VALUE does not begin "
        "with --.";
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {{"--device=/dev/ttyUSB0", "app.img"}, {"device=/dev/ttyUSB0", "app.img"}},
        {{"--device", "/dev/ttyUSB0", "app.img"}, {"device=/dev/ttyUSB0", "app.img"}},
        {{"app.img", "--trace", "t.log", "2"}, {"app.img", "trace=t.log", "2"}},
        {{"--device=", "x"}, {"device=", "x"}},
        {{"--device", "-h"}, {"device=-h"}},
        {{"--devices", "x"}, {"--devices", "x"}},
        {{"--device-x=1"}, {"--device-x=1"}},
        // The forgotten path is not taken from the next option, nor from the end of the line.
        {{"--device", "--trace=x"}, {missing_device, "trace=x"}},
        {{"app.img", "--device"}, {"app.img", missing_device}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.words), c.seen) << testing::PrintToString(c.words);
    }
}

} // namespace

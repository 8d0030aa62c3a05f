// Failures: each is reported where the user can act, ends with status 1, and leaves files that
// were not meant to be written alone.
#include "serput_run.h"

#include "support/child_process.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Four bytes that differ from the streams sent in these tests, so an output file that was
// truncated, rewritten or replaced no longer compares equal.
const std::vector<uint8_t> KEEP = {'k', 'e', 'e', 'p'};
// The console line a /f option produces. The tests compare whole texts, so a run with two /f
// options has to show it twice.
const std::string MODE_FILE = "MODE:Destination=the file\n";

// An empty part is found in any text, so a check that passes one proves nothing.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each run names two output files. The second, which is the one in effect, is tried both present
// and absent, so the test notices an output that is truncated or created before the input has been
// opened.
TEST(SerputFailure, InputThatCannotBeOpenedLeavesOutputFilesAlone) {
    TempDir dir;
    const auto out = dir.file("out.bin");
    const auto earlier = dir.file("earlier.bin");
    fs::create_directory(dir.file("a-directory"));
    struct Case {
        std::string input;
        bool out_exists;
        std::string cause; // on standard error: the original message gives none
    };
    const std::string missing = dir.file("missing.bin").string();
    const std::string directory = dir.file("a-directory").string();
    // On Linux a directory can be opened for reading without an error, so it needs a check and a
    // message of its own, while the other inputs get the system's reason. The empty name still
    // appears, as a pair of quotes.
    const Case cases[] = {
        {missing, true, "'" + missing + "': No such file or directory\n"},
        {missing, false, "'" + missing + "': No such file or directory\n"},
        {directory, true, "'" + directory + "' is a directory, not a file.\n"},
        {"", false, "'': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        // The cases share one directory, so both outputs are put back to a known state first.
        // Removing a file that does not exist is not an error here.
        fs::remove(out);
        write_file(earlier, KEEP);
        if (c.out_exists) {
            write_file(out, KEEP);
        }
        const SerputRun run =
            run_serput_in_process({c.input, "/0", "/f:" + earlier.string(), "/f:" + out.string()});
        EXPECT_EQ(run.status, 1) << c.input;
        // Both options have already printed their mode lines when the input turns out to be
        // unusable. The console gets the general message and the report gets the cause.
        EXPECT_EQ(run.text, MODE_FILE + MODE_FILE + "\nCan't find the file.\n") << c.input;
        EXPECT_EQ(run.report, c.cause);
        EXPECT_EQ(fs::exists(out), c.out_exists) << c.input;
        if (c.out_exists) {
            EXPECT_EQ(read_file(out), KEEP) << c.input;
        }
        EXPECT_EQ(read_file(earlier), KEEP) << c.input;
    }
}

TEST(SerputFailure, ReadOnlyInputIsSent) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto out = dir.file("out.bin");
    write_file(in, ABC);
    // With mode 0444 an ordinary user can open the file for reading but not for writing, so a
    // sender that asked for write access to its input would fail here.
    fs::permissions(in, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const SerputRun run = run_serput_in_process({in.string(), "/0", "/f:" + out.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(out), framed(ABC));
}

// The options are handled in order and a later file name displaces an earlier one, whatever the
// case of the letter. The /g between them makes the stream raw, which is why the second file holds
// the bare three bytes and not a framed nine.
TEST(SerputFailure, OnlyTheLastFileOptionIsCreated) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto first = dir.file("first.bin");
    const auto second = dir.file("second.bin");
    write_file(in, ABC);
    write_file(first, KEEP);
    const SerputRun run = run_serput_in_process(
        {in.string(), "/1", "/f:" + first.string(), "/g", "/F:" + second.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(first), KEEP);
    EXPECT_EQ(read_file(second), ABC);
    const std::string mode_lines =
        MODE_FILE + "MODE:Graphic data transfer mode,No head & CheckSum\n" + MODE_FILE;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The transfer lines that follow are left to other tests.
    EXPECT_EQ(run.text.rfind(mode_lines, 0), 0u) << run.text;
}

// The input is good in each of these cases, so the failure can come only from the output.
TEST(SerputFailure, OutputThatCannotBeCreated) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, ABC);
    const std::string no_dir = dir.file("no-such-dir/out.bin").string();
    // A bare /f and a /f: with nothing after it are told apart from a real name that cannot be
    // created: the first two get a hint on how to write the option, the last the system's reason.
    const std::pair<std::string, std::string> cases[] = {
        {"/f", "/f names no file: write it as /f:NAME.\n"},
        {"/f:", "/f names no file: write it as /f:NAME.\n"},
        {"/f:" + no_dir, "'" + no_dir + "': No such file or directory\n"},
    };
    for (const auto& [word, cause] : cases) {
        const SerputRun run = run_serput_in_process({in.string(), "/0", word});
        EXPECT_EQ(run.status, 1) << word;
        EXPECT_EQ(run.text, MODE_FILE + "\nFile Creation Error\n") << word;
        EXPECT_EQ(run.report, cause) << word;
    }
    // A missing input is told first when both fail.
    const SerputRun both = run_serput_in_process({dir.file("missing").string(), "/0", "/f"});
    // The comparison is exact, so it also rules out a creation error printed after the message
    // about the input.
    EXPECT_EQ(both.text, MODE_FILE + "\nCan't find the file.\n");
}

// Opening the output with truncation would empty the input before it was read. The symbolic link
// has a different path but leads to the same file, so comparing names would not be enough to
// notice it.
TEST(SerputFailure, OutputNamingTheInputLeavesTheInputWhole) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto link = dir.file("link.bin");
    write_file(in, ABC);
    fs::create_symlink(in, link);
    for (const auto& out : {in, link}) {
        const SerputRun run = run_serput_in_process({in.string(), "/0", "/f:" + out.string()});
        EXPECT_EQ(run.status, 1) << out;
        // The mode line is the whole console text: the run stops before it announces a data size.
        EXPECT_EQ(run.text, MODE_FILE);
        EXPECT_TRUE(contains(run.report, "The output file is the input file")) << run.report;
        // The second pass reads the same input again, so it also depends on the first having left
        // it whole.
        EXPECT_EQ(read_file(in), ABC);
    }
}

// An input that cannot be sent whole is refused before a single byte goes out: the UART is not
// touched and no output file is created.
TEST(SerputFailure, UnsendableInputIsRefusedBeforeAnythingIsSent) {
    TempDir dir;
    int pipe_ends[2];
    // The run happens inside this process, so /proc/self/fd leads to this very pipe. A pipe has no
    // position to seek to, so its length cannot be measured in advance.
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Three bytes wait in the pipe, so a sender that read it regardless would have something to
    // send and would be caught by the checks below.
    ASSERT_EQ(write(pipe_ends[1], "abc", 3), 3);
    const std::string pipe_name = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
    // n + 6 must fit the 32-bit length field; a sparse file takes no room.
    const auto huge = dir.file("huge.bin");
    write_file(huge, {});
    // This is the smallest size that does not fit: 4294967290 + 6 is 4294967296, or 2 to the power
    // 32, which would wrap to a length field of 0.
    fs::resize_file(huge, 0xFFFFFFFAull);

    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {pipe_name, "it must be a seekable file"},
        {huge.string(), "The file is too large: 4294967290 bytes"},
    };
    for (const Case& c : cases) {
        // Both destinations are tried, because the refusal has to come before the UART is set up
        // as well as before a file is created.
        for (const std::string direction : {"/1", "/0"}) {
            ScriptedUart uart(0x3F8);
            SerputPlatform platform;
            platform.uart = &uart;
            const auto out = dir.file("out.bin");
            std::vector<std::string> args = {c.input, direction};
            if (direction == "/0") {
                args.push_back("/f:" + out.string());
            }
            const SerputRun run = run_serput_in_process(args, platform);
            EXPECT_EQ(run.status, 1) << c.input;
            EXPECT_TRUE(contains(run.report, c.message)) << run.report;
            // The data size line opens a transfer, so its absence shows that none was begun.
            EXPECT_FALSE(contains(run.text, "data size")) << run.text;
            // The log holds reads as well as writes, so not even a register of the set-up may have
            // been touched.
            EXPECT_TRUE(uart.accesses().empty()) << c.input;
            EXPECT_FALSE(fs::exists(out)) << c.input;
        }
    }
    // The descriptors stay open until the loop is over, since the /proc name resolves only while
    // the read end exists.
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(SerputFailure, ShrinkingInputStopsWithOnlyTheFilesBytesSent) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto out = dir.file("out.bin");
    // 3 MiB is far more than the 1000 bytes sent when the file is cut, so there is still input to
    // be read afterwards. A small file could already be in memory whole by then, and the cut would
    // go unnoticed.
    std::vector<uint8_t> data(3u << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i ^ (i >> 9));
    }
    write_file(in, data);
    SerputPlatform platform;
    // The hook runs inside the sender's own flush, so the file shrinks at a fixed point of the
    // transfer and not at a moment that depends on timing. The comparison with a whole piece works
    // because the progress line is flushed by itself.
    platform.on_console_write = [&](const std::string& piece) {
        if (piece == "\rXfered Size=1000") {
            fs::resize_file(in, 1500);
        }
    };
    const SerputRun run =
        run_serput_in_process({in.string(), "/0", "/f:" + out.string()}, platform);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.report, "The file became shorter while it was sent")) << run.report;
    // The total is the size measured at the start, not the 1500 bytes left. The count in front of
    // it is not checked.
    EXPECT_TRUE(contains(run.report, " of 3145728 bytes")) << run.report;
    // The closing count and the checksum would tell the user that the transfer was complete, so
    // neither may appear.
    EXPECT_FALSE(contains(run.text, "transfered Size")) << run.text;
    EXPECT_FALSE(contains(run.text, "checksum")) << run.text;
    // A stream that could not be written whole leaves no output file behind.
    EXPECT_FALSE(fs::exists(out));
}

// Regression: a disk that filled up during the stream left the /f file holding the start of the
// stream in place of its old contents.
TEST(SerputFailure, FullDiskLeavesTheOutputFileAsItWas) {
    for (const bool out_exists : {true, false}) {
        SCOPED_TRACE(out_exists ? "an existing output" : "a new output");
        TempDir dir;
        const auto in = dir.file("in.bin");
        const auto out = dir.file("out.bin");
        // Framed, this makes 3006 bytes, well past the limit of 1000 set below, so the stream
        // cannot be written whole.
        write_file(in, std::vector<uint8_t>(3000, 0x5A));
        if (out_exists) {
            write_file(out, KEEP);
        }
        // The result is declared outside the inner block so that it outlives the limit, which ends
        // before the files are examined.
        SerputRun run;
        {
            const FileSizeLimit full_after(1000);
            run = run_serput_in_process({in.string(), "/0", "/f:" + out.string()});
        }
        EXPECT_EQ(run.status, 1);
        // The limit yields the system's "File too large" where a full disk would give another
        // reason; the failing write is what matters here.
        EXPECT_EQ(run.report, "\nFile Write Error: File too large\n");
        EXPECT_FALSE(contains(run.text, "checksum:")) << run.text;
        EXPECT_EQ(fs::exists(out), out_exists);
        if (out_exists) {
            EXPECT_EQ(read_file(out), KEEP);
        }
        // The directory should hold the input and, if there was one before, the output. A
        // default-constructed directory iterator marks the end of the range.
        const auto files = std::distance(fs::directory_iterator(dir.path()), {});
        EXPECT_EQ(files, out_exists ? 2 : 1) << "no temporary file is left behind";
    }
}

// The stream replaces the output file's contents, not the file as the user knows it: its
// permissions stay, and a link, symbolic or hard, still leads to it. (Regression: the file was
// replaced by a new one, which a hard link of the old one never saw.)
TEST(SerputFailure, ReplacedOutputKeepsItsPermissionsAndLinks) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto out = dir.file("out.bin");
    const auto link = dir.file("link.bin");
    const auto hard = dir.file("hard.bin");
    write_file(in, ABC);
    write_file(out, KEEP);
    // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so an output
    // that was created afresh would show.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(out, link);
    fs::create_hard_link(out, hard);
    // The output is named through the symbolic link, so the sender must write to the link's target
    // and not put a new file in the link's place.
    const SerputRun run = run_serput_in_process({in.string(), "/0", "/f:" + link.string()});
    EXPECT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(out), framed(ABC));
    EXPECT_EQ(read_file(hard), framed(ABC));
    EXPECT_EQ(fs::status(out).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Regression: a FIFO as input blocked the open for good, and a device or a /proc file, which say
// they are 0 bytes long, were "sent" as 0 bytes with status 0. Only a regular file is sent; the
// refusal names what the input is, on standard error.
TEST(SerputFailure, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    TempDir dir;
    const auto fifo = dir.file("fifo");
    // Nobody opens the FIFO for writing, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto out = dir.file("out.bin");
    struct Case {
        std::string input;
        std::string what;
    };
    // The /proc entry counts as a regular file, so its type does not give it away: it is refused
    // because it yields bytes although its size is 0.
    const Case cases[] = {
        {fifo.string(), "is a FIFO, not a regular file."},
        {"/dev/zero", "is a character device, not a regular file."},
        {"/proc/self/status", "holds more than the 0 bytes its size says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto console = dir.file("console.txt");
        const auto report = dir.file("report.txt");
        // These cases run the real program as a child process, because an open that blocked
        // in-process would hang the whole test program. Here the wait is bounded.
        ChildProcess serput(
            {SERPUT_PATH, c.input, "/0", "/f:" + out.string()},
            {ChildProcess::Stream::into(console), ChildProcess::Stream::into(report), dir.path()});
        ASSERT_TRUE(serput.started()) << serput.error();
        EXPECT_EQ(serput.wait(std::chrono::seconds(60)), 1) << "the run ends by itself";
        const auto text = read_file(console);
        // Unlike the in-process runner, nothing strips the banner from this text, so just its end
        // is compared.
        EXPECT_TRUE(std::string(text.begin(), text.end()).ends_with(MODE_FILE))
            << "the console has nothing after the mode lines";
        const auto reason = read_file(report);
        EXPECT_TRUE(
            std::string(reason.begin(), reason.end()).starts_with("'" + c.input + "' " + c.what));
        // The specific reason comes first and the same general sentence closes the report for each
        // of the three inputs.
        EXPECT_TRUE(std::string(reason.begin(), reason.end())
                        .ends_with("\nCan't measure the size of the file (Illegal seek): it must "
                                   "be a seekable file, not a pipe.\n"));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(SerputFailure, OutputWriteErrorsAreReported) {
    // /dev/full accepts being opened and fails each write with "No space left on device", so the
    // error arises in the stream and not when the output is opened.
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, std::vector<uint8_t>(3000, 0x5A));
    // Framed, the length field is refused; raw, the first data block is.
    for (const std::string mode : {"/n", "/g"}) {
        const SerputRun run = run_serput_in_process({in.string(), "/0", "/f:/dev/full", mode});
        EXPECT_EQ(run.status, 1) << mode;
        EXPECT_EQ(run.report, "\nFile Write Error: No space left on device\n");
        EXPECT_FALSE(contains(run.text, "transfered Size")) << run.text;
        EXPECT_FALSE(contains(run.text, "checksum:")) << run.text;
    }
}

TEST(SerputFailure, PortIsAskedForOnceBeforeAnyFileIsOpened) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    const auto out = dir.file("out.bin");
    write_file(in, ABC);
    SerputPlatform platform;
    // It starts as true so that the check below also fails if the hook is never called.
    bool out_existed = true;
    platform.on_port_request = [&] { out_existed = fs::exists(out); };
    const SerputRun run =
        run_serput_in_process({in.string(), "/1", "/f:" + out.string()}, platform);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(out_existed);
    // One entry without a base address: with /f the run claims no UART even though /1 names a
    // direction.
    EXPECT_EQ(run.port_requests, (std::vector<std::optional<uint16_t>>{std::nullopt}));
}

TEST(SerputFailure, PortRefusalIsToldAfterTheInputWasFound) {
    TempDir dir;
    const auto in = dir.file("in.bin");
    write_file(in, ABC);
    // No UART is set on the platform, so opening the port yields the refusal text.
    SerputPlatform platform;
    platform.refusal = "Cannot access the UART at I/O port 0x2F8: permission denied.";
    const SerputRun refused = run_serput_in_process({in.string(), "/2"}, platform);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.text, "");
    EXPECT_EQ(refused.report, "\n" + platform.refusal + "\n");

    // The platform still refuses the port, yet the user is told about the input: the input is
    // looked for before the port is opened.
    const SerputRun missing = run_serput_in_process({dir.file("missing").string(), "/2"}, platform);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.text, "\nCan't find the file.\n");
}

TEST(SerputFailure, PrivilegesThatCannotBeDroppedStopTheRunBeforeAnyFile) {
    TempDir dir;
    const auto out = dir.file("out.bin");
    SerputPlatform platform;
    platform.privilege_error = "cannot drop user privileges: Operation not permitted";
    // The input is missing too, but no message about it appears, which shows that the privileges
    // are given up before the input is looked for.
    const SerputRun run =
        run_serput_in_process({dir.file("missing").string(), "/0", "/f:" + out.string()}, platform);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.text, MODE_FILE);
    EXPECT_EQ(run.report, "\n" + platform.privilege_error + "\n");
    EXPECT_FALSE(fs::exists(out));
}

} // namespace

/*
 * Decides once how eagerly text must reach its reader, then formats ordinary messages to one
 * stream and report lines to another. The fixed texts below all pass through print and so follow
 * that decision, while tell first pushes out whatever print has left pending. Both streams are
 * borrowed and never closed here, so they must outlive the Console.
 */
#include "serput/console.h"

#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file or a non-terminal character device has no one reading it as it is written.
// Streams without a descriptor (or one that cannot be examined) are flushed to be safe.
bool watched_live(std::FILE* out) {
    const int fd = fileno(out);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        return true;
    }
    // A pipe is neither a regular file nor a character device, so it counts as watched; a terminal
    // is a character device that isatty accepts, while /dev/null is one it rejects.
    return !(S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(fd) == 0));
}

} // namespace

Console::Console(std::FILE* out, std::FILE* report)
    : out_(out), report_(report), flush_each_message_(watched_live(out)) {}

// The text is a printf format even with no arguments, so a literal percent sign must be doubled.
void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    if (flush_each_message_) {
        std::fflush(out_);
    }
}

void Console::tell(const std::string& line) {
    // The streams buffer separately; without this flush, older text could land after the report
    // line.
    std::fflush(out_);
    std::fprintf(report_, "%s\n", line.c_str());
}

// serput's own version, which its banner shows and --version prints.
#define SERPUT_VERSION "2.84"

void print_banner(Console& console) {
    // The version is pasted into the box: 16 characters before it, 4 for itself and 12 spaces
    // after fill the 32 columns, so a longer version needs less padding.
    console.print("     +--------------------------------+\n"
                  "     | BIN FILE TRANSFER USING RS232C |\n"
                  "     |                   MARVOLITE 91 |\n"
                  "     |     SERPUT VER " SERPUT_VERSION "            |\n"
                  "     +--------------------------------+\n"
                  "8BIT,1 Stop,No Parity,(38.4K)\n"
                  "Stream Format:< n + 6 >(4)+data(n byte)+checksum(2)\n");
}

void print_usage(Console& console) {
    console.print("\nUsage:serput <filename> /<com#:1,2> [/g] [/f:...] [/d:n] [/n]\n"
                  "\nOptions\n"
                  "   /0,/1,/2: output direction. 0:file,1:COM1,2:COM2\n"
                  "   /g      : no 4byte_head and 2byte_checksum is added.\n"
                  "   /f:<xx> : output file name\n"
                  "   /d:n    : baud rate. n=12(9600),6(19200),3(38400),2(57600),1(115200)\n"
                  "   /n      : No COM port initialization (default when /f:<xx>)\n");
}

void print_help(Console& console) {
    print_usage(console);
    console.print("\nLong options, anywhere on the line\n"
                  "   --device=PATH : send through a serial device (a USB serial adapter,\n"
                  "                   /dev/ttyS0, a pseudo-terminal) instead of the COM port's\n"
                  "                   I/O ports; /1 or /2 still selects sending to a port;\n"
                  "                   also --device PATH\n"
                  "   --device=auto : the one USB serial adapter present (named on standard\n"
                  "                   error); BOARDKIT_DEVICE in the environment stands for\n"
                  "                   --device when it is not given\n"
                  "   --list        : list the serial devices present\n"
                  "   -h, --help    : this text\n"
                  "   --version     : program version\n"
                  "   a file named -h is given as ./-h\n");
}

void print_version(Console& console) {
    console.print("serput %s\n", SERPUT_VERSION);
}

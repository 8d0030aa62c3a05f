// An output file keeps its identity: replaced whole through a rename where it can be, written in
// place where a rename would split its hard links or no file can be made beside it, and left as
// it was by every failure before the new bytes are complete.
#include "hostio/output_file.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> KEEP = {'k', 'e', 'e', 'p'};

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Opens `path`, writes `bytes` and commits them: 0, or the errno of the step that failed.
int write_whole(const fs::path& path, const std::vector<uint8_t>& bytes) {
    OutputFile out;
    if (const int error = out.open(path.string())) {
        return error;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        return errno;
    }
    return out.commit();
}

// Runs `body` in a child process without the right to write where the permissions forbid it (as
// the user nobody when the tests run as root): its result, or -1 when it could not be run.
int run_unprivileged(const std::function<int()>& body) {
    constexpr uid_t NOBODY = 65534;
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
             setresuid(NOBODY, NOBODY, NOBODY) != 0)) {
            _exit(255);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Regression: the rename gave the name a new file, so another hard link of the output kept the
// old bytes.
TEST(OutputFile, HardLinkedFileIsWrittenInPlaceForEveryName) {
    TempDir dir;
    const fs::path out = dir.file("out.bin");
    const fs::path other = dir.file("other.bin");
    write_file(out, std::vector<uint8_t>(5000, 0xEE));
    fs::create_hard_link(out, other);
    const ino_t inode = inode_of(out);
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    ASSERT_EQ(write_whole(out, bytes), 0);
    EXPECT_EQ(read_file(out), bytes) << "cut to the new length";
    EXPECT_EQ(read_file(other), bytes);
    EXPECT_EQ(inode_of(out), inode);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "nothing left beside";
}

// Written in place, the new bytes still take their room on the disk before the old ones are
// overwritten: a disk too full for them leaves the file as it was.
TEST(OutputFile, FullDiskLeavesAFileWrittenInPlaceAsItWas) {
    TempDir dir;
    const fs::path out = dir.file("out.bin");
    write_file(out, KEEP);
    fs::create_hard_link(out, dir.file("other.bin"));
    int error = 0;
    {
        const FileSizeLimit full_after(1000);
        error = write_whole(out, std::vector<uint8_t>(3000, 0x5A));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(out), KEEP);
}

// Regression: a writable file in a folder where no file can be made was refused, since the
// temporary file beside it could not be made. A file that cannot be written, or a new name
// there, is still refused, and nothing changes.
TEST(OutputFile, FileInAReadOnlyFolderIsWrittenInPlaceWhenItIsWritable) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add); // reachable by nobody
    const fs::path folder = dir.file("read-only");
    fs::create_directory(folder);
    const fs::path writable = folder / "writable.bin";
    const fs::path locked = folder / "locked.bin";
    write_file(writable, KEEP);
    write_file(locked, KEEP);
    fs::permissions(writable, fs::perms::all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const ino_t inode = inode_of(writable);
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    struct Case {
        fs::path path;
        int error;
    };
    for (const Case& c :
         {Case{writable, 0}, Case{locked, EACCES}, Case{folder / "new.bin", EACCES}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run_unprivileged([&] { return write_whole(c.path, bytes); }), c.error);
    }
    EXPECT_EQ(read_file(writable), bytes);
    EXPECT_EQ(inode_of(writable), inode);
    EXPECT_EQ(read_file(locked), KEEP);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add); // for the clean-up
}

} // namespace

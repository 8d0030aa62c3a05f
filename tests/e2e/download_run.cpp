#include "download_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole file in one read: the FLASH is 16 MiB.
std::vector<uint8_t> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
    }
    return bytes;
}

} // namespace

DownloadRun run_sim_download(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir.file("console.txt").string();
    const std::string err = dir.file("report.txt").string();
    const std::filesystem::path flash = dir.file("flash.bin");
    std::vector<std::string> argv = {DOWNLOAD_PATH, "--sim", "--sim-flash=" + flash.string()};
    argv.insert(argv.end(), args.begin(), args.end());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    DownloadRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << DOWNLOAD_PATH;
        return run;
    }
    int wait_status = 0;
    if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    }
    run.console = text_of(out);
    run.report = text_of(err);
    if (std::filesystem::exists(flash)) {
        run.flash = bytes_of(flash);
    }
    return run;
}

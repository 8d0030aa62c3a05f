// A disk that fills up, for one test: while a FileSizeLimit lives, this process and the programs
// it starts cannot make a regular file longer than `bytes`. A write past the limit fails with
// EFBIG, as one on a full disk fails with ENOSPC; SIGXFSZ, which would end the writer, is ignored.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_limit_{};
    struct sigaction saved_action_ {};
};

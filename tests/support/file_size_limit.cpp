/*
 * Ignores SIGXFSZ before lowering the soft limit alone; the hard limit stays, so the destructor
 * can raise the soft one again before it restores the signal action.
 */
#include "support/file_size_limit.h"

#include <gtest/gtest.h>

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &saved_action_), 0);
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
    rlimit limited = saved_limit_;
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    sigaction(SIGXFSZ, &saved_action_, nullptr);
}

#include "base/privileges.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <unistd.h>

std::optional<std::string> drop_borrowed_privileges() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (geteuid() == uid && getegid() == gid) {
        return std::nullopt;
    }
    // Group first: once the user ID is dropped, the group can no longer be changed.
    if (geteuid() == 0 && setgroups(0, nullptr) != 0) {
        return std::string("cannot drop supplementary groups: ") + std::strerror(errno);
    }
    if (setresgid(gid, gid, gid) != 0) {
        return std::string("cannot drop group privileges: ") + std::strerror(errno);
    }
    if (setresuid(uid, uid, uid) != 0) {
        return std::string("cannot drop user privileges: ") + std::strerror(errno);
    }
    return std::nullopt;
}

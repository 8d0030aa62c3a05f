/*
 * Takes an exclusive flock without waiting and keeps it until the destructor closes the
 * descriptor; CanHold uses such an object as a momentary probe.
 */
#include "held_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

HeldFile::HeldFile(const std::filesystem::path& path)
    : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      m_bHeld(m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0) {}

HeldFile::~HeldFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CanHold(const std::filesystem::path& path) {
    const HeldFile probe(path);
    return probe.Held();
}

// A file held the way any other program that honours the converter's exclusive hold would hold
// it: its own open file description with an exclusive advisory lock.
#pragma once

#include <filesystem>

class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Held() const { return m_bHeld; }

private:
    int m_fd;
    bool m_bHeld;
};

// Whether a further holder could take the lock on path right now (it is released again at once).
bool CanHold(const std::filesystem::path& path);

/*
 * Drives CMappedFile through Map, CloseHandles and its public members, and checks the effect on
 * real files. Map returns a view, or nullptr with the reason in GetLastError; length 0 asks for
 * the file's present length, and a greater length grows the file. The file is held exclusively
 * until CloseHandles or the destructor, whereas the view outlives both. Each test works in its own
 * temporary directory.
 */
#include "sectfill/mapped_file.h"

#include "held_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Filled(std::size_t length, uint8_t value) {
    return std::vector<uint8_t>(length, value);
}

TEST(MappedFile, MissingFileAtLengthZeroIsCreatedEmptyButNotMapped) {
    TempDir dir;
    const fs::path path = dir.file("new.img");
    CMappedFile file(path.c_str());
    // A new file has no length of its own to fall back on, and an empty file cannot be mapped.
    EXPECT_EQ(file.Map(0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    EXPECT_NE(file.m_hFile, INVALID_HANDLE_VALUE); // the open worked, the mapping did not
    EXPECT_EQ(file.m_hMapping, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    // Closing removes the file only because its mapping failed: the "new file" case of the next
    // test maps successfully and finds its file still there after the object is gone.
    file.CloseHandles();
    EXPECT_FALSE(fs::exists(path)) << "the file that Map created stays behind";
}

TEST(MappedFile, GrowsAShorterFileAndNeverShortensALongerOne) {
    struct Case {
        const char* what;
        std::size_t existing; // 0: no file yet
        DWORD mapLength;
        std::size_t viewLength;
        std::size_t fileLength;
    };
    const Case cases[] = {
        {"new file", 0, 0x3000, 0x3000, 0x3000},
        {"shorter file", 0x10, 0x3000, 0x3000, 0x3000},
        {"longer file", 0x5000, 0x100, 0x100, 0x5000},
        {"own length", 0x20, 0, 0x20, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir.file("f.img");
        if (c.existing != 0) {
            write_file(path, Filled(c.existing, 0xA5));
        }
        {
            // The inner scope closes the handles before the file is read back.
            CMappedFile file(path.c_str());
            LPBYTE pView = file.Map(c.mapLength);
            ASSERT_NE(pView, nullptr);
            EXPECT_EQ(fs::file_size(path), c.fileLength);
            // The old content shows through the view, and writes at both ends reach the file.
            if (c.existing != 0) {
                EXPECT_EQ(pView[0], 0xA5);
            }
            pView[0] = 0x11;
            pView[c.viewLength - 1] = 0x22;
        }
        const std::vector<uint8_t> bytes = read_file(path);
        ASSERT_EQ(bytes.size(), c.fileLength);
        EXPECT_EQ(bytes[0], 0x11);
        EXPECT_EQ(bytes[c.viewLength - 1], 0x22);
        // Runs only for the longer file, over bytes 0x100 to 0x4FFF, which must keep their old
        // value.
        for (std::size_t k = c.viewLength; k < bytes.size(); ++k) {
            ASSERT_EQ(bytes[k], 0xA5) << "byte " << k << " beyond the view changed";
        }
        // Skips bytes 0 and viewLength - 1, which the test overwrote itself. For the shorter file
        // it covers 0x10 to 0x2FFE, the grown part; for "own length" the range is empty.
        for (std::size_t k = std::max(c.existing, std::size_t{1}); k + 1 < c.viewLength; ++k) {
            ASSERT_EQ(bytes[k], 0) << "grown byte " << k;
        }
    }
}

TEST(MappedFile, HoldsTheFileExclusivelyWhileItsHandlesAreOpen) {
    TempDir dir;
    const fs::path path = dir.file("f.img");
    write_file(path, Filled(0x100, 1));

    CMappedFile first(path.c_str());
    ASSERT_NE(first.Map(0), nullptr);
    // CanHold opens the file anew, and flock treats separate opens as rivals even within one
    // process, so no second program is needed.
    EXPECT_FALSE(CanHold(path)) << "another program taking the same lock got it";

    CMappedFile second(path.c_str());
    EXPECT_EQ(second.Map(0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A refused open leaves no handle behind, so second cannot get in the way of the later
    // attempts.
    EXPECT_EQ(second.m_hFile, INVALID_HANDLE_VALUE);

    first.CloseHandles();
    EXPECT_TRUE(CanHold(path));
    CMappedFile third(path.c_str());
    EXPECT_NE(third.Map(0), nullptr);
}

TEST(MappedFile, CannotOpenAFileAnotherProgramHolds) {
    TempDir dir;
    const fs::path path = dir.file("f.img");
    write_file(path, Filled(0x100, 1));
    const HeldFile other(path);
    ASSERT_TRUE(other.Held());
    CMappedFile file(path.c_str());
    EXPECT_EQ(file.Map(0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST(MappedFile, ViewStaysUsableAfterTheHandlesAreClosed) {
    TempDir dir;
    const fs::path path = dir.file("f.img");
    write_file(path, Filled(0x2000, 7));
    LPBYTE pView = nullptr;
    {
        CMappedFile file(path.c_str());
        pView = file.Map(0);
        ASSERT_NE(pView, nullptr);
        file.CloseHandles();
        file.CloseHandles(); // closes nothing more, and neither does the destructor
        EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
        EXPECT_EQ(file.m_hMapping, INVALID_HANDLE_VALUE);
        EXPECT_EQ(file.m_pView, pView);
    }
    EXPECT_EQ(pView[0x1FFF], 7);
    // Writes the second half only, through a view whose object no longer exists; byte 0xFFF just
    // before it has to stay 7.
    std::memset(pView + 0x1000, 0x5A, 0x1000);
    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 0x2000u);
    EXPECT_EQ(bytes[0xFFF], 7);
    EXPECT_EQ(bytes[0x1000], 0x5A);
    EXPECT_EQ(bytes[0x1FFF], 0x5A);
}

TEST(MappedFile, ReadOnlyFileCannotBeMapped) {
    TempDir dir;
    const fs::path path = dir.file("f.img");
    write_file(path, Filled(0x100, 3));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    CMappedFile file(path.c_str());
    // Asks for more than the file's 0x100 bytes, so the size check below would also notice growth
    // before the refusal.
    EXPECT_EQ(file.Map(0x200), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::file_size(path), 0x100u);
}

} // namespace

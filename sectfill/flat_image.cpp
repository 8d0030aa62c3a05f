/*
 * Converts an executable in two stages: headers and section plan are checked while the output is
 * still unopened, then the output is mapped and filled. MakeFlatImage drives this, passing the
 * mapped input to ReadPeImage, its sections to PlanSectionWalk and the resulting placements to
 * WalkFits and WriteSections. Placement i describes section i throughout, so both vectors must
 * keep table order. WriteSections checks no bounds itself and relies on the checks made before it.
 */
#include "sectfill/flat_image.h"

#include "sectfill/error_line.h"
#include "sectfill/file_error.h"
#include "sectfill/mapped_file.h"
#include "sectfill/pe_headers.h"
#include "sectfill/section_walk.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int g_bVerbose = 0;

namespace {

// Tells why Map failed: before the file was open, or afterwards while mapping it.
void ReportMapFailure(const CMappedFile& file) {
    // Read before anything else runs, because a later system call could replace the error code
    // that Map left behind.
    const std::string strReason = DescribeFileError(GetLastError());
    const char* pszStep = file.m_hFile == INVALID_HANDLE_VALUE ? "opened" : "mapped";
    PrintErrorLine("Error: %s cannot be %s: %s.", static_cast<const char*>(file.m_strName), pszStep,
                   strReason.c_str());
}

// The length of the existing file pszName as the mapping will see it (the low 32 bits), or 0
// when there is no such file.
DWORD ExistingFileLength(LPCSTR pszName) {
    struct stat st {};
    if (stat(pszName, &st) != 0) {
        return 0;
    }
    return static_cast<DWORD>(st.st_size);
}

// Checks that the whole walk stays inside an output mapped at cbImage bytes; prints the error
// line when it does not.
bool WalkFits(LPCSTR pszInput, LPCSTR pszOutput, const PeImage& image,
              const std::vector<SectionPlacement>& placements, DWORD cbImage) {
    const std::optional<std::size_t> beyond = FindSectionBeyond(placements, cbImage);
    if (!beyond) {
        return true;
    }
    // The end can pass 4 GiB: address FFFFF000h with 2000h bytes ends at 100001000h, so it is
    // printed as a 64-bit value.
    const auto qwEnd = static_cast<unsigned long long>(placements[*beyond].End());
    const char* pszName = image.sections[*beyond].szName;
    // With a nonzero SizeOfImage, cbImage is that same value. Otherwise the limit came from the
    // output file, so the message names that file too.
    if (image.dwSizeOfImage != 0) {
        PrintErrorLine("Error: %s has section \"%s\" reaching offset %llxh, beyond SizeOfImage "
                       "(%xh).",
                       pszInput, pszName, qwEnd, image.dwSizeOfImage);
    } else {
        PrintErrorLine("Error: %s has section \"%s\" reaching offset %llxh, beyond the end of %s "
                       "(%xh), which stands in for its SizeOfImage of 0.",
                       pszInput, pszName, qwEnd, pszOutput, cbImage);
    }
    return false;
}

// Lays the sections into the output view, announcing each step first when tracing. Every
// placement was checked to lie inside the view.
void WriteSections(const PeImage& image, const std::vector<SectionPlacement>& placements,
                   const BYTE* pInput, BYTE* pOutput) {
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const PeSection& section = image.sections[i];
        const SectionPlacement& placement = placements[i];
        if (g_bVerbose) {
            std::printf("Section %s\n", section.szName);
        }
        // With a first section at 1000h, W is still 0 and the gap is 1000h zero bytes from offset
        // 0, which clears the area where the headers would be.
        if (placement.cbGap != 0) {
            if (g_bVerbose) {
                std::printf("\tPadding with %u 0s at offset %xh\n", placement.cbGap,
                            static_cast<unsigned>(placement.qwGapAt));
            }
            std::memset(pOutput + placement.qwGapAt, 0, placement.cbGap);
        }
        // Raw data of size 0 may come with any PointerToRawData, since ReadPeImage checks the
        // range only for a nonzero size. Such a pointer must not be used here.
        if (placement.cbCopy != 0) {
            if (g_bVerbose) {
                std::printf("\tCopying %u bytes to offset %xh\n", placement.cbCopy,
                            placement.dwCopyAt);
            }
            std::memcpy(pOutput + placement.dwCopyAt, pInput + section.dwPointerToRawData,
                        placement.cbCopy);
        }
        // Left-out padding means the copy already covers the virtual size, so cbTail is 0 whenever
        // this line is printed.
        if (placement.cbLeftOut != 0 && g_bVerbose) {
            std::printf("\tLeaving out %u bytes of padding beyond the virtual size, from offset "
                        "%xh\n",
                        placement.cbLeftOut, static_cast<unsigned>(placement.TailAt()));
        }
        // A section with 200h raw bytes and a VirtualSize of 3000h gets 2E00h zeros, starting 200h
        // behind its address.
        if (placement.cbTail != 0) {
            if (g_bVerbose) {
                std::printf("\tPadding section with %u 0s at offset %xh\n", placement.cbTail,
                            static_cast<unsigned>(placement.TailAt()));
            }
            std::memset(pOutput + placement.TailAt(), 0, placement.cbTail);
        }
    }
}

} // namespace

bool MakeFlatImage(LPCSTR pszInput, LPCSTR pszOutput) {
    // Constructing the objects opens nothing; only Map touches a file. Their destructors close
    // whatever is open on the early returns.
    CMappedFile input(pszInput);
    CMappedFile output(pszOutput);

    const BYTE* pInput = input.Map(0);
    if (pInput == nullptr) {
        ReportMapFailure(input);
        return false;
    }
    const DWORD cbInput = GetFileSize(input.m_hFile, nullptr);
    std::variant<PeImage, PeFault> read = ReadPeImage(pInput, cbInput);
    // The fault's text lives inside read, as does the image taken from it below, so read must
    // outlive both.
    if (const PeFault* pFault = std::get_if<PeFault>(&read)) {
        if (pFault->bNotPe) {
            std::printf("Error: %s is not a PE executable.\n", pszInput);
            PrintErrorLine("%s: %s.", pszInput, pFault->strWhat.c_str());
        } else {
            PrintErrorLine("Error: %s %s.", pszInput, pFault->strWhat.c_str());
        }
        return false;
    }
    const PeImage& image = std::get<PeImage>(read);

    // SizeOfImage 0 maps the output at its own length, so an existing output sets the limit.
    const DWORD cbExpected =
        image.dwSizeOfImage != 0 ? image.dwSizeOfImage : ExistingFileLength(pszOutput);
    // Stopping here also keeps Map from creating an output file that would have no length to map.
    if (cbExpected == 0) {
        PrintErrorLine("Error: %s has SizeOfImage 0 and %s is missing or empty, so the image has "
                       "no length.",
                       pszInput, pszOutput);
        return false;
    }
    // The limit shapes the plan as well as the later check: padding is trimmed to it, but bytes a
    // section owns are not, so WalkFits can still refuse.
    const std::variant<std::vector<SectionPlacement>, SectionOverlap> plan =
        PlanSectionWalk(image.sections, cbExpected);
    if (const SectionOverlap* pOverlap = std::get_if<SectionOverlap>(&plan)) {
        PrintErrorLine("Error: %s has sections \"%s\" and \"%s\" overlapping at offset %xh.",
                       pszInput, image.sections[pOverlap->lower].szName,
                       image.sections[pOverlap->upper].szName, pOverlap->dwAt);
        return false;
    }
    const std::vector<SectionPlacement>& placements = std::get<std::vector<SectionPlacement>>(plan);
    if (!WalkFits(pszInput, pszOutput, image, placements, cbExpected)) {
        return false;
    }
    // Only a warning: the conversion goes on for other machine types. It comes after the checks
    // above, so an input they refuse gets no warning.
    if (image.wMachine != PE_MACHINE_I386) {
        std::printf("Warning: %s is not a 386 executable.\n", pszInput);
    }

    // Passes SizeOfImage rather than cbExpected, so that 0 makes Map take the length the file has
    // once it is held open.
    BYTE* pOutput = output.Map(image.dwSizeOfImage);
    if (pOutput == nullptr) {
        ReportMapFailure(output);
        return false;
    }
    if (image.dwSizeOfImage == 0 &&
        !WalkFits(pszInput, pszOutput, image, placements, GetFileSize(output.m_hFile, nullptr))) {
        return false; // the output changed length between the check and the open
    }
    WriteSections(image, placements, pInput, pOutput);

    output.CloseHandles();
    input.CloseHandles();
    return true;
}

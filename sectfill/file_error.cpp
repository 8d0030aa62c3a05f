/*
 * Turns an error code into a phrase for the end of a message: fixed wording for the codes listed,
 * the C library's text for a wrapped errno, and the bare number for the rest.
 */
#include "sectfill/file_error.h"

#include <cstring>

std::string DescribeFileError(DWORD dwError) {
    switch (dwError) {
        case ERROR_SHARING_VIOLATION:
            return "the file is in use";
        case ERROR_ACCESS_DENIED:
            return "the file or its folder is read-only";
        case ERROR_PATH_NOT_FOUND:
            return "its folder does not exist";
        case ERROR_FILE_INVALID:
            return "the file is empty";
        case ERROR_NOT_ENOUGH_MEMORY:
            return "there is not enough memory";
        case ERROR_DISK_FULL:
            return "the disk is full";
        default:
            break;
    }
    // With errno 5, 0x20000005 loses its marker bit and strerror(5) supplies the text.
    if (dwError & APPLICATION_ERROR_BIT) {
        std::string strReason = std::strerror(static_cast<int>(dwError & ~APPLICATION_ERROR_BIT));
        if (!strReason.empty() && strReason[0] >= 'A' && strReason[0] <= 'Z') {
            strReason[0] = static_cast<char>(strReason[0] - 'A' + 'a'); // it follows a colon
        }
        return strReason;
    }
    // ERROR_INVALID_PARAMETER, for one, ends here as "system error 87".
    return "system error " + std::to_string(dwError);
}

/*
 * Translates between Linux error numbers, the program's own codes and readable messages. Several
 * error numbers share one code, so the way back through the table isn't an exact inverse.
 */
#include "Platform/System/KXSystemErrors.h"

#include "Platform/Core/KXErrors.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

int KXErrorFromErrno(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR: return kKXErrFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kKXSystemErrAccessDenied;
    case EBUSY:
    case ETXTBSY:
    // A non-blocking attempt to lock a file that is locked elsewhere fails with this number.
    case EWOULDBLOCK: return kKXSystemErrSharingViolation;
    case ENOSPC:
    case EDQUOT: return kKXSystemErrDiskFull;
    case ENAMETOOLONG: return kKXSystemErrNameTooLong;
    case ENOMEM: return kKXErrMemory;
    default: return kKXErrFailed;
    }
}

// For errors known only as text: `write: No space left on device` ends with the message for ENOSPC
// and gives `kKXSystemErrDiskFull`. The messages come from `strerror`, so the text must be in the
// language that it uses at the time. The colon and space must be there too; a bare message yields
// `fallback`.
int KXErrorFromErrnoText(std::string_view text, int fallback)
{
    for (const int errorNumber : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENAMETOOLONG}) {
        const std::string message = std::string(": ") + std::strerror(errorNumber);
        if (text.ends_with(message))
            return KXErrorFromErrno(errorNumber);
    }
    return fallback;
}

QString KXSystemErrorMessage(unsigned long code)
{
    struct Equivalent {
        unsigned long code;
        int errorNumber;
    };
    static constexpr Equivalent kEquivalents[] = {
        {kKXSystemErrNoSuchFile, ENOENT},
        {kKXErrFileNotFound, ENOENT},
        {kKXSystemErrAccessDenied, EACCES},
        {kKXSystemErrSharingViolation, EBUSY},
        {kKXSystemErrDiskFull, ENOSPC},
        {3, ENOENT},         // path not found
        {4, EMFILE},         // too many open files
        {5, EACCES},         // access denied
        {8, ENOMEM},         // not enough memory
        {17, EXDEV},         // not the same device
        {19, EROFS},         // write protected
        {21, ENOMEDIUM},     // device not ready
        {29, EIO},           // write fault
        {30, EIO},           // read fault
        {33, EBUSY},         // lock violation
        {39, ENOSPC},        // disk full
        {80, EEXIST},        // file exists
        {87, EINVAL},        // invalid parameter
        {145, ENOTEMPTY},    // folder not empty
        {183, EEXIST},       // already exists
        {206, ENAMETOOLONG}, // name too long
    };
    // The first match decides; a code without an entry gives a null string.
    for (const Equivalent& equivalent : kEquivalents) {
        if (equivalent.code == code) {
            return QString::fromLocal8Bit(std::generic_category().message(equivalent.errorNumber));
        }
    }
    return {};
}

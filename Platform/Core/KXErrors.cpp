/*
 * Gives people a short phrase for a status code, and logs requests for what the library doesn't
 * have.
 */
#include "Platform/Core/KXErrors.h"

// The phrases are string literals, so the caller has nothing to free.
const char* KXErrorGetDescription(int code)
{
    switch (code) {
    case kKXNoError: return "no error";
    case kKXErrMemory: return "out of memory";
    case kKXErrSizeMismatch: return "sizes don't match";
    case kKXErrBadParam: return "invalid argument";
    case kKXErrBadData: return "damaged or unrecognised data";
    case kKXErrCancelled: return "cancelled";
    case kKXErrMissingKey: return "a required value is missing";
    case kKXErrNotFound: return "not found";
    case kKXErrBadFormat: return "unsupported format";
    case kKXErrNotImplemented: return "not implemented";
    case kKXErrUnknownType: return "unknown type or version";
    case kKXErrDatabase: return "the database cannot be used";
    case kKXErrBadPath: return "invalid path";
    case kKXErrCannotOpen: return "the file cannot be opened";
    case kKXErrNameTaken: return "the name is taken";
    case kKXErrFileNotFound: return "no such file or folder";
    case kKXErrNotReady: return "not ready";
    // `kKXErrShapeWrite` and `kKXErrShapeRead` equal this code and the next, so they share these
    // phrases; cases of their own would be duplicates and wouldn't compile.
    case kKXErrWrite: return "writing failed";
    case kKXErrRead: return "reading failed";
    case kKXErrDiskFull: return "the disk is full";
    case kKXErrTimeout: return "timed out";
    case kKXErrUnauthorized: return "not authorized";
    case kKXErrHostNotResolved: return "unknown host";
    case kKXErrUnsupported: return "not supported";
    case kKXErrRemoteInference: return "remote inference failed";
    // Codes that one folder names for itself.
    case 1127: return "a picture that the filter draws from is missing";
    case 1129: return "the filter lacks what it draws from";
    // Also takes the enum's codes without a case above, such as `kKXErrGeneric`, so the result is
    // never null.
    default: return "the operation failed";
    }
}

int KXLogNotBuilt(const char* what, const char* file, int line)
{
    // This line names what was asked for; the next logs the status with the caller's file and
    // line.
    KXLog("Not available in this library: %s", what);
    return KXLogEvent(kKXErrNotImplemented, file, line);
}

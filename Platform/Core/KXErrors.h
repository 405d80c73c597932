#pragma once

#include "Platform/Core/KXLog.h"

#include <new>
#include <utility>

/// The status codes that operations return as an `int`. A code that only one service uses is named in its folder.
enum KXErrorStatus : int {
    kKXNoError = 0,
    kKXErrUnexpected = -1, ///< A call that should not happen.
    kKXErrGeneric = 1001,
    kKXErrMemory = 1002, ///< An allocation, or the creation of an object, failed.
    kKXErrFailed = 1003, ///< An operation failed or produced nothing usable.
    kKXErrSizeMismatch = 1004,
    kKXErrBadParam = 1005,
    kKXErrBadData = 1006,
    kKXErrCancelled = 1007,  ///< Passed on like a failure, but never logged.
    kKXErrMissingKey = 1009, ///< A key is absent from a stored dictionary or JSON document.
    kKXErrNotFound = 1016,
    kKXErrBadFormat = 1020, ///< An image's depth, planes or kind don't suit the operation.
    kKXErrNotImplemented = 1025,
    kKXErrNoObject = 1026,    ///< An internal object that is needed is missing.
    kKXErrUnknownType = 1029, ///< Stored data is of an unknown type or version.
    kKXErrWrongItemType = 1030,
    kKXErrDatabase = 1031, ///< A database isn't open, or its engine failed.
    kKXErrBadPath = 1034,
    kKXErrRecord = 1040, ///< Reading or writing a database record failed.
    kKXErrRecordMagic = 1041,
    kKXErrRecordVersion = 1042,
    kKXErrRecordShort = 1043,
    kKXErrNotEnrolled = 1044,
    kKXErrTagNotHandled = 1053,
    kKXErrCannotOpen = 1055, ///< A file cannot be opened for writing.
    kKXErrNothingMerged = 1056,
    kKXErrNameTaken = 1057,
    kKXErrFileNotFound = 1059,
    kKXErrNotReady = 1063, ///< A service or store isn't open yet.
    kKXErrDbUnrecoverable = 1064,
    kKXErrFileStatus = 1070,
    kKXErrWrite = 1073,
    kKXErrShapeWrite = kKXErrWrite,
    kKXErrRead = 1074,
    kKXErrShapeRead = kKXErrRead,
    kKXErrDiskFull = 1079,
    kKXErrTimeout = 1081,
    kKXErrServerReply = 1088,
    kKXErrLoginRejected = 1089,
    kKXErrHttpStatus = 1094,
    kKXErrUnauthorized = 1095,
    kKXErrTooManyRequests = 1096,
    kKXErrLocation = 1097,
    kKXErrStorageRejected = 1098,
    kKXErrForbidden = 1101,
    kKXErrServerError = 1102,
    kKXErrBadRequest = 1103,
    kKXErrHostNotResolved = 1105,
    kKXErrAccountLocked = 1109,
    kKXErrNotFoundOnServer = 1111,
    kKXErrUnsupported = 1115,
    kKXErrRemoteInference = 1126, ///< The remote inference service failed the job, or its reply was unusable.
};

/// A few words on a status code, for people.
const char* KXErrorGetDescription(int code);

/// Logs that `what` isn't part of this library, and returns `kKXErrNotImplemented`.
int KXLogNotBuilt(const char* what, const char* file, int line);

/// Evaluates to `code`, after logging it with this file and line unless it is success or a cancel.
#define KX_LOGGED(...) KXLogEvent((__VA_ARGS__), __FILE_NAME__, __LINE__)

/// Logs and returns the status of a call that fails, logging it with `log`, which takes the status and returns it.
#define KX_TRY_LOGGED_BY(log, ...)                                                                                     \
    do {                                                                                                               \
        if (const int kxStatus_ = (__VA_ARGS__); kxStatus_ != kKXNoError) [[unlikely]]                                 \
            return log(kxStatus_);                                                                                     \
    } while (false)

/// Logs and returns the status of a call that fails.
#define KX_TRY(...) KX_TRY_LOGGED_BY(KX_LOGGED, __VA_ARGS__)

/// Logs and returns `code` unless the condition holds, logging it with `log`, which takes the code and returns it.
#define KX_REQUIRE_LOGGED_BY(log, condition, code)                                                                     \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            return log(code);                                                                                          \
    } while (false)

/// Logs and returns `code` unless the condition holds.
#define KX_REQUIRE(condition, code) KX_REQUIRE_LOGGED_BY(KX_LOGGED, condition, code)

/// The status of a call into a part of the product that the library doesn't have.
#define KX_NOT_BUILT(what) KXLogNotBuilt(what, __FILE_NAME__, __LINE__)

/// Runs `work`, which returns a status, and turns what it throws into one. No exception leaves the library.
template <class Work>
int KXCatchErrors(Work&& work) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (int code) {
        return KX_LOGGED(code);
    } catch (const std::bad_alloc&) {
        return KX_LOGGED(kKXErrMemory);
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

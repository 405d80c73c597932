#pragma once

#include <QString>

#include <string_view>

/// The operating system's codes that callers test for by number.
inline constexpr int kKXSystemErrNoSuchFile = 2;
inline constexpr int kKXSystemErrAccessDenied = 13;
inline constexpr int kKXSystemErrSharingViolation = 32;
inline constexpr int kKXSystemErrDiskFull = 112;
inline constexpr int kKXSystemErrNameTooLong = 206;

/// The library's status for the `errno` of a failed call: `kKXErrFileNotFound`, one of the codes above for access,
/// sharing, a full disk and a name too long, and a general failure for the rest. Never 0.
int KXErrorFromErrno(int errorNumber);

/// As `KXErrorFromErrno`, for a library that gives a failure only as text ending in the system's message for the
/// `errno` ("…: No space left on device"): the status for a full disk, a file or disk that can only be read, or a name
/// too long; `fallback` for any other text.
int KXErrorFromErrnoText(std::string_view text, int fallback);

/// The system's message for a file-system code, numbered as on Windows or by `KXErrorFromErrno`; empty when it has
/// none.
QString KXSystemErrorMessage(unsigned long code);

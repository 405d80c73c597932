#pragma once

#include <QtCore/qnamespace.h>

/// Whether two paths that differ only in letter case name two files. Everything that compares, hashes or makes a key
/// from a path follows this one constant.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr bool kKXPathsAreCaseSensitive = false;
#else
inline constexpr bool kKXPathsAreCaseSensitive = true;
#endif

inline constexpr Qt::CaseSensitivity kKXPathCaseSensitivity
    = kKXPathsAreCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;

/// Whether a backslash separates components and the spellings of an accented letter name one file. Where they don't,
/// a path must keep the disk's own spelling, or the file can't be reached.
#if defined(_WIN32)
inline constexpr bool kKXPathsAreRespelled = true;
#else
inline constexpr bool kKXPathsAreRespelled = false;
#endif

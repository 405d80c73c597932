#pragma once

#include "Platform/Foundation/CFBase.h"

// A property list is a tree of dictionaries and arrays over strings, data, numbers, booleans and dates.

enum CFPropertyListFormat {
    /// Dates keep whole seconds, and characters that XML forbids (most control codes) become U+FFFD.
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

/// What a reader means to do with a parsed list. Its containers are always new, so CFMutableCast is safe with any.
enum CFPropertyListMutability {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

/// Containers nested deeper than this are neither read nor written, which also stops a list that contains itself.
inline constexpr int kCFPropertyListMaxDepth = 256;

/// Parses either format; null when the bytes are not a property list. Safe on untrusted input.
CFTypePtr CFPropertyListRead(CFDataRef data);

/// Null when the tree holds another kind of value. Keys are sorted, so the order of adding them doesn't show.
CFDataPtr CFPropertyListWrite(CFPropertyListRef list, CFPropertyListFormat format);

/// A copy that shares no array, dictionary or data with the original.
CFTypePtr CFPropertyListDeepCopy(CFPropertyListRef list);

/// CFPropertyListRead for callers that pass raw pointers. A message, if asked for, is set on failure only.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef data, int mutability = 0,
                                                  CFStringRef* errorMessage = nullptr);

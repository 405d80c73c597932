#pragma once

#include "Platform/Foundation/CFPropertyList.h"

/// Bytes in memory or in a file, with a position and a byte order. One thread uses a stream at a time.
/// Every length that a stream reads is checked against what is left of it before memory is set aside.
struct __KXStream;
using KXStreamRef = __KXStream*;
using KXStreamPtr = KXSharedPtrC<__KXStream>;

enum KXByteOrder : int {
    kKXByteOrderBigEndian = 1,
    kKXByteOrderLittleEndian = 2, ///< What a new stream uses.
};

/// A stream over the data's bytes, or an empty one for null. It is open at once, and grows as it is written.
/// Writing never changes `data`: `KXStreamGetData` has the result.
__KXStream* KXStreamCreateForData(CFDataRef data);
/// A stream over a file, to be opened; null without a file URL or a known mode. "rb" reads and "ab" appends.
/// "wb" writes a new file, which takes the place of any old one only when `KXStreamClose` succeeds.
__KXStream* KXStreamCreateForFile(CFURLRef url, const char* mode);
__KXStream* KXStreamRetain(__KXStream* stream);
void KXStreamRelease(__KXStream* stream);

int KXStreamOpen(__KXStream* stream);
int KXStreamClose(__KXStream* stream);
int KXStreamSetByteOrder(__KXStream* stream, int order);
/// What a memory stream holds, borrowed until the next call of this; null for a file.
CFDataRef KXStreamGetData(__KXStream* stream);

int KXStreamGetLength2(__KXStream* stream, uint64_t* length);
int KXStreamGetPos2(__KXStream* stream, uint64_t* position);
/// The bytes between the position and the end.
uint64_t KXStreamGetRemaining(__KXStream* stream);
/// These two fail for a position beyond the end.
int KXStreamSetPos2(__KXStream* stream, uint64_t position);
int KXStreamSkip2(__KXStream* stream, uint64_t count);

/// With `delivered`, reads up to `count` bytes. Without, fails with `kKXErrRead` when fewer are left.
int KXStreamRead(__KXStream* stream, void* buffer, size_t count, size_t* delivered = nullptr);
int KXStreamWrite(__KXStream* stream, const void* bytes, size_t count);
int KXStreamReadDataCopy(__KXStream* stream, uint64_t count, CFDataRef* data);

int KXStreamReadInt32(__KXStream* stream, int32_t* value);
int KXStreamReadUInt32(__KXStream* stream, uint32_t* value);
int KXStreamReadInt64(__KXStream* stream, int64_t* value);
int KXStreamReadUInt64(__KXStream* stream, uint64_t* value);
int KXStreamWriteInt32(__KXStream* stream, int32_t value);
int KXStreamWriteUInt32(__KXStream* stream, uint32_t value);
int KXStreamWriteInt64(__KXStream* stream, int64_t value);
int KXStreamWriteUInt64(__KXStream* stream, uint64_t value);

/// A block is a 64-bit byte count followed by that many bytes.
int KXStreamReadBlockCopy(__KXStream* stream, CFDataRef* data);
int KXStreamWriteBlock(__KXStream* stream, CFDataRef data);

/// A property list is stored as a block.
int KXStreamReadPropertyListCopy(__KXStream* stream, int mutability, CFPropertyListRef* list);
int KXStreamWritePropertyList(__KXStream* stream, CFPropertyListRef list, CFPropertyListFormat format);

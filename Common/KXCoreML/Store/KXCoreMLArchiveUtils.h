#pragma once

#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

class KXCoreMLArchiveReader;

// What the model archive classes share: entry names, entry bytes and the scrambling that protects archive contents.
// A scramble version is 0 (plain) or 2 (scrambled); every other one is refused with `kKXErrBadParam`.
// All of these keep no state, so any thread may call them. Out parameters are cleared first.

inline constexpr uint64_t kKXCoreMLArchiveScrambleNone = 0;
inline constexpr uint64_t kKXCoreMLArchiveScrambleV2 = 2;

/// The name with every backslash replaced by "/"; nothing else changes.
int KXCoreMLArchiveCreateNormalizedFilenameCopy(CFStringRef name, CFStringRef* normalized);
int KXCoreMLArchiveCreateMutableDataCopy(CFDataRef data, CFMutableDataRef* copy);
int KXCoreMLArchiveCreateEncryptedDataCopy(CFDataRef data, uint64_t version, CFMutableDataRef* copy);

/// The byte forms return their failure without logging it.
int KXCoreMLArchiveEncryptData(uint64_t version, uint8_t* bytes, int64_t count);
int KXCoreMLArchiveEncryptData(uint64_t version, CFMutableDataRef data);
int KXCoreMLArchiveDecryptData(uint64_t version, uint8_t* bytes, int64_t count);
int KXCoreMLArchiveDecryptData(uint64_t version, CFMutableDataRef data);

/// The tag "encrypt=VERSION.0.0" followed by the data, which the caller has already scrambled.
int KXCoreMLArchiveCreateEncryptPrefixData(CFDataRef data, uint64_t version, CFDataRef* tagged);
/// Takes the version-2 tag off and unscrambles what follows it; other data comes back as it is, with version 0.
int KXCoreMLArchiveCreateDecryptPrefixData(CFDataRef data, uint64_t* version, CFDataRef* plain);

/// Opens a FLAT archive, or else a zip archive, and loads it. The reader holds one reference for the caller.
int KXCoreMLArchiveCreateReaderForURL(CFURLRef url, KXCoreMLArchiveReader** reader);

/// The path below `folder` at which an entry's name (or the rest of it after a prefix) may be written: null for a name
/// that is empty, absolute, or that climbs out of the folder through "..".
CFURLPtr KXCoreMLArchiveCreateExtractionURL(CFURLRef folder, const QString& relativeName);

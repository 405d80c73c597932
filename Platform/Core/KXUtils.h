#pragma once

#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFPropertyList.h"

struct _KXVec4F;

#include <cmath>
#include <string>

/// An unsigned fraction, as photo metadata stores numbers.
struct KXRational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;

    friend constexpr bool operator==(const KXRational&, const KXRational&) = default;
};

/// One axis of a GPS position as photo metadata stores it: whole degrees and minutes over 1, and the seconds.
struct _KXGPSCoordinate {
    KXRational degrees;
    KXRational minutes;
    KXRational seconds;
};

/// The simplest fraction that reads back as the same float, or the nearest that fits. 0/1 for a value not above zero.
KXRational KXUtilsFloatToRational(float value);
/// 0 when the denominator is.
float KXUtilsRationalToFloat(KXRational value);

inline bool KXUtilsIsFloatEqual(float a, float b, float tolerance)
{
    return a == b || std::abs(a - b) <= tolerance;
}

/// The magnification of a mip level: 1, 1/2, 1/4...
float KXUtilsLevelToMag(int level);
/// The smallest mip that still has as many pixels as the magnification shows; negative from 2 upward.
int KXUtilsMagToLevel(float magnification);

/// Returns the new value.
int32_t KXUtilsAtomicIncrement32(int32_t* value);

inline constexpr size_t kKXMD5Size = 16;

/// Writes the `kKXMD5Size` bytes of the digest. The two names are one operation.
int KXUtilsCalculateMD5Std(const void* bytes, size_t length, uint8_t* digest);
int KXUtilsCalculateMD5Std2(const void* bytes, size_t length, uint8_t* digest);
/// The CRC-32 of zip and PNG. Start with 0, or pass an earlier result to go on.
uint32_t KXUtilsCRC32Std(uint32_t crc, const void* bytes, size_t length);
/// A hash for tables and change detection, the same in every run.
uint32_t KXUtilsFastHash(const void* bytes, size_t length);

/// A new UUID as text.
CFStringRef KXUtilsCreateUniqueIDString();
/// The text in Unicode normalization form C.
CFStringRef KXUtilsCreatePrecomposedStringWithCanonicalMapping(CFStringRef string);
/// A zero-terminated copy to be released with `free`; null for null.
UniChar* KXUtilsGetUniCharStringCopy(CFStringRef string);
std::string KXUtilsCFStringToStdString(CFStringRef string);
/// 0 when the object is not a number.
int KXUtilsGetIntValue(CFTypeRef number);
/// The integer under `key`; 0 when it is absent or no number.
int KXUtilsCFDictionaryGetValueInt(CFDictionaryRef dictionary, CFStringRef key);
/// These leave `value` alone, and return false, when the key is absent or of another kind.
bool KXUtilsCFDictionaryGetValueIntIfPresent(CFDictionaryRef dictionary, CFStringRef key, int& value);
/// From an array of exactly four numbers.
bool KXUtilsCFDictionaryGetValueKXVec4FIfPresent(CFDictionaryRef dictionary, CFStringRef key, _KXVec4F& value);
/// For an array of `CBaseCore` objects, which `CFArray::get` reads back.
const CFArrayCallBacks* KXUtilsGetArrayCallbacks();

/// Fails with `kKXErrBadParam` when the list holds what a property list can't.
int KXUtilsCreatePropertyListData(CFPropertyListRef list, CFPropertyListFormat format, CFDataRef* data);
/// Reads either format. Fails with `kKXErrBadData` when the bytes are neither.
int KXUtilsCreatePropertyListFromData(CFDataRef data, int mutability, CFPropertyListRef* list);

// These return null on failure. The readers accept the binary format too.
CFDataRef KXUtilsCreateXMLData(CFPropertyListRef list);
CFPropertyListRef KXUtilsCreatePropertyList(CFDataRef data, int mutability = kCFPropertyListImmutable);
CFPropertyListRef KXUtilsCreatePropertyListFromXMLData(CFDataRef data);
CFMutableDictionaryRef KXUtilsCreateDictionaryFromXMLData(CFDataRef data);

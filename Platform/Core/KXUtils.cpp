/*
 * Gathers independent helpers: conversions between floats, fractions and mip levels, checksums and
 * hashes, and shortcuts over strings, dictionaries and property lists. They keep no state between
 * calls. Functions with `Create` or `Copy` in their names give the caller something to release,
 * hence the `detach`, `CFRetain` and `calloc` in them. The dictionary lookups treat a null
 * dictionary or key like an absent value, and the property list functions all rest on
 * `CFPropertyListRead` and `CFPropertyListWrite`.
 */
#include "Platform/Core/KXUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/Foundation.h"

#include <QCryptographicHash>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

// Expands the value as a continued fraction until the result reads back as the same float. For
// 0.3f the fractions are 0/1, 1/3 and 3/10, and the last one matches.
KXRational KXUtilsFloatToRational(float value)
{
    constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
    if (!(value > 0))
        return {0, 1};
    // Takes in infinity too, and keeps the conversion to `uint32_t` below within its range.
    if (double(value) >= kLargest)
        return {kLargest, 1};

    // Each step of the continued fraction gives the best fraction of its size.
    KXRational previous {1, 0};
    KXRational best {uint32_t(value), 1};
    double rest = double(value) - best.numerator;
    while (KXUtilsRationalToFloat(best) != value && rest > 0) {
        const double term = std::floor(1 / rest);
        const double numerator = term * best.numerator + previous.numerator;
        const double denominator = term * best.denominator + previous.denominator;
        // The next fraction is worked out in `double` so that one too large for 32 bits is noticed
        // before it is converted. The last one that fitted is then the answer: 1e-20 gives 0/1.
        if (numerator > kLargest || denominator > kLargest)
            break;
        previous = std::exchange(best, KXRational {uint32_t(numerator), uint32_t(denominator)});
        rest = 1 / rest - term;
    }
    return best;
}

float KXUtilsRationalToFloat(KXRational value)
{
    return value.denominator == 0 ? 0 : float(double(value.numerator) / value.denominator);
}

float KXUtilsLevelToMag(int level)
{
    return std::ldexp(1.0f, -level);
}

int KXUtilsMagToLevel(float magnification)
{
    // A magnification that misses a power of two only by rounding still gets that level.
    constexpr double kTolerance = 1e-5;
    // Written as a negation so that NaN is caught as well. Neither it nor an infinite logarithm
    // could be converted to `int`.
    if (!(magnification > 0) || std::isinf(magnification))
        return 0;
    // 0.3 has a negated logarithm of about 1.74 and gets level 1, whose magnification of 0.5 is
    // still enough. 0.500001 gives 0.999997, which the tolerance lifts over 1, so it gets level 1
    // and not 0.
    return int(std::floor(kTolerance - std::log2(double(magnification))));
}

int32_t KXUtilsAtomicIncrement32(int32_t* value)
{
    // Other threads that use the same integer at this time must also do so atomically.
    return ++std::atomic_ref(*value);
}

int KXUtilsCalculateMD5Std(const void* bytes, size_t length, uint8_t* digest)
{
    KX_REQUIRE(digest && (bytes || length == 0), kKXErrBadParam);
    const QByteArrayView input(static_cast<const char*>(bytes), qsizetype(length));
    std::memcpy(digest, QCryptographicHash::hash(input, QCryptographicHash::Md5).constData(), kKXMD5Size);
    return kKXNoError;
}

int KXUtilsCalculateMD5Std2(const void* bytes, size_t length, uint8_t* digest)
{
    return KXUtilsCalculateMD5Std(bytes, length, digest);
}

uint32_t KXUtilsCRC32Std(uint32_t crc, const void* bytes, size_t length)
{
    // zlib answers a null buffer with its starting value, which would lose the checksum so far, so
    // null is handled here and leaves `crc` as it was.
    return bytes ? uint32_t(crc32_z(crc, static_cast<const Bytef*>(bytes), length)) : crc;
}

uint32_t KXUtilsFastHash(const void* bytes, size_t length)
{
    // FNV-1a in 64 bits, mixed down so that inputs as alike as two pointers spread over all 32.
    constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325;
    constexpr uint64_t kPrime = 0x100000001b3;
    constexpr uint64_t kGoldenRatio = 0x9e3779b97f4a7c15;

    uint64_t hash = kOffsetBasis;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * kPrime;
    // The upper half of the product is kept because the bits there depend on all the lower ones.
    return uint32_t(((hash ^ (hash >> 32)) * kGoldenRatio) >> 32);
}

CFStringRef KXUtilsCreateUniqueIDString()
{
    return CFString::make(CFUUID::make()->toQString()).detach();
}

CFStringRef KXUtilsCreatePrecomposedStringWithCanonicalMapping(CFStringRef string)
{
    return string ? CFString::make(string->toQString().normalized(QString::NormalizationForm_C)).detach() : nullptr;
}

UniChar* KXUtilsGetUniCharStringCopy(CFStringRef string)
{
    // The zeroed extra element is the terminator, as only the characters themselves are copied.
    // The result is also null when memory runs out.
    auto* copy = string ? static_cast<UniChar*>(std::calloc(size_t(string->length()) + 1, sizeof(UniChar))) : nullptr;
    if (copy)
        CFStringGetCharacters(string, {0, string->length()}, copy);
    return copy;
}

std::string KXUtilsCFStringToStdString(CFStringRef string)
{
    return CFStringToStdString(string);
}

int KXUtilsGetIntValue(CFTypeRef number)
{
    return CFRead<int>(number).value_or(0);
}

int KXUtilsCFDictionaryGetValueInt(CFDictionaryRef dictionary, CFStringRef key)
{
    return dictionary && key ? KXUtilsGetIntValue(dictionary->value(key)) : 0;
}

bool KXUtilsCFDictionaryGetValueIntIfPresent(CFDictionaryRef dictionary, CFStringRef key, int& value)
{
    // Looks at the object's type first, so that a stored 0 can be told from a missing number.
    const CFNumberRef number = dictionary && key ? CFCast<CFNumber>(dictionary->value(key)) : nullptr;
    if (!number)
        return false;
    value = KXUtilsGetIntValue(number);
    return true;
}

bool KXUtilsCFDictionaryGetValueKXVec4FIfPresent(CFDictionaryRef dictionary, CFStringRef key, _KXVec4F& value)
{
    const CFArrayRef array = dictionary && key ? CFCast<CFArray>(dictionary->value(key)) : nullptr;
    if (!array || array->count() != 4)
        return false;
    // Filled apart from `value`, so that a wrong third component, say, doesn't leave the caller
    // with two new numbers and two old ones.
    _KXVec4F read {};
    for (CFIndex i = 0; i < 4; ++i) {
        const std::optional<float> component = CFRead<float>(array->at(i));
        if (!component)
            return false;
        read[int(i)] = *component;
    }
    value = read;
    return true;
}

const CFArrayCallBacks* KXUtilsGetArrayCallbacks()
{
    return &kCFTypeArrayCallBacks;
}

int KXUtilsCreatePropertyListData(CFPropertyListRef list, CFPropertyListFormat format, CFDataRef* data)
{
    *data = CFPropertyListWrite(list, format).detach();
    KX_REQUIRE(*data, kKXErrBadParam);
    return kKXNoError;
}

int KXUtilsCreatePropertyListFromData(CFDataRef data, int mutability, CFPropertyListRef* list)
{
    *list = KXUtilsCreatePropertyList(data, mutability);
    // Null data is the caller's mistake, while data that can't be parsed is reported as bad.
    KX_REQUIRE(*list, data ? kKXErrBadData : kKXErrBadParam);
    return kKXNoError;
}

CFDataRef KXUtilsCreateXMLData(CFPropertyListRef list)
{
    return CFPropertyListWrite(list, kCFPropertyListXMLFormat_v1_0).detach();
}

CFPropertyListRef KXUtilsCreatePropertyList(CFDataRef data, int)
{
    return CFPropertyListRead(data).detach();
}

CFPropertyListRef KXUtilsCreatePropertyListFromXMLData(CFDataRef data)
{
    return KXUtilsCreatePropertyList(data);
}

CFMutableDictionaryRef KXUtilsCreateDictionaryFromXMLData(CFDataRef data)
{
    const CFTypePtr list = CFPropertyListRead(data);
    // The result needs a reference of its own, because `list` drops its reference on return.
    return CFRetain(CFMutableCast<CFDictionary>(list));
}

#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveReaderFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveReaderZip.h"
#include "Platform/Core/KXErrors.h"

#include <array>
#include <cstring>

namespace {

/// Added to byte i, modulo 256, by the scrambling step; only the low 8 bits take part. Archives written with other
/// values can't be read, so these never change.
constexpr std::array<uint16_t, 16> kScrambleKey
    = {0x3a7, 0x15c, 0x2e9, 0x0d1, 0x184, 0x36b, 0x0f2, 0x249, 0x1b8, 0x07e, 0x3c5, 0x113, 0x28d, 0x0a6, 0x35f, 0x1e0};

constexpr char kTagFormat[] = "encrypt=%llu.0.0";
constexpr std::string_view kTagV2 = "encrypt=2.0.0";

template <int kDirection>
int scramble(uint64_t version, uint8_t* bytes, int64_t count)
{
    if (version == kKXCoreMLArchiveScrambleNone)
        return kKXNoError;
    if (version != kKXCoreMLArchiveScrambleV2)
        return kKXErrBadParam;
    for (int64_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(bytes[i] + kDirection * int(kScrambleKey[size_t(i) % kScrambleKey.size()] & 0xff));
    return kKXNoError;
}

} // namespace

int KXCoreMLArchiveCreateNormalizedFilenameCopy(CFStringRef name, CFStringRef* normalized)
{
    KX_REQUIRE(normalized, kKXErrBadParam);
    *normalized = nullptr;
    KX_REQUIRE(name, kKXErrBadParam);
    QString text = name->toQString();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    *normalized = CFString::make(text).detach();
    KX_REQUIRE(*normalized, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLArchiveCreateMutableDataCopy(CFDataRef data, CFMutableDataRef* copy)
{
    KX_REQUIRE(copy, kKXErrBadParam);
    *copy = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    *copy = CFData::make(data->toQByteArray()).detach();
    KX_REQUIRE(*copy, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLArchiveCreateEncryptedDataCopy(CFDataRef data, uint64_t version, CFMutableDataRef* copy)
{
    KX_REQUIRE(copy, kKXErrBadParam);
    *copy = nullptr;
    CFMutableDataPtr scrambled;
    KX_TRY(KXCoreMLArchiveCreateMutableDataCopy(data, scrambled.out()));
    KX_TRY(KXCoreMLArchiveEncryptData(version, scrambled));
    *copy = scrambled.detach();
    return kKXNoError;
}

int KXCoreMLArchiveEncryptData(uint64_t version, uint8_t* bytes, int64_t count)
{
    return scramble<1>(version, bytes, count);
}

int KXCoreMLArchiveDecryptData(uint64_t version, uint8_t* bytes, int64_t count)
{
    return scramble<-1>(version, bytes, count);
}

int KXCoreMLArchiveEncryptData(uint64_t version, CFMutableDataRef data)
{
    KX_REQUIRE(data, kKXErrBadParam);
    if (data->length() == 0)
        return kKXNoError;
    KX_REQUIRE(data->mutableBytes(), kKXErrGeneric);
    return KX_LOGGED(KXCoreMLArchiveEncryptData(version, data->mutableBytes(), data->length()));
}

int KXCoreMLArchiveDecryptData(uint64_t version, CFMutableDataRef data)
{
    KX_REQUIRE(data, kKXErrBadParam);
    if (data->length() == 0 || version == kKXCoreMLArchiveScrambleNone)
        return kKXNoError;
    KX_REQUIRE(data->mutableBytes(), kKXErrGeneric);
    return KX_LOGGED(KXCoreMLArchiveDecryptData(version, data->mutableBytes(), data->length()));
}

int KXCoreMLArchiveCreateEncryptPrefixData(CFDataRef data, uint64_t version, CFDataRef* tagged)
{
    KX_REQUIRE(tagged, kKXErrBadParam);
    *tagged = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    // The tag has at most 31 characters; the largest versions would not fit and are refused rather than cut.
    char tag[32];
    const int length = std::snprintf(tag, sizeof tag, kTagFormat, static_cast<unsigned long long>(version));
    KX_REQUIRE(length > 0 && length < int(sizeof tag), kKXErrMemory);
    CFMutableDataPtr result = CFData::make(tag, length);
    KX_REQUIRE(result, kKXErrMemory);
    result->append(data->bytes(), data->length());
    *tagged = result.detach();
    return kKXNoError;
}

int KXCoreMLArchiveCreateDecryptPrefixData(CFDataRef data, uint64_t* version, CFDataRef* plain)
{
    KX_REQUIRE(version && plain, kKXErrBadParam);
    *version = kKXCoreMLArchiveScrambleNone;
    *plain = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);

    const auto length = size_t(data->length());
    if (length > kTagV2.size() && std::memcmp(data->bytes(), kTagV2.data(), kTagV2.size()) == 0) {
        KX_REQUIRE(data->bytes(), kKXErrGeneric);
        CFMutableDataPtr body = CFData::make(data->bytes() + kTagV2.size(), CFIndex(length - kTagV2.size()));
        KX_REQUIRE(body, kKXErrMemory);
        KX_TRY(KXCoreMLArchiveDecryptData(kKXCoreMLArchiveScrambleV2, body));
        *version = kKXCoreMLArchiveScrambleV2;
        *plain = body.detach();
        return kKXNoError;
    }
    *plain = CFRetain(data);
    return kKXNoError;
}

int KXCoreMLArchiveCreateReaderForURL(CFURLRef url, KXCoreMLArchiveReader** reader)
{
    KX_REQUIRE(reader, kKXErrBadParam);
    *reader = nullptr;
    KX_REQUIRE(url, kKXErrBadParam);

    KXSharedPtrCpp<KXCoreMLArchiveReader> opened;
    if (KXCoreMLArchiveReaderFlat::magicMatches(url))
        opened = KXMakeShared<KXCoreMLArchiveReaderFlat>();
    else
        opened = KXMakeShared<KXCoreMLArchiveReaderZip>();
    KX_TRY(opened->load(url));
    *reader = opened.detach();
    return kKXNoError;
}

CFURLPtr KXCoreMLArchiveCreateExtractionURL(CFURLRef folder, const QString& relativeName)
{
    if (!folder || relativeName.isEmpty() || relativeName.startsWith(QLatin1Char('/')))
        return nullptr;
    for (const QStringView part : QStringView(relativeName).split(QLatin1Char('/'))) {
        if (part == u"..")
            return nullptr;
    }
    return folder->appending(relativeName);
}

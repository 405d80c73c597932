/*
 * Keeps a picture in two forms, decoded pixels and a coded blob, and converts between them on
 * demand. image() decodes through setImageFromData(), and createInfo() codes through buildData().
 * Setting or loading one form drops the other and clears the inputs, so the two can't disagree.
 * The conversion helpers lock the mutex again while their callers hold it, which is why it is
 * recursive.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImageData.h"

#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXStream.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

/// The most that one coded byte can stand for: a PackBits run of 128 bytes takes two, and an LZW code of at least 9
/// bits stands for at most 4096.
constexpr uint64_t kRLEExpansion = 64;
// The division gives 3640 for a true ratio of about 3640.9; the added 1 rounds it up to 3641, so
// valid data isn't turned away.
constexpr uint64_t kLZWExpansion = 4096 * 8 / 9 + 1;
/// Far more than any layer holds, and what a size_t holds everywhere.
constexpr uint64_t kLargestImage = uint64_t(1) << 34;

struct Header {
    uint32_t mode = 0;
    KXImageCreateParams params;
};

uint64_t rawSize(const KXImageCreateParams& params)
{
    // A negative field would become a huge number in the casts below, so it is caught first;
    // callers take 0 as a bad header. A 16-bit, 3-plane image of 100 by 50 gives 2 * 3 * 50 * 100
    // = 30000 bytes.
    if (params.bounds.width <= 0 || params.bounds.height <= 0 || params.planes <= 0 || params.depth <= 0)
        return 0;
    return uint64_t(params.depth / 8) * uint64_t(params.planes) * uint64_t(params.bounds.height)
         * uint64_t(params.bounds.width);
}

void writeHeader(uint8_t* out, uint32_t mode, const KXImageCreateParams& params)
{
    int32_t fields[9];
    static_assert(sizeof(fields) == sizeof(KXImageCreateParams));
    // Going through an integer array lets each field be put into little-endian order. Field i
    // lands at byte 4 + 4 * i, so the ninth ends at 40, which is kHeaderSize. readHeader() mirrors
    // this layout, and the two must change together.
    std::memcpy(fields, &params, sizeof(fields));
    qToLittleEndian(mode, out);
    for (int i = 0; i < 9; ++i)
        qToLittleEndian(fields[i], out + 4 + 4 * i);
}

// The caller must already know that kHeaderSize bytes are there, as nothing is checked here.
Header readHeader(const uint8_t* in)
{
    Header header;
    header.mode = qFromLittleEndian<uint32_t>(in);
    int32_t fields[9];
    for (int i = 0; i < 9; ++i)
        fields[i] = qFromLittleEndian<int32_t>(in + 4 + 4 * i);
    std::memcpy(&header.params, fields, sizeof(fields));
    return header;
}

} // namespace

void KXCoreFilterRasterImageData::setData(CFDataRef data)
{
    const std::lock_guard lock(mMutex);
    if (data == mData.get())
        return;
    mData = CFDataPtr::retain(data);
    mImage = nullptr;
    clearInputImages();
}

void KXCoreFilterRasterImageData::setImage(__KXImage* image)
{
    const std::lock_guard lock(mMutex);
    // Images are compared by pointer, so passing the held image again after editing its pixels in
    // place keeps the old blob and inputs.
    if (image == mImage.get())
        return;
    mImage = KXImagePtr::retain(image);
    mData = nullptr;
    clearInputImages();
}

__KXImage* KXCoreFilterRasterImageData::image() const
{
    const std::lock_guard lock(mMutex);
    // A failed decode leaves the pixels null and the blob in place, so the next call tries again.
    if (!mImage && mData)
        setImageFromData();
    return mImage.get();
}

int KXCoreFilterRasterImageData::setImageFromData() const
{
    const std::lock_guard lock(mMutex);
    KX_REQUIRE(mData, kKXErrNoObject);
    const uint64_t length = uint64_t(mData->length());
    // Has to come before the header is read and before the subtraction below, which would wrap
    // round for a shorter blob.
    KX_REQUIRE(length >= kHeaderSize, kKXErrBadData);
    const Header header = readHeader(mData->bytes());
    const uint64_t size = rawSize(header.params);
    KX_REQUIRE(size > 0 && size <= kLargestImage, kKXErrBadData);
    const uint64_t payload = length - kHeaderSize;

    std::vector<uint8_t> pixels;
    const uint8_t* raw = mData->bytes() + kHeaderSize;
    switch (header.mode) {
    // Uncoded pixels are read straight from the blob without a copy, so the payload must match the
    // size exactly.
    case kCompressionNone: KX_REQUIRE(payload == size, kKXErrGeneric); break;
    case kCompressionRLE:
        // Limits the allocation to what the payload could really decode to: 1000 coded bytes may
        // claim at most 64000 raw ones. The LZW case does the same with its own ratio.
        KX_REQUIRE(size <= payload * kRLEExpansion, kKXErrBadData);
        pixels.resize(size);
        KX_TRY(KXUtilsRLEDecompress(raw, payload, pixels.data(), size));
        raw = pixels.data();
        break;
    case kCompressionLZW: {
        KX_REQUIRE(size <= payload * kLZWExpansion, kKXErrBadData);
        pixels.resize(size);
        const KXStreamPtr stream = KXStreamPtr::adopt(KXStreamCreateForData(mData.get()));
        // The stream covers the whole blob, header included, so decoding has to start past the
        // header.
        KX_TRY(KXStreamSetPos2(stream, kHeaderSize));
        KX_TRY(KXUtilsLZWDecompress(stream, payload, pixels.data(), size));
        raw = pixels.data();
        break;
    }
    default: return kKXErrGeneric;
    }

    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams3(header.params, image.out()));
    // The write below uses the header's bounds and planes, so the image that was created must have
    // the same raw size.
    KX_REQUIRE(rawSize(image->params()) == size, kKXErrBadData);
    KX_TRY(KXImageWrite2(image, header.params.bounds, 0, header.params.planes - 1, raw));
    // The members change only after every step has succeeded, so a failure leaves the filter as it
    // was. Taking over the blob's mode lets a later buildData() code new pixels the same way.
    mImage = std::move(image);
    mCompressionMode = CompressionMode(header.mode);
    return kKXNoError;
}

int KXCoreFilterRasterImageData::buildData() const
{
    const std::lock_guard lock(mMutex);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(mImage, &params));
    const size_t size = rawSize(params);
    std::vector<uint8_t> raw(size);
    KX_TRY(KXImageRead2(mImage, params.bounds, 0, params.planes - 1, raw.data()));

    // The coded bytes go to a buffer of their own: coding may take more room than the bytes that it has read.
    std::vector<uint8_t> coded;
    const uint8_t* payload = raw.data();
    size_t payloadSize = size;
    if (mCompressionMode == kCompressionRLE) {
        // The buffer is sized for the worst case; the compressor returns the length really used,
        // and only that much goes into the blob.
        coded.resize(KXUtilsRLEBound(size));
        payloadSize = KXUtilsRLECompress(raw.data(), size, coded.data());
        payload = coded.data();
    } else if (mCompressionMode == kCompressionLZW) {
        const KXStreamPtr stream = KXStreamPtr::adopt(KXStreamCreateForData(nullptr));
        KX_TRY(KXUtilsLZWCompress(raw.data(), size, stream));
        uint64_t length = 0;
        KX_TRY(KXStreamGetLength2(stream, &length));
        const CFDataRef written = KXStreamGetData(stream);
        KX_REQUIRE(written && uint64_t(written->length()) == length, kKXErrFailed);
        // The bytes are copied out because the stream is released at the end of this branch, while
        // the payload is needed after it.
        coded.assign(written->bytes(), written->bytes() + length);
        payload = coded.data();
        payloadSize = coded.size();
    }

    const CFMutableDataPtr blob = CFData::makeZeroed(CFIndex(kHeaderSize + payloadSize));
    KX_REQUIRE(blob, kKXErrMemory);
    writeHeader(blob->mutableBytes(), mCompressionMode, params);
    std::memcpy(blob->mutableBytes() + kHeaderSize, payload, payloadSize);
    mData = blob;
    return kKXNoError;
}

int KXCoreFilterRasterImageData::rotate(const KXCoreRotateParams& params)
{
    __KXImage* source = image();
    if (!source)
        return kKXNoError;
    __KXImage* turned = nullptr;
    KX_TRY(params.createRotatedImage(source, true, turned));
    const KXImagePtr rotated = KXImagePtr::adopt(turned);
    // If the source itself comes back, the blob and the inputs still match it and are kept.
    if (rotated.get() != source)
        setImage(rotated);
    return kKXNoError;
}

void KXCoreFilterRasterImageData::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterRasterImageData*>(from);
    if (!source) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // Both mutexes are taken together, so two filters that copy from each other at once can't
    // deadlock.
    const std::scoped_lock lock(mMutex, source->mMutex);
    mData = source->mData;
    mImage = source->mImage;
    mCompressionMode = source->mCompressionMode;
}

int KXCoreFilterRasterImageData::createInfo(CFMutableDictionaryPtr& info) const
{
    const std::lock_guard lock(mMutex);
    if (!info)
        info = CFDictionary::make();
    if (!mData && mImage)
        KX_TRY(buildData());
    // With neither form held, nothing is added and the call still succeeds.
    if (mData)
        info->set(kKXRasterImageData, mData.get());
    return kKXNoError;
}

int KXCoreFilterRasterImageData::loadInfo(CFDictionaryRef info)
{
    const CFDataRef blob = CFDictionaryGet<CFDataRef>(info, kKXRasterImageData);
    const std::lock_guard lock(mMutex);
    if (blob == mData.get())
        return kKXNoError;
    // The blob is neither decoded nor checked at this point; a bad one shows up later, when
    // image() returns null.
    mData = CFDataPtr::retain(blob);
    mImage = nullptr;
    clearInputImages();
    return kKXNoError;
}

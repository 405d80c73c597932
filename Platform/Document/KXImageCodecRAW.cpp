/*
 * Opens camera raw files held in memory with LibRaw and answers four questions about them: whether
 * they can be opened, their basic facts, their embedded preview and their developed pixels. Each
 * goes through openRaw, which first has the bytes checked for the step asked for, then hands back
 * an opened LibRaw or a status. LibRaw's error codes become the program's own in statusOf, and
 * pictures LibRaw allocates are held in Processed so that they're freed on every return. A
 * separate lookup matches a camera name against LibRaw's list and needs no file.
 */
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Rawlix/KXRawIsolation.h"
#include "Platform/Rawlix/KXRawLibRaw.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

/// LibRaw's turn of the sensor data, as the EXIF orientation that brings it upright.
KXMetaDataOrientation orientationOf(int flip)
{
    // Any other value, 0 included, counts as upright.
    switch (flip) {
    case 3: return kKXMetaDataOrientationRotate180;
    case 5: return kKXMetaDataOrientationRotate90CCW;
    case 6: return kKXMetaDataOrientationRotate90CW;
    default: return kKXMetaDataOrientationNormal;
    }
}

// Codes without a case of their own become bad data, so only LIBRAW_SUCCESS lets a caller go on.
int statusOf(int error)
{
    switch (error) {
    case LIBRAW_SUCCESS: return kKXNoError;
    case LIBRAW_FILE_UNSUPPORTED: return kKXErrUnsupported;
    case LIBRAW_CANCELLED_BY_CALLBACK: return kKXErrCancelled;
    case LIBRAW_UNSUFFICIENT_MEMORY: return kKXErrMemory;
    default: return kKXErrBadData;
    }
}

// A non-zero return makes LibRaw stop with LIBRAW_CANCELLED_BY_CALLBACK, which statusOf turns into
// kKXErrCancelled.
int progressCallback(void* context, LibRaw_progress, int, int)
{
    return KXProgressGetCancel(static_cast<__KXProgress*>(context)) ? 1 : 0;
}

// Owns one picture made by LibRaw. Don't copy it: both copies would free the same memory.
struct Processed {
    libraw_processed_image_t* image = nullptr;
    ~Processed() { LibRaw::dcraw_clear_mem(image); }
};

/// A LibRaw over the file's bytes, which must outlive it, for `step` and no further.
std::unique_ptr<KXRawLibRaw> openRaw(KXByteSpan file, KXRawOpenStep step, int& status)
{
    // The check comes before LibRaw gets the bytes, so a file it refuses never reaches
    // open_buffer.
    status = KXRawCheckOpensSafely(file, step);
    if (status != kKXNoError)
        return nullptr;
    auto raw = std::make_unique<KXRawLibRaw>();
    const int error = raw->open_buffer(const_cast<uint8_t*>(file.data()), file.size());
    status = statusOf(error);
    if (status != kKXNoError)
        return nullptr;
    return raw;
}

} // namespace

bool KXRawIsRecognised(KXByteSpan file)
{
    // The status is dropped: a failure of any kind, even lack of memory, reads as not recognised.
    int status = kKXNoError;
    return openRaw(file, kKXRawOpenStepIdentify, status) != nullptr;
}

int KXRawReadFacts(KXByteSpan file, KXRawFacts& facts)
{
    int status = kKXNoError;
    const std::unique_ptr<KXRawLibRaw> raw = openRaw(file, kKXRawOpenStepIdentify, status);
    if (!raw)
        return KX_LOGGED(status);
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    facts.orientation = orientationOf(sizes.flip);
    const _KXRect crop = raw->defaultCrop();
    // The crop's size before any turn; the orientation is reported beside it, not applied to it.
    facts.size = {crop.width, crop.height};
    // A one-colour sensor counts as a mosaic too, though it has no filter pattern.
    facts.isMosaic = raw->imgdata.idata.filters != 0 || raw->imgdata.idata.colors == 1;
    facts.make = QString::fromLatin1(raw->imgdata.idata.make);
    facts.model = QString::fromLatin1(raw->imgdata.idata.model);
    return kKXNoError;
}

int KXRawReadPreview(KXByteSpan file, KXImagePtr& preview)
{
    int status = kKXNoError;
    const std::unique_ptr<KXRawLibRaw> raw = openRaw(file, kKXRawOpenStepPreview, status);
    if (!raw)
        return KX_LOGGED(status);
    // A preview that's absent and one that can't be unpacked give the same answer, and neither is
    // logged.
    if (raw->imgdata.thumbnail.tlength == 0 || raw->unpack_thumb() != LIBRAW_SUCCESS)
        return kKXErrNotFound;
    int error = 0;
    Processed thumb {raw->dcraw_make_mem_thumb(&error)};
    if (!thumb.image)
        return kKXErrNotFound;
    const libraw_processed_image_t& t = *thumb.image;
    if (t.type == LIBRAW_IMAGE_JPEG) {
        KXDecodedFile decoded;
        KX_TRY(KXDecodeJPEG({t.data, t.data_size}, {}, decoded));
        preview = std::move(decoded.image);
        return kKXNoError;
    }
    KX_REQUIRE(t.type == LIBRAW_IMAGE_BITMAP && (t.bits == 8 || t.bits == 16) && (t.colors == 1 || t.colors == 3),
               kKXErrNotFound);
    // For example, 160 pixels of 3 colours at 8 bits make 480 bytes a row, so 120 rows need 57,600
    // bytes in the data.
    const size_t rowBytes = size_t(t.width) * t.colors * (t.bits / 8);
    KX_REQUIRE(t.width > 0 && t.height > 0 && rowBytes * t.height <= t.data_size, kKXErrBadData);
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, t.width, t.height}, t.bits, t.colors,
                                    t.colors == 1 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB, 0,
                                    kKXImageDataSourceDefault, image.out()));
    std::memcpy(image->data(), t.data, rowBytes * t.height);
    preview = std::move(image);
    return kKXNoError;
}

int KXRawDevelopFile(KXByteSpan file, bool halfSize, __KXProgress* progress, KXImagePtr& developed)
{
    int status = kKXNoError;
    const std::unique_ptr<KXRawLibRaw> raw = openRaw(file, kKXRawOpenStepDevelop, status);
    if (!raw)
        return KX_LOGGED(status);
    libraw_output_params_t& params = raw->imgdata.params;
    params.output_bps = 16;
    params.output_color = 1; // sRGB
    params.use_camera_wb = 1;
    params.user_flip = 0; // The caller turns the result, as it does every other picture.
    params.half_size = halfSize ? 1 : 0;
    // The sRGB curve.
    params.gamm[0] = 1 / 2.4;
    params.gamm[1] = 12.92;
    // Set before unpack and dcraw_process, so that both can be cancelled.
    if (progress)
        raw->set_progress_handler(progressCallback, progress);
    const _KXRect crop = raw->defaultCrop();
    const _KXSize visible = raw->visibleSize();
    KX_TRY(statusOf(raw->unpack()));
    KX_TRY(statusOf(raw->dcraw_process()));
    int error = 0;
    Processed processed {raw->dcraw_make_mem_image(&error)};
    KX_REQUIRE(processed.image, statusOf(error));
    const libraw_processed_image_t& p = *processed.image;
    KX_REQUIRE(p.type == LIBRAW_IMAGE_BITMAP && p.bits == 16 && p.colors == 3 && p.width > 0 && p.height > 0,
               kKXErrBadData);
    // Six bytes a pixel: three colours of 16 bits.
    KX_REQUIRE(size_t(p.width) * p.height * 6 <= p.data_size, kKXErrBadData);
    // The development covers the visible area, smaller when asked to be; the picture is its default crop.
    const auto scaled = [](int value, int to, int from) { return int(int64_t(value) * to / std::max(from, 1)); };
    // With a visible width of 6000 developed at 3000, a crop starting at 20 starts at 10. The
    // limit leaves at least one column, which keeps the clamp of the width below valid.
    const int left = std::min(scaled(crop.x, p.width, visible.width), int(p.width) - 1);
    const int top = std::min(scaled(crop.y, p.height, visible.height), int(p.height) - 1);
    const int width = std::clamp(scaled(crop.width, p.width, visible.width), 1, int(p.width) - left);
    const int height = std::clamp(scaled(crop.height, p.height, visible.height), 1, int(p.height) - top);
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, 16, 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceDefault,
                                    image.out()));
    const size_t rowBytes = size_t(width) * 6;
    // Rows are copied singly because the source's stride is the whole developed width, not the
    // crop's.
    for (int y = 0; y < height; ++y)
        std::memcpy(image->row(y), p.data + (size_t(top + y) * p.width + left) * 6, rowBytes);
    developed = std::move(image);
    return kKXNoError;
}

bool KXRawIsKnownCamera(const QString& camera)
{
    // The list ends with a null entry. The whole name must match, apart from case.
    for (const char* const* known = LibRaw::cameraList(); known && *known; ++known)
        if (camera.compare(QLatin1String(*known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"

#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

/// The colour means that the model was trained with, for its three input channels; no deviation is divided out.
constexpr float kMean[3] = {103.53f, 116.28f, 123.675f};
/// Object classes follow the semantic ones in the low byte.
constexpr int kThingClassOffset = 55;
constexpr float kMinDetectionScore = 0.7f;
/// What the refinement pass marks while it works; neither stays in a finished map.
constexpr uint16_t kFilling = 0xFFFF;
constexpr uint16_t kUnclaimed = 0xFF00;
/// A box this many times the map's side is not a detection of this photo.
constexpr float kMaxBoxScale = 16;

int64_t roundUp32(int64_t value)
{
    return (value + 31) / 32 * 32;
}

bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

/// The map's pixels by local row and column, whatever its origin.
struct MapView {
    explicit MapView(__KXImage* image)
        : bounds(image->bounds())
        , base(image->data<uint16_t>())
        , stride(size_t(image->width()))
    {
    }
    uint16_t& at(int x, int y) const { return base[size_t(y) * stride + size_t(x)]; }
    _KXRect bounds;
    uint16_t* base;
    size_t stride;
};

bool isObject(uint16_t value)
{
    return (value & 0xFF) != 0 && (value >> 8) != 0;
}

int guarded(const auto& body)
{
    try {
        return body();
    } catch (int code) {
        if (code != kKXNoError && code != kKXErrCancelled)
            KXLogUTF8("Panoptic segmenter: failed with %d.\n", code);
        return code;
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

} // namespace

KXPanopticSegmenter::~KXPanopticSegmenter() = default;

void KXPanopticSegmenter::setInputImage(__KXImage* image)
{
    mInputImage = KXRetainC(image);
}

void KXPanopticSegmenter::setColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXRetainC(profile);
}

void KXPanopticSegmenter::setSegmentImage(__KXImage* image)
{
    mSegmentImage = KXRetainC(image);
}

void KXPanopticSegmenter::setClassMapping(const __CFArray* mapping)
{
    mClassMapping = KXRetainC(mapping);
}

int KXPanopticSegmenter::createCompressedSegmentData(const __CFData*& data)
{
    data = nullptr;
    KX_REQUIRE(mSegmentImage, kKXErrNoObject);
    const void* pixels = KXImageLockBuffer(mSegmentImage);
    KX_REQUIRE(pixels, kKXErrGeneric);
    const int status
        = KXSegmentMapCreateCompressedDataRLE(static_cast<const unsigned char*>(pixels), mSegmentImage->width(),
                                              mSegmentImage->height(), KXImageGetRowBytes(mSegmentImage), 2, data);
    KXImageUnlockBuffer(mSegmentImage);
    return KX_LOGGED(status);
}

int KXPanopticSegmenter::createInputImage(__KXImage* image, __KXColorProfile* profile, __KXProgress* progress,
                                          __KXImage*& out)
{
    out = nullptr;
    const KXImageCreateParams& params = image->params();
    const int shorter = std::min(image->width(), image->height());
    KXImagePtr prepared;
    if (shorter <= maskSize()) {
        KX_TRY(KXImageCreateCopy(image, prepared.out()));
    } else {
        const _KXRect scaled = KXRectScale(params.bounds, float(maskSize()) / float(shorter));
        KX_TRY(KXImageCreateWithParams2(scaled, params.depth, params.planes, params.colorSpace, params.transparency,
                                        kKXImageDataSourceMemory, prepared.out()));
        KX_TRY(KXImageBlit2(image, params.bounds, prepared, scaled, kKXBlitModeBilinear, progress));
    }
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KX_TRY(KXColorProfileConvertProfile(profile, srgb, prepared, prepared, prepared->bounds(),
                                        kKXRenderingIntentRelativeColorimetric));
    out = prepared.detach();
    return kKXNoError;
}

int KXPanopticSegmenter::createSegmentImage(__KXImage* input, __KXProgress*, __KXImage*& out)
{
    out = nullptr;
    return KX_LOGGED(
        KXImageCreateWithParams2(input->bounds(), 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, &out));
}

int KXPanopticSegmenter::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress* progress)
{
    const CFArrayRef mapping
        = model->manifest() ? CFCast<CFArray>(CFDictionaryGetValue(model->manifest(), CFSTR("classes"))) : nullptr;
    KX_REQUIRE(mapping, kKXErrNotFound);
    KXImagePtr prepared;
    KX_TRY(createInputImage(mInputImage, mColorProfile, progress, prepared.outRef()));
    KXImagePtr segments;
    KX_TRY(createSegmentImage(prepared, progress, segments.outRef()));
    setClassMapping(mapping);
    mInputImage = std::move(prepared);
    mSegmentImage = std::move(segments);
    return kKXNoError;
}

int KXPanopticSegmenter::shapeForTensors(const KXCoreMLEvaluateParams&, const KXCoreMLValueInfo*, uint64_t, int64_t,
                                         KXCoreMLShape* shapes)
{
    shapes[0] = KXCoreMLShape {3, roundUp32(mInputImage->height()), roundUp32(mInputImage->width())};
    return kKXNoError;
}

int KXPanopticSegmenter::inputBatchTensors(const KXCoreMLEvaluateParams&, KXCoreMLFeatureValue* values, uint64_t,
                                           int64_t)
{
    KXCoreMLTensor& tensor = values[0].tensor();
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadFormat);
    const KXCoreMLShape shape = tensor.shape();
    const int64_t rows = roundUp32(mInputImage->height());
    const int64_t cols = roundUp32(mInputImage->width());
    KX_REQUIRE(shape.numel() == 3 * rows * cols, kKXErrSizeMismatch);
    // Three samples are read from every pixel: a photo of fewer colour planes would be read past its rows.
    KX_REQUIRE(mInputImage->colorPlanes() >= 3, kKXErrBadFormat);
    float* elements = tensor.data<float>();
    return guarded([&]() -> int {
        KXImageAccessWrapping access(mInputImage);
        const _KXRect bounds = mInputImage->bounds();
        const int planes = mInputImage->planes();
        const bool eight = mInputImage->depth() == 8;
        const size_t plane = size_t(rows * cols);
        for (int64_t y = 0; y < rows; ++y) {
            float* out = elements + size_t(y * cols);
            if (eight) {
                const uint8_t* row = access.ReadRow<uint8_t>(int32_t(bounds.y + y), bounds.x, int32_t(cols));
                for (int64_t x = 0; x < cols; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[c * plane + size_t(x)] = float(row[x * planes + c]) - kMean[c];
            } else {
                const uint16_t* row = access.ReadRow<uint16_t>(int32_t(bounds.y + y), bounds.x, int32_t(cols));
                for (int64_t x = 0; x < cols; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[c * plane + size_t(x)] = float(row[x * planes + c]) * 0.0038910506f - kMean[c];
            }
        }
        return kKXNoError;
    });
}

int KXPanopticSegmenter::outputSemanticMask(const KXCoreMLTensor& semantic)
{
    // The scores are read as floats: smaller elements would be read past their end.
    KX_REQUIRE(semantic.dtype() == kKXCoreMLTensorFloat32, kKXErrBadFormat);
    const KXCoreMLShape shape = semantic.shape();
    const int64_t channels = shape.channels();
    const int64_t rows = shape.rows();
    const int64_t cols = shape.cols();
    const float* scores = semantic.data<float>();
    const MapView map(mSegmentImage);
    const int64_t height = std::min<int64_t>(rows, map.bounds.height);
    const int64_t width = std::min<int64_t>(cols, map.bounds.width);
    const size_t plane = size_t(rows * cols);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            float best = std::numeric_limits<float>::min();
            int index = 0;
            const float* at = scores + size_t(y * cols + x);
            for (int64_t c = 0; c < channels; ++c) {
                if (at[size_t(c) * plane] >= best) {
                    best = at[size_t(c) * plane];
                    index = int(c);
                }
            }
            map.at(int(x), int(y)) = uint16_t(index & 0xFF);
        }
    }
    return kKXNoError;
}

int KXPanopticSegmenter::outputDetections(const KXCoreMLFeatureValue* values, __KXImage* scratch)
{
    const KXCoreMLTensor& boxes = values[1].tensor();
    const KXCoreMLTensor& classes = values[2].tensor();
    const KXCoreMLTensor& scores = values[3].tensor();
    const KXCoreMLTensor& masks = values[4].tensor();
    // Each output is read in the element type named here: smaller elements would be read past their end.
    KX_REQUIRE(boxes.dtype() == kKXCoreMLTensorFloat32 && scores.dtype() == kKXCoreMLTensorFloat32
                   && masks.dtype() == kKXCoreMLTensorFloat32 && classes.dtype() == kKXCoreMLTensorInt64,
               kKXErrBadFormat);
    // Every output must count the same detections, or they can't be paired.
    const int64_t count = scores.shape().numel();
    const KXCoreMLShape maskShape = masks.shape();
    const int64_t maskRows = maskShape.rows();
    const int64_t maskCols = maskShape.cols();
    KX_REQUIRE(boxes.shape().numel() == 4 * count && boxes.shape().cols() == 4 && classes.shape().numel() == count,
               kKXErrBadData);
    // A mask for every detection, or the last ones would be read past the masks' end.
    KX_REQUIRE(maskShape.numel() == count * maskRows * maskCols, kKXErrBadData);
    const float* box = boxes.data<float>();
    const int64_t* classIds = classes.data<int64_t>();
    const float* score = scores.data<float>();
    const float* mask = masks.data<float>();

    const MapView map(mSegmentImage);
    const _KXRect local {0, 0, map.bounds.width, map.bounds.height};
    const size_t maskPixels = size_t(maskRows * maskCols);
    for (int64_t n = 0; n < count; ++n) {
        const auto value = uint16_t(((n + 1) * 256 + ((classIds[n] % 256 + 256 + kThingClassOffset) % 256)) % 65536);
        if (score[n] < kMinDetectionScore)
            continue;
        const float* corners = box + 4 * n;
        if (!std::all_of(corners, corners + 4, [](float v) { return std::isfinite(v); }))
            continue;
        const _KXRectF boxF {corners[0], corners[1], corners[2] - corners[0] + 1, corners[3] - corners[1] + 1};
        if (!(boxF.width <= kMaxBoxScale * float(local.width) && boxF.height <= kMaxBoxScale * float(local.height)
              && std::abs(boxF.x) <= kMaxBoxScale * float(local.width)
              && std::abs(boxF.y) <= kMaxBoxScale * float(local.height)))
            continue;
        const _KXRect rect = KXRectFToKXRectISQ(boxF);
        mSegmentBoxes[value] = rect;
        uint16_t* scratchPixels = scratch->data<uint16_t>();
        const float* source = mask + size_t(n) * maskPixels;
        for (size_t i = 0; i < maskPixels; ++i)
            scratchPixels[i] = uint16_t(std::clamp(source[i], 0.0f, 1.0f) * 65535);
        KXImagePtr scaled;
        KX_TRY(KXImageCreateWithParams2(rect, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, scaled.out()));
        KX_TRY(KXImageBlit2(scratch, scratch->bounds(), scaled, rect, kKXBlitModeBilinear, nullptr));
        const _KXRect paint = KXRectIntersect(rect, local);
        for (int y = paint.y; y < paint.y + paint.height; ++y) {
            const uint16_t* row = scaled->row<uint16_t>(y) - rect.x;
            for (int x = paint.x; x < paint.x + paint.width; ++x) {
                uint16_t& pixel = map.at(x, y);
                if (pixel == 0 && row[x] >= 0x7FFF)
                    pixel = value;
            }
        }
    }
    return kKXNoError;
}

int KXPanopticSegmenter::outputBatchTensors(const KXCoreMLEvaluateParams&, const KXCoreMLFeatureValue* values,
                                            uint64_t count, int64_t)
{
    // The five outputs are taken by position: a model of fewer would be read past the end of the values.
    KX_REQUIRE(count >= 5, kKXErrBadData);
    return guarded([&]() -> int {
        const KXCoreMLShape maskShape = values[4].tensor().shape();
        KXImagePtr scratch;
        KX_TRY(KXImageCreateWithParams2({0, 0, int(maskShape.cols()), int(maskShape.rows())}, 16, 1,
                                        kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, scratch.out()));
        KX_TRY(outputSemanticMask(values[0].tensor()));
        return outputDetections(values, scratch);
    });
}

int KXPanopticSegmenter::didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status, __KXProgress* progress)
{
    if (status != kKXNoError)
        return status;
    if (mSegmentImage && mRefineSegments)
        KX_TRY(refineMask(mBreakThingSegments, progress));
    if (mSegmentImage && mClassMapping)
        KX_TRY(extractClasses(progress));
    return kKXNoError;
}

int KXPanopticSegmenter::refineMask(bool breakThings, __KXProgress* progress)
{
    const MapView map(mSegmentImage);
    const int width = map.bounds.width;
    const int height = map.bounds.height;
    uint8_t region = 0;
    std::vector<std::pair<int, int>> seeds;
    std::unordered_map<uint16_t, int64_t> contacts;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            if (map.at(col, row) != 0)
                continue;
            if (cancelled(progress))
                return kKXErrCancelled;
            const uint16_t candidate = breakThings ? uint16_t(((region + 1) * 256) % 65536) : kUnclaimed;
            contacts.clear();
            int minX = col, maxX = col, minY = row, maxY = row;
            const auto touch = [&](int x, int y) {
                const uint16_t value = map.at(x, y);
                if (value != 0 && value != kFilling)
                    ++contacts[value];
            };
            seeds.assign(1, {row, col});
            while (!seeds.empty()) {
                const auto [y, x0] = seeds.back();
                seeds.pop_back();
                if (map.at(x0, y) != 0)
                    continue;
                int left = x0;
                while (left > 0 && map.at(left - 1, y) == 0)
                    --left;
                int right = x0;
                while (right + 1 < width && map.at(right + 1, y) == 0)
                    ++right;
                for (int x = left; x <= right; ++x)
                    map.at(x, y) = kFilling;
                if (left > 0)
                    touch(left - 1, y);
                if (right + 1 < width)
                    touch(right + 1, y);
                minX = std::min(minX, left);
                maxX = std::max(maxX, right);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
                for (const int ny : {y - 1, y + 1}) {
                    if (ny < 0 || ny >= height)
                        continue;
                    bool inStretch = false;
                    for (int x = left; x <= right; ++x) {
                        const uint16_t value = map.at(x, ny);
                        if (value == 0) {
                            if (!inStretch)
                                seeds.emplace_back(ny, x);
                            inStretch = true;
                        } else {
                            inStretch = false;
                            touch(x, ny);
                        }
                    }
                }
                if (cancelled(progress))
                    return kKXErrCancelled;
            }

            int64_t total = 0;
            int64_t bestCount = 0;
            uint16_t best = 0;
            for (const auto& [value, number] : contacts) {
                total += number;
                if (isObject(value) && number > bestCount) {
                    bestCount = number;
                    best = value;
                }
            }
            uint16_t chosen = candidate;
            const auto box = mSegmentBoxes.find(best);
            if (bestCount == 0 || bestCount >= total || box == mSegmentBoxes.end()) {
                region = uint8_t(region + 1);
            } else {
                const _KXRect b = box->second;
                const int mx = b.width / 5;
                const int my = b.height / 5;
                if (minX >= b.x - mx && minY >= b.y - my && maxX <= b.x + b.width + mx && maxY <= b.y + b.height + my) {
                    chosen = best;
                    box->second = KXRectSupersect(b, {minX, minY, maxX - minX + 1, maxY - minY + 1});
                }
            }
            for (int y = minY; y <= maxY; ++y) {
                if (cancelled(progress))
                    return kKXErrCancelled;
                for (int x = minX; x <= maxX; ++x)
                    if (map.at(x, y) == kFilling)
                        map.at(x, y) = chosen;
            }
        }
    }
    for (int row = 0; row < height; ++row) {
        if (cancelled(progress))
            return kKXErrCancelled;
        for (int col = 0; col < width; ++col) {
            uint16_t& value = map.at(col, row);
            if (value == kFilling || value == kUnclaimed)
                value = 0;
        }
    }
    return kKXNoError;
}

int KXPanopticSegmenter::extractClasses(__KXProgress* progress)
{
    const MapView map(mSegmentImage);
    std::set<int> found;
    for (int y = 0; y < map.bounds.height; ++y) {
        if (cancelled(progress))
            return kKXErrCancelled;
        for (int x = 0; x < map.bounds.width; ++x)
            found.insert(map.at(x, y) & 0xFF);
    }
    for (const int index : found) {
        if (index >= mClassMapping->count())
            continue;
        const auto classId = CFRead<int>(mClassMapping->at(index));
        if (classId && *classId >= 0)
            mClasses.push_back({1.0f, *classId, QString()});
    }
    return kKXNoError;
}

/*
 * Cuts an aligned crop for each face, lets the model repaint a copy of it, and gives both crops an
 * alpha channel that fades out around the face. `addImage` lists the work, `willEvaluate` builds
 * all the crops before the first batch, the two tensor methods carry pixels in and out, and
 * `didEvaluate` adds the alpha and returns to the photo's colours. The methods share `mImages`,
 * whose faces hold the crops and the transform, and `mBatches`, which leads from a batch index to
 * a photo and a face.
 */
#include "Common/KXCoreML/Features/KXCoreMLFaceEnhancer.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsGeometry.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cmath>

namespace {

const CFStringRef kKeyEnabled = CFSTR("enabled");
const CFStringRef kKeyAmount = CFSTR("amount");
const CFStringRef kKeyFace = CFSTR("face");
// Used for the way into the tensor and for the way out, so both have to change together.
constexpr _KXVec4F kHalf {0.5f, 0.5f, 0.5f, 0.5f};
/// The crop's outer band of this many pixels fades out.
constexpr int kFadeBand = 16;
// One divided by `kFadeBand`; the fade reaches exactly 1 at the band's end only while the two
// agree.
constexpr double kFadeStep = 0.0625;

struct DistortContext {
    _KXMatrix4x4F toImage;
};

_KXPointF toImage(_KXPointF position, const void* context)
{
    // The crop's position carried into the source by the alignment, less half a pixel in each direction.
    const _KXPointF mapped = KXMatrix4x4FMapKXPointF(static_cast<const DistortContext*>(context)->toImage, position);
    return {mapped.x - 0.5f, mapped.y - 0.5f};
}

// The weight of pixel `k` in a row or column of `n`. For n = 100, k = 0 gives 0, k = 8 gives 0.5,
// 16 to 84 give 1, and k = 99 gives 0.0625.
double fade(int k, int n)
{
    if (k <= kFadeBand)
        return k * kFadeStep;
    if (k >= n - kFadeBand)
        return (n - k) * kFadeStep;
    return 1;
}

// The weight is 1 inside an ellipse around the face's centre whose half axes are the landmarks'
// largest distances in x and y, and falls to 0 at 1.5 times that size (2.25 is 1.5 squared). With
// half axes of 100 and 120, a pixel 125 to the side has (2.25 - 1.5625) / 1.25 = 0.55, squared
// 0.3025. Any earlier alpha is overwritten; the colours stay.
template <class Sample>
void writeAlpha(__KXImage* crop, const KXCoreMLFace& face, double full)
{
    const _KXPointF c = face.faceCenter();
    double a = 0;
    double b = 0;
    for (const _KXPointF& point : face.landmarks()) {
        a = std::max(a, double(point.x - c.x) * double(point.x - c.x));
        b = std::max(b, double(point.y - c.y) * double(point.y - c.y));
    }
    const double inner = a * b;
    const double outer = 2.25 * a * b;
    const _KXRect bounds = crop->bounds();
    const int planes = crop->planes();
    for (int j = 0; j < bounds.height; ++j) {
        const int y = bounds.y + j;
        Sample* row = crop->pixel<Sample>(bounds.x, y);
        for (int i = 0; i < bounds.width; ++i) {
            const int x = bounds.x + i;
            // The ellipse equation multiplied through by `a * b`, which avoids dividing by an axis
            // that may be 0.
            const double e = (x - c.x) * (x - c.x) * b + (y - c.y) * (y - c.y) * a;
            // If `a * b` is 0, `inner` equals `outer` and the division is never reached.
            double w = e <= inner ? 1 : e <= outer ? (outer - e) / (outer - inner) : 0;
            w *= w;
            // The fade counts from the crop's edge, so it takes the offsets `i` and `j`, while the
            // ellipse above uses image coordinates.
            row[i * planes + 3] = Sample(std::trunc(fade(j, bounds.height) * fade(i, bounds.width) * w * full));
        }
    }
}

} // namespace

// A face whose longest side exceeds the crop's starts disabled, as its crop holds fewer pixels
// than the photo does.
bool KXCoreMLEnhancedFace::defaultEnabled() const
{
    const float size = mFace.size();
    return size <= float(KXCoreMLFaceEnhancer::kCropSize);
}

void KXCoreMLEnhancedFace::reset()
{
    mAmount = 1;
    mEnabled = defaultEnabled();
}

int KXCoreMLEnhancedFace::createInfo(CFDictionaryRef& out) const
{
    out = nullptr;
    CFDictionaryRef face = nullptr;
    KX_TRY(mFace.createInfo(face));
    // `createInfo` hands over a dictionary that we own; adopting it releases our reference on
    // return.
    const auto faceInfo = KXSharedPtrC<const CFDictionary>::adopt(face);
    CFMutableDictionaryPtr info = __CFDictionary::make();
    info->set(kKeyEnabled, mEnabled);
    info->set(kKeyAmount, mAmount);
    info->set(kKeyFace, faceInfo.get());
    out = info.detach();
    return kKXNoError;
}

// An absent enabled flag reads as false and isn't worked out from the face's size. An absent face
// makes the inner `loadInfo` fail with `kKXErrBadParam`, after the flag and the amount have been
// replaced.
int KXCoreMLEnhancedFace::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    mEnabled = info->get(kKeyEnabled, false);
    mAmount = info->get(kKeyAmount, 1.0f);
    KX_TRY(mFace.loadInfo(info->get<CFDictionaryRef>(kKeyFace, nullptr)));
    return kKXNoError;
}

// `face` has to be in the crop's coordinates, not the photo's. The alpha is the fourth plane,
// hence the least of four, and its full value depends on the depth: 255 or 65535.
int KXCoreMLFaceEnhancerApplyAlpha(__KXImage* crop, const KXCoreMLFace& face)
{
    KX_REQUIRE(crop && crop->planes() >= 4, kKXErrSizeMismatch);
    if (crop->depth() == 8)
        writeAlpha<uint8_t>(crop, face, 255);
    else if (crop->depth() == 16)
        writeAlpha<uint16_t>(crop, face, 65535);
    else
        return KX_LOGGED(kKXErrSizeMismatch);
    return kKXNoError;
}

void KXCoreMLFaceEnhancer::addImage(__KXImage* image, __KXColorProfile* profile,
                                    const std::vector<KXCoreMLEnhancedFace>& faces)
{
    // Taken before the photo is appended, so it is the photo's own index. A photo with two faces
    // followed by one with a single face gives the batches (0, 0), (0, 1) and (1, 0); a photo
    // without faces adds none.
    const auto index = int64_t(mImages.size());
    for (size_t face = 0; face < faces.size(); ++face)
        mBatches.emplace_back(index, int64_t(face));
    mImages.push_back({KXImagePtr::retain(image), KXColorProfilePtr::retain(profile), faces});
}

int KXCoreMLFaceEnhancer::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*)
{
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    for (Photo& photo : mImages) {
        KXImageCreateParams params;
        KX_TRY(KXImageGetCreateParams(photo.image.get(), &params));
        params.bounds = {0, 0, kCropSize, kCropSize};
        params.dataSourceType = kKXImageDataSourceDefault;
        for (KXCoreMLEnhancedFace& face : photo.faces) {
            DistortContext context {face.face().computeAlignmentTransform(float(kCropSize))};
            KXImagePtr crop;
            KX_TRY(KXImageCreateWithParams3(params, crop.out()));
            KX_TRY(KXEffectsDistortImage(photo.image.get(), crop.get(), &params.bounds, &toImage, &context));
            // The model's pixels are sRGB if the photo has a profile; otherwise they stay as they
            // are, and `didEvaluate` skips the way back too.
            if (photo.colorProfile)
                KX_TRY(KXColorProfileConvertProfile(photo.colorProfile.get(), srgb.get(), crop.get(), crop.get(),
                                                    params.bounds, kKXRenderingIntentRelativeColorimetric));
            // `didEvaluate` writes alpha into the fourth plane, so the crop needs one by now.
            if (params.planes != 4) {
                KXImagePtr withAlpha;
                KX_TRY(KXImageConvertToDepthWithTransparency(crop.get(), params.depth, withAlpha.out()));
                crop = std::move(withAlpha);
            }
            // The model's output overwrites this copy while the original crop stays for
            // comparison. It has to be made before `crop` is moved into the face.
            KXImagePtr enhanced;
            KX_TRY(KXImageCreateCopy(crop.get(), enhanced.out()));
            face.setTransform(context.toImage);
            face.setOriginalImage(std::move(crop));
            face.setEnhancedImage(std::move(enhanced));
        }
    }
    return kKXNoError;
}

// For a name other than these two, `shape` stays as the caller passed it.
int KXCoreMLFaceEnhancer::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t, KXCoreMLShape& shape)
{
    if (name
        && (CFStringCompare(name, CFSTR("lq"), 0) == kCFCompareEqualTo
            || CFStringCompare(name, CFSTR("hq"), 0) == kCFCompareEqualTo))
        shape = KXCoreMLShape {0, 3, kCropSize, kCropSize};
    return kKXNoError;
}

int KXCoreMLFaceEnhancer::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                            KXCoreMLTensor& tensor)
{
    // The tensor's first dimension says how many faces this call covers: batch index 4 with two
    // items takes batches 4 and 5. A tensor without dimensions covers none and succeeds.
    const int64_t items = tensor.shape().size() > 0 ? tensor.shape()[0] : 0;
    for (int64_t b = 0; b < items; ++b) {
        KX_REQUIRE(batchIndex + b >= 0 && batchIndex + b < batchCount(), kKXErrBadParam);
        const auto [photo, face] = mBatches[size_t(batchIndex + b)];
        const KXImagePtr crop = mImages[size_t(photo)].faces[size_t(face)].originalImage();
        KXCoreMLTensor item = tensor[b];
        KX_TRY(item.copyFromImage(crop.get(), kHalf, kHalf));
    }
    return kKXNoError;
}

int KXCoreMLFaceEnhancer::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                               const KXCoreMLTensor& tensor)
{
    const int64_t items = tensor.shape().size() > 0 ? tensor.shape()[0] : 0;
    for (int64_t b = 0; b < items; ++b) {
        KX_REQUIRE(batchIndex + b >= 0 && batchIndex + b < batchCount(), kKXErrBadParam);
        const auto [photo, face] = mBatches[size_t(batchIndex + b)];
        // The pointer leads to the image that the face holds, so the result needs no storing back.
        const KXImagePtr enhanced = mImages[size_t(photo)].faces[size_t(face)].enhancedImage();
        KX_TRY(tensor[b].copyToImage(enhanced.get(), kHalf, kHalf));
    }
    return kKXNoError;
}

// A failed evaluation passes its status on and leaves the crops without the fade.
int KXCoreMLFaceEnhancer::didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status, __KXProgress*)
{
    if (status != kKXNoError)
        return status;
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    for (Photo& photo : mImages) {
        for (KXCoreMLEnhancedFace& face : photo.faces) {
            const KXImagePtr original = face.originalImage();
            const KXImagePtr enhanced = face.enhancedImage();
            KX_REQUIRE(original && enhanced && original->depth() == enhanced->depth(), kKXErrSizeMismatch);
            // The stored transform leads from crop to photo, so its inverse brings the landmarks
            // into the crop.
            const KXCoreMLFace inCrop = face.face().transformed(KXMatrix4x4FInvert(face.transform()));
            // Both crops get the same alpha, as it depends on the landmarks and the crop's bounds
            // and not on the pixels.
            KX_TRY(KXCoreMLFaceEnhancerApplyAlpha(original.get(), inCrop));
            KX_TRY(KXCoreMLFaceEnhancerApplyAlpha(enhanced.get(), inCrop));
            if (photo.colorProfile) {
                for (__KXImage* crop : {original.get(), enhanced.get()})
                    KX_TRY(KXColorProfileConvertProfile(srgb.get(), photo.colorProfile.get(), crop, crop,
                                                        crop->bounds(), kKXRenderingIntentRelativeColorimetric));
            }
        }
    }
    return kKXNoError;
}

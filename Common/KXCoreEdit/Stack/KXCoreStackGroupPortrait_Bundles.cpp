/*
 * Turns one photo into an array of portrait bundles. Both ways in, one from a stack controller and
 * one from an image alone, render the photo, ask the catalog for face records and pass both, with
 * a search callback, to makeFaceBundles. That function searches only when it has no records,
 * prepares the shared images and sends each record through makeFaceBundle. A face that fails makes
 * the whole run fail, and the caller then gets a null array.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFaceSearch.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFArray.h"

// The face bundles of a photo: face records from the catalog or, where it knows none, from the cascade face finder,
// each turned into a portrait bundle with its skin mask, thumbnail and the geometry of its four filters. A record
// arrives in detection space (the photo with its longer side at 900); pixel space is twice that, face space half of it,
// and bundles store the photo at 100 %.

namespace {

/// The record's coordinates times `k`.
void scaleFace(KXEffectsFace& face, float k)
{
    const auto scaleRect = [k](_KXRectF& r) { r = {r.x * k, r.y * k, r.width * k, r.height * k}; };
    face.radius *= k;
    face.center = face.center * k;
    face.bounds = {int(float(face.bounds.x) * k), int(float(face.bounds.y) * k), int(float(face.bounds.width) * k),
                   int(float(face.bounds.height) * k)};
    scaleRect(face.eyeRight);
    scaleRect(face.eyeLeft);
    scaleRect(face.mouth);
    // z keeps its value through scaling and moving, because makeFaceBundle only tests it against 0
    // to learn whether the iris is known.
    face.irisRight = {face.irisRight.x * k, face.irisRight.y * k, face.irisRight.z};
    face.irisLeft = {face.irisLeft.x * k, face.irisLeft.y * k, face.irisLeft.z};
    for (_KXPointF& p : face.landmarks)
        p = p * k;
}

/// The record's positions moved by `offset`.
void moveFace(KXEffectsFace& face, _KXPointF offset)
{
    face.center = face.center + offset;
    face.bounds.x += int(offset.x);
    face.bounds.y += int(offset.y);
    for (_KXRectF* r : {&face.eyeRight, &face.eyeLeft, &face.mouth}) {
        r->x += offset.x;
        r->y += offset.y;
    }
    face.irisRight = {face.irisRight.x + offset.x, face.irisRight.y + offset.y, face.irisRight.z};
    face.irisLeft = {face.irisLeft.x + offset.x, face.irisLeft.y + offset.y, face.irisLeft.z};
    for (_KXPointF& p : face.landmarks)
        p = p + offset;
}

bool hasLandmarks(const KXEffectsFace& face)
{
    return face.landmarks[0].x != 0;
}

/// The median skin colour at the middle of the face, in the detection image; empty when it can't be sampled.
std::optional<_KXVec3F> sampleSkinColor(const __KXImage* detection, const KXEffectsFace& face)
{
    const _KXRect inner = KXRectOutset(face.bounds, -int(0.5f * face.radius));
    const _KXRect spot {inner.x + inner.width / 2, inner.y + inner.height / 2, 1, 1};
    KXImagePtr crop;
    // The crop is a single pixel. Its origin is set to the spot so that the median's output and
    // the read below use the detection image's coordinates. The first step to fail ends the chain,
    // and the caller then sets no skin colour.
    if (KXImageCreateCrop(detection, spot, crop.out()) != kKXNoError
        || KXImageAdjustOrigin(crop.get(), {spot.x, spot.y}) != kKXNoError
        || KXEffectsMedian(detection, crop.get(), &spot, inner.width / 2) != kKXNoError)
        return std::nullopt;
    const _KXVec4F p = KXImageGetPixel(crop.get(), spot.x, spot.y);
    // As three 8-bit components.
    const auto level = [](float v) { return float(int(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f)) / 255; };
    return _KXVec3F {level(p.x), level(p.y), level(p.z)};
}

/// Everything that the faces of one search share.
struct FaceSearch {
    // The images are borrowed from makeFaceBundles, which outlives every use of this struct.
    KXCoreStackBundleInfo* definition = nullptr;
    __KXImage* pixels = nullptr;    ///< Pixel space, 16-bit RGB at the origin.
    __KXImage* detection = nullptr; ///< Detection space.
    // Multiplying by s leads from 100 % to face space and by 1 / s back; 2 * s leads to detection
    // space and 4 * s to pixel space. For a photo 3600 long s is 0.125.
    float s = 0;                    ///< From 100 % to face space.
    _KXPointF origin100 {};         ///< The pixels' origin at 100 %.
};

_KXPointF apex(const KXEffectsFace& face, std::initializer_list<int> indices)
{
    // The first and last index become the ends of the curve, and the middle one or two set where
    // its apex lies; the order of the others is free.
    std::vector<_KXPointF> points;
    for (const int i : indices)
        points.push_back(face.landmarks[size_t(i)]);
    return KXCoreStackCurveApex(points.data(), int(points.size()));
}

// `f` comes by value because it is rescaled in place on the way. `out` is assigned only at the
// end, so a failing step leaves it as it was.
int makeFaceBundle(const FaceSearch& search, KXEffectsFace f, KXSharedPtrCpp<KXCoreStackBundle>& out)
{
    const float s = search.s;
    // A copy goes to pixel space for the skin mask. `f` itself must stay in detection space until
    // the thumbnail and the skin colour have been taken, since both are read from the detection
    // image.
    KXEffectsFace c = f;
    scaleFace(c, 2);
    KXImagePtr fullMask = KXImageMake(c.bounds, 8, 1);
    KX_REQUIRE(fullMask, kKXErrMemory);
    __KXImage* unused = nullptr;
    if (const int status = KXCoreStackGroupPortrait::selectSkinOf(search.pixels, fullMask.get(), unused, &c))
        return KX_LOGGED(status);
    KXImagePtr mask;
    KX_TRY(KXImageCreateScaledImage(fullMask.get(), 0.25, mask.out()));
    fullMask.reset();

    KXCoreStackBundle* created = nullptr;
    KX_TRY(KXCoreStackCtrlr::createBundleInstance(search.definition, created));
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(created);
    auto* const portrait = static_cast<KXCoreStackBundlePortrait*>(bundle.get());

    const _KXRect maskBounds = KXImageGetBounds(mask.get());
    // The pixels were moved to the origin before the mask was made from them, so the photo's own
    // origin, brought to face space, is added back here.
    const _KXPoint shift = KXPointFToKXPointISQ(search.origin100 * s);
    KX_LOGGED(KXImageAdjustOrigin(mask.get(), {maskBounds.x + shift.x, maskBounds.y + shift.y}));
    // Failures of the mask, the thumbnail and, further down, the defaults are only logged; the
    // bundle is handed out all the same.
    KX_LOGGED(portrait->addPortraitMask(mask.get(), 1 / s, KXCoreStackCreateMaskParams {}));
    KX_LOGGED(portrait->addThumbImage(search.detection, f.bounds));

    if (KXCoreFilterSkinEnhancer* const skin = portrait->skinEnhancer()) {
        const _KXRectF b = KXRectToKXRectF(f.bounds);
        skin->setFaceBounds(KXRectFScale(b, 1 / s));
        skin->setFaceWidth(2 * f.radius / s);
        if (const std::optional<_KXVec3F> colour = sampleSkinColor(search.detection, f))
            skin->setSkinColor(*colour);
    }
    // Scaling must come before moving, because the offset is already in face space. With s =
    // 0.125, an origin of 200 at 100 % and a centre at 300 in detection space, the centre becomes
    // 150, then 175, and 1 / s below makes it 1400.
    scaleFace(f, 0.5f);
    moveFace(f, search.origin100 * s);
    const float width = 2 * f.radius / s;
    if (KXCoreFilterEyeEnhancer* const eyes = portrait->eyeFilter()) {
        if (f.flags & KXEffectsFace::kLeftEyeValid)
            eyes->setEyeRect(f.eyeLeft, f.angle, 1 / s, false);
        if (f.flags & KXEffectsFace::kRightEyeValid)
            eyes->setEyeRect(f.eyeRight, f.angle, 1 / s, true);
        eyes->setFaceWidth(width);
        eyes->setFaceAngle(f.angle);
        eyes->setFaceCenter(f.center * (1 / s));
    }
    if (KXCoreFilterMouthEnhancer* const mouth = portrait->mouthFilter()) {
        mouth->setMouthRect(f.mouth, f.angle, 1 / s);
        mouth->setFaceWidth(width);
        mouth->setFaceAngle(f.angle);
    }
    if (KXCoreFilterFaceEnhancer* const shape = portrait->faceFilter())
        shape->setFace(f.center * (1 / s), width, f.angle);

    KXEffectsFace L = f;
    scaleFace(L, 1 / s);
    if (hasLandmarks(L)) {
        const auto& P = L.landmarks;
        if (KXCoreFilterEyeEnhancer* const eyes = portrait->eyeFilter()) {
            // The indices follow the common 68-point face layout: 36 to 41 run round the right
            // eye, 42 to 47 round the left, 17 and 22 start the brows, and 48 and 54 are the
            // mouth's corners.
            eyes->setRightLeft(P[36]);
            eyes->setRightTop(apex(L, {36, 37, 38, 39}));
            eyes->setRightRight(P[39]);
            eyes->setRightBottom(apex(L, {36, 41, 40, 39}));
            eyes->setLeftLeft(P[42]);
            eyes->setLeftTop(apex(L, {42, 43, 44, 45}));
            eyes->setLeftRight(P[45]);
            eyes->setLeftBottom(apex(L, {42, 47, 46, 45}));
            eyes->setRightBrow(&P[17]);
            eyes->setLeftBrow(&P[22]);
        }
        if (KXCoreFilterMouthEnhancer* const mouth = portrait->mouthFilter()) {
            // Point 51, the dip in the middle of the upper lip, is left out; with six points the
            // apex's place along the lip is the mean of those of 50 and 52.
            mouth->setUpperTop(apex(L, {48, 49, 50, 52, 53, 54}));
            mouth->setUpperBottom(apex(L, {48, 61, 62, 63, 54}));
            // 65 to 67 and 56 to 58 run against the direction from 48 to 54. That does no harm,
            // since the fit takes the place from the middle point and merely sums over the inner
            // ones.
            mouth->setLowerTop(apex(L, {48, 65, 66, 67, 54}));
            mouth->setLowerBottom(apex(L, {48, 56, 57, 58, 54}));
            mouth->setLeft(P[48]);
            mouth->setRight(P[54]);
            mouth->setMouthClosed(false);
        }
    }
    if (KXCoreFilterEyeEnhancer* const eyes = portrait->eyeFilter()) {
        if (L.irisRight.z != 0)
            eyes->setRightCenter({L.irisRight.x, L.irisRight.y});
        if (L.irisLeft.z != 0)
            eyes->setLeftCenter({L.irisLeft.x, L.irisLeft.y});
    }
    portrait->setAutoDetected(true);
    portrait->setAge(L.age);
    portrait->setGender(L.gender);
    KX_LOGGED(portrait->loadAutoDefault());
    out = bundle;
    return kKXNoError;
}

/// The catalog's face records of a photo, in detection space; none when the catalog doesn't know them.
void catalogFaces(const KXExploreKey& key, std::vector<KXEffectsFace>& faces)
{
    // Cleared first, so that each early return leaves an empty list, which makes makeFaceBundles
    // search the photo itself.
    faces.clear();
    if (!key.isValid())
        return;
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    if (!explore)
        return;
    KXExplorePhoto* read = nullptr;
    if (explore->readPhotoCopy(key, read) != kKXNoError || !read)
        return;
    const KXSharedPtrCpp<KXExplorePhoto> photo = KXAdopt(read);
    const KXExploreItemLocker lock(photo.get());
    std::vector<KXExploreFace*> stored;
    photo->getFacesCopy(stored);
    // Each pointer in `stored` carries a reference that its round of the loop takes over, so the
    // loop must run to its end. A face without effects data is skipped.
    for (KXExploreFace* face : stored) {
        const KXSharedPtrCpp<KXExploreFace> held = KXAdopt(face);
        KXEffectsFace record;
        if (held->getEffectsData(record))
            faces.push_back(record);
    }
}

/// The pixels as skin selection reads them: opaque, in memory.
int prepareSkinPixels(KXImagePtr& pixels)
{
    if (pixels->hasAlpha()) {
        KXImagePtr opaque;
        KX_TRY(KXImageCreateCopyRemoveTransparency(pixels.get(), opaque.out()));
        pixels = std::move(opaque);
    }
    KXImageCreateParams params {};
    KX_TRY(KXImageGetCreateParams(pixels.get(), &params));
    // selectSkin reads the pixels straight from a locked buffer. An image with another kind of
    // source is copied into one with the same parameters except for the source; an opaque image in
    // memory passes through unchanged.
    if (params.dataSourceType != kKXImageDataSourceMemory) {
        params.dataSourceType = kKXImageDataSourceMemory;
        KXImagePtr memory;
        KX_TRY(KXImageCreateWithParams3(params, memory.out()));
        KX_TRY(KXImageBlit(pixels.get(), KXImageGetBounds(pixels.get()), memory.get(), KXImageGetBounds(memory.get())));
        pixels = std::move(memory);
    }
    return kKXNoError;
}

/// Turns the records into bundles over the pixels, which are moved to the origin.
int makeFaceBundles(KXImagePtr pixels, float s, const std::vector<KXEffectsFace>* known,
                    const std::function<int(const __KXImage*, std::vector<KXEffectsFace>&)>& find, CFArray*& bundles)
{
    bundles = nullptr;
    FaceSearch search;
    search.s = s;
    search.definition = KXCoreStackCtrlr::bundleInfoWithClassIDStatic(QStringLiteral("group_portrait"),
                                                                      QStringLiteral("bundle_portrait"));
    const _KXRect bounds = KXImageGetBounds(pixels.get());
    // Pixel space is 4 * s, so dividing by that gives the origin at 100 %: with s = 0.125 a pixel
    // origin of 100 becomes 200. The bounds have to be read before the next step sets the origin
    // to zero.
    search.origin100 = KXPointToKXPointF({bounds.x, bounds.y}) * (1 / (4 * s));
    KX_TRY(KXImageAdjustOrigin(pixels.get(), {0, 0}));
    KXImagePtr detection;
    KX_TRY(KXImageCreateScaledImage2(pixels.get(), 0.5, 1, kKXBlitModeBicubic, detection.out()));
    std::vector<KXEffectsFace> records = known ? *known : std::vector<KXEffectsFace> {};
    // Known records replace the search altogether; faces that they lack are not looked for.
    if (records.empty())
        if (const int status = find(detection.get(), records); status != kKXNoError)
            return KX_LOGGED(status);
    if (const int status = prepareSkinPixels(pixels); status != kKXNoError)
        return KX_LOGGED(status);
    // Set only now, since prepareSkinPixels may have put another image into `pixels`, and an
    // earlier pointer would be left dangling.
    search.pixels = pixels.get();
    search.detection = detection.get();
    CFMutableArrayPtr made = CFArray::make();
    for (const KXEffectsFace& record : records) {
        KXSharedPtrCpp<KXCoreStackBundle> bundle;
        // Leaving here drops the bundles made so far. A search that succeeds without finding a
        // face skips the loop and yields an empty array, not null.
        if (const int status = makeFaceBundle(search, record, bundle); status != kKXNoError)
            return KX_LOGGED(status);
        made->append(bundle.get());
    }
    bundles = made.detach();
    return kKXNoError;
}

} // namespace

int KXCoreStackGroupPortrait::selectSkinOf(__KXImage* image, __KXImage* mask, __KXImage*& out,
                                           const KXEffectsFace* face)
{
    // selectSkin is protected, so the free functions above need this public way to it.
    return selectSkin(image, mask, out, face);
}

int KXCoreStackGroupPortrait::createOptimalImage(KXCoreStackCtrlr* ctrlr, KXCoreImage*& image)
{
    image = nullptr;
    KX_REQUIRE(ctrlr, kKXErrBadParam);
    const _KXRectF photo = ctrlr->origImageRectAt100();
    const float longer = std::max(photo.width, photo.height);
    // The factor is not capped: a photo 6000 long gets 0.3 and one 900 long gets 2.
    if (const int status = KXCoreStackBundlePortrait::createScaledImage(ctrlr, 1800 / longer, image))
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackGroupPortrait::searchFaces(KXCoreStackCtrlr* ctrlr, const Progress* progress, CFArray*& faces)
{
    faces = nullptr;
    KXCoreStackFaceSpaces spaces;
    const _KXRectF photo = ctrlr->origImageRectAt100();
    KX_TRY(KXCoreStackFaceSpaces::make(photo, spaces));
    const float r100 = ctrlr->relative100Scale();
    const _KXRectF scaled = KXRectFScale(photo, r100);
    // A photo of 6000 x 4000 at a relative scale of 0.25 gives 1500 x 1000 and counts as large; at
    // 0.15 it gives 900 x 600 and does not.
    const bool largeImage = r100 >= 1 || scaled.width > 1200 || scaled.height > 1200;
    __KXImage* rendered = nullptr;
    if (const int status = KXCoreStackBundlePortrait::createScaledPixels(ctrlr, spaces.pixelScale, rendered))
        return KX_LOGGED(status);
    KXImagePtr pixels = KXAdoptC(rendered);
    std::vector<KXEffectsFace> known;
    if (auto* doc = dynamic_cast<KXCoreStackDocCtrlr*>(ctrlr->docCtrlr()))
        catalogFaces(doc->docKey(), known);
    const auto find = [&](const __KXImage* detection, std::vector<KXEffectsFace>& records) -> int {
        return KXCoreStackFindFaces(detection, largeImage, progress, records);
    };
    return makeFaceBundles(std::move(pixels), spaces.faceScale, &known, find, faces);
}

int KXCoreStackGroupPortrait::createFaceBundles(const KXExploreKey& key, KXCoreImage* image, const _KXRectF& rect,
                                                bool largeImage, CFArray*& faces, __KXProgress* progress)
{
    faces = nullptr;
    KXCoreStackFaceSpaces spaces;
    KX_TRY(KXCoreStackFaceSpaces::make(rect, spaces));
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeAuto);
    job.setThreads(KXProcessGetNumProcessors());
    job.setProgress(progress);
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job); status != kKXNoError)
        return KX_LOGGED(status);
    KXImagePtr pixels = job.pixelsShared();
    std::vector<KXEffectsFace> known;
    catalogFaces(key, known);
    // Adapts the progress object to the finder's callback: whatever the command, the answer is
    // false once cancelling has been requested.
    const std::function<bool(KXProgressCmdType)> cancel
        = [progress](KXProgressCmdType) { return !KXProgressGetCancel(progress); };
    const auto find = [&](const __KXImage* detection, std::vector<KXEffectsFace>& records) -> int {
        int count = 0;
        return KXEffectsFindFaces(detection, largeImage, count, records, &cancel);
    };
    return makeFaceBundles(std::move(pixels), spaces.faceScale, &known, find, faces);
}

/*
 * Turns a quick-mask selection into a 16-bit grey mask with finer edges, scaled to a given
 * rectangle. `createRefinePixels` picks one of two paths: a grey mask of the selection passed
 * through the matting model, or a sky segmentation made straight from the photo. Both end in
 * `placeIntoRect`, which brings the model's resolution to the rectangle's. The object must be
 * initialised and given its selection and options before pixels are asked for, as both paths read
 * them from its fields.
 */
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <algorithm>

namespace {

/// For matting version 0 the photo's longer side is at most this long.
constexpr float kLongestVersion0 = 800;
constexpr float kHalfSize = 0.5f;

} // namespace

// Checks nothing and always succeeds: a missing mask or a negative version is refused only when
// the matting path runs.
int KXAIQuickMaskRefine::initialize(KXAIQuickMask* aiQuickMask, __KXImage* imagePixels, _KXRectF rect,
                                    int mattingVersion)
{
    setAIQuickMask(aiQuickMask);
    setImagePixels(imagePixels);
    mRect = rect;
    mMattingVersion = mattingVersion;
    return kKXNoError;
}

void KXAIQuickMaskRefine::setRefineImage(KXCoreImage* image)
{
    mRefineImage = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

int KXAIQuickMaskRefine::createOptimalRefineImage(IKXCoreStackCtrlr* stackCtrlr, int mattingVersion, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(stackCtrlr, kKXErrBadParam);
    KX_REQUIRE(mattingVersion >= 0, kKXErrBadData);
    const _KXRect rect = KXRectFToKXRectISQ(stackCtrlr->origImageRectAt100());
    const int longer = std::max(rect.width, rect.height);
    KXCoreStackCreateImageParams params;
    params.setRenderID(QStringLiteral("AIQuickMaskRefine"));
    params.setInvalidateAfterCreation(true);
    // From version 1 the scale is one half whatever the size. For version 0 a photo of 4000 by
    // 3000 gets 800 / 4000 = 0.2 and comes out at 800 by 600, while one of 640 by 480 gets no
    // scale factor, so it is never enlarged.
    if (mattingVersion >= 1)
        params.setScaleFactor(kHalfSize);
    else if (longer > kLongestVersion0)
        params.setScaleFactor(kLongestVersion0 / float(longer));
    KX_TRY(stackCtrlr->createNamedImage(QStringLiteral("original_image"), params, out));
    return kKXNoError;
}

int KXAIQuickMaskRefine::createRefinePixels(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out)
{
    // Both conditions are needed: a sky-only selection with version 0 or 2 still takes the matting
    // path, as does version 1 when something besides sky is selected.
    if (mMattingVersion == 1 && KXAIQuickMask::selectionIsOnlySky(mSelection))
        KX_TRY(createRefinePixelsSky(inferencePriorityBias, progress, out));
    else
        KX_TRY(createRefinePixelsNew(inferencePriorityBias, progress, out));
    return kKXNoError;
}

int KXAIQuickMaskRefine::createRefinePixelsNewSky(int inferencePriorityBias, __KXProgress* progress,
                                                  KXCorePixelPair*& out)
{
    KX_TRY(createRefinePixelsNew(inferencePriorityBias, progress, out));
    return kKXNoError;
}

int KXAIQuickMaskRefine::createRefinedMaskNew(__KXImage* mask, int inferencePriorityBias, __KXProgress* progress,
                                              KXImagePtr& refined)
{
    __KXImage* made = nullptr;
    KX_TRY(KXCoreMLImageMatting::createRefinedMaskPixels(mImagePixels.get(), mAIQuickMask.get(), mask, mMattingVersion,
                                                         inferencePriorityBias, uint64_t(mNumThreads), progress, made));
    refined = KXAdoptC(made);
    return kKXNoError;
}

int KXAIQuickMaskRefine::createRefinePixelsNew(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out)
{
    out = nullptr;
    // The version is -1 until `initialize` has run, so an object that was never set up fails here.
    KX_REQUIRE(mMattingVersion >= 0, kKXErrBadData);
    KX_REQUIRE(mAIQuickMask, kKXErrNoObject);
    // From version 1 the grey mask is made at the segment map's resolution, else at the photo's.
    const _KXRectF source = mMattingVersion >= 1 ? KXRectToKXRectF(mAIQuickMask->bounds())
                                                 : KXRectToKXRectF(KXImageGetBounds(mImagePixels.get()));
    KXCorePixelPair* maskPair = nullptr;
    KX_TRY(
        mAIQuickMask->createMaskPixels(source, mSelection, 1.0f, mPaintOut, mUseGPU, mNumThreads, progress, maskPair));
    // Adopted at once, so that the pair is released on each early return below.
    const auto held = KXSharedPtrCpp<KXCorePixelPair>::adopt(maskPair);
    // The mask may have been made on the GPU, and the matting step reads CPU pixels, so the
    // download must come first.
    KX_TRY(held->downloadPixels());
    KXImagePtr refined;
    KX_TRY(createRefinedMaskNew(held->cpuPixels(), inferencePriorityBias, progress, refined));
    KX_TRY(placeIntoRect(refined.get(), progress, out));
    return kKXNoError;
}

int KXAIQuickMaskRefine::createRefinePixelsSky(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out)
{
    out = nullptr;
    KX_REQUIRE(mImagePixels, kKXErrNoObject);
    __KXImage* made = nullptr;
    __KXImage* reflection = nullptr;
    // The segmentation sees only the photo's pixels, not the quick mask or the selection. The
    // caller's progress object is used only for the final scaling.
    KX_TRY(KXCoreMLSegmentSkyMask(mImagePixels.get(), kKXSkyMaskMethodSkyModel, made, reflection, inferencePriorityBias,
                                  nullptr));
    const KXImagePtr mask = KXAdoptC(made);
    // The reflection mask isn't used, but it is a reference this method owns and has to release.
    const KXImagePtr unused = KXAdoptC(reflection);
    // On the matting path `createMaskPixels` is told about painting out. The segmentation isn't,
    // so its mask is inverted here, in place.
    if (mPaintOut) {
        const _KXRect bounds = mask->bounds();
        KX_TRY(KXEffectsInvert(mask.get(), mask.get(), &bounds));
    }
    KXImagePtr mask16;
    KX_TRY(KXImageCreateWithParams2(mask->bounds(), 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                    mask16.out()));
    // Source and target have the same bounds, so this step converts the pixel format without
    // scaling.
    KX_TRY(KXImageBlit(mask.get(), mask->bounds(), mask16.get(), mask->bounds()));
    KX_TRY(placeIntoRect(mask16.get(), progress, out));
    return kKXNoError;
}

// Leaves `out` untouched on failure; both callers have set it to null before.
int KXAIQuickMaskRefine::placeIntoRect(__KXImage* mask, __KXProgress* progress, KXCorePixelPair*& out) const
{
    KX_REQUIRE(mask, kKXErrNoObject);
    KXImagePtr placed;
    const _KXRect rect = KXRectFToKXRectISQ(mRect);
    KX_TRY(KXImageCreateWithParams2(rect, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, placed.out()));
    // The mask's whole bounds are stretched over the whole rectangle, each direction by its own
    // factor. A mask of 1024 by 768 in a rectangle of 4000 by 3000 is enlarged about 3.9 times
    // both ways, with bilinear blending between pixels.
    KX_TRY(KXImageBlit2(mask, mask->bounds(), placed.get(), rect, kKXBlitModeBilinear, progress));
    out = new KXCorePixelPair(placed.get(), nullptr);
    return kKXNoError;
}

/*
 * Builds the focus stack as a chain of smaller filters and draws nothing itself. outputImage()
 * makes the helpers on first use, gets a focus map for each source from focusMap(), has stage 1
 * turn the maps into a segment image, opens and closes that image, and hands it with the sources
 * to stage 2. The same blur and morphology objects serve several steps, so each step must set its
 * values and take its outputImage() before the next step changes them.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusion.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage2.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMorphological.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterVariance.h"

// No kernels are named here, as the drawing is done by the stages and helper filters.
const KXFilterDefinition KXCoreFilterFocusFusion::kDefinition {
    .className = "KXCoreFilterFocusFusion",
    .displayName = "FocusFusion",
    .title = "FOCUS FUSION",
};

KX_REGISTER_FILTER(KXCoreFilterFocusFusion);

KXCoreFilterFocusFusion::KXCoreFilterFocusFusion() = default;
KXCoreFilterFocusFusion::~KXCoreFilterFocusFusion() = default;

void KXCoreFilterFocusFusion::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mInputLevel = source->mInputLevel;
        mSimplify = source->mSimplify;
        mA = source->mA;
        mB = source->mB;
        mC = source->mC;
        mD = source->mD;
        mShowMask = source->mShowMask;
    }
}

std::string KXCoreFilterFocusFusion::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS FUSION filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

// A source already in mFocusMaps gets its stored map back at once. The key is the image object,
// not the index, which serves only to name the variance image.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterFocusFusion::focusMap(KXCoreImage* source, int index)
{
    if (const auto found = mFocusMaps.find(source); found != mFocusMaps.end())
        return found->second;
    mGaussianBlur->setRadius(1);
    mGaussianBlur->setInputImage(source);
    const KXSharedPtrCpp<KXCoreImage> smoothed = mGaussianBlur->outputImage();
    // The 3 x 3 mean, which does not grow with the scale factor.
    mBoxBlur->setScaleFactor(1);
    mBoxBlur->setRadius(1);
    mBoxBlur->setInputImage(smoothed.get());
    const KXSharedPtrCpp<KXCoreImage> mean = mBoxBlur->outputImage();
    // The box blur is shared, so the filter's own scale factor is put back after the unscaled
    // mean.
    mBoxBlur->setScaleFactor(scaleFactor());
    mVariance->setGain(1000);
    mVariance->setInputImage(smoothed.get());
    mVariance->setAverageImage(mean.get());
    mVariance->setNameUTF8(KXUtilsFormat("Variance.%d", index).c_str());
    const KXSharedPtrCpp<KXCoreImage> variance = mVariance->outputImage();
    mGaussianBlur->setRadius(3);
    mGaussianBlur->setInputImage(variance.get());
    KXSharedPtrCpp<KXCoreImage> map = mGaussianBlur->outputImage();
    mFocusMaps[source] = map;
    return map;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterFocusFusion::outputImage()
{
    if (!mStage1)
        mStage1 = KXMakeShared<KXCoreFilterFocusFusionStage1>();
    if (!mStage2)
        mStage2 = KXMakeShared<KXCoreFilterFocusFusionStage2>();
    if (!mBoxBlur)
        mBoxBlur = KXMakeShared<KXCoreFilterBoxBlur>();
    if (!mVariance)
        mVariance = KXMakeShared<KXCoreFilterVariance>();
    if (!mMorphological)
        mMorphological = KXMakeShared<KXCoreFilterMorphological>();
    if (!mGaussianBlur)
        mGaussianBlur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
    if (!mStage1 || !mStage2 || !mBoxBlur || !mVariance || !mMorphological || !mGaussianBlur) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    const int count = inputImageCount();
    for (KXCoreFilter* filter : std::initializer_list<KXCoreFilter*> {
             mStage1.get(), mStage2.get(), mVariance.get(), mBoxBlur.get(), mGaussianBlur.get(), mMorphological.get()})
        filter->setScaleFactor(scaleFactor());
    // Inputs of an earlier call must go first: after five sources, a call with three would
    // otherwise leave inputs 3 and 4 of stage 1 in place.
    mStage1->clearInputImages();
    mStage2->clearInputImages();
    for (int i = 0; i < count; ++i) {
        KXCoreImage* source = inputImageAtIndex(i);
        source->setName(KXUtilsFormat("Wavelet.%d", i));
        const KXSharedPtrCpp<KXCoreImage> map = focusMap(source, i);
        mStage1->setInputImageAtIndex(i, map.get());
        // Shifted by one because input 0 of stage 2 is the segment image: source 0 goes to input
        // 1, source 2 to input 3.
        mStage2->setInputImageAtIndex(i + 1, source);
    }
    mStage1->setA(mA);
    mStage1->setB(mB);
    mStage1->setC(mC);
    mStage1->setD(mD);
    mStage1->setInputImageLevel(mInputLevel);
    mStage1->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> segments = mStage1->outputImage();

    // Simplify 0 gives a radius of 5, 0.5 gives int(10.5) = 10 and 1 gives 16. Opening removes
    // specks brighter than their surroundings, which here means higher source numbers, and closing
    // then fills the darker ones.
    mMorphological->setRadius(morphologicalRadius());
    mMorphological->setMode(KXCoreFilterMorphological::kModeOpen);
    mMorphological->setInputImage(segments.get());
    const KXSharedPtrCpp<KXCoreImage> opened = mMorphological->outputImage();
    mMorphological->setMode(KXCoreFilterMorphological::kModeClose);
    mMorphological->setInputImage(opened.get());
    const KXSharedPtrCpp<KXCoreImage> cleaned = mMorphological->outputImage();

    mStage2->setA(mA);
    mStage2->setB(mB);
    mStage2->setC(mC);
    mStage2->setD(mD);
    mStage2->setInputImageLevel(mInputLevel);
    // The flag only changes what stage 2 draws; the maps and segments are built either way.
    mStage2->showSegments(mShowMask);
    mStage2->setSegmentImage(cleaned.get());
    return mStage2->outputImage();
}

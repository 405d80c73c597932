/*
 * Renders a ready-made grey image as a mask in a bundle's stack. The constructor puts one raster
 * filter at index 0, and the image, scale and extent live in that filter, so the accessors and
 * geometry changes all forward to it. For a render, the filter is fitted to the photo, its output
 * goes through the kind's post-processing step, and the result is combined with the composite
 * below. The sky kind adds a version that decides, together with the initial paint mode, whether
 * the image is inverted.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyVersion = CFSTR("version");

} // namespace

KXCoreStackMaskBundleRasterBase::KXCoreStackMaskBundleRasterBase()
{
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterRasterImage"), nullptr, 0));
}

// Looks the filter up on every call instead of keeping a pointer, so it relies on the raster
// filter staying at index 0.
KXCoreFilterRasterImage* KXCoreStackMaskBundleRasterBase::filter() const
{
    return KXCoreStackMaskItemFilter<KXCoreFilterRasterImage>(*this, 0);
}

__KXImage* KXCoreStackMaskBundleRasterBase::image() const
{
    return filter()->image();
}

void KXCoreStackMaskBundleRasterBase::setImage(__KXImage* image)
{
    filter()->setImage(image);
}

float KXCoreStackMaskBundleRasterBase::scale() const
{
    return filter()->scale();
}

void KXCoreStackMaskBundleRasterBase::setScale(float scale)
{
    filter()->setScale(scale);
}

void KXCoreStackMaskBundleRasterBase::setExtent(_KXRectF extent)
{
    filter()->setExtent(extent);
}

int KXCoreStackMaskBundleRasterBase::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    KXCoreFilterRasterImage* raster = filter();
    // Until its creator gives it an image, a raster mask adds nothing, and the filter's empty output can't be drawn:
    // the composite below passes through.
    if (!raster->image()) {
        out = KXRetain(input);
        return kKXNoError;
    }
    // Scale factor and extent have to be set before the output is requested. Both are overwritten
    // on each render that has an image, so an extent passed to setExtent lasts only until then.
    raster->setScaleFactor(params.completeScaleFactor());
    raster->setExtent(stackCtrlr()->origImageRectAt100());
    const KXSharedPtrCpp<KXCoreImage> image = raster->outputImageShared();
    // A legacy request gets the placed image alone: neither the kind's post-processing, such as
    // the sky inversion, nor the masks below take part.
    if (params.legacyMask()) {
        out = image;
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> processed;
    KX_TRY(createPostProcessPixelImage(params, image, processed));
    KX_TRY(createCompositeImage(params, input, processed, 1, out));
    return kKXNoError;
}

// The bundle turns first, then the filter that holds the image; both must get the same parameters
// or the image would no longer line up with the rest of the mask.
int KXCoreStackMaskBundleRasterBase::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    KX_TRY(filter()->rotate(params));
    return kKXNoError;
}

int KXCoreStackMaskBundleRasterBase::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    KX_TRY(filter()->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

KXCoreStackMaskBundleRaster::KXCoreStackMaskBundleRaster()
{
    setClassID(kClassID);
}

KXCoreStackMaskBundlePortrait::KXCoreStackMaskBundlePortrait()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundlePortrait", "Facetta"));
}

const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleSky>, 1> KXCoreStackMaskBundleSky::kSettings {{
    {kKeyVersion, &KXCoreStackMaskBundleSky::mVersion, 0},
}};

KXCoreStackMaskBundleSky::KXCoreStackMaskBundleSky()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleSky", "Sky"));
}

// The version is stored because it changes the rendering: the same image and paint mode can come
// out inverted under one version and not under another.
int KXCoreStackMaskBundleSky::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundleRasterBase::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleSky>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleSky::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundleRasterBase::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleSky>(*this, kSettings, info);
    return kKXNoError;
}

// Over a white base the sky is subtracted, uninverted; over any other base it is added. There a
// nonzero version selects mode 2, which inverts only if the render's default mask is white, while
// version 0 selects mode 1, which never inverts.
void KXCoreStackMaskBundleSky::adaptToBaseMaskType(KXCoreStackDefaultMaskType type)
{
    if (type == kKXCoreStackDefaultMaskWhite) {
        setInitialPaintMode(kKXCoreStackMaskInitialPaintMode1);
        setCompositeOp(kKXCoreStackMaskCompositeOpSubtract);
    } else {
        setInitialPaintMode(mVersion != 0 ? kKXCoreStackMaskInitialPaintMode2 : kKXCoreStackMaskInitialPaintMode1);
        setCompositeOp(kKXCoreStackMaskCompositeOpAdd);
    }
}

int KXCoreStackMaskBundleSky::createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                                          const KXSharedPtrCpp<KXCoreImage>& image,
                                                          KXSharedPtrCpp<KXCoreImage>& out)
{
    const KXCoreStackDefaultMaskType type = params.defaultMaskType();
    bool invert = false;
    switch (initialPaintMode()) {
    case kKXCoreStackMaskInitialPaintMode0: invert = type == kKXCoreStackDefaultMaskBlack; break;
    // With a black default mask, version 1 leaves the image as it is, while version 0 inverts it
    // whatever the default.
    case kKXCoreStackMaskInitialPaintMode2: invert = mVersion == 0 || type == kKXCoreStackDefaultMaskWhite; break;
    default: break;
    }
    // A null image turns the condition false, so no inversion is requested for it.
    out = invertedWhere(invert && image, image);
    return kKXNoError;
}

/*
 * Enlarges the picture's extent by the wrap width on all four sides and renders the margin from
 * the picture itself. The grown rectangle is computed in one method, and the output extent, the
 * shader uniforms and the CPU routine all take it from there, so the two rendering paths agree on
 * the geometry. Both also get the same input extent and stretch factor.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterGalleryWrapWings.h"

#include "Platform/Effects/KXEffectsGalleryWrap.h"

const KXFilterDefinition KXCoreFilterGalleryWrapWings::kDefinition {
    .className = "KXCoreFilterGalleryWrapWings",
    .displayName = "Gallery Wrap Component",
    .name = "KXCoreFilterGalleryWrapWings",
    .title = "GALLERY WRAP COMPONENT",
    .params = {
        hiddenParam(kKXGalleryWrapSize, 0.0f),
        hiddenParam(kKXGalleryWrapStretch, false),
        hiddenParam(kKXGalleryWrapSoft, false),
        hiddenParam(kKXGalleryWrapColorR, 0.0f),
        hiddenParam(kKXGalleryWrapColorG, 0.0f),
        hiddenParam(kKXGalleryWrapColorB, 0.0f),
        hiddenParam(kKXGalleryWrapColorA, 0.0f),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(GalleryWrapWings_frag),
};

_KXRectF KXCoreFilterGalleryWrapWings::destR() const
{
    const _KXRectF e = inputExtent();
    // The width is stored for 100 % and follows the scale: a wrap of 10 at scale 0.5 grows a 100 x
    // 80 photo at the origin by 5 a side, to (-5, -5, 110, 90).
    const float grow = galleryWrapSizePixels() * scaleFactor();
    return {e.x - grow, e.y - grow, e.width + 2 * grow, e.height + 2 * grow};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterGalleryWrapWings::outputImage()
{
    const _KXRectF wrapped = destR();
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!inputImage() || !(wrapped.width > 0) || !(wrapped.height > 0))
        return nullptr;
    return KXCoreImage::imageFromKXCoreFilter(this, wrapped);
}

std::string KXCoreFilterGalleryWrapWings::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("GALLERY WRAP COMPONENT filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

int KXCoreFilterGalleryWrapWings::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    KX_TRY(KXCoreFilter::setSamplerAttributesForIndex(0, sampler));
    // Comes after the base class has filled the descriptor, so that linear filtering with clamping
    // is what remains. Clamping keeps reads at the photo's border on its edge pixels.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

void KXCoreFilterGalleryWrapWings::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uOriginalImageRectPixels", inputExtent());
    uniforms.set("uWrappedRectPixels", destR());
    // The input's position in its texture, which can differ from its image extent; the image
    // extent stands in when there is no input.
    uniforms.set("uTexRect", inputImage() ? inputImage()->textureExtent() : inputExtent());
    uniforms.set("uStretch", stretch());
}

int KXCoreFilterGalleryWrapWings::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(), kKXErrGeneric);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsGalleryWrapWings(inputPixels(), destination, &integerRect, inputExtent(), destR(), stretch());
}

/*
 * Packs a list of face rectangles and flags into a small float image for the kernel, and hands the
 * same list directly to the CPU routine. setFaceEnhancements() keeps the canvas as input 0 and
 * puts the table in input 1; outputImage() uses the presence of input 1 to decide whether there is
 * anything to draw. Faces are stored relative to the canvas corner, so both paths are given that
 * corner's position or add it themselves.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFaceEnhancementOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsOverlay.h"

const KXFilterDefinition KXCoreFilterFaceEnhancementOverlay::kDefinition {
    .className = "KXCoreFilterFaceEnhancementOverlay",
    .displayName = "FaceEnhancement Overlay",
    .name = "FilterFaceEnhancementOverlay",
    .title = "FaceEnhancement OVERLAY",
    .vertex = KX_KERNEL(TwoInputsAndPosition_vert),
    .fragment = KX_KERNEL(FaceEnhancementOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFaceEnhancementOverlay);

void KXCoreFilterFaceEnhancementOverlay::setFaceEnhancements(const FaceList& faces)
{
    // The filter's own list may be passed back in, which just rebuilds the table from it.
    if (&faces != &mFaces)
        mFaces = faces;
    // Holds a reference across clearInputImages(), so that the canvas can be put back afterwards.
    // Clearing also drops the previous table, so an empty list leaves input 1 empty.
    const KXSharedPtrCpp<KXCoreImage> canvas = inputImageAtIndexShared(0);
    clearInputImages();
    if (canvas)
        setInputImageAtIndex(0, canvas.get());
    if (mFaces.empty())
        return;
    // Row 0 the rectangles, row 1 whether each face is enhanced.
    const size_t count = mFaces.size();
    // Two rows of one four-float pixel per face. With 3 faces the table has 24 floats; row 1
    // starts at pixel 3, so the flag of face 1 lies at float (3 + 1) * 4 = 16. The other three
    // floats of a flag pixel stay 0.
    std::vector<float> table(count * 8, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        const _KXRectF r = mFaces[i].first;
        std::copy_n(std::begin({r.x, r.y, r.width, r.height}), 4, table.begin() + long(i * 4));
        table[(count + i) * 4] = mFaces[i].second ? 1.0f : 0.0f;
    }
    KXCoreImageDesc desc;
    // Four channels of 32-bit floats, which must agree with the table's layout of 16 bytes a
    // pixel.
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setDataSize({int(count), 2, 0});
    desc.setData(CFData::make(table.data(), CFIndex(table.size() * sizeof(float))).get());
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromDesc(&desc);
    // If no image could be made, input 1 stays empty and outputImage() returns the bare canvas,
    // while mFaces keeps the list.
    if (image)
        setInputImageAtIndex(1, image.get());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterFaceEnhancementOverlay::outputImage()
{
    // Without faces there is nothing to draw.
    if (!inputImageAtIndex(1))
        return inputImageAtIndexShared(0);
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterFaceEnhancementOverlay::copy(const KXCoreFilter* from)
{
    // Copies the list, not the table: nothing here rebuilds input 1 from it.
    if (const KXCoreFilterFaceEnhancementOverlay* source = copyBase(from)) {
        mFaces = source->mFaces;
        mDevicePixelRatio = source->mDevicePixelRatio;
    }
}

std::string KXCoreFilterFaceEnhancementOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FaceEnhancement OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterFaceEnhancementOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uDevicePixelRatio", mDevicePixelRatio);
    const _KXRectF canvas = inputExtent();
    // The kernel works in image positions and needs the corner to relate them to the faces, as the
    // CPU path does by shifting each face.
    uniforms.set("uCanvasOrigin", _KXVec2F {canvas.x, canvas.y});
}

int KXCoreFilterFaceEnhancementOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                        __KXProgress* progress) const
{
    // The faces are in pixels from the canvas's top-left corner, the destination in image pixels.
    const _KXRectF canvas = inputExtent();
    std::vector<KXEffectsFaceFrame> faces;
    faces.reserve(mFaces.size());
    // For a canvas that begins at (100, 50), a face at (10, 20) is framed at (110, 70); its size
    // is unchanged.
    for (const auto& [face, enhanced] : mFaces)
        faces.push_back({{face.x + canvas.x, face.y + canvas.y, face.width, face.height}, enhanced});
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsFaceFrames(inputPixels(), destination, &integerRect, progress, faces, mDevicePixelRatio));
}

/*
 * Feeds two pictures and one dividing x position to either a GPU kernel or a CPU routine. The
 * screen rectangle and the separator's fraction are held as filter parameters, and separatorX()
 * turns them into that position for both paths. On the GPU path vertexData() lays out the corners
 * and setUniforms() hands over the separator; the CPU path reads the inputs' pixels instead. The
 * screen rectangle starts empty, which puts the separator at x = 0 until one is set.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterSplitScreen.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsOverlay.h"

const KXFilterDefinition KXCoreFilterSplitScreen::kDefinition {
    .className = "KXCoreFilterSplitScreen",
    .displayName = "SplitScreen",
    .name = "SplitScreen",
    .title = "SPLITSCREEN",
    .params = {
        floatParam(kKXSplitScreenSeparatorRadius, "Separator Radius", {.initial = 1, .min = 0, .max = 100}),
        typedParam<_KXRectF>(kKXSplitScreenROI, "Screen ROI", "KXRectF", {}),
    },
    .inputs = {"the left picture", "the right picture"},
    // Positions, the two inputs' texture coordinates, and the positions again for the split.
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(SplitScreen_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSplitScreen);

KXCoreFilterSplitScreen::KXCoreFilterSplitScreen()
{
    // The attributes give the screen rectangle no default, so a reset leaves it; a new filter starts empty.
    setScreenROI({0, 0, 0, 0});
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSplitScreen::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

// The ratio is a plain member, not a parameter, so it has to be carried over by hand, and only
// when copyBase() yields a split screen filter. A new member needs a line here too.
void KXCoreFilterSplitScreen::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterSplitScreen* source = copyBase(from))
        mDevicePixelRatio = source->mDevicePixelRatio;
}

std::string KXCoreFilterSplitScreen::description() const
{
    return KXUtilsFormat(
        "SPLITSCREEN filter:%p, leftImage:<%p, extent:%s> rightImage:<%p, extent:%s>", this,
        static_cast<void*>(inputImageAtIndex(0)), KXCoreImageUtils::extentStringFromRect(inputExtent(0)).c_str(),
        static_cast<void*>(inputImageAtIndex(1)), KXCoreImageUtils::extentStringFromRect(inputExtent(1)).c_str());
}

std::string KXCoreFilterSplitScreen::graphvizInfo() const
{
    return KXUtilsFormat("viewROI: %s\nseparatorPosRI: %f", KXCoreImageUtils::extentStringFromRect(screenROI()).c_str(),
                         separatorPosRI());
}

int KXCoreFilterSplitScreen::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    // The corners go in strip order, not around the edge: the two triangles share the top right to
    // bottom left diagonal. Listing them clockwise would leave part of the rectangle undrawn.
    const auto addCorners = [&](_KXRectF r) {
        data->addKXVec2F(KXRectFTopLeft(r));
        data->addKXVec2F(KXRectFTopRight(r));
        data->addKXVec2F(KXRectFBottomLeft(r));
        data->addKXVec2F(KXRectFBottomRight(r));
    };
    // Each description takes the data size before its corners are added, so that it marks where
    // they begin; swapping the two calls would point past them.
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    addCorners(rect);
    for (int index = 0; index < 2; ++index) {
        const KXCoreImage* input = inputImageAtIndex(index);
        if (!input)
            continue;
        const _KXRectF t = input->textureExtent();
        KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
        // Maps the drawn rectangle to fractions of this input's texture. With a texture extent of
        // (100, 50, 400, 200) and a rect of (200, 100, 200, 100), the result is (0.25, 0.25, 0.5,
        // 0.5), the middle of the texture.
        addCorners({(rect.x - t.x) / t.width, (rect.y - t.y) / t.height, rect.width / t.width, rect.height / t.height});
    }
    KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
    addCorners(rect);
    return kKXNoError;
}

// A screen rectangle at x = 100, 800 wide, with a fraction of 0.25 gives 300. The fraction isn't
// clamped here, so a value outside 0 to 1 lands outside the rectangle.
float KXCoreFilterSplitScreen::separatorX() const
{
    const _KXRectF roi = screenROI();
    return roi.x + separatorPosRI() * roi.width;
}

void KXCoreFilterSplitScreen::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uPixelStep", pixelStepForImageAtIndex(0));
    uniforms.set("uSeparatorRadius", separatorRadiusPix());
    uniforms.set("uSeparatorPos", separatorX());
}

int KXCoreFilterSplitScreen::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsSplitScreen(inputPixels(0), inputPixels(1), destination, &integerRect, progress, separatorX()));
}

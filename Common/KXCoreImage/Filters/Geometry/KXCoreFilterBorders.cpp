/*
 * Blends a border picture over a photo in one of nine modes and can shrink the photo to make room
 * for it. outputImage has updateBorderImage load the picture, sets it as input 1 and builds the
 * result on this filter; with nothing to do, or no picture, it returns the photo. placement
 * gathers geometry and colour settings into one structure, which setUniforms passes to the GPU
 * kernels and applyToCPUImage to KXEffectsBorders, so both paths work from the same numbers.
 * imageTransform and borderTransform give that geometry as matrices for the region and point maps.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"

#include "Common/Components/KXAssetCache.h"
#include "Common/Components/KXComponentAssetPath.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Effects/KXEffectsBorders.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

/// The blend modes by index, as the kernels and archives number them.
constexpr std::array<KXBlendMode, 9> kBorderBlends {
    kKXBlendModeNormal,    kKXBlendModeLighten, kKXBlendModeDarken,    kKXBlendModeScreen, kKXBlendModeMultiply,
    kKXBlendModeSoftLight, kKXBlendModeOverlay, kKXBlendModeHardLight, kKXBlendModeColor,
};

/// Pictures whose sides are at most this are the small ones.
constexpr float kSmallSide = 1024;

// Anything outside 0 to 8, such as -1 or 9, becomes 0, the normal mode. blendMode, fragmentKernel
// and placement all come through here, so they agree on the fallback and don't index past the end
// of their tables.
int modeIndex(int mode)
{
    return mode >= 0 && mode < int(kBorderBlends.size()) ? mode : 0;
}

/// The affine map that takes q to (q - origin) / size, component by component.
KXAffineTransform normalising(_KXRectF r)
{
    // For a frame at x = 100 that is 400 wide, x = 300 gives 300/400 - 100/400 = 0.5. Neither side
    // may be zero, which borderTransform checks before it calls this.
    return {1 / r.width, 0, 0, 1 / r.height, -r.x / r.width, -r.y / r.height};
}

} // namespace

// The mode's maximum, 8, is the last index of kBorderBlends; a new mode needs that table, the one
// in fragmentKernel and this maximum changed together. The fragment kernel named here is the one
// for mode 0.
const KXFilterDefinition KXCoreFilterBorders::kDefinition {
    .className = "KXCoreFilterBorders",
    .displayName = "Borders",
    .title = "Borders",
    .params = {
        intParam(kKXBordersMode, "Mode", {.initial = 0, .identity = 0, .min = 0, .max = 8}),
        floatParam(kKXBordersOpacity, "Opacity", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXBordersHue, "Hue", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXBordersSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXBordersBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        boolParam(kKXBordersColorize, "Colorize", {.initial = false, .identity = false}),
        typedParam<_KXVec3F>(kKXBordersColorizeColor, "Colorize Color", "KXVec3F",
                             {.initial = _KXVec3F {1, 0, 0}, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}),
        floatParam(kKXBordersColorizeAmount, "Colorize Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        boolParam(kKXBordersInvert, "Invert", {.initial = false, .identity = false}),
        floatParam(kKXBordersThickness, "Thickness", {.initial = 0, .identity = 0, .min = -0.2f, .max = 0}),
        floatParam(kKXBordersFitImage, "Fit Image", {.initial = 0, .identity = 0, .min = 0, .max = 0.2f}),
        intParam(kKXBordersRotation, "Rotation", {.initial = 0, .identity = 0, .min = -2, .max = 2}),
        boolParam(kKXBordersFlipVertical, "Flip Vertical", {.initial = false, .identity = false}),
        boolParam(kKXBordersFlipHorizontal, "Flip Horizontal", {.initial = false, .identity = false}),
        boolParam(kKXBordersFitToCanvas, "Fit to Canvas", {.initial = false, .identity = false}),
        boolParam(kKXBordersUser, "Is User", {.initial = false, .identity = false}),
        stringParam(kKXBordersCategory, "Category Name", {.initial = QString("Simple"), .identity = QString()}),
        stringParam(kKXBordersName, "Border Name", {.initial = QString("White Square.png"), .identity = QString()}),
    },
    .vertex = KX_KERNEL(Borders_vert),
    .fragment = KX_KERNEL(BordersNormal_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBorders);

KXBlendMode KXCoreFilterBorders::blendMode() const
{
    return kBorderBlends[size_t(modeIndex(mode()))];
}

void KXCoreFilterBorders::setBorderImage(__KXImage* pixels)
{
    // Null drops the picture. The remembered names aren't touched here; updateBorderImage sets
    // them after this call.
    mBorderImage = pixels ? KXCoreImage::imageFromKXImage(pixels) : nullptr;
}

// Returns how much to enlarge the border picture, in x for the canvas's longer side and in y for
// its shorter one, whichever way the canvas lies. The aim is a frame equally wide in pixels on
// both axes. At thickness 0, a 4500 by 3000 canvas gives (1, 1) and a 6000 by 3000 one about
// (1.024, 1).
_KXPointF KXCoreFilterBorders::getScalingFactor(const _KXSizeF& canvas, float thickness)
{
    // A reference border of 4500 by 3000 has an opening of 4100 by 2600: 400 of frame on each axis.
    constexpr double kLong = 4500;
    constexpr double kShort = 3000;
    constexpr double kFrame = 400;
    constexpr double kOpeningLong = kLong - kFrame;
    constexpr double kOpeningShort = kShort - kFrame;
    const double longSide = std::max(canvas.width, canvas.height);
    const double shortSide = std::min(canvas.width, canvas.height);
    double margin = 0;
    double a = 1;
    double b = 1;
    // Past 3:2 the short side sets the frame's width and the long side is corrected; otherwise it
    // is the other way round. For 6000 by 3000 the margin is 400, so the opening should be 5600
    // long. Plain stretching would make it 4100 * 6000 / 4500 = 5467, hence a = 5600 / 5467 =
    // 1.024.
    if (longSide / shortSide > 1.5) {
        margin = kFrame * shortSide / kShort;
        a = (longSide - shortSide + kOpeningShort * shortSide / kShort) / (kOpeningLong * longSide / kLong);
    } else {
        margin = kFrame * longSide / kLong;
        b = (shortSide - longSide + kOpeningLong * longSide / kLong) / (kOpeningShort * shortSide / kShort);
    }
    // g is the number of pixels by which the opening grows, the same on both axes, so a thinner
    // frame stays even. At 4500 by 3000 and thickness -0.05, g is about 184: the opening goes from
    // 4100 by 2600 to 4284 by 2784, and the frame from 400 to 216 on each axis.
    const double g = std::sqrt(shortSide * longSide) * ((1 - double(thickness)) - 1);
    return {float((g / (longSide - margin) + 1) * a), float((g / (shortSide - margin) + 1) * b)};
}

// Both imageTransform and placement take the frame from here, so the photo shrinks about the same
// centre that the border parameters carry.
void KXCoreFilterBorders::frame(_KXRectF& rect, _KXPointF& center, KXAffineTransform& transform) const
{
    calcCropTransform(rect, center, transform, fitToCanvas());
    // Outside a stack there is neither a filtered-image nor a canvas rectangle: the photo is what is framed, where
    // an empty rectangle would leave the picture unscaled at the origin, framing nothing.
    if (rect.width <= 0 || rect.height <= 0) {
        // All three outputs are replaced together, the rectangle first because the centre is
        // computed from it.
        rect = inputExtent(0);
        transform = KXAffineTransformIdentity();
        center = KXRectFCenter(rect);
    }
}

KXAffineTransform KXCoreFilterBorders::imageTransform() const
{
    _KXRectF rect;
    _KXPointF center;
    KXAffineTransform transform;
    frame(rect, center, transform);
    // A fit of 0.2 gives k = 0.8: a point 500 pixels from the centre moves to 400. Within the
    // parameter's range k stays between 0.8 and 1, so the matrix can be inverted.
    const float k = 1 - fitImage();
    return KXAffineTransformMake(0, k, k, center.x, center.y, 0, 0);
}

KXEffectsBordersParams KXCoreFilterBorders::placement() const
{
    KXEffectsBordersParams params;
    _KXRectF rect;
    _KXPointF center;
    KXAffineTransform transform;
    frame(rect, center, transform);
    params.frame = rect;
    // The kernels go from an output position to the picture, so they need the inverse of the
    // frame's own transform.
    params.outputToFrame = KXAffineTransformInvert(transform);
    params.photoCenter = center;
    params.photoScale = 1 - fitImage();

    // The factors belong to the canvas's longer and shorter sides, and the matrix below scales along the canvas's
    // axes: the longer side's factor goes to the axis that it lies on, so for a portrait canvas the two are swapped.
    // The picture's turn plays no part in this; swapping for it too left the frame wider on two sides than on the
    // other two.
    _KXPointF s = getScalingFactor({rect.width, rect.height}, thickness());
    if (rect.height > rect.width)
        std::swap(s.x, s.y);
    float degrees = float(rotation()) * 90;
    // The held picture comes first, because outputImage sets input 1 only as its last step before
    // building the result.
    const _KXRectF e = mBorderImage ? mBorderImage->extent() : inputExtent(1);
    params.pictureExtent = e;
    // A picture of the other orientation than the canvas is turned a quarter more.
    if ((rect.width > rect.height) != (e.width > e.height) && e.width != e.height)
        degrees += 90;
    // With rotation 1 and a portrait picture on a landscape canvas, degrees is 90 + 90 = 180. A
    // square picture gets no extra quarter turn.
    const double theta = double(degrees) * std::numbers::pi / 180;
    const float cosine = float(std::cos(theta));
    const float sine = float(std::sin(theta));
    // The matrix leads from canvas to picture, so the factors divide: with s.x = 1.25 the canvas
    // spans 0.8 of the picture, which therefore looks 1.25 times as large. Flips and factors each
    // multiply a whole column, so they act along the canvas's axes, before the turn.
    const float flipX = flipHorizontal() ? -1.0f : 1.0f;
    const float flipY = flipVertical() ? -1.0f : 1.0f;
    // Column by column.
    params.trans = {{flipX * cosine / s.x, flipX * -sine / s.x, flipY * sine / s.y, flipY * cosine / s.y}};

    params.opacity = opacity();
    params.hsb = {hue(), saturation(), brightness()};
    params.colorizeColor = colorizeColor();
    // Switching colorize off is sent as an amount of zero, so neither drawing path is given a
    // separate flag.
    params.colorizeAmount = colorize() ? colorizeAmount() : 0;
    params.invert = invert();
    params.mode = modeIndex(mode());
    return params;
}

KXAffineTransform KXCoreFilterBorders::borderTransform() const
{
    const KXEffectsBordersParams p = placement();
    // The chain below divides by the frame's sides, and its inverse by the picture's, so none of
    // them may be zero.
    if (p.frame.width <= 0 || p.frame.height <= 0 || p.pictureExtent.width <= 0 || p.pictureExtent.height <= 0)
        return KXAffineTransformIdentity();
    // Output -> frame -> [0, 1] -> turned about the centre -> picture pixels.
    const KXAffineTransform toUnit = KXAffineTransformConcat(normalising(p.frame), p.outputToFrame);
    const float* m = p.trans.m;
    // The entries of trans run by columns and those of KXAffineTransform by rows, hence m[2]
    // before m[1]. The offsets hold the centre still: 0.5 * m[0] + 0.5 * m[2] + 0.5 - 0.5 * (m[0]
    // + m[2]) = 0.5.
    const KXAffineTransform turn {m[0], m[2], m[1], m[3], 0.5f - 0.5f * (m[0] + m[2]), 0.5f - 0.5f * (m[1] + m[3])};
    const _KXRectF e = p.pictureExtent;
    const KXAffineTransform toPicture {e.width, 0, 0, e.height, e.x, e.y};
    // The second argument of each concatenation acts first, so this reads from right to left:
    // toUnit, turn, toPicture.
    const KXAffineTransform outputToPicture = KXAffineTransformConcat(toPicture, KXAffineTransformConcat(turn, toUnit));
    // Turned round to lead from input to output, the direction that imageTransform has too, so
    // roiForRect can treat both inputs alike.
    return KXAffineTransformInvert(outputToPicture);
}

const KXKernel* KXCoreFilterBorders::fragmentKernel() const
{
    // The order must match kBorderBlends, since the same index picks the blend mode there and the
    // kernel here.
    static const std::array<const KXKernel*, 9> kKernels {
        KX_KERNEL(BordersNormal_frag),  KX_KERNEL(BordersLighten_frag),   KX_KERNEL(BordersDarken_frag),
        KX_KERNEL(BordersScreen_frag),  KX_KERNEL(BordersMultiply_frag),  KX_KERNEL(BordersSoftLight_frag),
        KX_KERNEL(BordersOverlay_frag), KX_KERNEL(BordersHardLight_frag), KX_KERNEL(BordersColor_frag),
    };
    return kKernels[size_t(modeIndex(mode()))];
}

void KXCoreFilterBorders::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsBordersParams p = placement();
    KXFilterUniforms vertex = uniforms.vertexStage();
    const KXAffineTransform& r = p.outputToFrame;
    // Passed column by column, so c comes before b.
    vertex.set("uRotation", _KXMatrix2x2F {{r.a, r.c, r.b, r.d}});
    vertex.set("uRotationOffset", _KXVec2F {r.tx, r.ty});
    vertex.set("uImageScale", _KXVec2F {1 / p.frame.width, 1 / p.frame.height});
    // This is the frame's origin in units of its size, with the opposite sign to the offset in
    // normalising: x = 100 at a width of 400 gives 0.25.
    vertex.set("uImageOffset", _KXVec2F {p.frame.x / p.frame.width, p.frame.y / p.frame.height});
    vertex.set("uTrans", p.trans);
    const _KXRectF e1 = p.pictureExtent;
    const KXCoreImage* picture = inputImageAtIndex(1);
    const _KXRectF t1 = picture ? picture->textureExtent() : e1;
    // A place u in the picture, from 0 to 1, lies at (u - origin) * scale in its texture. With a
    // picture from 0 to 1000 and a texture from -10 to 1010, the origin is -0.01 and the scale
    // 1000/1020, so u = 0 falls at 10/1020. Without an input 1 the two extents are equal, giving 0
    // and 1.
    vertex.set("uTextureOrigin", _KXVec2F {(t1.x - e1.x) / e1.width, (t1.y - e1.y) / e1.height});
    vertex.set("uTextureScale", _KXVec2F {e1.width / t1.width, e1.height / t1.height});

    uniforms.set("uOpacity", p.opacity);
    uniforms.set("uHSB", p.hsb);
    uniforms.set("uColorizeColor", p.colorizeColor);
    uniforms.set("uColorizeAmount", p.colorizeAmount);
    uniforms.set("uInvert", p.invert ? 1.0f : 0.0f);
    // The reciprocal, because drawing goes from output back to photo: a photo shrunk to 0.8 is
    // sampled in steps 1.25 times as long.
    uniforms.set("uImageSize", 1 / p.photoScale);
    const _KXRectF t0 = inputImage() ? inputImage()->textureExtent() : inputExtent(0);
    // The centre is given as a fraction of the photo's texture, not of its extent, as the two can
    // differ.
    uniforms.set("uImageCenter", _KXVec2F {(p.photoCenter.x - t0.x) / t0.width, (p.photoCenter.y - t0.y) / t0.height});
}

int KXCoreFilterBorders::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // Both inputs must have pixels. The picture gets there through outputImage, which sets it as
    // input 1.
    __KXImage* photo = inputPixels(0);
    __KXImage* picture = inputPixels(1);
    if (!photo || !picture)
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsBorders(photo, picture, destination, &integerRect, placement(), progress);
}

int KXCoreFilterBorders::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    const _KXRectF r = KXRectFToKXRectFISQ(rect);
    const auto addCorners = [&](_KXRectF corners) -> int {
        // The offset is the data size before the corners go in, so this call has to come ahead of
        // them.
        KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize()));
        data->addKXVec2F(KXRectFTopLeft(corners));
        data->addKXVec2F(KXRectFTopRight(corners));
        data->addKXVec2F(KXRectFBottomLeft(corners));
        data->addKXVec2F(KXRectFBottomRight(corners));
        return kKXNoError;
    };
    KX_TRY(addCorners(r));
    // Both inputs get coordinates for the same unmoved rectangle. Shrinking the photo and turning
    // the border are left to the values from setUniforms.
    for (int index = 0; index < 2; ++index) {
        const KXCoreImage* input = inputImageAtIndex(index);
        KX_REQUIRE(input, kKXErrNoObject);
        KX_TRY(addCorners(KXRectFCreateResIndependent(input->textureExtent(), r)));
    }
    return kKXNoError;
}

void KXCoreFilterBorders::updateBorderImage()
{
    const CFStringRef category = categoryName();
    const CFStringRef name = borderName();
    if (!category || !name)
        return;
    // An 800 by 600 input counts as small, a 4000 by 800 one doesn't. Without an input the
    // full-size picture is chosen.
    const KXCoreImage* input = inputImage();
    const bool inputSmall = input && input->extent().width <= kSmallSide && input->extent().height <= kSmallSide;
    const bool heldSmall = mBorderImage && mBorderImage->extent().width <= kSmallSide;
    const bool sameName = mLoadedBorderName && mLoadedCategoryName && CFEqual(mLoadedBorderName.get(), name)
                       && CFEqual(mLoadedCategoryName.get(), category);
    // A large input replaces a small picture by the full-size one; a small input keeps a full-size one.
    if (sameName && !(!inputSmall && heldSmall))
        return;

    const KXProductSupportType type = inputSmall ? kKXProductSupportBordersSmall : kKXProductSupportBorders;
    KXQtPath path;
    KX_LOGGED(KXComponentAssetFilePath(KXProductGetProduct(kKXProductPriskEffects), isUserBorder(), type, category,
                                       name, path));
    KXSharedPtrC<__KXImage> pixels;
    KXSharedPtrC<__KXColorProfile> profile;
    __KXImage* cached = nullptr;
    __KXColorProfile* cachedProfile = nullptr;
    if (KXAssetCache::sharedInstance()->getAssetCopy(type, path, cached, cachedProfile)) {
        // The cache hands over references that this method owns; adopting them takes them over
        // without a further retain.
        pixels = KXSharedPtrC<__KXImage>::adopt(cached);
        profile = KXSharedPtrC<__KXColorProfile>::adopt(cachedProfile);
    } else {
        const int read = KXCoreImageUtils::createImageFromFile(path, false, true, pixels, profile);
        // A failure here or in the conversion leaves the earlier picture and its names in place,
        // so a later call tries again. Cancelling isn't logged, as it is no error of the file.
        if (read != kKXNoError) {
            if (read != kKXErrCancelled)
                KX_LOGGED(read);
            return;
        }
        if (KXColorProfileGetStandard(profile.get()) != kKXColorProfileProPhoto22) {
            const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
            // Converts in place: the same pixels are source and destination.
            const int converted = KXColorProfileConvertProfile(profile.get(), working.get(), pixels.get(), pixels.get(),
                                                               KXImageGetBounds(pixels.get()));
            if (converted != kKXNoError) {
                if (converted != kKXErrCancelled)
                    KX_LOGGED(converted);
                return;
            }
        }
        // Stored only after the conversion, because the branch for a cached picture uses the
        // pixels as they come.
        KXAssetCache::sharedInstance()->setAsset(type, path, pixels.get(), profile.get());
    }
    setBorderImage(pixels.get());
    // The names are recorded only once the picture is in place; set any earlier, they would make
    // the next call take a failed load for a finished one.
    mLoadedBorderName = CFStringPtr::retain(name);
    mLoadedCategoryName = CFStringPtr::retain(category);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBorders::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // A fit above zero still has to be drawn at opacity 0, since it shrinks the photo. Written as
    // !(x > 0), the test also counts NaN as nothing to do.
    if (!(opacity() > 0) && !(fitImage() > 0))
        return input;
    updateBorderImage();
    // Without its picture the photo passes unchanged, and the filter says why.
    noteMissing(mBorderImage ? nullptr : "its border picture, which isn't installed");
    if (!mBorderImage)
        return input;
    // Must come before the image is built, as vertexData and applyToCPUImage both fail without
    // input 1. The result keeps the photo's extent, so a border doesn't enlarge it.
    setInputImageAtIndex(1, mBorderImage.get());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

void KXCoreFilterBorders::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterBorders* source = copyBase(from)) {
        // Picture and names belong together. With the names alone, updateBorderImage would find
        // them unchanged and return, leaving the copy without a picture; with the picture alone,
        // it would load it again.
        mBorderImage = source->mBorderImage;
        mLoadedBorderName = source->mLoadedBorderName;
        mLoadedCategoryName = source->mLoadedCategoryName;
    }
}

std::string KXCoreFilterBorders::name() const
{
    const uint32_t code = blendMode();
    // The code's bytes as they lie in memory, least significant first.
    const char bytes[]
        = {char(code & 0xff), char((code >> 8) & 0xff), char((code >> 16) & 0xff), char((code >> 24) & 0xff)};
    // The length is given because the array has no terminating zero. A code of 0x64636261 adds
    // "-abcd" to the name.
    return KXCoreFilter::name() + "-" + std::string(bytes, 4);
}

std::string KXCoreFilterBorders::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Borders filter<%p, mode:%d, opacity:%.2f, hue:%.2f, saturation:%.2f, brightness:%.2f, "
                         "thickness:%.2f, rotation:%d, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, mode(), opacity(), hue(), saturation(), brightness(), thickness(), rotation(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterBorders::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    const CFStringRef name = borderName();
    if (!name)
        return;
    const CFStringRef category = categoryName();
    const QString folder = category ? category->toQString() : QString();
    const uint8_t factory = isUserBorder() ? 0 : 1;
    // Both sizes are listed, since the input's size decides later which one updateBorderImage
    // loads: "Simple/White Square.png" and "Simple/Small/White Square.png" for the initial values.
    assets.push_back({factory, kKXProductSupportBorders, QString("%1/%2").arg(folder, name->toQString())});
    assets.push_back({factory, kKXProductSupportBordersSmall, QString("%1/Small/%2").arg(folder, name->toQString())});
}

int KXCoreFilterBorders::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // Archives from before the parameter frame the whole image.
    if (!info->contains(kKXBordersFitToCanvas))
        setFitToCanvas(false);
    return kKXNoError;
}

_KXRectF KXCoreFilterBorders::roiForRect(int index, _KXRectF rect) const
{
    KXAffineTransform transform = KXAffineTransformIdentity();
    if (index == 0)
        transform = imageTransform();
    else if (index == 1)
        transform = borderTransform();
    // For a photo 1000 wide with a fit of 0.2, output x from 0 to 100 maps back to -125 to 0.
    // Grown by one pixel and clipped to the photo, that leaves 0 to 1: the strip lies almost
    // wholly in the space that the shrinking opened.
    const _KXRectF region = KXAffineTransformTransformRectF(KXAffineTransformInvert(transform), rect);
    return KXRectFIntersect(KXRectFInset(region, -1, -1), inputExtent(index));
}

// Only the photo's points move. Those of the border picture come back unchanged, although
// roiForRect does map its regions.
_KXPointF KXCoreFilterBorders::mapPointForward(int index, _KXPointF point) const
{
    return index == 0 ? KXAffineTransformTransformPointF(imageTransform(), point) : point;
}

_KXPointF KXCoreFilterBorders::mapPointBackward(int index, _KXPointF point) const
{
    return index == 0 ? KXAffineTransformTransformPointF(KXAffineTransformInvert(imageTransform()), point) : point;
}

int KXCoreFilterBorders::mapPointsForward(int index, int count, _KXPointF* points) const
{
    if (index != 0 || !points)
        return kKXNoError;
    // Built once per batch, since each call of imageTransform works out the frame anew.
    const KXAffineTransform transform = imageTransform();
    for (int i = 0; i < count; ++i)
        points[i] = KXAffineTransformTransformPointF(transform, points[i]);
    return kKXNoError;
}

int KXCoreFilterBorders::mapPointsBackward(int index, int count, _KXPointF* points) const
{
    if (index != 0 || !points)
        return kKXNoError;
    const KXAffineTransform transform = KXAffineTransformInvert(imageTransform());
    for (int i = 0; i < count; ++i)
        points[i] = KXAffineTransformTransformPointF(transform, points[i]);
    return kKXNoError;
}

_KXRectF KXCoreFilterBorders::mapRectForward(int index, _KXRectF rect) const
{
    if (index != 0)
        return rect;
    const KXAffineTransform t = imageTransform();
    // Two corners suffice because imageTransform only scales about a centre and doesn't turn. With
    // k = 0.8 about 500, a span of 0 to 1000 becomes 100 to 900.
    const _KXPointF origin = KXAffineTransformTransformPointF(t, {rect.x, rect.y});
    const _KXPointF corner = KXAffineTransformTransformPointF(t, {rect.x + rect.width, rect.y + rect.height});
    return {origin.x, origin.y, corner.x - origin.x, corner.y - origin.y};
}

_KXRectF KXCoreFilterBorders::mapRectBackward(int index, _KXRectF rect) const
{
    if (index != 0)
        return rect;
    // The inverse is again a plain scaling, so two corners suffice here too: 100 to 900 goes back
    // to 0 to 1000.
    const KXAffineTransform t = KXAffineTransformInvert(imageTransform());
    const _KXPointF origin = KXAffineTransformTransformPointF(t, {rect.x, rect.y});
    const _KXPointF corner = KXAffineTransformTransformPointF(t, {rect.x + rect.width, rect.y + rect.height});
    return {origin.x, origin.y, corner.x - origin.x, corner.y - origin.y};
}

/*
 * Renders a quick mask's segment map as either a coloured overlay or a single-channel 16-bit mask
 * of the selected segments. The map goes in as input 0 and a table of selected values as input 1;
 * setAIQuickMask() and the setSelection() overloads rebuild these textures when they are called.
 * The GPU path gets its colours, scale and row count from setUniforms(), while applyToCPUImage()
 * computes the mask directly from the retained map and selection. Both paths use mapScale(), so
 * they place pixels on the map by the same factor.
 */
#include "Common/KXCoreEdit/Masks/KXCoreFilterAIQuickMask.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFData.h"

#include <cmath>
#include <cstring>

namespace {

// Centred on the origin, it reaches 500000 units each way and is both the initial and the largest
// extent.
constexpr _KXRectF kEverywhere {-500000, -500000, 1000000, 1000000};

/// The tags of the selection table's rows.
constexpr uint16_t kTagSelection = 1;
// The row kept for an empty table stays zeroed, so its tag equals neither of these.
constexpr uint16_t kTagActiveSelection = 2;

// Byte colours scaled to 0..1; 128 / 255 is about 0.5, which leaves the picture visible under the
// overlay.
constexpr _KXVec4F kOverlaySelection {38 / 255.0f, 128 / 255.0f, 235 / 255.0f, 128 / 255.0f};
constexpr _KXVec4F kOverlayActiveSelection {0, 0, 0, 128 / 255.0f};
constexpr _KXVec4F kClear {0, 0, 0, 0};
constexpr _KXVec4F kBlack {0, 0, 0, 1};
constexpr _KXVec4F kWhite {1, 1, 1, 1};

// The texture holds 16-bit unsigned integers, so `data` must hold width * height * channels * 2
// bytes with no row padding.
KXSharedPtrCpp<KXCoreImage> tableImage(const CFDataRef data, int width, int height, int channels)
{
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(16, channels, kKXImageDataTypeUnsigned));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(16, channels, kKXImageDataTypeUnsigned));
    desc.setDataSize({width, height, 0});
    desc.setData(data);
    return KXCoreImage::imageFromDesc(&desc);
}

/// A place of the map, by the pixel's centre; false outside it.
bool mapPlace(_KXPointF position, _KXRectF extent, float scale, _KXPoint& place)
{
    // floor() rather than a cast, because a cast would round -0.5 to 0 and accept a position just
    // outside. With extent.x 0 and scale 0.25, position 10.5 gives 2.625 and so column 2.
    const float x = std::floor((position.x - extent.x) * scale);
    const float y = std::floor((position.y - extent.y) * scale);
    // Written as a negation so that NaN, which fails every comparison, is rejected too. The bound
    // is the largest float below 2^31 and keeps the casts to int in range. The map's far edges
    // aren't tested here; valueAtPoint() reports those.
    if (!(x >= 0 && y >= 0 && x < 2147483520.0f && y < 2147483520.0f))
        return false;
    place = {int(x), int(y)};
    return true;
}

} // namespace

KX_REGISTER_FILTER_AS(KXCoreFilterAIQuickMask, "KXCoreFilterAIQuickMaskClassName");

// The inputs are listed by index: setAIQuickMask() fills 0 and rebuildSelectionTable() fills 1.
const KXFilterDefinition KXCoreFilterAIQuickMask::kDefinition {
    .className = "KXCoreFilterAIQuickMaskClassName",
    .displayName = "KXAIQuickMask",
    .name = "AI QuickMask",
    .title = "AI QUICKMASK",
    .params = {
        intParam(kKXAIQuickMaskBrushMode, "Paint Mode",
            {.initial = int(kKXBrushModePaintOut), .min = int(kKXBrushModePaintIn), .max = int(kKXBrushModePaintOut)}),
        typedParam<_KXRectF>(kKXAIQuickMaskExtent, "Extent", "KXRectF",
            {.initial = kEverywhere, .identity = kEverywhere, .min = _KXRectF {}, .max = kEverywhere}),
    },
    .inputs = {"the quick mask's segment map", "the table of the selected segments"},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(AIQuickMask_frag),
};

void KXCoreFilterAIQuickMask::setAIQuickMask(KXAIQuickMask* mask)
{
    if (mask && mask->data()) {
        const _KXRect bounds = mask->bounds();
        // The map's texture is packed rows from (0, 0), as the kernel reads it.
        CFDataPtr packed;
        const size_t rowBytes = size_t(bounds.width) * 2;
        // The row stride is derived from the data's length: 10400 bytes over 50 rows is 208,
        // against 200 for a packed row of 100 pixels, so the rows are copied one by one. An empty
        // map skips the division.
        const size_t stride = bounds.height > 0 ? size_t(mask->data()->length()) / size_t(bounds.height) : rowBytes;
        if (stride == rowBytes) {
            packed = CFDataPtr::retain(mask->data());
        } else {
            CFMutableDataPtr rows = __CFData::makeZeroed(CFIndex(rowBytes * size_t(bounds.height)));
            for (int y = 0; y < bounds.height; ++y)
                std::memcpy(rows->mutableBytes() + size_t(y) * rowBytes, mask->data()->bytes() + size_t(y) * stride,
                            rowBytes);
            packed = std::move(rows);
        }
        setInputImageAtIndex(0, tableImage(packed.get(), bounds.width, bounds.height, 1).get());
    }
    // The mask is retained even when it is null or has no data; input 0 then keeps its earlier
    // image.
    mAIQuickMask = KXSharedPtrCpp<KXAIQuickMask>::retain(mask);
}

// The active selection stays as it was and goes into the rebuilt table again.
void KXCoreFilterAIQuickMask::setSelection(const KXAIQuickMaskSelection& selection)
{
    mSelection = selection;
    rebuildSelectionTable();
}

void KXCoreFilterAIQuickMask::setSelection(const KXAIQuickMaskSelection& selection,
                                           const KXAIQuickMaskSelection& activeSelection)
{
    mSelection = selection;
    mActiveSelection = activeSelection;
    rebuildSelectionTable();
}

void KXCoreFilterAIQuickMask::rebuildSelectionTable()
{
    // One row of (value, tag, 0, 0) per value, the selection first; an empty table keeps one unused row, for a texture
    // can't be empty.
    const size_t count = mSelection.size() + mActiveSelection.size();
    // A row is four 16-bit channels, 8 bytes. Two selected values and one active value make 24
    // bytes and a texture 1 wide and 3 high.
    CFMutableDataPtr rows = __CFData::makeZeroed(CFIndex(std::max<size_t>(count, 1) * 8));
    auto* entry = reinterpret_cast<uint16_t*>(rows->mutableBytes());
    // A value in both selections gets two rows, one with each tag.
    for (const auto& [values, tag] : {std::pair {&mSelection, kTagSelection}, {&mActiveSelection, kTagActiveSelection}})
        for (const uint16_t value : values->items()) {
            entry[0] = value;
            entry[1] = tag;
            entry += 4;
        }
    setInputImageAtIndex(1, tableImage(rows.get(), 1, int(std::max<size_t>(count, 1)), 4).get());
}

void KXCoreFilterAIQuickMask::copy(const KXCoreFilter* from)
{
    // The base class's part is copied before the type check, so a source of another type still
    // passes that part on while the members below keep their values.
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterAIQuickMask*>(from);
    if (!source) {
        KX_LOGGED(kKXErrUnexpected);
        return;
    }
    mAIQuickMask = source->mAIQuickMask;
    mSelection = source->mSelection;
    mActiveSelection = source->mActiveSelection;
    mOverlay = source->mOverlay;
}

int KXCoreFilterAIQuickMask::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    // The brush mode matters only for the mask, as the overlay has fixed colours. An unknown mode
    // is refused here because setUniforms() would set no colours for it.
    const bool known = brushMode() == kKXBrushModePaintIn || brushMode() == kKXBrushModePaintOut;
    KX_REQUIRE(mOverlay || known, kKXErrBadData);
    return kKXNoError;
}

std::string KXCoreFilterAIQuickMask::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

KXCoreImageDesc KXCoreFilterAIQuickMask::outputImageDesc() const
{
    KXCoreImageDesc desc;
    // The overlay needs colour and alpha, the mask only one 16-bit channel.
    if (mOverlay)
        desc.setToRGBA16();
    else
        desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterAIQuickMask::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Both filters are nearest: the inputs hold unsigned integers, which no device may filter linearly.
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    // Clamping makes a read beyond the edge return the edge's texel instead of wrapping to the
    // other side.
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

float KXCoreFilterAIQuickMask::mapScale() const
{
    // Without a mask the map counts as an empty rectangle.
    const _KXRect bounds = mAIQuickMask ? mAIQuickMask->bounds() : _KXRect {};
    return KXRectFCalcScaleFactorNoClamp(extent(), {0, 0, float(bounds.width), float(bounds.height)});
}

void KXCoreFilterAIQuickMask::setUniforms(KXFilterUniforms& uniforms) const
{
    // The true count, 0 for an empty selection, so the placeholder row isn't counted.
    uniforms.set("uSelectionCount", int(mSelection.size() + mActiveSelection.size()));
    uniforms.set("uScale", mapScale());
    uniforms.set("uROI", KXRectFToKXVec4F(extent()));
    // The overlay returns before the brush mode is looked at, and only it sets a colour for the
    // active selection.
    if (mOverlay) {
        uniforms.set("uSelectionColor", kOverlaySelection);
        uniforms.set("uActiveSelectionColor", kOverlayActiveSelection);
        uniforms.set("uOutsideColor", kClear);
        return;
    }
    // Painting out makes the selected segments black and the rest white; painting in is the
    // reverse. applyToCPUImage() uses the same pairs as 0 and 65535.
    switch (brushMode()) {
    case kKXBrushModePaintOut:
        uniforms.set("uSelectionColor", kBlack);
        uniforms.set("uOutsideColor", kWhite);
        break;
    case kKXBrushModePaintIn:
        uniforms.set("uSelectionColor", kWhite);
        uniforms.set("uOutsideColor", kBlack);
        break;
    default: break;
    }
}

// Writes the mask form only: neither mOverlay nor the active selection has a part in it.
int KXCoreFilterAIQuickMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    KX_REQUIRE(mAIQuickMask, kKXErrNoObject);
    // Each pixel takes one 16-bit value: a pixel of one byte would have its neighbour and, at the end of the last
    // row, what lies past the pixels written over.
    KX_REQUIRE(destination->colBytes() >= 2, kKXErrBadFormat);
    uint16_t selected = 0;
    uint16_t other = 0;
    switch (brushMode()) {
    case kKXBrushModePaintOut: other = 65535; break;
    case kKXBrushModePaintIn: selected = 65535; break;
    default: return KX_LOGGED(kKXErrBadData);
    }
    // Limiting the area to the destination's bounds keeps each pixel() address inside the image.
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    const _KXRectF ext = extent();
    const float scale = mapScale();
    const _KXRect map = mAIQuickMask->bounds();
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            _KXPoint place {};
            uint16_t value = 0;
            // Half a pixel is added to sample at the centre: with the extent at 0 and scale 0.5,
            // pixel 3 gives 1.75 and so column 1. The place counts from 0, so the map's origin is
            // added for valueAtPoint(). Pixels without a map value keep what the destination held.
            if (!mapPlace({float(area.x + x) + 0.5f, float(y) + 0.5f}, ext, scale, place)
                || !mAIQuickMask->valueAtPoint({map.x + place.x, map.y + place.y}, value))
                continue;
            const uint16_t written = mSelection.contains(value) ? selected : other;
            std::memcpy(destination->pixel(area.x + x, y), &written, sizeof written);
        }
    }
    return kKXNoError;
}

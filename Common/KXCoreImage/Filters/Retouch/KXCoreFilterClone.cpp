#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterClone.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsRetouchBrush.h"

const KXFilterDefinition KXCoreFilterClone::kDefinition {
    .className = "KXCoreFilterClone",
    .displayName = "Clone",
    .title = "CLONE",
    .params = {typedParam<_KXPointF>(kKXCloneFilterOffset, "Offset", "KXPointF", {.initial = _KXPointF {0, 0}}),
               floatParam(kKXCloneFilterOpacity, "Opacity", {.initial = 1, .min = 0, .max = 1})},
    .inputs = {"the image", "the stroke's mask"},
};

KX_REGISTER_FILTER(KXCoreFilterClone);

// A new blemish filter holds its declared texture size and opacity from the start, as the clone filter holds its own:
// a blemish bundle made from its definition gives its filter no values, and without them its brush would refuse the
// repair.
const KXFilterDefinition KXCoreFilterBlemish::kDefinition {
    .className = "KXCoreFilterBlemish",
    .displayName = "Blemish",
    .title = "BLEMISH",
    .params = {intParam(kKXBlemishFilterTextureSize, "Texture Size", {.initial = 10, .min = 1}),
               floatParam(kKXBlemishFilterOpacity, "Opacity", {.initial = 1, .min = 0, .max = 1})},
    .inputs = {"the image", "the stroke's mask"},
};

KX_REGISTER_FILTER(KXCoreFilterBlemish);

namespace {

/// Copies input 0 over the rectangle, then lets the brush work on it.
template <class Brush>
int applyBrush(const __KXImage* image, const __KXImage* mask, __KXImage* destination, _KXRect rect, const Brush& brush)
{
    KX_REQUIRE(image, kKXErrUnexpected);
    KX_REQUIRE(mask, kKXErrUnexpected);
    KX_TRY(KXImageBlit(image, rect, destination, rect));
    return brush(destination);
}

/// A status of the effects library's blemish brush, whose meaning is the library's.
constexpr int kBrushStatus1065 = 1065;

} // namespace

std::string KXCoreFilterClone::description() const
{
    return describe();
}

_KXRectF KXCoreFilterClone::roiForRect(int index, _KXRectF rect) const
{
    if (index == 0)
        return KXRectFSupersect(rect, KXRectFOffset(rect, offset().x, offset().y));
    return rect;
}

int KXCoreFilterClone::applyToCPUImage(__KXImage* destination, _KXRectF rectF, __KXProgress*) const
{
    const _KXRect rect = KXRectFToKXRectISQ(rectF);
    const __KXImage* mask = inputPixels(1);
    const _KXPointF shift = offset();
    const float amount = opacity();
    return KX_LOGGED(applyBrush(inputPixels(0), mask, destination, rect, [&](__KXImage* part) {
        return KXEffectsCloneBrushChroma(inputPixels(0), part, &rect, mask, shift, amount);
    }));
}

int KXCoreFilterClone::applyTransform(const QMatrix4x4& matrix)
{
    const QPointF mapped = matrix.map(QPointF(offset().x, offset().y));
    setOffset({float(mapped.x()), float(mapped.y())});
    return kKXNoError;
}

int KXCoreFilterClone::containerRectChanged(const _KXRectF& oldRect, const _KXRectF& newRect)
{
    const _KXPointF shift = offset();
    setOffset({shift.x * newRect.width / oldRect.width, shift.y * newRect.height / oldRect.height});
    return kKXNoError;
}

std::string KXCoreFilterBlemish::description() const
{
    return describe();
}

_KXRectF KXCoreFilterBlemish::roiForRect(int, _KXRectF rect) const
{
    return KXRectFOutset(rect, float(std::max(textureSize(), 1)));
}

int KXCoreFilterBlemish::applyToCPUImage(__KXImage* destination, _KXRectF rectF, __KXProgress*) const
{
    const _KXRect rect = KXRectFToKXRectISQ(rectF);
    const __KXImage* mask = inputPixels(1);
    const int size = textureSize();
    const float amount = opacity();
    const int status = applyBrush(inputPixels(0), mask, destination, rect, [&](__KXImage* part) {
        return KXEffectsBlemishBrush(inputPixels(0), part, &rect, mask, size, amount);
    });
    // The brush's 1065 on a narrow or low tile leaves the tile as the brush left it.
    if (status == kBrushStatus1065 && (rect.width <= 256 || rect.height <= 256))
        return kKXNoError;
    return KX_LOGGED(status);
}

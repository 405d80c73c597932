/*
 * Renders a brush stroke as a displacement map instead of a mask: its dabs shrink, swell or push
 * the picture, depending on the stroke mode. On the GPU, each dab becomes a quad whose output is
 * added to the map; on the CPU, the same stroke is turned into a dab list for the liquify effect.
 * Outlines traced from the rendered stroke are cached by scale. Tracing waits while the stroke is
 * being painted, endStroke ends that phase, and moving or resizing the stroke drops the cached
 * outlines.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsLiquify.h"

#include <cmath>

namespace {

// These are compared with strokeMode(); for other values both bloat() and push() return 0.
constexpr int kModePucker = 0;
constexpr int kModeBloat = 1;
constexpr int kModePush = 2;
/// Where the direction of travel sits in each vertex of a dab record.
constexpr int kDirectionFloat = 16;

} // namespace

const KXFilterDefinition KXCoreFilterRadialGradientStrokeLiquify::kDefinition {
    .className = "KXCoreFilterRadialGradientStrokeLiquify",
    .displayName = "RadialGradientStrokeLiquify",
    .name = "RadialGradientStrokeLiquify",
    .title = "RADIAL GRADIENT STROKE",
    .params = KXCoreFilterRadialGradientStroke::strokeParams(),
    .vertex = KX_KERNEL(RadialGradientStrokeLiquify_vert),
    .fragment = KX_KERNEL(RadialGradientStrokeLiquify_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRadialGradientStrokeLiquify);

// Passing true holds back outline tracing in outputImage until endStroke clears the flag.
KXCoreFilterRadialGradientStrokeLiquify::KXCoreFilterRadialGradientStrokeLiquify(bool painting)
    : mPainting(painting)
{
}

KXCoreFilterRadialGradientStrokeLiquify::~KXCoreFilterRadialGradientStrokeLiquify()
{
    clearBorderCache();
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRadialGradientStrokeLiquify::makeCopy() const
{
    // The false is only a starting value, since copy then takes over the source's painting flag.
    auto duplicate = KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>(false);
    duplicate->copy(this);
    return duplicate;
}

// The sign tells the two modes apart: at opacity 0.5, pucker gives -0.05 and bloat gives 0.05.
// Push mode gives 0, so bloat() and push() are never both non-zero.
float KXCoreFilterRadialGradientStrokeLiquify::bloat() const
{
    const int mode = strokeMode();
    return mode == kModePucker ? -0.1f * opacity() : mode == kModeBloat ? 0.1f * opacity() : 0.0f;
}

float KXCoreFilterRadialGradientStrokeLiquify::push() const
{
    return strokeMode() == kModePush ? 0.1f * opacity() : 0.0f;
}

// Takes the line from the previous dab to the next as the direction of travel, and gives it the
// length element opacity / stroke opacity. With neighbours at (0, 0) and (6, 8), element opacity
// 0.25 and stroke opacity 0.5, k is 0.25 / (10 * 0.5) = 0.05 and the result is (0.3, 0.4), of
// length 0.5.
_KXPointF KXCoreFilterRadialGradientStrokeLiquify::direction(size_t index) const
{
    const auto& list = elements();
    const size_t n = list.size();
    if (index >= n)
        return {};
    // At either end of the stroke the dab stands in for its missing neighbour. The check above
    // ensures n is at least 1, so n - 1 can't wrap around.
    const StrokeElement& prev = list[index == 0 ? 0 : index - 1];
    const StrokeElement& next = list[std::min(index + 1, n - 1)];
    const float vx = next.center.x - prev.center.x;
    const float vy = next.center.y - prev.center.y;
    const float length = std::hypot(vx, vy);
    const float o = opacity();
    // Covers a single dab, neighbours at the same point and zero opacity, which would otherwise
    // divide by zero. The negated test also catches NaN.
    if (!(length * o > 0))
        return {};
    const float k = list[index].opacity / (length * o);
    return {vx * k, vy * k};
}

// The cache owns the result, so the pointer must not be kept across calls that clear, evict or
// replace borders. Null means that no outline is cached for this scale.
KXCoreHierarchicalBorder* KXCoreFilterRadialGradientStrokeLiquify::border(float scale) const
{
    const auto found = mBorders.find(borderKey(scale));
    return found == mBorders.end() ? nullptr : found->second.get();
}

int KXCoreFilterRadialGradientStrokeLiquify::createBorder(KXCoreImage* image)
{
    if (!image)
        return kKXNoError;
    // Makes room before tracing. The entry dropped is the first in the container's order, which
    // need not be the oldest.
    if (mBorders.size() >= kMaxBorders)
        mBorders.erase(mBorders.begin());
    const int32_t key = borderKey(scaleFactor());
    auto traced = KXMakeShared<KXCoreHierarchicalBorder>();
    if (!traced)
        return KX_LOGGED(kKXErrUnexpected);
    const int status = traced->initWithImage(image, 2, 2);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Stored only after a successful trace, so a failed or cancelled one never leaves a half-built
    // border under this key.
    mBorders[key] = std::move(traced);
    return kKXNoError;
}

int KXCoreFilterRadialGradientStrokeLiquify::endStroke()
{
    mPainting = false;
    // Calls the base render directly, because this class's outputImage would trace the outline
    // itself now that mPainting is false, and the status would be lost.
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreFilterRadialGradientStroke::outputImage();
    if (!image)
        return KX_LOGGED(kKXErrUnexpected);
    const int status = createBorder(image.get());
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

int KXCoreFilterRadialGradientStrokeLiquify::moveStroke(_KXPointF offset)
{
    // The cached outlines describe the stroke at its old position, so they go before the stroke
    // moves.
    clearBorderCache();
    return KXCoreFilterRadialGradientStroke::moveStroke(offset);
}

int KXCoreFilterRadialGradientStrokeLiquify::applySize(int size)
{
    clearBorderCache();
    return KXCoreFilterRadialGradientStroke::applySize(size);
}

void KXCoreFilterRadialGradientStrokeLiquify::copy(const KXCoreFilter* from)
{
    KXCoreFilterRadialGradientStroke::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterRadialGradientStrokeLiquify*>(from);
    if (!source || source == this)
        return;
    // The border objects are shared with the source, not traced again; only the table that holds
    // them is separate.
    mBorders = source->mBorders;
    mPainting = source->mPainting;
    mMapBase = source->mMapBase;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRadialGradientStrokeLiquify::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = KXCoreFilterRadialGradientStroke::outputImage();
    if (!mPainting) {
        // The outline is a by-product of the render: what tracing it gives doesn't change the map.
        const KXSharedPtrCpp<KXCoreImage> traced = KXCoreFilterRadialGradientStroke::outputImage();
        createBorder(traced.get());
    }
    return image;
}

std::string KXCoreFilterRadialGradientStrokeLiquify::description() const
{
    const _KXRectF e = extent();
    return KXUtilsFormat(
        "RADIAL GRADIENT STROKE filter<%p, pressure:%.2f, stroke element count:%lu, extent:(%.2f %.2f %.2f %.2f)>",
        this, flow(), static_cast<unsigned long>(elementCount()), e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterRadialGradientStrokeLiquify::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToRGB16();
    return desc;
}

int KXCoreFilterRadialGradientStrokeLiquify::createInfo(CFMutableDictionaryPtr& info) const
{
    const int status = KXCoreFilterRadialGradientStroke::createInfo(info);
    // The mark is set whenever the base has produced a dictionary, even if it also reports an
    // error, which is still returned.
    if (info)
        info->set(kKXRadialGradientStrokeLiquify, true);
    return status;
}

int KXCoreFilterRadialGradientStrokeLiquify::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // The filter base's binding, not the mask stroke's: the dabs' displacements sum.
    if (const int status = KXCoreFilter::bindGPU(projection, blend); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    blend.setColorBlendOp(KXGPUBlendOp::Add);
    blend.setAlphaBlendOp(KXGPUBlendOp::Add);
    blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    blend.setBlendConstants(1, 1, 1, 1);
    // Zero is the neutral start for a sum: pixels that no dab touches keep no displacement.
    blend.setClearColor(0, 0, 0, 0);
    return kKXNoError;
}

// Writes one quad per dab in one of two layouts. Up to kMaxIndexedDabs, a dab takes four vertices
// and six indices; beyond that, its six corners are written out in full, because indices are
// 16-bit and dab 16383 already reaches 4 * 16383 + 3 = 65535.
int KXCoreFilterRadialGradientStrokeLiquify::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->clear();
    data->clearIndexArray();
    data->setGeometryMode(KXGPUTopology::TriangleList);
    data->setDynamicGeometry(true);
    // Two triangles that share the edge between corners 1 and 2. Dab 2, for example, gets the
    // indices 8, 9, 10 and 11, 10, 9.
    static constexpr int kCorners[6] = {0, 1, 2, 3, 2, 1};
    const size_t count = size_t(elementCount());
    const bool indexed = count <= size_t(kMaxIndexedDabs);
    for (size_t dab = 0; dab < count; ++dab) {
        // A dab without a record still gets an empty one, so that the index numbering and the
        // vertex count below stay in step with the dab count.
        _StrokeElementInternal record = internalElementAt(dab).value_or(_StrokeElementInternal {});
        const _KXPointF dir = count >= 2 ? direction(dab) : _KXPointF {};
        for (int v = 0; v < 4; ++v) {
            // All four corners carry the same direction, so it stays constant across the quad.
            record[v * kFloatsPerVertex + kDirectionFloat] = dir.x;
            record[v * kFloatsPerVertex + kDirectionFloat + 1] = dir.y;
        }
        if (indexed) {
            for (const float value : record)
                data->addFloat(value);
            for (const int corner : kCorners)
                data->addIndex(uint16_t(4 * dab + corner));
        } else {
            for (const int corner : kCorners)
                for (int f = 0; f < kFloatsPerVertex; ++f)
                    data->addFloat(record[corner * kFloatsPerVertex + f]);
        }
    }
    int status = data->beginInterleaveArrayDesc(kFloatsPerVertex * sizeof(float));
    // Each pair is a component count and a byte offset within the vertex. The last one, at byte
    // 64, is float 16, where the direction was written above, so kDirectionFloat and this table
    // must change together.
    for (const auto& [kind, offset] :
         {std::pair {2, 0}, {2, 8}, {2, 16}, {1, 24}, {1, 28}, {4, 32}, {4, 48}, {2, 64}}) {
        const int added = kind == 1 ? data->addInterleaveArrayDescFloat(offset)
                        : kind == 2 ? data->addInterleaveArrayDescVec2F(offset)
                                    : data->addInterleaveArrayDescVec4F(offset);
        // Keeps the first error but carries on, so that the begin call is always matched by its
        // end call.
        if (status == kKXNoError)
            status = added;
    }
    if (const int ended = data->endInterleaveArrayDesc(); status == kKXNoError)
        status = ended;
    // Three dabs give 12 vertices when indexed and 18 when written out.
    data->setVertexCount(int(count) * (indexed ? 4 : 6));
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

int KXCoreFilterRadialGradientStrokeLiquify::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const float s = scaleFactor();
    const float o = opacity();
    std::vector<KXEffectsLiquifyDab> dabs;
    // Guards the division by o below. At zero opacity the dab list stays empty, but the effect
    // still runs on the destination.
    if (o > 0) {
        const float b = bloat();
        const float p = push();
        dabs.reserve(elements().size());
        for (size_t i = 0; i < elements().size(); ++i) {
            const StrokeElement& element = elements()[i];
            const _KXPointF dir = p > 0 ? direction(i) : _KXPointF {};
            // Only the centre is scaled here; the radius stays in stroke units and the scale is
            // passed to the effect separately. The half-pixel shift makes whole numbers fall on
            // pixel centres: 10 at scale 0.5 becomes 4.5.
            dabs.push_back({.center = {element.center.x * s - 0.5f, element.center.y * s - 0.5f},
                            .radius = element.outerRadius,
                            .exponent = element.opacity / o * b,
                            .direction = {dir.x, dir.y}});
        }
    }
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsLiquifyStroke(destination, &integerRect, dabs, s, push(), mMapBase));
}

const KXKernel* KXCoreFilterRadialGradientStrokeLiquify::vertexKernel() const
{
    return KX_KERNEL(RadialGradientStrokeLiquify_vert);
}

const KXKernel* KXCoreFilterRadialGradientStrokeLiquify::fragmentKernel() const
{
    return KX_KERNEL(RadialGradientStrokeLiquify_frag);
}

void KXCoreFilterRadialGradientStrokeLiquify::setUniforms(KXFilterUniforms& uniforms) const
{
    // The scale goes to the vertex stage, while the two strengths are set outside it; at most one
    // of them is non-zero for a given mode.
    uniforms.vertexStage().set("uScaleFactor", scaleFactor());
    uniforms.set("uBloat", bloat());
    uniforms.set("uPush", push());
}

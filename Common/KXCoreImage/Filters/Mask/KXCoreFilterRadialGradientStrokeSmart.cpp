/*
 * Draws a brush stroke that stops at edges, on the GPU or on the CPU. Both paths take their
 * anchors from anchors(), their colours from dabColors and the same normalized threshold and
 * transition, so a change to one path needs its match in the other. For the GPU, outputImage puts
 * the chroma table at input 1 and hands over to the plain stroke, while vertexData and setUniforms
 * feed the kernels. On the CPU, applyToCPUImage looks up its own table and draws directly. The
 * base pixel info chooses the table, so it has to be set before rendering.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsStroke.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>

namespace {

constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;
constexpr CFStringRef kSmartEnabled = CFSTR("RadialGradientStrokeSmartEnabled");

std::vector<KXFilterParam> smartParams()
{
    std::vector<KXFilterParam> params = KXCoreFilterRadialGradientStroke::strokeParams();
    params.push_back(
        boolParam(kKXRadialGradientStrokeSmartHold, "Hold", {.initial = false, .min = false, .max = true}));
    params.push_back(
        floatParam(kKXRadialGradientStrokeSmartThreshold, "Threshold", {.initial = 4, .min = 0, .max = 100}));
    params.push_back(
        floatParam(kKXRadialGradientStrokeSmartTransition, "Transition", {.initial = 10, .min = 0, .max = 100}));
    // A filter built from these defaults carries version 2, so transitionNormalized uses the newer
    // mapping for it.
    params.push_back(hiddenParam(kKXRadialGradientStrokeSmartVersion, 2));
    return params;
}

/// (process version, non-RAW flag).
using ChromaKey = std::pair<int, bool>;

/// The chroma tables and their images, shared by every smart stroke and never changed once made.
struct ChromaCaches {
    // Guards both maps, and is held while a missing table or image is made.
    std::mutex mutex;
    /// By their number of levels: the GPU's table and the CPU's tables for 8- and 16-bit photos.
    std::map<std::pair<int, ChromaKey>, std::shared_ptr<const std::vector<float>>> tables;
    // The key needs no level count, since each image is made from the table of kChromaLevels
    // entries.
    std::map<ChromaKey, KXSharedPtrCpp<KXCoreImage>> images;
};

// The function-local static is made on the first call, once even if several threads arrive
// together, and does not depend on the order in which other statics are initialised.
ChromaCaches& chromaCaches()
{
    static ChromaCaches caches;
    return caches;
}

// Both callers hold the cache mutex, so a table is computed once for its key while other threads
// wait. The vector is filled before its pointer turns into a pointer to const, after which no
// holder can write through it.
std::shared_ptr<const std::vector<float>> makeTable(int processVersion, bool isNonRaw, int levels)
{
    auto table = std::make_shared<std::vector<float>>(size_t(levels));
    // The library fills a table of floats of any count of two or more levels, which every cache asks for.
    KXRawlixCreateChromaLUT(32, int(table->size()), processVersion, isNonRaw, table->data());
    return table;
}

} // namespace

const KXFilterDefinition KXCoreFilterRadialGradientStrokeSmart::kDefinition {
    .className = "KXCoreFilterRadialGradientStrokeSmart",
    .displayName = "RadialGradientStrokeSmart",
    .name = "RadialGradientStrokeSmart",
    .title = "RADIAL GRADIENT STROKE SMART",
    .params = smartParams(),
    .vertex = KX_KERNEL(RadialGradientStrokeSmart_vert),
    .fragment = KX_KERNEL(RadialGradientStrokeSmart_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRadialGradientStrokeSmart);

KXCoreFilterRadialGradientStrokeSmart::KXCoreFilterRadialGradientStrokeSmart() = default;

// The shared pointer is copied out under the lock, so the caller can read the table after the
// mutex is released.
std::shared_ptr<const std::vector<float>> KXCoreFilterRadialGradientStrokeSmart::chromaTable(int processVersion,
                                                                                             bool isNonRaw, int levels)
{
    ChromaCaches& caches = chromaCaches();
    const std::scoped_lock lock(caches.mutex);
    // Looking up a new key inserts a null pointer, which the test below takes as not made yet. The
    // level count is part of the key: an 8-bit and a float photo of the same version and source
    // use separate tables of 256 and 8192 entries.
    auto& table = caches.tables[{levels, {processVersion, isNonRaw}}];
    if (!table)
        table = makeTable(processVersion, isNonRaw, levels);
    return table;
}

float KXCoreFilterRadialGradientStrokeSmart::transitionNormalized() const
{
    // The two mappings run in opposite directions: as the transition goes from 0 to 100, the older
    // rises from 0 to 25 and the newer falls from 50 to 0. The initial 10 gives 2.5 in the older
    // and 45 in the newer, so the version has to travel with the value.
    return version() < 2 ? transition() / 200 * 50 : (100 - transition()) * 0.5f;
}

// Walks the elements in stroke order, because a held element depends on those before it. For
// elements A, B, C, D with Control on B and C the anchors are A, B, B, D; with hold on, all four
// are A. Both renderers index the result by element, so it has one entry for each.
std::vector<_KXPointF> KXCoreFilterRadialGradientStrokeSmart::anchors() const
{
    std::vector<_KXPointF> result;
    result.reserve(elements().size());
    bool held = false;
    _KXPointF anchor {};
    for (const StrokeElement& element : elements()) {
        if (!isHold() && !(element.modifiers & kControlModifier)) {
            // Ending the run here makes the next Control element start a new one at its own
            // centre, instead of going back to an earlier anchor.
            held = false;
            anchor = element.center;
        } else if (!held) {
            held = true;
            anchor = element.center;
        }
        result.push_back(anchor);
    }
    return result;
}

void KXCoreFilterRadialGradientStrokeSmart::copy(const KXCoreFilter* from)
{
    // The base pixel info is a plain member rather than a parameter, so it is copied by hand after
    // the base class has done its part. Without it the copy could look its colours up in the table
    // of another process version.
    KXCoreFilterRadialGradientStroke::copy(from);
    // From a stroke of another class only the stroke is taken.
    if (const auto* source = dynamic_cast<const KXCoreFilterRadialGradientStrokeSmart*>(from))
        mBasePixelInfo = source->mBasePixelInfo;
    else
        KX_LOGGED(kKXErrUnexpected);
}

// Input 1 must hold the table before the plain stroke builds its output. It is set again on each
// call, so a change of base pixel info takes effect at the next one.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRadialGradientStrokeSmart::outputImage()
{
    const ChromaKey key {processVersion(), isNonRawSource()};
    KXSharedPtrCpp<KXCoreImage> lut;
    {
        // The lookup is written out here because chromaTable locks the same mutex, which is not
        // recursive: calling it inside this block would deadlock.
        ChromaCaches& caches = chromaCaches();
        const std::scoped_lock lock(caches.mutex);
        KXSharedPtrCpp<KXCoreImage>& image = caches.images[key];
        // An image that could not be made stays null in the map, so the next call tries again.
        if (!image) {
            // This is the entry that chromaTable returns for its default level count, so the GPU
            // and a float photo on the CPU read the same values.
            auto& table = caches.tables[{kChromaLevels, key}];
            if (!table)
                table = makeTable(key.first, key.second, kChromaLevels);
            KXCoreImageDesc desc;
            desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
            desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
            // The height stays 0 for a single row, and roiForRect raises it to 1. The data below
            // is 8192 floats, or 32768 bytes.
            desc.setDataSize({int(table->size()), 0, 0});
            desc.setData(CFData::make(table->data(), CFIndex(table->size() * sizeof(float))).get());
            image = KXCoreImage::imageFromDesc(&desc);
        }
        // Taking a reference under the lock lets the image be used after the mutex is released.
        lut = image;
    }
    if (lut)
        setInputImageAtIndex(1, lut.get());
    return KXCoreFilterRadialGradientStroke::outputImage();
}

std::string KXCoreFilterRadialGradientStrokeSmart::description() const
{
    const _KXRectF e = extent();
    return KXUtilsFormat(
        "RADIAL GRADIENT STROKE SMART filter<%p, opacity:%.2f, stroke element count:%lu, extent:(%.2f %.2f %.2f %.2f)>",
        this, opacity(), static_cast<unsigned long>(elementCount()), e.x, e.y, e.width, e.height);
}

_KXRectF KXCoreFilterRadialGradientStrokeSmart::roiForRect(int index, _KXRectF rect) const
{
    // The table is needed whole, {0, 0, 8192, 1}, whichever rectangle is drawn, since a pixel's
    // place says nothing about which entries its colour will read.
    if (index == 1) {
        const KXCoreImage* lut = inputImageAtIndex(1);
        const KXCoreImageDesc* desc = lut ? lut->rootDesc() : nullptr;
        if (!desc)
            return {};
        return {0, 0, float(desc->dataSize().x), float(std::max(1, desc->dataSize().y))};
    }
    if (index != 0)
        return KXCoreFilterRadialGradientStroke::roiForRect(index, rect);
    // Every anchor that a dab inside the rectangle samples, which may lie far from it: the centre of each dab that
    // meets the rectangle, and of every held dab, since a held dab samples the first held centre.
    const float s = scaleFactor();
    float left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    for (const StrokeElement& element : elements()) {
        const _KXPointF c {element.center.x * s, element.center.y * s};
        if (!isHold() && !(element.modifiers & kControlModifier)) {
            const float r = element.outerRadius * s;
            if (KXRectFEmpty(KXRectFIntersect({c.x - r, c.y - r, 2 * r, 2 * r}, rect)))
                continue;
        }
        // Only the centre is added, not the dab's whole square, since the pixels to be drawn are
        // already inside the rectangle. For the rectangle {0, 0, 100, 100} and a held dab centred
        // at (300, 50) the result is {0, 0, 300, 100}.
        left = std::min(left, c.x);
        top = std::min(top, c.y);
        right = std::max(right, c.x);
        bottom = std::max(bottom, c.y);
    }
    return {left, top, right - left, bottom - top};
}

int KXCoreFilterRadialGradientStrokeSmart::inputImageCountForRender(KXGPUDeviceType engine) const
{
    // Without dynamic inputs the count is fixed at photo, table and brush, even for a stroke that
    // has no brush image.
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterRadialGradientStrokeSmart::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // The third input is still counted on such an engine, so the photo fills the place of a
    // missing brush. The uniform uHasBrushImage is set from inputImageAtIndex, which makes no such
    // substitution, so the kernel is still told that there is no brush.
    if (!input && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterRadialGradientStrokeSmart::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    // The chroma table is one row: only its first coordinate is clamped.
    if (index != 1) {
        sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
        sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    }
    return kKXNoError;
}

int KXCoreFilterRadialGradientStrokeSmart::createInfo(CFMutableDictionaryPtr& info) const
{
    const int status = KXCoreFilterRadialGradientStroke::createInfo(info);
    // An empty stroke gets none of the smart keys.
    if (info && elementCount() > 0) {
        info->set(kSmartEnabled, true);
        info->set(kKXRadialGradientStrokeSmartHold, isHold());
        info->set(kKXRadialGradientStrokeSmartThreshold, threshold());
        info->set(kKXRadialGradientStrokeSmartTransition, transition());
        // Keeps a transition of 10 mapped to 45 after a reload; without this key it would come
        // back as 2.5.
        info->set(kKXRadialGradientStrokeSmartVersion, version());
    }
    return status;
}

int KXCoreFilterRadialGradientStrokeSmart::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // The archived parameters are installed as they stand: an archive from before the version was kept has none, so
    // its version reads 0 and the transition is mapped the old way.
    return KXCoreFilterRadialGradientStroke::loadInfo(info);
}

const KXKernel* KXCoreFilterRadialGradientStrokeSmart::vertexKernel() const
{
    return KX_KERNEL(RadialGradientStrokeSmart_vert);
}

const KXKernel* KXCoreFilterRadialGradientStrokeSmart::fragmentKernel() const
{
    return KX_KERNEL(RadialGradientStrokeSmart_frag);
}

// These values have their counterparts in the style that applyToCPUImage fills in. A threshold of
// 4 becomes 4 / 200 + 0.005 = 0.025, and the added 0.005 keeps a threshold of 0 above zero.
void KXCoreFilterRadialGradientStrokeSmart::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uSmartBrushThreshold", thresholdNormalized());
    uniforms.set("uSmartBrushTransition", transitionNormalized());
    uniforms.set("uHasBrushImage", inputImageAtIndex(brushImageIndex()) != nullptr);
    uniforms.set("uFlow", flow());
}

// Gathers the vertices of two triangles for each dab into separate arrays first, then appends the
// arrays one after another, because each attribute is stored as one contiguous block.
int KXCoreFilterRadialGradientStrokeSmart::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->clear();
    data->clearIndexArray();
    data->setGeometryMode(KXGPUTopology::TriangleList);
    data->setDynamicGeometry(true);
    const KXCoreImage* chroma = inputImageAtIndex(0);
    // Without a photo the unit rectangle makes toChroma return its coordinates unchanged.
    const _KXRectF e = chroma ? chroma->textureExtent() : _KXRectF {0, 0, 1, 1};
    const auto toChroma = [&](float x, float y) { return _KXPointF {(x - e.x) / e.width, (y - e.y) / e.height}; };
    const float s = scaleFactor();
    const float radians = angle() * kRadiansPerDegree;
    // One anchor for each element, at 100 %. The vector named anchors below holds one for each
    // vertex, in chroma texture coordinates, and hides the method of that name from there on.
    const std::vector<_KXPointF> anchor = anchors();
    const size_t count = elements().size();
    // 16-bit indices reach the first kMaxIndexedDabs dabs only; a longer stroke gives each triangle its own vertices.
    const bool indexed = count <= size_t(kMaxIndexedDabs);
    // Triangles 0-1-2 and 3-2-1 share the diagonal between corners 1 and 2.
    static constexpr int kCorners[6] = {0, 1, 2, 3, 2, 1};
    // One array for each attribute, its place in the order being its location in the vertex kernel.
    std::vector<_KXPointF> positions, textures, places, anchors, centres;
    std::vector<float> innerRadii, outerRadii;
    std::vector<_KXVec4F> innerColors, outerColors;
    for (size_t i = 0; i < count; ++i) {
        const StrokeElement& element = elements()[i];
        const float r = element.outerRadius * s;
        // These are the corner offsets of a square of half side r, turned by the stroke's angle.
        // At 0 degrees both are r and corner 0 is (cx - r, cy - r). At 90 degrees a is r and b is
        // -r, so corner 0 moves to (cx + r, cy - r) but keeps texture coordinate (0, 0), which
        // turns the brush image with the square.
        const float a = r * std::cos(radians) + r * std::sin(radians);
        const float b = r * std::cos(radians) - r * std::sin(radians);
        const float cx = element.center.x * s;
        const float cy = element.center.y * s;
        const _KXPointF corners[4] = {{cx - b, cy - a}, {cx - a, cy + b}, {cx + a, cy - b}, {cx + b, cy + a}};
        const _KXPointF texture[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        const auto [inner, outer] = dabColors(element);
        const _KXPointF anchorInChroma = toChroma(anchor[i].x * s, anchor[i].y * s);
        // Adds exactly one value to each array, so that all of them keep the same length and one
        // index picks out a whole vertex.
        const auto addVertex = [&](int v) {
            positions.push_back(corners[v]);
            innerRadii.push_back(element.innerRadius * s);
            outerRadii.push_back(r);
            innerColors.push_back(inner);
            outerColors.push_back(outer);
            textures.push_back(texture[v]);
            places.push_back(toChroma(corners[v].x, corners[v].y));
            anchors.push_back(anchorInChroma);
            centres.push_back({cx, cy});
        };
        if (indexed) {
            for (int v = 0; v < 4; ++v)
                addVertex(v);
            // Each dab owns four consecutive vertices: the dab at i = 2 gives the indices 8, 9,
            // 10, 11, 10, 9.
            for (const int corner : kCorners)
                data->addIndex(uint16_t(4 * i + corner));
        } else {
            for (const int corner : kCorners)
                addVertex(corner);
        }
    }
    // A cancellation is passed on without being logged; other failures are logged.
    const auto described
        = [](int status) { return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status); };
    const auto addPoints = [&](const std::vector<_KXPointF>& values) {
        // The size of the data so far is the offset at which this array begins, so the array must
        // be described before its first value is added.
        const int status = described(data->addContiguousArrayDescVec2F(data->dataSize()));
        if (status == kKXNoError)
            for (const _KXPointF value : values)
                data->addKXVec2F(value);
        return status;
    };
    const auto addFloats = [&](const std::vector<float>& values) {
        const int status = described(data->addContiguousArrayDescFloat(data->dataSize()));
        if (status == kKXNoError)
            for (const float value : values)
                data->addFloat(value);
        return status;
    };
    const auto addColors = [&](const std::vector<_KXVec4F>& values) {
        const int status = described(data->addContiguousArrayDescVec4F(data->dataSize()));
        if (status == kKXNoError)
            for (const _KXVec4F value : values)
                data->addKXVec4F(value);
        return status;
    };
    // The list order fixes the attribute locations, and the first failure ends the build.
    for (const auto& add : std::initializer_list<std::function<int()>> {
             [&] { return addPoints(positions); }, [&] { return addFloats(innerRadii); },
             [&] { return addFloats(outerRadii); }, [&] { return addColors(innerColors); },
             [&] { return addColors(outerColors); }, [&] { return addPoints(textures); },
             [&] { return addPoints(places); }, [&] { return addPoints(anchors); },
             [&] { return addPoints(centres); }}) {
        if (const int status = add(); status != kKXNoError)
            return status;
    }
    // Three dabs make 12 vertices when indexed and 18 when not.
    data->setVertexCount(int(count) * (indexed ? 4 : 6));
    return kKXNoError;
}

int KXCoreFilterRadialGradientStrokeSmart::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                           __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const __KXImage* chroma = inputPixels(0);
    // Without the photo there are no edges to stop at: the plain stroke draws.
    if (!chroma)
        return KXCoreFilterRadialGradientStroke::applyToCPUImage(destination, rect, progress);
    const int mode = strokeMode();
    const int destinationDepth = KXImageGetDepth(destination);
    // A destination of another depth is left untouched, without an error.
    if (destinationDepth != 8 && destinationDepth != 16 && destinationDepth != 32)
        return kKXNoError;
    const _KXRect bounds = KXImageGetBounds(destination);
    // A mask's whole destination starts clear (black to paint in, white to paint out); the dabs then draw the
    // rectangle. The colour modes draw as their kernel does, over the rectangle.
    if (mode == kKXCorePaintModeErase || mode == kKXCorePaintModePaint)
        KX_TRY(KXEffectsFillColor(destination, &bounds,
                                  mode == kKXCorePaintModeErase ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {}));
    // An 8- or 16-bit photo reads a table of its own sample values; a float photo the GPU's table, between entries.
    const int depth = KXImageGetDepth(chroma);
    const bool indexed = depth == 8 || depth == 16;
    const std::shared_ptr<const std::vector<float>> table = chromaTable(processVersion(), isNonRawSource(),
                                                                        depth == 8    ? kChromaLevels8
                                                                        : depth == 16 ? kChromaLevels16
                                                                                      : kChromaLevels);
    const KXEffectsInput anchorInput = KXEffectsInput::clampedToEdge(chroma);
    const float s = scaleFactor();
    const std::vector<_KXPointF> anchor = anchors();
    std::vector<KXEffectsDab> dabs;
    dabs.reserve(elements().size());
    for (size_t i = 0; i < elements().size(); ++i) {
        const StrokeElement& element = elements()[i];
        const auto [inner, outer] = dabColors(element);
        // Sampled where the kernel samples it, between pixels as the anchor falls.
        const KXPixel anchorColor = anchorInput.sample({anchor[i].x * s, anchor[i].y * s});
        // The anchor goes through the same table, read in the same way, as the style below names
        // for the photo, so that both colours are compared in the same terms.
        dabs.push_back({.center = {s * element.center.x, s * element.center.y},
                        .innerRadius = s * element.innerRadius,
                        .outerRadius = s * element.outerRadius,
                        .innerColor = KXPixelMake(inner),
                        .outerColor = KXPixelMake(outer),
                        .anchor = KXEffectsChromaMap(*table, glm::vec3(anchorColor), indexed)});
    }
    const KXEffectsStrokeStyle style {
        .mode = strokeMode(),
        .opacity = opacity(),
        .flow = flow(),
        .radians = angle() * kRadiansPerDegree,
        .brush = inputPixels(brushImageIndex()),
        .chroma = chroma,
        .chromaTable = *table,
        .chromaTableIndexed = indexed,
        .threshold = thresholdNormalized(),
        .transition = transitionNormalized(),
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsDrawStroke(destination, &integerRect, dabs, style, nullptr));
}

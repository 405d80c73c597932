/*
 * Adjusts colour in stages: temperature, tint, saturation and vibrance, then tuning per colour,
 * then purity, and last a paint colour blended with the picture. The values per colour live in a
 * table of dictionaries under one key, and the generic getters and setters send the four entry
 * keys to the entry that the colour index selects, so the index must be set before them.
 * setUniforms turns the values into kernel inputs, while applyToCPUImage runs the stages as
 * separate effects. Copying, saving and resetting handle the table beside the base class's
 * parameters.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"

#include <QString>

#include <vector>

namespace {

constexpr _KXVec3F kDefaultPaintColor {221 / 255.0f, 169 / 255.0f, 143 / 255.0f};
constexpr std::array<CFStringRef, 4> kEntryKeys {kKXColorEnhancerRange, kKXColorEnhancerHue, kKXColorEnhancerSat,
                                                 kKXColorEnhancerBrightness};

// Decides whether a key belongs to the colour table or to the base class's parameters. CFEqual
// compares the text, so a key built elsewhere with the same characters matches too.
bool isEntryKey(CFStringRef key)
{
    return std::ranges::any_of(kEntryKeys, [key](CFStringRef entryKey) { return CFEqual(key, entryKey); });
}

KXFilterParam floatRange(CFStringRef key, const char* displayName, float min, float max, const char* uniform = nullptr)
{
    return floatParam(key, displayName, {.initial = 0, .identity = 0, .min = min, .max = max, .uniform = uniform});
}

CFMutableDictionaryPtr zeroEntry()
{
    return CFDictionary::make({{kKXColorEnhancerHue, 0.0f},
                               {kKXColorEnhancerSat, 0.0f},
                               {kKXColorEnhancerBrightness, 0.0f},
                               {kKXColorEnhancerRange, 0.0f}});
}

} // namespace

// Temp, tint, saturation and vibrance name their uniforms here; setUniforms works out the others.
// The four entry keys are declared with their ranges, although the constructor takes their values
// out of the parameters again.
const KXFilterDefinition KXCoreFilterColorEnhancer::kDefinition {
    .className = "KXCoreFilterColorEnhancer",
    .displayName = "Color Enhancer",
    .name = "KXCoreFilterColorEnhancer",
    .title = "COLOR ENHANCER",
    .params = {
        floatRange(kKXColorEnhancerTemp, "Temp", -4, 4, "u_temp"),
        floatRange(kKXColorEnhancerTint, "Tint", -4, 4, "u_tint"),
        floatRange(kKXColorEnhancerSaturation, "Saturation", -1, 1, "u_saturation"),
        floatRange(kKXColorEnhancerVibrance, "Vibrance", -1, 1, "u_vibrance"),
        boolParam(kKXColorEnhancerProtectSkin, "Protect Skin", {.initial = false}),
        intParam(kKXColorEnhancerColorIndex, "Color", {.initial = 0, .identity = 0, .min = 0, .max = 8}),
        floatRange(kKXColorEnhancerRange, "Range", -1, 1),
        floatRange(kKXColorEnhancerHue, "Hue", -1, 1),
        floatRange(kKXColorEnhancerSat, "Saturation", -1, 1),
        floatRange(kKXColorEnhancerBrightness, "Brightness", -1, 1),
        floatRange(kKXColorEnhancerHilites, "Purity Highlights", 0, 1),
        floatRange(kKXColorEnhancerShadows, "Purity Shadows", 0, 1),
        floatRange(kKXColorEnhancerPaintOpacity, "Paint Opacity", 0, 1),
        typedParam<_KXVec3F>(kKXColorEnhancerPaintColor, "Paint Color", "KXVec3F",
                             {.initial = kDefaultPaintColor, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}),
        intParam(kKXColorEnhancerPaintMode, "Paint Mode", {.initial = 0, .min = 0, .max = 2}),
    },
    .fragment = KX_KERNEL(ColorEnhancer_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterColorEnhancer);

KXCoreFilterColorEnhancer::KXCoreFilterColorEnhancer()
{
    // The per-colour values live in the colour table only.
    for (const CFStringRef key : kEntryKeys)
        parameters()->remove(key);
    // Every colour needs a dictionary from the start, because setEntryValue changes an existing
    // entry and reports an error when it finds none.
    const CFMutableArrayPtr table = CFArray::make();
    for (int i = 0; i < kColorCount; ++i)
        table->append(zeroEntry());
    setParam(kKXColorEnhancerHSB, table);
}

// Copies each entry as well as the array, so that a change to an entry of the copy doesn't show in
// this filter. A slot that holds no dictionary becomes an entry of zeros, which keeps the later
// colours at their indices. Returns null when there is no table.
CFMutableArrayPtr KXCoreFilterColorEnhancer::createHSBCopy() const
{
    const CFArrayRef table = paramArray(kKXColorEnhancerHSB);
    if (!table)
        return nullptr;
    CFMutableArrayPtr copy = CFArray::make();
    for (CFIndex i = 0; i < table->count(); ++i) {
        const CFDictionaryRef entry = CFCast<CFDictionary>(table->at(i));
        if (entry)
            copy->append(entry->copy());
        else
            copy->append(zeroEntry());
    }
    return copy;
}

void KXCoreFilterColorEnhancer::copy(const KXCoreFilter* from)
{
    // The table is set again from a copy, so that the two filters don't share entries.
    if (const KXCoreFilterColorEnhancer* source = copyBase(from))
        setParam(kKXColorEnhancerHSB, source->createHSBCopy());
}

int KXCoreFilterColorEnhancer::createInfo(CFMutableDictionaryPtr& info) const
{
    // Made before the base class is called, so a missing table returns an error with info
    // untouched.
    CFMutableArrayPtr table = createHSBCopy();
    KX_REQUIRE(table, kKXErrMemory);
    KX_TRY(KXCoreFilter::createInfo(info));
    info->set(kKXColorEnhancerHSB, table);
    return kKXNoError;
}

float KXCoreFilterColorEnhancer::entryValue(int index, CFStringRef key) const
{
    return paramIndexedFloat(kKXColorEnhancerHSB, index, key);
}

// Replaces one value by storing a new table with a new entry in it. The old table and entry aren't
// modified, so code that still holds them keeps seeing the old values.
void KXCoreFilterColorEnhancer::setEntryValue(int index, CFStringRef key, CFValue value)
{
    const CFArrayRef table = paramArray(kKXColorEnhancerHSB);
    const CFDictionaryRef entry = CFCast<CFDictionary>(CFArrayGetValueAtIndex(table, index));
    if (!entry) {
        KX_LOGGED(kKXErrNotFound);
        return;
    }
    const CFMutableDictionaryPtr newEntry = entry->copy();
    newEntry->set(key, std::move(value));
    const CFMutableArrayPtr newTable = table->copy();
    newTable->set(index, newEntry);
    setParam(kKXColorEnhancerHSB, newTable);
}

// An entry key gives the value of the selected colour: with a colour index of 3, the hue key reads
// entry 3. Other keys go to the base class.
float KXCoreFilterColorEnhancer::paramFloat(CFStringRef key) const
{
    return isEntryKey(key) ? entryValue(colorIndex(), key) : KXCoreFilter::paramFloat(key);
}

void KXCoreFilterColorEnhancer::setParamFloat(CFStringRef key, float value)
{
    if (isEntryKey(key))
        setEntryValue(colorIndex(), key, value);
    else
        KXCoreFilter::setParamFloat(key, value);
}

// The untyped counterpart of paramFloat, with the same redirection, so that generic code sees the
// selected colour's values too. Null when the selected slot holds no dictionary.
CFTypeRef KXCoreFilterColorEnhancer::parameter(CFStringRef key) const
{
    if (!isEntryKey(key))
        return KXCoreFilter::parameter(key);
    const CFDictionaryRef entry
        = CFCast<CFDictionary>(CFArrayGetValueAtIndex(paramArray(kKXColorEnhancerHSB), colorIndex()));
    return entry ? entry->value(key) : nullptr;
}

void KXCoreFilterColorEnhancer::setParameter(CFStringRef key, CFTypeRef value)
{
    if (!isEntryKey(key))
        return KXCoreFilter::setParameter(key, value);
    // Writes to the selected colour only; the other entries keep their values.
    setEntryValue(colorIndex(), key, value);
}

// Each array must have room for kColorCount floats. The order here starts with range, whereas the
// effects that use these arrays take range last.
void KXCoreFilterColorEnhancer::fillValues(float* range, float* hue, float* sat, float* brightness) const
{
    for (int i = 0; i < kColorCount; ++i) {
        range[i] = this->range(i);
        hue[i] = this->hue(i);
        sat[i] = this->sat(i);
        brightness[i] = this->brightness(i);
    }
}

int KXCoreFilterColorEnhancer::paintMode() const
{
    // The cast makes a negative mode a very large number, so one comparison rejects both ends: -1
    // and 3 both become 0.
    const auto mode = unsigned(paramInt(kKXColorEnhancerPaintMode));
    return mode <= 2 ? int(mode) : 0;
}

// Modes 1 and 2 blend alike and differ only in the opacity factor from paintModeToPaintOpacity.
KXBlendMode KXCoreFilterColorEnhancer::paintModeToBlendMode(int mode)
{
    return mode == 1 || mode == 2 ? kKXBlendModeColor : kKXBlendModeNormal;
}

float KXCoreFilterColorEnhancer::paintModeToPaintOpacity(int mode)
{
    // Scales the user's opacity: in mode 2, an opacity of 0.8 is applied as 0.4.
    return mode == 2 ? 0.5f : 1.0f;
}

// Measures the image and returns only temperature and tint, under their parameter keys. When the
// measurement fails, values is left as it was.
int KXCoreFilterColorEnhancer::createAutoColorValues(const __KXImage* image, CFMutableDictionaryPtr& values)
{
    float temperature = 0;
    float tint = 0;
    KX_TRY(KXEffectsAutoColorTemperatureAndTint(image, &temperature, &tint));
    values = CFDictionary::make({{kKXColorEnhancerTemp, temperature}, {kKXColorEnhancerTint, tint}});
    return kKXNoError;
}

int KXCoreFilterColorEnhancer::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // These checks follow the base load because they fill in what it left unset. The values match
    // the definition's initial ones, and an opacity of 0 keeps the paint off.
    if (!hasParam(kKXColorEnhancerPaintOpacity))
        setParamFloat(kKXColorEnhancerPaintOpacity, 0);
    if (!hasParam(kKXColorEnhancerPaintColor))
        setPaintColor(kDefaultPaintColor);
    if (!hasParam(kKXColorEnhancerPaintMode))
        setPaintMode(0);
    return kKXNoError;
}

int KXCoreFilterColorEnhancer::resetParameters()
{
    KX_TRY(KXCoreFilter::resetParameters());
    // The table isn't among the definition's parameters, so it is rebuilt here with zeros for
    // every colour.
    CFMutableArrayPtr table = CFArray::make();
    for (int i = 0; i < kColorCount; ++i)
        table->append(zeroEntry());
    setParam(kKXColorEnhancerHSB, table);
    return kKXNoError;
}

bool KXCoreFilterColorEnhancer::isDefault() const
{
    if (!KXCoreFilter::isDefault())
        return false;
    for (int i = 0; i < kColorCount; ++i) {
        for (const CFStringRef key : kEntryKeys) {
            // Written as a negated equality so that a NaN counts as changed. Range is checked here
            // too, although isIdentity leaves it out.
            if (!(entryValue(i, key) == 0))
                return false;
        }
    }
    return true;
}

// True when no stage would alter the picture. Range, skin protection, paint colour and paint mode
// are left out because they only shape other adjustments: a range without a hue, saturation or
// brightness does nothing, and neither does a paint colour at opacity 0.
bool KXCoreFilterColorEnhancer::isIdentity() const
{
    if (temp() != 0 || tint() != 0 || saturation() != 0 || vibrance() != 0 || shadows() != 0 || hilites() != 0
        || paintOpacity() != 0) {
        return false;
    }
    for (int i = 0; i < kColorCount; ++i) {
        if (!(hue(i) == 0) || !(sat(i) == 0) || !(brightness(i) == 0))
            return false;
    }
    return true;
}

std::string KXCoreFilterColorEnhancer::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("COLOR ENHANCER filter<%p, hilites:%.2f, hilites:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f "
                         "w:%.2f h:%.2f)>>",
                         this, hilites(), shadows(), inputImage(), extent.x, extent.y, extent.width, extent.height);
}

std::string KXCoreFilterColorEnhancer::graphvizInfo() const
{
    // Every line but the last possible one, shadows, ends with a line break, whichever lines are left out.
    std::string text;
    const auto add = [&](const char* label, float value, const char* end = "\n") {
        // Values of 0 are left out, so the label lists only what has been changed.
        if (value != 0)
            text += KXUtilsFormat("%s%f%s", label, value, end);
    };
    add("hue: ", hue());
    add("sat: ", sat());
    add("bri: ", brightness());
    add("range: ", range());
    add("temp: ", temp());
    add("tint: ", tint());
    add("saturation: ", saturation());
    add("vibrance: ", vibrance());
    if (protectSkin())
        text += "prot. skin: 1\n";
    if (colorIndex() != 0)
        text += KXUtilsFormat("color index: %d\n", colorIndex());
    add("hilites: ", hilites());
    add("shadows: ", shadows(), "");
    return text;
}

int KXCoreFilterColorEnhancer::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Applies to every input, whatever its index. Nearest filtering reads pixels unblended.
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

const KXKernel* KXCoreFilterColorEnhancer::fragmentKernel() const
{
    // The paint mode alone picks the kernel, even at an opacity of 0; u_paintModeColor then tells
    // the colour kernel that there is no paint.
    return paintModeToBlendMode(paintMode()) == kKXBlendModeColor ? KX_KERNEL(ColorEnhancerColor_frag)
                                                                  : KX_KERNEL(ColorEnhancer_frag);
}

void KXCoreFilterColorEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    // The table holds three pairs of lower and upper bounds. The uniforms take each pair's middle
    // and the inverse of its width, with the second and third middles shifted by 0.5 to be signed.
    // Bounds of 0.4 and 0.6 in the second pair give a middle of 0 and an inverse width of 5.
    std::array<float, 6> box {};
    KX_LOGGED(KXEffectsGetFleshColorTable(kKXEffectsFleshColorTable, box));
    uniforms.set("u_fleshColor",
                 _KXVec3F {(box[0] + box[1]) * 0.5f, (box[2] + box[3]) * 0.5f - 0.5f, (box[4] + box[5]) * 0.5f - 0.5f});
    uniforms.set("u_applyToFleshColorsInvTolerance",
                 _KXVec3F {1 / (box[1] - box[0]), 1 / (box[3] - box[2]), 1 / (box[5] - box[4])});
    uniforms.set("u_protectSkin", protectSkin() ? 1.0f : 0.0f);

    std::array<float, kColorCount> ranges, hues, sats, brightnesses;
    fillValues(ranges.data(), hues.data(), sats.data(), brightnesses.data());
    std::array<float, 9> hh, ss, ll;
    std::array<float, 8> v, a;
    // Fills hh, ss, ll, v and a, and returns the hue table, from which nine floats are read.
    const float* table = KXEffectsTuneColorsGetHueTablesWithRanges(hues, sats, brightnesses, ranges, hh, ss, ll, v, a);
    uniforms.set("sHueTable", std::span<const float>(table, 9));
    uniforms.set("hh", std::span<const float>(hh));
    uniforms.set("ss", std::span<const float>(ss));
    uniforms.set("ll", std::span<const float>(ll));
    uniforms.set("v", std::span<const float>(v));
    uniforms.set("a", std::span<const float>(a));

    // The kernel gets reciprocals: shadows of 0.25 become 4. At 0 a large finite number stands in
    // for the division by zero.
    uniforms.set("u_invShadows", shadows() > 0 ? 1 / shadows() : 65535.0f);
    uniforms.set("u_invHilites", hilites() > 0 ? 1 / hilites() : 65535.0f);
    const float opacity = paintOpacity();
    const _KXVec3F color = opacity > 0 ? paintColor() : _KXVec3F {0, 0, 0};
    const int mode = paintMode();
    uniforms.set("u_paintModeColor", opacity > 0 && paintModeToBlendMode(mode) == kKXBlendModeColor);
    // The fourth component is the final paint strength, with the mode's factor already applied: an
    // opacity of 0.6 in mode 2 gives 0.3.
    uniforms.set("u_paintColor", _KXVec4F {color.x, color.y, color.z, opacity * paintModeToPaintOpacity(mode)});
}

int KXCoreFilterColorEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    std::array<float, kColorCount> ranges, hues, sats, brightnesses;
    fillValues(ranges.data(), hues.data(), sats.data(), brightnesses.data());
    // Points at the latest result. The first stage to run reads the source and writes the
    // destination; later stages work on the destination in place.
    const __KXImage* current = source;
    KXImagePtr temporary;
    // Creates an image that covers just the area, with the format of the given image. The skin and
    // paint steps share it, so it is made at most once per call.
    const auto makeTemporary = [&](const __KXImage* like) {
        return KXImageCreateWithParams2(area, KXImageGetDepth(like), KXImageGetNumPlanes(like),
                                        KXImageGetColorSpaceType(like), KXImageGetTransparency(like),
                                        kKXImageDataSourceMemory, temporary.out());
    };

    // Skin protection needs the picture both without and with vibrance. The destination holds the
    // first and the temporary the second, and KXEffectsProtectColors combines them into the
    // destination. Without vibrance there is nothing to hold back, so the plain branch below
    // serves.
    if (protectSkin() && vibrance() != 0) {
        KX_TRY(makeTemporary(source));
        KX_TRY(KXEffectsTemperatureTintAndSaturation(source, destination, &area, temp(), tint(), saturation()));
        KX_TRY(KXEffectsVibrance(destination, temporary, &area, vibrance()));
        KX_TRY(KXEffectsProtectColors(destination, temporary, destination, &area, 0, 0, 1, kKXEffectsFleshColorTable));
        current = destination;
    } else if (temp() != 0 || tint() != 0 || saturation() != 0 || vibrance() != 0) {
        KX_TRY(KXEffectsTemperatureTintSaturationAndVibrance(source, destination, &area, temp(), tint(), saturation(),
                                                             vibrance()));
        current = destination;
    }
    // Ranges are not tested, as a range alone changes nothing; isIdentity follows the same rule.
    const bool tuned = std::ranges::any_of(hues, [](float v) { return v != 0; })
                    || std::ranges::any_of(sats, [](float v) { return v != 0; })
                    || std::ranges::any_of(brightnesses, [](float v) { return v != 0; });
    if (tuned) {
        KX_TRY(KXEffectsTuneColorsWithRanges(current, destination, &area, 0, 0, hues, sats, brightnesses, ranges));
        current = destination;
    }
    if (shadows() != 0 || hilites() != 0) {
        KX_TRY(KXEffectsPurity(current, destination, &area, shadows(), hilites()));
        current = destination;
    }
    if (const float opacity = paintOpacity(); opacity > 0) {
        const int transparency = KXImageGetTransparency(current);
        // Alpha comes after the colour planes: four planes with a transparency of 1 give index 3.
        const int alphaPlane = KXImageGetNumPlanes(current) - transparency;
        if (!temporary)
            KX_TRY(makeTemporary(current));
        // The picture moves to the temporary because the destination becomes the paint layer. If
        // the skin step made the temporary, its contents are no longer needed by now.
        KX_TRY(KXImageBlit(current, area, temporary, area));
        // The blend gets an opaque picture; the real alpha is put back afterwards.
        if (transparency > 0)
            KX_TRY(KXImageFillColor(temporary, {1, 1, 1, 1}, alphaPlane, alphaPlane));
        // The paint leaves the alpha of the picture before it. That picture is most often the destination itself,
        // which the paint colour is about to cover, so its alpha rows are read first.
        const size_t rowBytes = size_t(KXImageGetDepth(current) / 8) * size_t(area.width);
        // Holds one plane with its rows packed together: 100 pixels at 16 bits take 200 bytes a
        // row. Without transparency it stays empty and neither loop over the rows runs.
        std::vector<uint8_t> alpha(transparency > 0 ? rowBytes * size_t(area.height) : 0);
        for (int y = 0; transparency > 0 && y < area.height; ++y)
            KX_TRY(KXImageRead2(current, {area.x, area.y + y, area.width, 1}, alphaPlane, alphaPlane,
                                alpha.data() + rowBytes * size_t(y)));
        const _KXVec3F color = paintColor();
        const int mode = paintMode();
        KX_TRY(KXEffectsFillColor(destination, &area, {color.x, color.y, color.z, 1}));
        // The destination, now filled with paint, goes in at the paint's opacity and the saved
        // picture at full opacity. The result replaces the paint.
        KX_TRY(KXEffectsBlendImagesWithOpacitiesAndMasks(destination, opacity * paintModeToPaintOpacity(mode), nullptr,
                                                         temporary.get(), 1, nullptr, destination, &area,
                                                         paintModeToBlendMode(mode)));
        // Must follow the blend, which writes the destination and would otherwise have the last
        // word on alpha.
        for (int y = 0; transparency > 0 && y < area.height; ++y)
            KX_TRY(KXImageWrite2(destination, {area.x, area.y + y, area.width, 1}, alphaPlane, alphaPlane,
                                 alpha.data() + rowBytes * size_t(y)));
        return kKXNoError;
    }
    // If no stage has written the destination, it still needs the unchanged picture.
    return current == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
}

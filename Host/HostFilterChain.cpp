#include "Host/HostFilterChain.h"

#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"
#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterQuickMask.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMinMax.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEnhanceFeatures.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemMemory.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <unistd.h>

QString hostTextOf(CFTypeRef value)
{
    if (!value)
        return {};
    if (const auto text = CFRead<QString>(value))
        return *text;
    if (const auto number = CFRead<double>(value))
        return QString::number(*number);
    if (const auto rect = CFRead<_KXRectF>(value))
        return QString("%1;%2;%3;%4").arg(rect->x).arg(rect->y).arg(rect->width).arg(rect->height);
    if (const auto rgba = CFRead<_KXVec4F>(value))
        return QString("%1;%2;%3;%4").arg(rgba->x).arg(rgba->y).arg(rgba->z).arg(rgba->w);
    if (const auto rgb = CFRead<_KXVec3F>(value))
        return QString("%1;%2;%3").arg(rgb->x).arg(rgb->y).arg(rgb->z);
    if (const auto point = CFRead<_KXPointF>(value))
        return QString("%1;%2").arg(point->x).arg(point->y);
    return "?";
}

namespace {

/// The parameters that hold a four-character code, such as the blend mode 'scrn', beside those of the type
/// KXBlendMode: the attributes give them as uint32_t. The AI quick mask's key is spelt out, as its header declares
/// the brush modes again beside the segment-anything filter's.
constexpr CFStringRef kCodeKeys[] = {kKXDoubleExposureMode,
                                     kKXBlendingOptionsBlendMode,
                                     kKXBlendMasksBlendMode,
                                     kKXMinMaxBlendMode,
                                     kKXSegmentAnythingBrushMode,
                                     CFSTR("AIQuickMaskBrushMode"),
                                     kKXGlowMode};

/// The four letters of a code, without the spaces that pad a shorter one; empty for a number that is no code.
QString lettersOf(double number)
{
    if (!(number > 0 && number <= 0xFFFFFFFF) || number != std::trunc(number))
        return {};
    const auto code = uint32_t(number);
    QString letters;
    for (const int shift : {24, 16, 8, 0}) {
        const auto letter = char(code >> shift & 0xFF);
        if (letter < ' ' || letter > '~')
            return {};
        letters += QLatin1Char(letter);
    }
    // A code that begins with a digit would read back as a number.
    return letters[0].isDigit() ? QString() : letters.trimmed();
}

} // namespace

bool hostHoldsCode(const QString& key, const QString& type)
{
    return type == "KXBlendMode" || std::any_of(std::begin(kCodeKeys), std::end(kCodeKeys), [&](CFStringRef code) {
               return code->toQString() == key;
           });
}

QString hostSettingText(const QString& key, const QString& type, CFTypeRef value)
{
    const std::optional<double> number = value && hostHoldsCode(key, type) ? CFRead<double>(value) : std::nullopt;
    const QString letters = number ? lettersOf(*number) : QString();
    return letters.isEmpty() ? hostTextOf(value) : letters;
}

namespace {

/// A value for a parameter of the type that the attributes name; the words of a vector are separated by ';'.
/// The numbers of a value as the host prints it.
std::vector<double> numbersOf(CFTypeRef value)
{
    std::vector<double> numbers;
    for (const QString& word : hostTextOf(value).split(';')) {
        bool ok = false;
        numbers.push_back(word.toDouble(&ok));
        if (!ok)
            return {};
    }
    return numbers;
}

/// Refuses a value outside the range that the filter's attributes list for the parameter, as `kxhost filters` and
/// `kxhost bundles` print it; vectors are compared number by number.
void checkRange(CFDictionaryRef attributes, const QString& key, CFTypeRef value)
{
    for (const CFDictionaryRef entry : CFDictionaryGet<std::vector<CFDictionaryRef>>(attributes, kKXFilterParams)) {
        if (hostTextOf(entry->value(kKXFilterParameterName)) != key)
            continue;
        const CFTypeRef minimum = entry->value(kKXFilterParameterMinimum);
        const CFTypeRef maximum = entry->value(kKXFilterParameterMaximum);
        const std::vector<double> numbers = numbersOf(value);
        const std::vector<double> low = minimum ? numbersOf(minimum) : std::vector<double>();
        const std::vector<double> high = maximum ? numbersOf(maximum) : std::vector<double>();
        // Only a range that bounds each number is one: a rectangle's lists its origin and size otherwise.
        for (size_t i = 0; i < std::min(low.size(), high.size()); ++i) {
            if (low[i] > high[i])
                return;
        }
        for (size_t i = 0; i < numbers.size(); ++i) {
            if ((low.size() == numbers.size() && numbers[i] < low[i])
                || (high.size() == numbers.size() && numbers[i] > high[i]))
                throw HostError {QString("%1 is %2, outside its range %3 to %4")
                                     .arg(key, hostTextOf(value), minimum ? hostTextOf(minimum) : "-inf",
                                          maximum ? hostTextOf(maximum) : "inf")};
        }
        return;
    }
}

CFTypePtr parseValue(const QString& type, const QString& text, const QString& key)
{
    // A code may be given by its letters, such as scrn, or mul for 'mul '.
    if (hostHoldsCode(key, type) && text.size() <= 4 && !text.isEmpty() && !text[0].isDigit() && text[0] != '-') {
        const QByteArray code = text.toLatin1().leftJustified(4, ' ');
        return CFMake(int(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16
                          | uint32_t(uint8_t(code[2])) << 8 | uint8_t(code[3])));
    }
    const QStringList words = text.split(';');
    std::vector<float> numbers;
    for (const QString& word : words) {
        bool ok = false;
        numbers.push_back(word.toFloat(&ok));
        if (!ok && type != "bool" && type != "CFString")
            throw HostError {QString("%1: \"%2\" is not a number").arg(key, text)};
        if (ok && !std::isfinite(numbers.back()))
            throw HostError {QString("%1: \"%2\" is not a finite number").arg(key, text)};
    }
    const auto need = [&](size_t count) {
        if (numbers.size() != count)
            throw HostError {QString("%1 needs %2 numbers separated by ';'").arg(key).arg(count)};
    };
    if (type == "float")
        return need(1), CFMake(numbers[0]);
    if (type == "bool") {
        if (text != "true" && text != "false" && text != "1" && text != "0")
            throw HostError {QString("%1 is true or false, not \"%2\"").arg(key, text)};
        return CFMake(text == "true" || text == "1");
    }
    if (type == "uint32_t" || type == "KXBlendMode" || type == "VignetteBlendMode") {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok)
            throw HostError {QString("%1: \"%2\" is no whole number").arg(key, text)};
        return CFMake(value);
    }
    if (type == "CFString")
        return CFMake(text);
    if (type == "KXPointF" || type == "KXVec2F")
        return need(2), CFMake(_KXPointF {numbers[0], numbers[1]});
    if (type == "KXVec3F")
        return need(3), CFMake(_KXVec3F {numbers[0], numbers[1], numbers[2]});
    if (type == "KXVec4F" || type.endsWith("Color"))
        return need(4), CFMake(_KXVec4F {numbers[0], numbers[1], numbers[2], numbers[3]});
    if (type == "KXRectF")
        return need(4), CFMake(_KXRectF {numbers[0], numbers[1], numbers[2], numbers[3]});
    throw HostError {QString("%1 is of type %2, which can't be given here").arg(key, type)};
}

} // namespace

void hostSetParameter(KXCoreFilter& filter, const QString& setting)
{
    const QString key = setting.section('=', 0, 0);
    if (!setting.contains('='))
        throw HostError {QString("\"%1\" is not Key=Value").arg(setting)};
    QString type;
    const CFMutableDictionaryPtr attributes = filter.attributes();
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        if (hostTextOf(entry->value(kKXFilterParameterName)) == key)
            type = hostTextOf(entry->value(kKXFilterParameterType));
    }
    // A setting that the attributes don't list, but the filter holds, keeps the type of its value.
    const CFStringPtr name = CFString::make(key);
    if (const CFTypeRef held = type.isEmpty() ? filter.parameter(name.get()) : nullptr) {
        bool whole = false;
        setting.section('=', 1).toInt(&whole);
        const CFTypeID kind = CFGetTypeID(held);
        type = kind == CFTypeID::Boolean ? "bool"
             : kind == CFTypeID::String  ? "CFString"
             : CFRead<_KXRectF>(held)    ? "KXRectF"
             : CFRead<_KXVec3F>(held)    ? "KXVec3F"
             : whole                     ? "uint32_t"
                                         : "float";
    }
    if (type.isEmpty())
        throw HostError {QString("%1 has no parameter %2").arg(hostTextOf(attributes->value(kKXFilterClass)), key)};
    const CFTypePtr value = parseValue(type, setting.section('=', 1), key);
    checkRange(attributes.get(), key, value.get());
    filter.setParameter(name.get(), value.get());
}

bool hostHasParameter(KXCoreFilter& filter, const QString& key)
{
    const CFMutableDictionaryPtr attributes = filter.attributes();
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        if (hostTextOf(entry->value(kKXFilterParameterName)) == key)
            return true;
    }
    return filter.parameter(CFString::make(key).get()) != nullptr;
}

namespace {

/// A setting that draws nothing in a chain over a picture given alone, which has no document: no stack whose canvas a
/// fit could take, and none of the masks that a document's models make. `why` gives the reason for the filter as set,
/// or null where the setting does draw; each is said in a line when the chain gives it.
struct Undrawn {
    CFStringRef key;
    const char* (*why)(const KXCoreFilter& filter);
};

constexpr const char* kOwnCanvas
    = "it fits the texture to a document's uncropped canvas, and a picture given alone is its own canvas";
constexpr const char* kNoFog = "it shapes the fog, and WeatherFogAmount is 0";
constexpr const char* kNoDepth = "it lacks the depth mask that only a document's depth model makes, and a missing mask "
                                 "reads as 1, all near, so the depth neither masks nor exposes";

/// The double exposure's inputs 2 and 3.
bool lacksDepth(const KXCoreFilter& filter)
{
    return !filter.inputImageAtIndex(2);
}

bool lacksSubject(const KXCoreFilter& filter)
{
    return !filter.inputImageAtIndex(3);
}

const char* maskingWithoutItsMask(const KXCoreFilter& filter)
{
    switch (filter.paramInt(kKXDoubleExposureMaskingMode)) {
    case 1:
        return lacksSubject(filter) ? "it lacks the subject mask that only a document's subject model makes, and a "
                                      "missing mask reads as 1, so the texture lies over all of the photo as with no "
                                      "masking"
                                    : nullptr;
    case 2:
        return lacksSubject(filter) ? "it lacks the subject mask that only a document's subject model makes, and a "
                                      "missing mask reads as 1, so inverted it hides the texture and leaves the photo "
                                      "as it is"
                                    : nullptr;
    case 3:
        return lacksDepth(filter) ? "it lacks the depth mask that only a document's depth model makes, and a missing "
                                    "mask reads as 1, so the texture lies over all of the photo as with no masking"
                                  : nullptr;
    case 4:
        return lacksDepth(filter) ? "it lacks the depth mask that only a document's depth model makes, and a missing "
                                    "mask reads as 1, so inverted it hides the texture and leaves the photo as it is"
                                  : nullptr;
    default: return nullptr;
    }
}

const Undrawn kUndrawn[] {
    {kKXTexturizerFitToCanvas,
     [](const KXCoreFilter& filter) { return filter.paramBool(kKXTexturizerFitToCanvas) ? kOwnCanvas : nullptr; }},
    {kKXWeatherFitToCanvas,
     [](const KXCoreFilter& filter) { return filter.paramBool(kKXWeatherFitToCanvas) ? kOwnCanvas : nullptr; }},
    {kKXWeatherFogDistance,
     [](const KXCoreFilter& filter) { return filter.paramFloat(kKXWeatherFogAmount) > 0 ? nullptr : kNoFog; }},
    {kKXWeatherFogRotation,
     [](const KXCoreFilter& filter) { return filter.paramFloat(kKXWeatherFogAmount) > 0 ? nullptr : kNoFog; }},
    {kKXWeatherFogTransition,
     [](const KXCoreFilter& filter) { return filter.paramFloat(kKXWeatherFogAmount) > 0 ? nullptr : kNoFog; }},
    {kKXDoubleExposureMaskingMode, maskingWithoutItsMask},
    {kKXDoubleExposureDepthMaskAdjustment,
     [](const KXCoreFilter& filter) { return lacksDepth(filter) ? kNoDepth : nullptr; }},
    {kKXDoubleExposureDepthAdjustment,
     [](const KXCoreFilter& filter) { return lacksDepth(filter) ? kNoDepth : nullptr; }},
    {kKXDoubleExposureExposure, [](const KXCoreFilter& filter) { return lacksDepth(filter) ? kNoDepth : nullptr; }},
    // Stored, copied and described with the filter's settings, but no part of its drawing.
    {kKXRadialBlurSmoothing,
     [](const KXCoreFilter&) { return "the radial blur keeps it among its settings and draws without it"; }},
};

/// Says once for each key of `settings` that draws nothing here, with its last value, why; the chain still runs.
void sayWhatIsUndrawn(const KXCoreFilter& filter, const QString& className, const QStringList& settings)
{
    QStringList keys;
    for (const QString& setting : settings) {
        if (!keys.contains(setting.section('=', 0, 0)))
            keys << setting.section('=', 0, 0);
    }
    for (const QString& key : keys) {
        for (const Undrawn& undrawn : kUndrawn) {
            const char* why = key == undrawn.key->toQString() ? undrawn.why(filter) : nullptr;
            if (why)
                std::fprintf(stderr, "kxhost: %s %s draws nothing here: %s\n", qUtf8Printable(className),
                             qUtf8Printable(key), why);
        }
        if (key == kKXToneEnhancerNoise->toQString() && filter.paramFloat(kKXToneEnhancerNoise) > 0)
            if (const QString why = hostGrainWithoutItsTile(); !why.isEmpty())
                std::fprintf(stderr, "kxhost: %s %s draws nothing here: %s\n", qUtf8Printable(className),
                             qUtf8Printable(key), qUtf8Printable(why));
    }
}

} // namespace

QString hostGrainWithoutItsTile()
{
    const KXCoreFilterFilmGrain grain;
    const KXQtPath tile = KXCoreFilterFilmGrain::tilePath(grain.grainName());
    if (tile.exists())
        return {};
    return QString("a positive value is film grain, drawn from the grain tile %1, which isn't installed (looked for at "
                   "%2)")
        .arg(grain.grainName()->toQString(), tile.path());
}

KXSharedPtrCpp<KXCoreFilter> hostMakeFilter(const QString& spec)
{
    const QString className = spec.section(':', 0, 0);
    KXSharedPtrCpp<KXCoreFilter> filter;
    const CFStringPtr name = CFString::make(className);
    if (KXCoreFilterMgr::sharedInstance()->createFilterWithParams(name.get(), nullptr, filter) != kKXNoError
        && KXCoreDirectFilters::sharedInstance()->createFilter(name.get(), filter) != kKXNoError)
        throw HostError {QString("unknown filter \"%1\"; kxhost filters lists them").arg(className)};
    const QStringList settings = spec.section(':', 1).split(',', Qt::SkipEmptyParts);
    for (const QString& setting : settings)
        hostSetParameter(*filter, setting);
    sayWhatIsUndrawn(*filter, className, settings);
    return filter;
}

std::vector<KXSharedPtrCpp<KXCoreFilter>> hostMakeFilters(const QStringList& specs)
{
    std::vector<KXSharedPtrCpp<KXCoreFilter>> filters;
    for (const QString& spec : specs)
        filters.push_back(hostMakeFilter(spec));
    return filters;
}

namespace {

/// What a filter draws from that only a model run elsewhere makes, so that alone over a picture it can't draw it.
const char* madeByAModel(const QString& className)
{
    if (className == "KXCoreFilterDenoiseAI")
        return "the picture that its denoise model makes from RAW data, which kxhost doesn't run";
    if (className == "KXCoreFilterSegmentAnythingClassName")
        return "the mask that the segment-anything model makes (input 0), which kxhost doesn't run";
    return nullptr;
}

/// What a filter that retouches the lips lacks over a picture given alone, where it draws all the same: the lips' mask,
/// which only a face found in the photo gives. Null for any other filter, and for one that has its mask or no amount.
const char* lacksTheLips(const KXCoreFilter& filter, const QString& className)
{
    if (className != "KXCoreFilterLipVibrance" && className != "KXCoreFilterLipBrightness")
        return nullptr;
    if (filter.inputImageAtIndex(1) || filter.paramFloat(kKXEnhanceFeaturesAmount) == 0)
        return nullptr;
    return "a face: the lips' mask comes from face detection, and without it every reddish pixel is taken for the lips";
}

/// Whether a filter that lacks what it draws from, while it hands back an image of its own, draws the picture as it
/// was: the blemish filter blurs by shares of the face's width, which is 0 without a face, and its kernel then keeps
/// every pixel.
bool drawsThePictureAsItIs(const QString& className)
{
    return className == "KXCoreFilterRemoveBlemishes";
}

} // namespace

KXSharedPtrCpp<KXCoreImage> hostApplyFilters(KXSharedPtrCpp<KXCoreImage> image,
                                             const std::vector<KXSharedPtrCpp<KXCoreFilter>>& filters)
{
    for (const KXSharedPtrCpp<KXCoreFilter>& filter : filters) {
        filter->setInputImage(image.get());
        image = filter->outputImage();
        const QString className = hostTextOf(filter->attributes()->value(kKXFilterClass));
        if (const char* missing = image ? madeByAModel(className) : nullptr)
            throw HostError {QString("%1 can't draw all of it: it lacks %2").arg(className, missing)};
        if (const char* missing = image ? lacksTheLips(*filter, className) : nullptr)
            std::fprintf(stderr, "kxhost: %s draws without the lips: it lacks %s\n", qUtf8Printable(className),
                         missing);
        // A filter that lacks what it draws from (a texture that isn't installed) may pass the picture on unchanged.
        if (const char* missing = image ? filter->missingData() : nullptr)
            throw HostError {QString(image.get() == filter->inputImage() || drawsThePictureAsItIs(className)
                                         ? "%1 leaves the picture as it is: it lacks %2"
                                         : "%1 can't draw all of it: it lacks %2")
                                 .arg(className, missing)};
        if (!image) {
            const char* missing = filter->missingData();
            throw HostError {QString("%1 gives no image%2")
                                 .arg(QString::fromStdString(filter->name()),
                                      missing ? QString(": it lacks %1").arg(missing) : QString())};
        }
    }
    return image;
}

_KXRectF hostPictureRect(_KXRectF source, const std::vector<KXSharedPtrCpp<KXCoreFilter>>& filters)
{
    for (const KXSharedPtrCpp<KXCoreFilter>& filter : filters)
        source = filter->mapRectForward(0, source);
    return source;
}

namespace {

/// A failed render; one for want of a picture says which filter lacks which.
void checkRender(int status, const KXSharedPtrCpp<KXCoreImage>& image)
{
    if (status == kKXErrMissingInput) {
        const std::string missing = KXCoreFilterDescribeMissingInput(image.get(), KXGPUDeviceMgr::graphicsEngine());
        if (!missing.empty())
            hostCheck(status, "cannot render: " + QString::fromStdString(missing));
    }
    hostCheck(status, "cannot render");
}

KXImagePtr renderBandCPU(const KXSharedPtrCpp<KXCoreImage>& image, _KXRect band, __KXProgress* progress)
{
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeCPU);
    job.setProgress(progress);
    job.setDrawR(KXRectToKXRectF(band));
    job.setPixelOriginToZero(false);
    checkRender(KXCorePixelCreator::sharedInstance()->renderJobSync(&job), image);
    KXImagePtr pixels = job.pixelsShared();
    if (!pixels)
        throw HostError {"cannot render: no pixels"};
    return pixels;
}

/// The part of the picture that is drawn: `rect` within it, or all of it for an empty `rect`. An empty picture is
/// refused, saying what a filter lacks where one does.
_KXRectF drawnRect(const KXSharedPtrCpp<KXCoreImage>& image, _KXRectF rect)
{
    const _KXRectF drawn = KXRectFEmpty(rect) ? image->extent() : KXRectFIntersect(rect, image->extent());
    if (!KXRectFEmpty(drawn))
        return drawn;
    if (const KXCoreFilter* lacking = KXCoreFilterFindLacking(image.get()))
        throw HostError {
            QString("cannot render: %1 lacks %2").arg(QString::fromStdString(lacking->name()), lacking->missingData())};
    throw HostError {kHostEmptyPicture};
}

} // namespace

KXImagePtr hostRender(const KXSharedPtrCpp<KXCoreImage>& image, bool cpu, __KXProgress* progress, _KXRectF rect,
                      bool running)
{
    const _KXRectF drawn = drawnRect(image, rect);
    if (!cpu) {
        if (!running) {
            KXGPUDeviceMgr::ensureDefaultEngine();
            hostCheck(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}), "cannot start the GPU");
            hostCheck(KXCorePixelCreator::sharedInstance()->startup(), "cannot start the renderer");
        }
        KXCorePixelJob job(image, KXCorePixelJob::kRenderModeGPU);
        job.setProgress(progress);
        job.setDrawR(drawn);
        const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
        if (!running)
            KXCorePixelCreator::sharedInstance()->shutdown();
        checkRender(status, image);
        return job.pixelsShared();
    }

    const _KXRect bounds = KXRectFToKXRectISQ(drawn);
    const int rows = KXCoreBandPlan::bandRows(bounds.width, bounds.height);
    KXCoreBandRows kept(rows);
    const KXSharedPtrCpp<KXCoreImage> picture = kept.picture(image, bounds);
    KXImagePtr whole;
    for (int top = bounds.y; top < bounds.bottom(); top += rows) {
        const _KXRect band {bounds.x, top, bounds.width, std::min(rows, bounds.bottom() - top)};
        kept.nextBand();
        const KXImagePtr pixels = renderBandCPU(picture, band, progress);
        if (band.height == bounds.height)
            return pixels;
        if (!whole)
            whole = KXImageMake(bounds, pixels->depth(), pixels->planes());
        if (!whole)
            throw HostError {"cannot render: out of memory"};
        hostCheck(KXImageBlit(pixels.get(), band, whole.get(), band), "cannot render");
    }
    return whole;
}

void hostRenderAndWrite(KXSharedPtrCpp<KXCoreImage> image, KXCoreImage* source, bool cpu, __KXProgress* progress,
                        _KXRectF rect, const QString& path, int depth, HostBandPicture* feed,
                        const std::function<KXImagePtr(KXImagePtr)>& finish, __KXMetaData* metadata,
                        const std::function<void()>& ready)
{
    const auto finished = [&](KXImagePtr pixels) { return finish ? finish(std::move(pixels)) : pixels; };
    if (!cpu) {
        if (feed)
            feed->need(std::numeric_limits<int>::max());
        const KXImagePtr picture = finished(hostRender(image, false, progress, rect));
        if (ready)
            ready();
        return hostWritePicture(picture.get(), path, depth, metadata);
    }
    const _KXRectF drawn = drawnRect(image, rect);
    const CFURLPtr url = CFURL::fromPath(path);
    hostCheckOutputFormat(path);
    // A file that is written as its bands are encoded takes its place before the first band, not after the last.
    const bool writtenAsItGoes
        = KXImageFormatSavesBandsAsTheyCome(KXImageFormatGetTypeFromName(CFString::make(path).get()));

    // Each band is rendered, brought to the depth and written before the next, so that the picture is never whole. The
    // rows of the source that each band draws from are decoded before it, and let go once no later band needs them.
    const _KXRect bounds = KXRectFToKXRectISQ(drawn);
    KXCoreBandPlan plan;
    hostCheck(plan.plan(image.get(), source, bounds, feed != nullptr), "cannot render");
    const int rows = plan.rows();
    // Rows that a band would draw again are kept from the band above it.
    KXCoreBandRows kept(rows);
    image = kept.picture(image, bounds);
    const auto render = [&](_KXRect band) {
        const KXCoreBandPlan::Band* planned = feed ? plan.bandAt(band.y) : nullptr;
        if (planned) {
            feed->need(planned->needed);
            // The next band's rows are decoded while this one is rendered and written.
            if (planned->ahead > planned->needed)
                feed->prefetch(planned->ahead);
        }
        kept.nextBand();
        const KXImagePtr pixels
            = finished(renderBandCPU(image, {bounds.x, bounds.y + band.y, bounds.width, band.height}, progress));
        if (band.bottom() >= bounds.height) {
            kept.clear();
            image = nullptr;
            if (ready && !writtenAsItGoes)
                ready();
        }
        if (planned)
            feed->release(planned->released);
        if (pixels->depth() == depth)
            return pixels;
        KXImagePtr converted;
        hostCheck(KXImageConvertToDepth(pixels, depth, converted.out()), "cannot write OUT");
        return converted;
    };
    if (ready && writtenAsItGoes)
        ready();
    KXImagePtr first = render({0, 0, bounds.width, std::min(rows, bounds.height)});
    // The document that hostWritePicture would make of the whole picture.
    const KXDocPtr doc = KXDocCreateWithParams({0, 0, bounds.width, bounds.height}, KXImageGetColorSpaceType(first),
                                               first->depth(), first->planes(), kKXDensityUnitsNone,
                                               __KXDoc::kDefaultDensity, __KXDoc::kDefaultDensity);
    if (!doc)
        throw HostError {"cannot write OUT"};
    doc->colorProfile = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    if (metadata)
        KXDocSetMetaData(doc.get(), metadata);
    hostCheckWrite(KXImageFormatSaveDocInBands(doc.get(), url.get(), kKXImageFormatUnknown, rows,
                                               [&](_KXRect band, KXImagePtr& pixels) {
                                                   pixels = first ? std::move(first) : render(band);
                                                   return kKXNoError;
                                               }),
                   "cannot write OUT", path);
}

namespace {

/// Whether a picture's profile leaves its pixels as they are in sRGB: none, or sRGB's own (as a file without a profile
/// is given), whose conversion would only copy them.
bool isSRGB(const __KXColorProfile* profile)
{
    if (!KXColorProfileIsValid(profile))
        return true;
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    return KXColorProfileEqual(profile, display.get());
}

} // namespace

HostBandPicture::HostBandPicture() = default;

QString HostBandPicture::damage() const
{
    return mDecoder ? mDecoder->damage() : QString();
}
HostBandPicture::~HostBandPicture() = default;

bool HostBandPicture::open(const QString& path)
{
    KXDocPtr& doc = mDoc;
    if (KXImageFormatOpenInBands(CFURL::fromPath(path).get(), doc.out(), mDecoder) != kKXNoError)
        return false;
    const KXBandLayout layout = mDecoder->layout();
    const _KXRect bounds {0, 0, layout.size.width, layout.size.height};
    // The image that the whole file's decoder would make; the system backs its rows only once they are written.
    hostCheck(KXImageCreateWithParams2(bounds, layout.depth, layout.planes, kKXColorSpaceTypeRGB, layout.alpha ? 1 : 0,
                                       kKXImageDataSourceDefault, mDecoded.out()),
              "cannot read IN");
    // As hostReadPicture does, a picture with a profile of its own other than sRGB is brought to sRGB, band by band
    // here.
    const __KXColorProfile* own = KXDocGetColorProfile(doc.get());
    if (!isSRGB(own)) {
        mProfile = KXRetainC(const_cast<__KXColorProfile*>(own));
        hostCheck(KXImageCreateWithParams2(bounds, layout.depth, layout.planes, kKXColorSpaceTypeRGB,
                                           layout.alpha ? 1 : 0, kKXImageDataSourceDefault, mConverted.out()),
                  "cannot read IN");
    }
    return true;
}

const KXImagePtr& HostBandPicture::pixels() const
{
    return mConverted ? mConverted : mDecoded;
}

__KXMetaData* HostBandPicture::metadata() const
{
    return mDoc ? KXDocGetMetaData(mDoc.get()) : nullptr;
}

void HostBandPicture::decode(int ready, int bottom)
{
    hostCheck(mDecoder->read(mDecoded, bottom), "cannot read IN");
    if (!mConverted)
        return;
    const _KXRect rows {0, ready, mDecoded->width(), bottom - ready};
    hostCheck(KXImageBlit(mDecoded, rows, mConverted, rows), "cannot read IN");
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    hostCheck(KXColorProfileConvertProfile2(mProfile, display.get(), mDecoded, mConverted, rows, kKXAllThreads,
                                            kKXRenderingIntentRelativeColorimetric, nullptr),
              "cannot convert IN to sRGB");
    KXSystemDiscardMemory(mDecoded->row(ready), size_t(mDecoded->rowBytes()) * size_t(bottom - ready));
}

void HostBandPicture::need(int bottom)
{
    if (mAhead.valid()) {
        mAhead.get();
        mReady = mAheadBottom;
    }
    bottom = std::min(bottom, mDecoded->height());
    if (bottom <= mReady)
        return;
    decode(mReady, bottom);
    mReady = bottom;
}

void HostBandPicture::prefetch(int bottom)
{
    // Rows that are only copied from the file are copied when needed, which takes no longer than waiting for them,
    // and holds no more of them than the band needs.
    if (mDecoder->copiesRows())
        return;
    need(0);
    bottom = std::min(bottom, mDecoded->height());
    if (bottom <= mReady)
        return;
    // Only this thread reads or lets go of rows, all of them above the ones decoded meanwhile.
    mAheadBottom = bottom;
    mAhead = std::async(std::launch::async, [this, ready = mReady, bottom] { decode(ready, bottom); });
}

void HostBandPicture::release(int top)
{
    top = std::min(top, mReady);
    if (top <= mReleased)
        return;
    const __KXImage* image = pixels();
    auto* const base = const_cast<uint8_t*>(image->row(0));
    const size_t rowBytes = size_t(image->rowBytes());
    uint8_t* const before = base + rowBytes * size_t(mReleased);
    uint8_t* const released = base + rowBytes * size_t(top);
    mReleased = top;
    if (mConverted)
        return KXSystemDiscardMemory(before, size_t(released - before));

    // The released rows' pages, in whole blocks, go on to back rows not decoded yet, beyond those that a decode on its
    // way writes: fresh pages, which the system clears first, cost the decoder as long as a third of its own work. What
    // has nowhere to go is let go of.
    const auto blockAfter = [](uint8_t* at) {
        const auto address = reinterpret_cast<uintptr_t>(at);
        return at + (kKXSystemPageBlockSize - address % kKXSystemPageBlockSize) % kKXSystemPageBlockSize;
    };
    uint8_t* const end = base + rowBytes * size_t(image->height());
    if (!mNextSource)
        mNextSource = mNextTarget = blockAfter(base);
    if (before < mNextSource)
        KXSystemDiscardMemory(before, size_t(std::min(mNextSource, released) - before));
    // A decoder of whole strips may have written, or be writing, rows below those asked for.
    const int decoding = mDecoder->rowsWrittenBy(mAhead.valid() ? std::max(mReady, mAheadBottom) : mReady);
    mNextTarget = std::max(mNextTarget, blockAfter(base + rowBytes * size_t(decoding)));
    for (; mNextSource + kKXSystemPageBlockSize <= released; mNextSource += kKXSystemPageBlockSize) {
        if (mNextTarget + kKXSystemPageBlockSize <= end
            && KXSystemMovePages(mNextSource, mNextTarget, kKXSystemPageBlockSize)) {
            // Rows not decoded yet are blank.
            std::memset(mNextTarget, 0, kKXSystemPageBlockSize);
            mNextTarget += kKXSystemPageBlockSize;
        } else {
            KXSystemDiscardMemory(mNextSource, kKXSystemPageBlockSize);
        }
    }
    // The rows after the last whole block never make one.
    if (mNextSource + kKXSystemPageBlockSize > end && released > mNextSource)
        KXSystemDiscardMemory(mNextSource, size_t(released - mNextSource));
}

KXImagePtr hostReadPicture(const QString& path, KXColorProfilePtr* profile)
{
    KXDocPtr doc;
    const CFURLPtr url = CFURL::fromPath(path);
    // Nothing here shows the document's thumbnail.
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetSkipThumbnail(options, true);
    // Develop and filter hold the picture, its working copy and the result, at the cost fitted to them.
    const HostPictureRefusal refusal(kHostRenderCost);
    hostCheckRead(KXImageFormatCreateDocFromFile(url.get(), nullptr, options, doc.out()), "cannot read IN", path,
                  refusal.first());
    hostSayDamaged(path, KXDocGetStatus(doc.get()) == kKXDocStatusPartiallyLoaded, KXDocGetDamage(doc.get()));
    __KXImage* pixels = doc->composite      ? doc->composite.get()
                      : doc->layers.empty() ? nullptr
                                            : KXLayerGetImage(doc->layers.front().get());
    if (!pixels)
        throw HostError {"cannot read IN: it has no pixels"};
    if (profile) {
        *profile = KXRetainC(KXDocGetColorProfile(doc.get()));
        return KXRetainC(pixels);
    }
    // A picture in sRGB, or without a profile of its own, is taken as it stands, without a copy of its pixels.
    const __KXColorProfile* own = KXDocGetColorProfile(doc.get());
    if (isSRGB(own))
        return KXRetainC(pixels);
    KXImagePtr sRGB;
    hostCheck(KXImageCreateCopy(pixels, sRGB.out()), "cannot read IN");
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    hostCheck(KXColorProfileConvertProfile2(own, display.get(), pixels, sRGB.get(), pixels->bounds(), kKXAllThreads,
                                            kKXRenderingIntentRelativeColorimetric, nullptr),
              "cannot convert IN to sRGB");
    return sRGB;
}

KXMetaDataPtr hostExportedMetadata(__KXMetaData* read)
{
    if (!read)
        return {};
    const auto record = KXMakeShared<KXExploreMetadataProperties>();
    const KXExploreMetadataLocker locked(record.get());
    hostCheck(record->fromKXMetadata(read), "cannot read the photo's metadata");
    __KXMetaData* made = nullptr;
    const int exported = record->makeKXMetadataCopy(made, true);
    KXMetaDataPtr metadata = KXAdoptC(made);
    hostCheck(exported, "cannot write the photo's metadata into OUT");
    // The record's texts round the photo's rationals (its seconds of arc to a tenth): OUT keeps them as the photo has
    // them.
    KXMetaDataKeepSourceRationals(metadata, read);
    return metadata;
}

KXMetaDataPtr hostPhotoMetadata(const QString& path)
{
    KXDocPtr doc;
    hostCheck(KXImageFormatGetPreviews(CFURL::fromPath(path).get(), kKXImageFormatGetMetaData | kKXImageFormatNoImages,
                                       nullptr, nullptr, doc.out()),
              "cannot read the photo's metadata");
    return hostExportedMetadata(KXDocGetMetaData(doc.get()));
}

void hostWritePicture(const __KXImage* pixels, const QString& path, int depth, __KXMetaData* metadata)
{
    if (!pixels)
        throw HostError {"cannot write OUT: there is no picture"};
    const CFURLPtr url = CFURL::fromPath(path);
    hostCheckOutputFormat(path);
    // Pixels already of the depth asked for are written as they stand, without a copy.
    KXImagePtr written;
    if (pixels->depth() == depth)
        written = KXRetainC(const_cast<__KXImage*>(pixels));
    else
        hostCheck(KXImageConvertToDepth(pixels, depth, written.out()), "cannot write OUT");
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXDocPtr doc = KXDocCreateWithImage(written.get(), display.get());
    if (metadata)
        KXDocSetMetaData(doc.get(), metadata);
    hostCheckWrite(KXImageFormatSaveDoc(doc.get(), url.get(), kKXImageFormatUnknown), "cannot write OUT", path);
}

void hostCheckOutputFormat(const QString& path)
{
    switch (KXImageFormatGetTypeFromName(CFString::make(path).get())) {
    case kKXImageFormatUnknown:
        throw HostError {QString("cannot write OUT: \"%1\" has no picture format's extension").arg(path)};
    // Camera files are read and developed, never written.
    case kKXImageFormatRAW:
    case kKXImageFormatDNG:
        throw HostError {QString("cannot write OUT: \"%1\" names a camera RAW file, which is read but never "
                                 "written; give OUT the extension of a JPEG, PNG, TIFF, WebP, HEIC, JPEG XL, PSD or "
                                 "PSB file")
                             .arg(path)};
    default: return;
    }
}

void hostCheckOutput(const QString& path)
{
    hostCheckOutputFormat(path);
    const QFileInfo file(path);
    if (file.isDir())
        throw HostError {QString("cannot write OUT: %1 is a folder").arg(path)};
    // A name longer than the file system takes would fail only once the picture is made, or read as no folder.
    if (const QString tooLong = hostNameTooLong(path); !tooLong.isEmpty())
        throw HostError {"cannot write OUT: " + tooLong};
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        throw HostError {QString("cannot write OUT: there is no folder %1").arg(folder.filePath())};
    // Only making a file there shows that one can be made (rights, read-only or special file systems). The file has
    // no name where the file system allows, so that a run killed meanwhile leaves nothing there.
    const int unnamed
        = ::open(QFile::encodeName(folder.filePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const int why = errno;
    if (unnamed >= 0) {
        ::close(unnamed);
        return;
    }
    QTemporaryFile probe(folder.filePath() + "/.kxhost-XXXXXX");
    if ((why != EOPNOTSUPP && why != EISDIR) || !probe.open()) {
        const QString reason = why == EROFS ? hostWriteFailure(KXErrorFromErrno(why), path) : QString();
        throw HostError {QString("cannot write OUT: the folder %1 takes no new file%2")
                             .arg(folder.filePath(), reason.isEmpty() ? QString() : ": " + reason)};
    }
}

void hostFollowWhiteBalance(KXCoreFilterRAWDecodeStage2& filter, const QStringList& settings,
                            const KXCoreFilterRAWDecodeStage2& photo)
{
    QStringList keys;
    for (const QString& setting : settings)
        keys << setting.section('=', 0, 0);
    const auto named = [&](CFStringRef key) { return keys.contains(key->toQString()); };
    const bool kelvin = named(kKXDevelopTempKelvin) || named(kKXDevelopTintKelvin);
    const bool relative = named(kKXDevelopTemp) || named(kKXDevelopTint);
    if (!kelvin && !relative)
        return;
    if (!named(kKXDevelopWhiteBalance))
        filter.setParamInt(kKXDevelopWhiteBalance, kKXEffectsWhiteBalanceCustom);
    if (named(kKXDevelopUseKelvin) || !kelvin) {
        if (!named(kKXDevelopUseKelvin))
            filter.setUseKelvin(false);
        return;
    }
    if (!photo.supportsKelvin())
        throw HostError {"a white balance in Kelvin needs a RAW file, which IN is not"};
    filter.setUseKelvin(true);
    if (named(kKXDevelopTempKelvin) && named(kKXDevelopTintKelvin))
        return;
    // The half not given: the photo's own, unless the filter holds one already.
    float asShot = 0;
    float asShotTint = 0;
    photo.relativeToKelvinTempertureTint(0, 0, asShot, asShotTint);
    if (!named(kKXDevelopTempKelvin) && filter.tempKelvin() == kKXDevelopKelvinNotSet)
        filter.setTempKelvin(asShot);
    if (!named(kKXDevelopTintKelvin) && filter.tintKelvin() == kKXDevelopKelvinNotSet)
        filter.setTintKelvin(asShotTint);
}

#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <iostream>
#include <map>

namespace {

/// Writes `pixels` in `format` as a file of the product's components of that kind, category and name, as an installed
/// component holds it.
bool writeComponent(CFStringRef product, KXProductSupportType type, CFStringRef category, CFStringRef name,
                    const KXImagePtr& pixels, KXImageFormatType format)
{
    CFDataRef encoded = nullptr;
    if (KXImageFormatSaveImageToData(pixels, format, &encoded) != kKXNoError)
        return false;
    const CFDataPtr bytes = CFDataPtr::adopt(encoded);
    CFURLRef url = nullptr;
    if (KXProductGetSupportFileUrlCopy(KXProductGetProduct(product), false, type, category, name, true, &url)
        != kKXNoError)
        return false;
    const CFURLPtr file = CFURLPtr::adopt(url);
    QFile out(file->path());
    return out.open(QIODevice::WriteOnly)
        && out.write(reinterpret_cast<const char*>(bytes->bytes()), bytes->length()) == bytes->length();
}

/// The name under which the sweep installs a texture, a sky, a border and a grain tile of its own. The product's own
/// names stay free: other programs' tests rely on those files being absent.
constexpr CFStringRef kTestTexture = CFSTR("Sweep Texture.png");

/// The filters that draw from an installed file, and the setting that picks the sweep's own.
const std::map<std::string, CFStringRef> kTextureNames = {
    {"KXCoreFilterBorders", kKXBordersName},
    {"KXCoreFilterDoubleExposure", kKXDoubleExposureTextureName},
    {"KXCoreFilterFilmGrain", kKXFilmGrainName},
    {"KXCoreFilterSky", kKXSkyTextureName},
    {"KXCoreFilterSunFlare", kKXTexturizerTextureName},
    {"KXCoreFilterTexturizer", kKXTexturizerTextureName},
    {"KXCoreFilterWeather", kKXWeatherTextureName},
};

/// Every filter, with the textures, skies, borders and grain that filters read from the product's folders installed.
class EveryFilter : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        static const bool installed
            = writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Walls"), kTestTexture,
                                 makeSkyPicture(90, 60, 0.4f).get())
           && writeEffectTexture(kKXProductSupportSunFlareSmall, CFSTR("Sun Flare"), kTestTexture,
                                 makeSkyPicture(70, 50, 0.1f).get())
           && writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Weather"), kTestTexture,
                                 makeSkyPicture(50, 80, 0.3f).get())
           && writeEffectTexture(kKXProductSupportDoubleExposuresSmall, CFSTR("Light"), kTestTexture,
                                 makeSkyPicture(60, 90, 0.2f).get())
           && writeEffectTexture(kKXProductSupportSky, CFSTR("Clouds"), kTestTexture, makeSkyPicture(160, 90).get())
           && writeEffectTexture(kKXProductSupportSkySmall, CFSTR("Clouds"), kTestTexture, makeSkyPicture(80, 45).get())
           && writeEffectTexture(kKXProductSupportBordersSmall, CFSTR("Simple"), kTestTexture,
                                 makeSkyPicture(60, 40, 0.6f).get())
           && writeComponent(kKXProductPriskLayers, kKXProductSupportFilmGrain, nullptr, kTestTexture,
                             makeSkyPicture(16, 12, 0.5f), kKXImageFormatPNG);
        ASSERT_TRUE(installed);
    }
};

/// Filters with a fault that the validation layer reports as they draw without what they lack, which fails any test:
/// they aren't drawn until it is mended.
const std::map<std::string, std::string> kNotDrawn = {};

/// Filters whose CPU path reads less than their GPU program, and fails with a code of its own without what it reads.
const std::map<std::string, int> kRefusedOnTheCPUWithItsOwnCode = {
    {"KXCoreFilterColorCorrection", kKXErrUnexpected}, // its source profile; the colour cube is the kernel's alone
};

bool refusedOnTheCPUWithItsOwnCode(const std::string& name, int status)
{
    const auto found = kRefusedOnTheCPUWithItsOwnCode.find(name);
    return found != kRefusedOnTheCPUWithItsOwnCode.end() && found->second == status;
}

/// Every class that `kxhost filter` runs: the registry's, then those made directly.
std::vector<KXCoreFilterInfo*> everyFilterInfo()
{
    std::vector<KXCoreFilterInfo*> infos;
    EXPECT_OK(KXCoreFilterMgr::sharedInstance()->sortedFilterInfos(infos));
    std::vector<KXCoreFilterInfo*> direct;
    EXPECT_OK(KXCoreDirectFilters::sharedInstance()->sortedFilterInfos(direct));
    infos.insert(infos.end(), direct.begin(), direct.end());
    return infos;
}

/// A new filter of the class of `info`, with its default settings, as `kxhost filter` makes it.
int makeFilter(const KXCoreFilterInfo& info, KXSharedPtrCpp<KXCoreFilter>& filter)
{
    if (KXCoreFilterMgr::sharedInstance()->createFilterWithParams(info.className(), nullptr, filter) == kKXNoError)
        return kKXNoError;
    return KXCoreDirectFilters::sharedInstance()->createFilter(info.className(), filter);
}

std::string describe(int status)
{
    return std::to_string(status) + " (" + KXErrorGetDescription(status) + ")";
}

} // namespace

// Every registered filter, with its initial settings, over one small picture, as `kxhost filter` runs it: on both
// paths each draws the picture's rectangle as its geometry maps it (so a filter that keeps the geometry keeps the
// picture's size), or says what it lacks: a picture that it draws from, data of its own (a shape, strokes, a model),
// or, on the CPU, a path of its own. One that gives no picture at all names what it lacks.
TEST_F(EveryFilter, DrawsThePictureOrSaysWhatItLacks)
{
    const std::vector<KXCoreFilterInfo*> infos = everyFilterInfo();
    const _KXRectF source {0, 0, 48, 32};
    for (const KXCoreFilterInfo* info : infos) {
        const std::string name = info->className()->toStdString();
        if (kNotDrawn.contains(name))
            continue;
        for (const auto mode : {kOnGPU, kOnCPU}) {
            SCOPED_TRACE(name + (mode == kOnCPU ? " on the CPU" : " on the GPU"));
            KXSharedPtrCpp<KXCoreFilter> filter;
            ASSERT_OK(makeFilter(*info, filter));
            const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(KXRectFToKXRectISQ(source));
            filter->setInputImage(input.get());
            const KXSharedPtrCpp<KXCoreImage> output = filter->outputImage();
            // A filter that gives no picture says what it lacks.
            if (!output) {
                EXPECT_TRUE(filter->missingData()) << "gives no picture without saying why";
                continue;
            }
            const _KXRectF drawn = filter->mapRectForward(0, source);
            KXCorePixelJob job(output, mode);
            job.setDrawR(drawn);
            job.setPixelOriginToZero(false);
            const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
            if (status == kKXNoError) {
                ASSERT_TRUE(job.pixels());
                EXPECT_EQ(KXImageGetBounds(job.pixels()), KXRectFToKXRectISQ(drawn));
            } else {
                // A picture of no size is refused as such (kKXErrBadData), by a filter that says what it lacks.
                const bool lacksItsShape = status == kKXErrBadData && KXRectFEmpty(output->extent())
                                        && KXCoreFilterFindLacking(output.get());
                const bool refused
                    = status == kKXErrMissingInput || status == kKXErrMissingData || lacksItsShape
                   || (mode == kOnCPU
                       && (status == kKXErrNotImplemented || refusedOnTheCPUWithItsOwnCode(name, status)));
                EXPECT_TRUE(refused) << describe(status);
            }
        }
    }
}

// A filter without the picture that it draws from says so on both paths (the CPU first, before any GPU program has
// been built), and draws once it has it.
TEST_F(EveryFilter, SaysThatAPictureIsMissingAndDrawsWithIt)
{
    const _KXRect bounds {0, 0, 20, 10};
    for (const auto mode : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(mode == kOnCPU ? "on the CPU" : "on the GPU");
        auto blend = KXMakeShared<KXCoreFilterBlend>();
        const KXSharedPtrCpp<KXCoreImage> above = makeTestImage(bounds);
        blend->setInputAboveImage(above.get());
        KXCorePixelJob lacking(blend->outputImage(), mode);
        EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&lacking), kKXErrMissingInput);
        EXPECT_STREQ(KXErrorGetDescription(kKXErrMissingInput), "a picture that the filter draws from is missing");
        EXPECT_EQ(KXCoreFilterDescribeMissingInput(blend->outputImage().get(), KXGPUDeviceMgr::graphicsEngine()),
                  "Blend-kKXBlendModeNormal lacks the picture below (input 1)");

        const KXSharedPtrCpp<KXCoreImage> below = makeTestImage(bounds, {.variant = 1});
        blend->setInputBelowImage(below.get());
        const KXImagePtr pixels = renderImage(blend->outputImage(), mode);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(KXImageGetBounds(pixels.get()), bounds);
    }
}

namespace {

/// A setting to draw a filter at: its initial parameters, or one float parameter at a share of its range.
struct SweepSetting {
    CFStringPtr key;
    float share = 0;
    std::string label() const
    {
        return key ? KXUtilsFormat("%s at %.0f%%", key->toStdString().c_str(), share * 100) : "its initial settings";
    }
};

std::vector<SweepSetting> sweepSettings(KXCoreFilter& filter)
{
    std::vector<SweepSetting> settings {{}};
    const CFMutableDictionaryPtr attributes = filter.attributes();
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        const bool ranged = CFRead<float>(entry->value(kKXFilterParameterMinimum))
                         && CFRead<float>(entry->value(kKXFilterParameterMaximum));
        if (key && ranged && entry->get<std::string>(kKXFilterParameterType) == "float")
            for (const float share : {0.2f, 0.8f})
                settings.push_back({CFStringPtr::retain(key), share});
    }
    return settings;
}

/// The filter of `info` with its setting, over `input`.
KXSharedPtrCpp<KXCoreFilter> makeSweptFilter(const KXCoreFilterInfo& info, const SweepSetting& setting,
                                             const KXSharedPtrCpp<KXCoreImage>& input)
{
    KXSharedPtrCpp<KXCoreFilter> filter;
    if (makeFilter(info, filter) != kKXNoError)
        return nullptr;
    filter->setInputImage(input.get());
    if (const auto texture = kTextureNames.find(info.className()->toStdString()); texture != kTextureNames.end())
        filter->setParameter(texture->second, kTestTexture);
    if (setting.key) {
        const CFMutableDictionaryPtr attributes = filter->attributes();
        for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
            if (!CFEqual(entry->get<CFStringRef>(kKXFilterParameterName), setting.key.get()))
                continue;
            const float low = *CFRead<float>(entry->value(kKXFilterParameterMinimum));
            const float high = *CFRead<float>(entry->value(kKXFilterParameterMaximum));
            filter->setParameter(setting.key.get(), CFMake(low + setting.share * (high - low)).get());
        }
    }
    return filter;
}

/// Filters that the sweep leaves out, and why.
const std::map<std::string, std::string> kNotSwept = {
    {"KXCoreFilterMaskExpandJFA",
     "a pass of the mask expansion: its pixels hold positions, not a picture; checked through "
     "KXCoreFilterMaskExpand's table rows"},
    {"KXCoreFilterMaskExpandSeed",
     "a pass of the mask expansion: its pixels hold positions, not a picture; checked through "
     "KXCoreFilterMaskExpand's table rows"},
};

/// Filters that draw nothing over a plain picture at any of the sweep's settings, and what they draw from.
const std::map<std::string, std::string> kUnchangedBySweep = {
    {"KXCoreFilterAffineTransform", "a matrix, the identity until set"},
    {"KXCoreFilterTransform", "a matrix, the identity until set"},
    {"KXCoreFilterKeystone", "corner points, in place until moved"},
    {"KXCoreFilterCrop", "a crop rectangle, the whole picture until set"},
    {"KXCoreFilterWatermark", "a watermark"},
    {"KXCoreFilterBlendingOptions", "a picture below it"},
    {"KXCoreFilterBoxBlur1D", "a radius in whole pixels, 0 until set"},
    {"KXCoreFilterChannelMixer", "channel vectors, the identity until set"},
    {"KXCoreFilterColorBalance", "colour vectors, neutral until set"},
    {"KXCoreFilterMatchColor", "a reference picture"},
    {"KXCoreFilterDenoiseAI", "a model"},
    {"KXCoreFilterFocusFusion", "further sources"},
    {"KXCoreFilterLiquify", "strokes"},
    {"KXCoreFilterMaskExpand", "a mask"},
    {"KXCoreFilterMaskOptions", "a mask"},
    {"KXCoreFilterEyeEnhancer", "a face"},
    {"KXCoreFilterFaceEnhancer", "a face"},
    {"KXCoreFilterLipAdjustment", "a face"},
    {"KXCoreFilterMouthEnhancer", "a face"},
    {"KXCoreFilterRemoveBlemishes", "a face"},
    {"KXCoreFilterSkinEnhancer", "a face"},
    {"KXCoreFilterText", "text"},
    {"KXCoreFilterTextDecal", "text"},
    {"KXCoreFilterCropOverlay", "a tool's shape"},
    {"KXCoreFilterFaceEnhancementOverlay", "faces"},
    {"KXCoreFilterGradientLensOverlay", "a tool's shape"},
    {"KXCoreFilterGridOverlay", "a grid rectangle"},
    {"KXCoreFilterTileGridOverlay", "a grid rectangle"},
    {"KXCoreFilterKeystoneOverlay", "a tool's shape"},
    {"KXCoreFilterLevelOverlay", "a tool's shape"},
    {"KXCoreFilterLineMaskOverlay", "line segments"},
    {"KXCoreFilterMaskBugOverlay", "a bundle's bug"},
    {"KXCoreFilterNavigatorOverlay", "the navigator's rectangle, beyond the picture until set"},
    {"KXCoreFilterPortraitOverlay", "faces"},
    {"KXCoreFilterTextToolOverlay", "a text box"},
    {"KXCoreFilterTransformOverlay", "a tool's shape"},
};

/// The filters refused at some setting for want of a picture besides the photo, and the picture that each names.
const std::map<std::string, std::string> kLacksAPicture = {
    {"KXCoreFilterAIQuickMaskClassName", "the table of the selected segments (input 1)"},
    {"KXCoreFilterBlemish", "the stroke's mask (input 1)"},
    {"KXCoreFilterBlend", "the picture below (input 1)"},
    {"KXCoreFilterBlendingOptions", "the image below (input 1)"},
    {"KXCoreFilterBlendMasks", "the second mask (input 1)"},
    {"KXCoreFilterChiselMask", "the support image (input 1)"},
    {"KXCoreFilterClone", "the stroke's mask (input 1)"},
    {"KXCoreFilterColorCorrection", "the colour cube (input 1)"},
    {"KXCoreFilterColorRangeMask", "the mask (input 1)"},
    {"KXCoreFilterDecal", "the picture below (input 1)"},
    {"KXCoreFilterDepthLighting", "the depth mask (input 1)"},
    {"KXCoreFilterHDROverlay", "the mask (input 1)"},
    {"KXCoreFilterInpaint", "the mask of what is filled (input 1)"},
    {"KXCoreFilterMinMax", "the second mask (input 1)"},
    {"KXCoreFilterPoissonBlend", "the layer image (input 1)"},
    {"KXCoreFilterQuickMaskOverlay", "the mask (input 1)"},
    {"KXCoreFilterRefineMask", "the trimap (input 1)"},
    {"KXCoreFilterRefineMaskV2", "the trimap (input 1)"},
    {"KXCoreFilterSplitScreen", "the right picture (input 1)"},
    {"KXCoreFilterTintedMaskOverlay", "the mask (input 1)"},
};

} // namespace

// Every registered filter that draws from one picture, as `kxhost filter` runs it: at its initial settings and with
// each float setting at 20 % and 80 % of its range, the GPU and the CPU draw the same picture, and one of them changes
// the picture. A filter that needs more than the picture says what (`missingData`, or an error that names it).
TEST_F(EveryFilter, BothPathsAgreeAndChangeThePicture)
{
    const std::vector<KXCoreFilterInfo*> infos = everyFilterInfo();
    const _KXRect bounds {0, 0, 75, 50};
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(bounds);
    const KXImagePtr inputPixels = renderImage(input, kOnCPU);
    std::vector<std::string> undrawn;
    std::map<std::string, std::string> picturesLacked;
    for (const KXCoreFilterInfo* info : infos) {
        const std::string name = info->className()->toStdString();
        if (kNotSwept.contains(name))
            continue;
        KXSharedPtrCpp<KXCoreFilter> model = makeSweptFilter(*info, {}, input);
        ASSERT_TRUE(model) << name;
        bool changed = false;
        bool drawn = false;
        std::string lacking;
        for (const SweepSetting& setting : sweepSettings(*model)) {
            SCOPED_TRACE(name + " with " + setting.label());
            const KXSharedPtrCpp<KXCoreFilter> filter = makeSweptFilter(*info, setting, input);
            const KXSharedPtrCpp<KXCoreImage> output = filter->outputImage();
            if (!output) {
                EXPECT_TRUE(filter->missingData()) << "gives no picture without saying why";
                if (filter->missingData())
                    lacking = filter->missingData();
                continue;
            }
            // Such as a texture that isn't installed, or a second picture: the photo passes as it is.
            if (filter->missingData()) {
                lacking = filter->missingData();
                continue;
            }
            const _KXRectF rect = filter->mapRectForward(0, KXRectToKXRectF(bounds));
            std::array<KXImagePtr, 2> pixels;
            std::array<int, 2> status {};
            for (const int path : {0, 1}) {
                KXCorePixelJob job(output, path == 0 ? kOnGPU : kOnCPU);
                job.setDrawR(rect);
                job.setPixelOriginToZero(false);
                status[path] = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
                pixels[path] = KXRetainC(job.pixels());
            }
            const auto lacks = [](int code) { return code == kKXErrMissingInput || code == kKXErrMissingData; };
            const bool cpuRefused = lacks(status[1]) || refusedOnTheCPUWithItsOwnCode(name, status[1]);
            if (lacks(status[0]) && cpuRefused) {
                lacking = KXErrorGetDescription(status[0]);
                // Refused for a picture that it draws from: it says which.
                if (status[0] == kKXErrMissingInput && (status[1] == kKXErrMissingInput || cpuRefused)) {
                    lacking = KXCoreFilterDescribeMissingInput(output.get(), KXGPUDeviceMgr::graphicsEngine());
                    picturesLacked[name] = lacking;
                }
                continue;
            }
            if (status[0] != kKXNoError || status[1] != kKXNoError) {
                ADD_FAILURE() << "GPU " << describe(status[0]) << ", CPU " << describe(status[1]);
                continue;
            }
            drawn = true;
            EXPECT_TRUE(picturesMatch(pixels[0].get(), pixels[1].get(), 2.5f / 255, 0.002f)) << "GPU against CPU";
            const bool same = output == input || picturesMatch(pixels[0].get(), inputPixels.get(), 0.5f / 255);
            changed = changed || !same;
        }
        if (drawn && !kUnchangedBySweep.contains(name))
            EXPECT_TRUE(changed) << name << " leaves the picture as it is at every setting";
        // The list of unchanged filters stays true: one that changes the picture now is compared as the others are.
        if (drawn && kUnchangedBySweep.contains(name))
            EXPECT_FALSE(changed) << name << " changes the picture, though listed as leaving it";
        if (!drawn) {
            EXPECT_FALSE(lacking.empty()) << name << " draws at no setting without saying what it lacks";
            undrawn.emplace_back(name + ": " + lacking);
        }
    }
    // Each filter refused for want of a picture names it, and the table stays true.
    for (const auto& [name, words] : kLacksAPicture) {
        const auto said = picturesLacked.find(name);
        if (said == picturesLacked.end()) {
            ADD_FAILURE() << name << " is listed as lacking " << words << ", but isn't refused for a picture";
            continue;
        }
        EXPECT_TRUE(said->second.ends_with(" lacks " + words)) << name << " says \"" << said->second << '"';
    }
    for (const auto& [name, said] : picturesLacked)
        EXPECT_TRUE(kLacksAPicture.contains(name)) << name << " says \"" << said << "\", and isn't listed";
    std::cout << "Drawn at no setting, for what they lack:\n";
    for (const std::string& line : undrawn)
        std::cout << "  " << line << "\n";
}

// A copy from a filter of another class takes the base's state and is logged: as a bad argument, or by the smart
// stroke as unexpected.
TEST_F(EveryFilter, ACopyFromAnotherClassIsLogged)
{
    KXCoreFilterBlend other;
    for (const auto& [name, code] : {std::pair {"KXCoreFilterChiselMask", " 1005"},
                                     {"KXCoreFilterQuickMask", " 1005"},
                                     {"KXCoreFilterBinaryMask", " 1005"},
                                     {"KXCoreFilterLuminosityMask", " 1005"},
                                     {"KXCoreFilterNavigatorOverlay", " 1005"},
                                     {"KXCoreFilterFaceEnhancementOverlay", " 1005"},
                                     {"KXCoreFilterWatermark", " 1005"},
                                     {"KXCoreFilterTextDecal", " 1005"},
                                     {"KXCoreFilterSplitField", " 1005"},
                                     {"KXCoreFilterRadialGradientStrokeSmart", " -1"}}) {
        const CFStringPtr className = CFString::make(QString::fromLatin1(name));
        KXSharedPtrCpp<KXCoreFilter> filter;
        if (KXCoreFilterMgr::sharedInstance()->createFilterWithParams(className.get(), nullptr, filter) != kKXNoError)
            ASSERT_OK(KXCoreDirectFilters::sharedInstance()->createFilter(className.get(), filter)) << name;
        const LogCapture log;
        filter->copy(&other);
        EXPECT_NE(log.text().find(code), std::string::npos) << name << ": " << log.text();
    }
}

// Filters that read their photo's extent refuse to draw without a photo, logged, instead of reading through nothing.
TEST_F(EveryFilter, WithoutTheirPhotoTheyRefuseToDraw)
{
    for (const char* name : {"KXCoreFilterMouthEnhancer", "KXCoreFilterSmoothSkin", "KXCoreFilterBorders",
                             "KXCoreFilterPoissonBlend", "KXCoreFilterRemoveBlemishes"}) {
        const CFStringPtr className = CFString::make(QString::fromLatin1(name));
        KXSharedPtrCpp<KXCoreFilter> filter;
        if (KXCoreFilterMgr::sharedInstance()->createFilterWithParams(className.get(), nullptr, filter) != kKXNoError)
            ASSERT_OK(KXCoreDirectFilters::sharedInstance()->createFilter(className.get(), filter)) << name;
        const LogCapture log;
        EXPECT_FALSE(filter->outputImage()) << name;
        EXPECT_NE(log.text().find("1026"), std::string::npos) << name << ": " << log.text();
    }
}

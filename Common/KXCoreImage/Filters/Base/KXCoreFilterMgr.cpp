/*
 * Keeps the registry that turns a class name stored in an archive into a new filter. Registration
 * objects add themselves to one process-wide list, and the first call of `sharedInstance` matches
 * that list against the table of names below, building an entry for each name that was announced.
 * Lookups then go through the map of entries alone, so a class announced after that first call
 * gets no entry unless `addInfo` is called for it.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include <algorithm>
#include <string_view>

namespace {

/// The classes that archives name, in the order the registry makes them. A class announced under another name is
/// made directly by whatever uses it (a stage of another filter, an overlay of a view, a stroke of a mask).
constexpr const char* kRegisteredClasses[] = {
    "KXCoreFilterAdjustmentLayer",
    "KXCoreFilterAdjustShadows",
    "KXCoreFilterAffineTransform",
    "KXCoreFilterAntique",
    "KXCoreFilterBarrelDistortion",
    "KXCoreFilterBilinearScaleTransform",
    "KXCoreFilterBlackAndWhite",
    "KXCoreFilterBlackAndWhiteChannelMixer",
    "KXCoreFilterBlackAndWhiteColorResponse",
    "KXCoreFilterBleachBypass",
    "KXCoreFilterBlemish",
    "KXCoreFilterBlend",
    "KXCoreFilterBlendingOptions",
    "KXCoreFilterBorders",
    "KXCoreFilterBoxBlur",
    "KXCoreFilterChannelMixer",
    "KXCoreFilterChiselMask",
    "KXCoreFilterClarity",
    "KXCoreFilterClarityProgressive",
    "KXCoreFilterClone",
    "KXCoreFilterColorBalance",
    "KXCoreFilterColorCorrection",
    "KXCoreFilterColorEnhancer",
    "KXCoreFilterColorTable",
    "KXCoreFilterCompression",
    "KXCoreFilterContrast",
    "KXCoreFilterCrop",
    "KXCoreFilterCrosshatch",
    "KXCoreFilterCrossProcess",
    "KXCoreFilterDecal",
    "KXCoreFilterDesaturate",
    "KXCoreFilterDetail",
    "KXCoreFilterDoubleExposure",
    "KXCoreFilterDynamicContrast",
    "KXCoreFilterExposure",
    "KXCoreFilterEyeEnhancer",
    "KXCoreFilterEyeClarity",
    "KXCoreFilterEyeVibrance",
    "KXCoreFilterEyeWhitening",
    "KXCoreFilterFaceEnhancer",
    "KXCoreFilterFillSkinColor",
    "KXCoreFilterFilmGrain",
    "KXCoreFilterFocusPeaking",
    "KXCoreFilterGamma",
    "KXCoreFilterGaussianBlur",
    "KXCoreFilterCorrectedGaussianBlur2D",
    "KXCoreFilterGlow",
    "KXCoreFilterGrunge",
    "KXCoreFilterHDRLook",
    "KXCoreFilterHistogramOverlay",
    "KXCoreFilterInpaint",
    "KXCoreFilterInvert",
    "KXCoreFilterKeystone",
    "KXCoreFilterParametricKeystone",
    "KXCoreFilterLensBlur",
    "KXCoreFilterLensFlare",
    "KXCoreFilterLipVibrance",
    "KXCoreFilterLipBrightness",
    "KXCoreFilterLipAdjustment",
    "KXCoreFilterMaskBug",
    "KXCoreFilterMinMax",
    "KXCoreFilterMotionBlur",
    "KXCoreFilterMouthEnhancer",
    "KXCoreFilterNoiseReduction",
    "KXCoreFilterPerspectiveTransform",
    "KXCoreFilterPhoto",
    "KXCoreFilterPortraitEnhancer",
    "KXCoreFilterProtectColors",
    "KXCoreFilterRadialBlur",
    "KXCoreFilterRadialZoomBlur",
    "KXCoreFilterRasterImage",
    "KXCoreFilterReduceShine",
    "KXCoreFilterRemoveBlemishes",
    "KXCoreFilterRemoveEyeColor",
    "KXCoreFilterRotationTransform",
    "KXCoreFilterRoundBrush",
    "KXCoreFilterSaturation",
    "KXCoreFilterShadowsAndHilights",
    "KXCoreFilterSharpenHighPass",
    "KXCoreFilterSharpenProgressive",
    "KXCoreFilterSkinEnhancer",
    "KXCoreFilterSky",
    "KXCoreFilterSmoothSkin",
    "KXCoreFilterSplitTone",
    "KXCoreFilterSunshine",
    "KXCoreFilterSunshineDefaultNone",
    "KXCoreFilterSurfaceBlur",
    "KXCoreFilterTeethWhitening",
    "KXCoreFilterTint",
    "KXCoreFilterTexturizer",
    "KXCoreFilterSunFlare",
    "KXCoreFilterWeather",
    "KXCoreFilterToneEnhancer",
    "KXCoreFilterUnsharpMask",
    "KXCoreFilterVignette",
    "KXCoreFilterVintage",
    "KXCoreFilterVibrance",
    "KXCoreFilterSpotColor",
    "KXCoreFilterBrushMask",
    "KXCoreFilterLuminosityMask",
    "KXCoreFilterRefineMask",
    "KXCoreFilterRefineMaskV2",
    "KXCoreFilterRAWDecodeStage2",
    "KXCoreFilterText",
    "KXCoreFilterHaarWavelet",
    "KXCoreFilterFocusFusion",
    "KXCoreFilterFocusFusionMask",
    "KXCoreFilterAdjustmentRaw",
    "KXCoreFilterAdjustmentNew",
    "KXCoreFilterQuickMask",
    "KXCoreFilterQuickMaskOverlay",
    "KXCoreFilterAIQuickMaskClassName",
    "KXCoreFilterSegmentAnythingClassName",
    "KXCoreFilterBinaryMask",
    "KXCoreFilterWatermark",
    "KXCoreFilterPoissonBlend",
    "KXCoreFilterHealingStroke",
    "KXCoreFilterReplaceColor",
    "KXCoreFilterEditColor",
    "KXCoreFilterLineMaskClassName",
    "KXCoreFilterDenoiseAI",
    "KXCoreFilterLiquify",
    "KXCoreFilterMatchColor",
    "KXCoreFilterRestore",
    "KXCoreFilterBlendMasks",
    "KXCoreFilterMaskExpand",
    "KXCoreFilterDepthLighting",
    "KXCoreFilterMaskOptions",
    "KXCoreFilterColorRangeMask",
    "KXCoreFilterSplitField",
};

std::vector<const KXCoreFilterMgr::Registration*>& announcements()
{
    // A local static is constructed on first use, so a Registration in another source file can
    // append to it whatever order the static objects are initialised in.
    static std::vector<const KXCoreFilterMgr::Registration*> all;
    return all;
}

} // namespace

// Stores the `name` pointer and, in the list, its own address. Both the text and the object must
// therefore last as long as the list is read, as a string literal and a static object do.
KXCoreFilterMgr::Registration::Registration(KXSharedPtrCpp<KXCoreFilter> (*create)(), const char* name)
    : create(create)
    , name(name)
{
    announcements().push_back(this);
}

// Consults the table only, so the answer doesn't depend on what has been announced and the
// registry isn't created by asking.
bool KXCoreFilterMgr::isRegisteredClass(std::string_view name)
{
    return std::ranges::find(kRegisteredClasses, name) != std::end(kRegisteredClasses);
}

const std::vector<const KXCoreFilterMgr::Registration*>& KXCoreFilterMgr::Registration::all()
{
    return announcements();
}

// Walks the table rather than the announcements, whose order depends on loading. A listed name
// that nobody announced is passed over, and an announced name that isn't listed gets no entry.
KXCoreFilterMgr::KXCoreFilterMgr()
{
    for (const char* key : kRegisteredClasses) {
        const auto announced = std::ranges::find_if(announcements(), [key](const Registration* registration) {
            // The `string_view` makes this compare the characters; two plain `const char*` would
            // compare addresses. If a name was announced twice, the first announcement is taken.
            return registration->name == std::string_view(key);
        });
        if (announced != announcements().end())
            addInfo(CFString::make(key).get(), (*announced)->create);
    }
}

KXCoreFilterMgr* KXCoreFilterMgr::sharedInstance()
{
    // Constructing the registry makes one filter of each class it enters, so neither a filter's
    // constructor nor its `attributes` may call `sharedInstance`: that would re-enter this
    // initialisation while it is still running. The object is never deleted, so it stays usable
    // while other statics are destroyed at exit.
    static KXCoreFilterMgr* const instance = new KXCoreFilterMgr;
    return instance;
}

void KXCoreFilterMgr::addInfo(CFStringRef name, const KXCoreFilterCreator& creator)
{
    auto info = KXMakeShared<KXCoreFilterInfo>();
    info->setCreator(creator);
    // Makes a throwaway filter just to read its attributes, so `creator` must not return null
    // here. The entry keeps the attributes after that filter is gone, and listing the classes
    // needs no further filters.
    info->setAttrs(creator()->attributes().get());
    info->setClassName(name);
    mInfos[CFStringToQString(name)] = std::move(info);
}

int KXCoreFilterMgr::createFilterWithParams(CFStringRef name, CFDictionaryRef params,
                                            KXSharedPtrCpp<KXCoreFilter>& filter) const
{
    KX_REQUIRE(name, kKXErrBadData);
    // The match is exact, including case. For a null or unknown name `filter` keeps what it held
    // before.
    const auto info = mInfos.find(name->toQString());
    KX_REQUIRE(info != mInfos.end(), kKXErrBadParam);
    filter = info->second->creator()();
    KX_REQUIRE(filter, kKXErrMemory);
    if (params)
        KX_TRY(filter->loadInfo(params));
    return kKXNoError;
}

int KXCoreFilterMgr::sortedFilterInfos(std::vector<KXCoreFilterInfo*>& infos) const
{
    // The pointers are borrowed from the entries, so one is good only until `addInfo` replaces its
    // entry.
    for (const auto& [name, info] : mInfos)
        infos.push_back(info);
    // Entries already in `infos` are sorted too, so none of them may be null. Names that differ
    // only in case, such as "Glow" and "glow", count as equal and keep the order they had, which
    // for the entries added here is that of their class names.
    std::ranges::stable_sort(infos, [](const KXCoreFilterInfo* a, const KXCoreFilterInfo* b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    return kKXNoError;
}

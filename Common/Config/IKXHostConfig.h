/*
 * Declares the abstract class through which a host tells the library what it offers, with most of
 * its yes-or-no queries generated from two macro lists. Each list applies the macro passed as `X`
 * to its names in turn, so one list can produce declarations here and a table or a test host
 * elsewhere without the names being typed again. The class expands the first list into pure
 * virtual methods and the second into virtual methods that return true. The list a name stands in
 * therefore decides whether a concrete host must answer it or may stay silent. All queries are
 * const and take no argument, so an answer can depend only on the host's own state.
 */
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

/// The yes-or-no capability queries of the host configuration, in interface order, for tables and test hosts.
#define KX_HOST_CONFIG_QUERIES(X)                                                                                      \
    X(isResizeProduct)                                                                                                 \
    X(isHushletProduct)                                                                                                \
    X(hidesTetheredShooting)                                                                                           \
    X(hasBrowse)                                                                                                       \
    X(hasHome)                                                                                                         \
    X(hasDevelop)                                                                                                      \
    X(hasLocalAdjustment)                                                                                              \
    X(hasEffects)                                                                                                      \
    X(hasResize)                                                                                                       \
    X(hasRestore)                                                                                                      \
    X(hasLayers)                                                                                                       \
    X(hidesLayersModule)                                                                                               \
    X(hasSky)                                                                                                          \
    X(hasCloudSync)                                                                                                    \
    X(hasColorFillLayers)                                                                                              \
    X(hasLayerMerge)                                                                                                   \
    X(hasLayerAlign)                                                                                                   \
    X(hasLayerFromFile)                                                                                                \
    X(hasTextLayers)                                                                                                   \
    X(hasMaskMenu)                                                                                                     \
    X(hasPresetBrowserViews)                                                                                           \
    X(hasUndoDelete)                                                                                                   \
    X(hasCrop)                                                                                                         \
    X(hasTransform)                                                                                                    \
    X(hasMaskingTools)                                                                                                 \
    X(hasRetouchTools)                                                                                                 \
    X(hasHealingBrush)                                                                                                 \
    X(hasLiquify)                                                                                                      \
    X(hasSelectra)                                                                                                     \
    X(hasSegmentAnything)                                                                                              \
    X(hasDevelopSliders)                                                                                               \
    X(hasPrint)                                                                                                        \
    X(hasQuickViewBrowser)                                                                                             \
    X(hasAutoAdvance)                                                                                                  \
    X(hasDualMode)                                                                                                     \
    X(hasCanvas)                                                                                                       \
    X(hasImportFromDevice)                                                                                             \
    X(hasSmartOrganize)                                                                                                \
    X(hasTethering)                                                                                                    \
    X(hasPanorama)                                                                                                     \
    X(hasHDR)                                                                                                          \
    X(hasFocusStack)                                                                                                   \
    X(hasSinglePhotoOpen)                                                                                              \
    X(hasSoftProofing)                                                                                                 \
    X(hasFacetta)                                                                                                      \
    X(hasSyncSettings)                                                                                                 \
    X(hasRetouchReset)                                                                                                 \
    X(hasLocalAdjustmentReset)                                                                                         \
    X(hasLiquifyReset)                                                                                                 \
    X(hasCopyPasteSettings)                                                                                            \
    X(hasVersions)                                                                                                     \
    X(hasDevelopReset)                                                                                                 \
    X(hasEffectsReset)                                                                                                 \
    X(hasPresetManagement)                                                                                             \
    X(hasSaveSettings)                                                                                                 \
    X(hasSnapshots)                                                                                                    \
    X(hasPropertiesPanel)

/// The features whose bundles the host may leave out, in interface order. Each answers true unless the host says
/// otherwise; `PCModel::setUnsupportedBundles` marks the bundles of every feature answered false.
#define KX_HOST_CONFIG_BUNDLE_QUERIES(X)                                                                               \
    X(offersDenoiseAI)                                                                                                 \
    X(offersText)                                                                                                      \
    X(offersPortrait)                                                                                                  \
    X(offersDevelopModule)                                                                                             \
    X(offersDevelop)                                                                                                   \
    X(offersEffects)                                                                                                   \
    X(offersLocalAdjustments)                                                                                          \
    X(offersLiquify)                                                                                                   \
    X(offersSky)                                                                                                       \
    X(offersAntique)                                                                                                   \
    X(offersBlackAndWhite)                                                                                             \
    X(offersBleachBypass)                                                                                              \
    X(offersBlur)                                                                                                      \
    X(offersBorders)                                                                                                   \
    X(offersChannelMixer)                                                                                              \
    X(offersColorMixer)                                                                                                \
    X(offersColorGrading)                                                                                              \
    X(offersColorEnhancer)                                                                                             \
    X(offersColorTables)                                                                                               \
    X(offersCrossProcess)                                                                                              \
    X(offersCurves)                                                                                                    \
    X(offersDepthLighting)                                                                                             \
    X(offersDoubleExposure)                                                                                            \
    X(offersDynamicContrast)                                                                                           \
    X(offersFilmGrain)                                                                                                 \
    X(offersGlow)                                                                                                      \
    X(offersGrunge)                                                                                                    \
    X(offersHDRLook)                                                                                                   \
    X(offersLensBlur)                                                                                                  \
    X(offersLensFlare)                                                                                                 \
    X(offersMotion)                                                                                                    \
    X(offersNoiseReduction)                                                                                            \
    X(offersPhotoFilter)                                                                                               \
    X(offersColorReplace)                                                                                              \
    X(offersColorEditor)                                                                                               \
    X(offersSharpening)                                                                                                \
    X(offersSkinRetouching)                                                                                            \
    X(offersSplitField)                                                                                                \
    X(offersSplitTone)                                                                                                 \
    X(offersSunFlare)                                                                                                  \
    X(offersSunshine)                                                                                                  \
    X(offersTextures)                                                                                                  \
    X(offersToneEnhancer)                                                                                              \
    X(offersVignette)                                                                                                  \
    X(offersVintage)                                                                                                   \
    X(offersWeather)

// Declared without a definition because the class only passes a pointer to it. Code that includes
// just this header can hold, compare and forward the handle, but needs the full definition to look
// inside it or to delete it.
struct __KXProduct;

/// The host application's description of the product: its name and what it offers. The host implements it; the
/// menu texts and the keyboard shortcuts decide from its answers which commands exist.
class IKXHostConfig {
public:
    // Virtual so that a host deleted through a pointer to this interface runs the destructor of
    // its own class. Without it, such a delete would be undefined behaviour for any derived host.
    virtual ~IKXHostConfig() = default;

    // Pure, so every concrete host has to supply a name. The four methods after it have bodies
    // instead, and a host that overrides none of them answers with a null handle, an emptied map,
    // false and true, in that order. The map is cleared rather than left alone, so a caller that
    // passes one already filled loses its earlier entries.
    virtual QString productName() const = 0;
    /// The product's handle, borrowed; null where the host has none.
    virtual __KXProduct* product() const { return nullptr; }
    /// The plug-in groups: each group's identifier with the identifiers of its plug-ins. None by default.
    virtual void pluginGroups(std::map<std::string, std::vector<std::string>>& groups) const { groups.clear(); }
    /// Whether new AI denoise adjustments start switched on.
    virtual bool denoiseAIEnabledByDefault() const { return false; }
    /// Whether a newly opened photo gets the lens correction its lens calls for (when its settings don't have it on).
    virtual bool supportsNeedToApplyLensCorrectionData() const { return true; }
// Turns one list entry into one pure virtual method: `X(hasCrop)` becomes `virtual bool hasCrop()
// const = 0;`. The semicolon belongs to the macro because the list separates its entries with
// nothing but spaces. The macro is needed for a single expansion and is undefined right after it,
// which keeps the helper name from leaking into files that include this header.
#define KX_DECLARE_HOST_CONFIG_QUERY(name) virtual bool name() const = 0;
    // Declares one method for each name in the first list, in list order. A derived class that
    // leaves even one undefined stays abstract and can't be instantiated, so a name added to the
    // list stops each concrete host from compiling until it answers. A name added to the second
    // list, expanded below, compiles without any change to the hosts and reads as true. Adding,
    // removing or moving a name in either list changes the layout of the virtual table, so the
    // host and the library must be built from the same lists.
    KX_HOST_CONFIG_QUERIES(KX_DECLARE_HOST_CONFIG_QUERY)
#undef KX_DECLARE_HOST_CONFIG_QUERY
#define KX_DECLARE_HOST_CONFIG_BUNDLE_QUERY(name)                                                                      \
    virtual bool name() const                                                                                          \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_BUNDLE_QUERIES(KX_DECLARE_HOST_CONFIG_BUNDLE_QUERY)
#undef KX_DECLARE_HOST_CONFIG_BUNDLE_QUERY
};

#pragma once

#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"

#include <vector>

/// AI denoise: the methods that the registered models offer, the resolution of automatic choices, and the model and
/// tile geometry for a method and a photo's sensor pattern. The static operations read a copy of the inference
/// service's manifests, so any thread may call them.
class KXCoreMLDenoise {
public:
    /// What a model look-up gives: the model, the side of a tile without its margin, the margin, and the model's
    /// detail weight.
    struct ModelInfo {
        KXString modelID;
        int64_t tileSize = 0;
        int64_t overlap = 0;
        float detailWeight = 1.0f;
    };

    /// Every method of the registered models, highest versions first, those that also have mosaic models before the
    /// RGB-only ones.
    static std::vector<KXCoreMLDenoiseMethod> methods();
    /// Replaces an automatic noise-removal choice by the best method with an RGB model, and makes the deblur choice one
    /// that exists with it (or none).
    static void resolveDenoise(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur);
    /// The mirror image, for an automatic deblur choice.
    static void resolveDeblur(KXCoreMLDenoiseID& denoise, KXCoreMLDeblurID& deblur);
    /// The model of exactly this method for the pattern: the model of that pattern, else its RGB model. kKXErrNotFound
    /// without one; then the sizes are left alone.
    static int modelInfoFor(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID denoise,
                            KXCoreMLDeblurID deblur, KXCFAImageInfoPattern pattern, ModelInfo& info);

    /// The method list of the given manifests, by model ID, as `methods` builds it from the service's.
    static std::vector<KXCoreMLDenoiseMethod>
    methodsFromManifests(const std::vector<std::pair<KXString, CFDictionaryRef>>& manifests, CFStringRef languageCode);
    static void resolveDenoise(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                               KXCoreMLDeblurID& deblur);
    static void resolveDeblur(const std::vector<KXCoreMLDenoiseMethod>& methods, KXCoreMLDenoiseID& denoise,
                              KXCoreMLDeblurID& deblur);
};

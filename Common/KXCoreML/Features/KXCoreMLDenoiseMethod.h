#pragma once

#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Core/KXString.h"

#include <cstdint>
#include <vector>

/// The version of a model's noise-removal problem: 0 none, -1 an automatic choice that is resolved to a version.
using KXCoreMLDenoiseID = int32_t;
/// The same for the deblur problem.
using KXCoreMLDeblurID = int32_t;

constexpr KXCoreMLDenoiseID kKXCoreMLDenoiseIDNone = 0;
constexpr KXCoreMLDenoiseID kKXCoreMLDenoiseIDAny = -1;
constexpr KXCoreMLDeblurID kKXCoreMLDeblurIDNone = 0;
constexpr KXCoreMLDeblurID kKXCoreMLDeblurIDAny = -1;

/// One model that can carry out a denoise method.
struct KXCoreMLDenoiseModelEntry {
    KXString denoiseName; ///< Translated; empty without a noise-removal problem.
    KXString deblurName;  ///< Translated; empty without a deblur problem.
    float detailWeight = 1.0f;
    KXString modelID;                                 ///< The key of its manifest in the inference service.
    KXCFAImageInfoPattern pattern = kKXCFAPatternRGB; ///< The sensor data the model takes.
};

/// A choice offered to the user, told apart by its two versions, and the models that carry it out, in the order their
/// manifests were visited.
struct KXCoreMLDenoiseMethod {
    KXCoreMLDenoiseID denoiseID = kKXCoreMLDenoiseIDNone;
    KXCoreMLDeblurID deblurID = kKXCoreMLDeblurIDNone;
    std::vector<KXCoreMLDenoiseModelEntry> models;

    /// One of its models takes RGB pixels.
    bool hasRGBModel() const;
    /// One of its models takes a mosaic.
    bool hasMosaicModel() const;
};

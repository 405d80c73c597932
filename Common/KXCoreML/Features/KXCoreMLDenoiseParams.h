#pragma once

#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"
#include "Platform/Core/KXGeometry.h"

#include <cstdint>
#include <functional>
#include <utility>

/// The user's choice for one AI denoise adjustment: the method and the four amounts.
struct KXCoreMLDenoiseParams {
    KXCoreMLDenoiseID denoiseID = kKXCoreMLDenoiseIDAny;
    KXCoreMLDeblurID deblurID = kKXCoreMLDeblurIDAny;
    float noiseLumaAmount = 1.0f;
    float noiseColorAmount = 1.0f;
    float noiseDetailAmount = 1.0f;
    float deblurAmount = 1.0f;

    /// The same method, and amounts equal within 0.001.
    bool matches(const KXCoreMLDenoiseParams& other) const
    {
        constexpr float kTolerance = 0.001f;
        return denoiseID == other.denoiseID && deblurID == other.deblurID
            && KXFloatsEqual(noiseLumaAmount, other.noiseLumaAmount, kTolerance)
            && KXFloatsEqual(noiseColorAmount, other.noiseColorAmount, kTolerance)
            && KXFloatsEqual(noiseDetailAmount, other.noiseDetailAmount, kTolerance)
            && KXFloatsEqual(deblurAmount, other.deblurAmount, kTolerance);
    }
};

/// A tile of a denoise job: (row, column), counted from the raw origin.
using KXCoreMLDenoiseTile = std::pair<int64_t, int64_t>;

struct KXCoreMLDenoiseTileHash {
    size_t operator()(const KXCoreMLDenoiseTile& tile) const
    {
        return std::hash<int64_t>()(tile.first) * 1000003u ^ std::hash<int64_t>()(tile.second);
    }
};

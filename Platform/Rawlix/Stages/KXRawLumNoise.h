#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// Smooths the luma of float YCbCr: it averages each pixel with those whose surroundings look alike, less so where
/// there is texture.
class KXRawLumNoise final : public KXRawFilter {
public:
    static constexpr char kName[] = "KXRawLumNoise";
    static constexpr int kBlockReach = 3;
    static constexpr int kLongestLineReach = 12;
    static constexpr int kWideMeanReach = 4;

    /// What the noise setup comes to.
    struct Settings {
        float strength = 0;
        float detail = 0;
        float contrast = 0;
        int range = 0;

        static Settings from(const KXRawNoiseSetup& setup);
        /// False when the stage would change nothing.
        bool isActive() const { return strength > 0.05f; }
    };

    KXRawLumNoise() { setName(kName); }
    void setupTransforms(const KXRawProxyBuilder& proxy) { mSettings = Settings::from(proxy.noiseSetup()); }
    void* rect(int x, int y, int width, int height) override;

private:
    /// The neighbourhoods of the unfiltered luma.
    struct Guides {
        KXRawPlane wideMean;
        KXRawPlane narrowMean;
        KXRawPlane texture; ///< From 0 where it is flat to 1.
    };

    KXRawPlane boxMean(const KXRawPlane& plane, int reach, _KXRect area) const;
    KXRawPlane measureTexture(const KXRawPlane& narrowMean, _KXRect area) const;
    KXRawPlane search(const KXRawPlane& luma, const Guides& guides, _KXPoint direction, _KXRect area) const;

    Settings mSettings;
};

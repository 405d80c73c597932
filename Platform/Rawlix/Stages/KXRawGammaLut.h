#pragma once

#include "Platform/Rawlix/Stages/KXRawColorAdv.h"

/// The steps from linear scene light to the encoded working space. What it refers to must outlive it.
struct KXRawOutputTransform {
    const KXRaw3DLut* colorTable = nullptr;
    bool preGamma = false;            ///< The colour table maps sRGB-encoded values.
    std::span<const float> toneCurve; ///< Empty for none.
    std::span<const float> outputCurve;
    bool colorEnhancements = false; ///< Gamut compression and colour unification.
    float gamutLimit = 0;

    static KXRawOutputTransform from(const KXRawProxyBuilder& proxy, std::span<const float> outputCurve);
    /// Changes `count` pixels of three floats.
    void apply(float* pixels, int count) const;
};

/// From 16-bit gamma-encoded RGB to the finished picture, likewise: applies the `KXRawOutputTransform` that belongs to
/// a colour stage, and inverts a negative.
class KXRawGammaLut final : public KXRawFilter {
public:
    explicit KXRawGammaLut(KXRawColorAdv* colorStage)
        : mColorStage(KXRetain(colorStage))
    {
    }

    void* rect(int x, int y, int width, int height) override;

    /// Makes a positive of one finished pixel, as a `RawDecodeMode` asks.
    static void invertNegative(uint16_t* pixel, int decodeMode);

private:
    const KXSharedPtrCpp<KXRawColorAdv> mColorStage;
};

#pragma once

#include "Platform/Rawlix/KXRawTypes.h"

#include <memory>

class KXRawProxyBuilder;
class QImage;
class QString;

/// The development settings that a match solved: the sliders, and the white balance that they make as a temperature
/// in Kelvin and a tint. Plain data, so that a caller can clear it to zeros.
struct KXRAWPARAMETERS {
    KXRawProcessParams process;
    float temperatureKelvin;
    float tintKelvin;
};

/// Finds the development settings that make a RAW file look like a reference picture of it, such as the camera's
/// own preview: white balance, exposure, the tone sliders and saturation.
///
/// The steps run in order and each answers whether it succeeded: `load`, `setup`, `matchColor`, `matchTone`,
/// `matchSaturation`; a caller stops at the first that fails. The solved sliders are then the process parameters of
/// `rawProxyBuilder`. The reference may be turned, scaled or cropped against the RAW picture: `setup` finds
/// where it lies by matching image features. Every step develops the photo at full size on the CPU, so a matcher is
/// for small work done once per photo. `solve` runs the steps after `load` in one call. One thread at a time.
class ImageMatch {
public:
    ImageMatch();
    ~ImageMatch();
    ImageMatch(const ImageMatch&) = delete;
    ImageMatch& operator=(const ImageMatch&) = delete;

    /// The most threads that each step's work takes, the caller's included; 0 for no limit.
    int threadCount = 0;

    /// Reads the RAW file, and takes the reference: an upright picture in ProPhoto RGB with gamma 2.2. `flags` is
    /// reserved and 0.
    bool load(const QString& rawFile, const QImage& reference, int flags);
    /// Develops the photo and finds where the reference lies on it. With `keepSettings`, the matching starts from the
    /// sliders that the builder has; otherwise from the defaults.
    bool setup(bool keepSettings);
    /// Solves temperature and tint.
    bool matchColor();
    /// Solves exposure, then blacks, shadows, midtones, highlights, whites and contrast.
    bool matchTone();
    bool matchSaturation();
    /// `setup`, then the three matches; on success `parameters` gets the solved sliders and white balance.
    bool solve(KXRAWPARAMETERS* parameters, bool keepSettings);

    /// The builder whose process parameters hold the solved sliders; null before `load`.
    KXRawProxyBuilder* rawProxyBuilder() const;
    /// The mean absolute difference of the encoded samples of the reference and the development at the solved
    /// sliders, over where they overlap; negative before `setup`.
    double residual() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

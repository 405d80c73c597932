#pragma once

#include <memory>

class KXQtPath;
class KXRawProxyBuilder;
class QImage;

/// Finds the development settings that make a RAW file look like a reference picture of it, such as the camera's
/// own preview: white balance, exposure, the tone sliders and saturation.
///
/// The steps run in order and each answers whether it succeeded: `load`, `setup`, `matchColor`, `matchTone`,
/// `matchSaturation`; a caller stops at the first that fails. The solved sliders are then the process parameters of
/// `rawProxyBuilder`. The reference may be turned, scaled or cropped against the RAW picture: `setup` finds
/// where it lies by matching image features. Every step develops the photo at full size on the CPU, so a matcher is
/// for small work done once per photo. One thread at a time.
class KXQtImageMatch {
public:
    KXQtImageMatch();
    ~KXQtImageMatch();
    KXQtImageMatch(const KXQtImageMatch&) = delete;
    KXQtImageMatch& operator=(const KXQtImageMatch&) = delete;

    /// The threads that the caller would have the work take; the development itself runs on every processor.
    void setThreadCount(int threads);

    /// Reads the RAW file, and takes the reference: an upright picture in ProPhoto RGB with gamma 2.2. `flags` is
    /// reserved and 0.
    bool load(const KXQtPath& rawFile, const QImage& reference, int flags);
    /// Develops the photo and finds where the reference lies on it. With `keepSettings`, the matching starts from the
    /// sliders that the builder has; otherwise from the defaults.
    bool setup(bool keepSettings);
    /// Solves temperature and tint.
    bool matchColor();
    /// Solves exposure, then blacks, shadows, midtones, highlights, whites and contrast.
    bool matchTone();
    bool matchSaturation();

    /// The builder whose process parameters hold the solved sliders; null before `load`.
    KXRawProxyBuilder* rawProxyBuilder() const;
    /// The mean absolute difference of the encoded samples of the reference and the development at the solved
    /// sliders, over where they overlap; negative before `setup`.
    double residual() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXWatermarkOpacity = CFSTR("WatermarkOpacity");
inline constexpr CFStringRef kKXWatermarkSize = CFSTR("WatermarkSize");
inline constexpr CFStringRef kKXWatermarkInset = CFSTR("WatermarkInset");
inline constexpr CFStringRef kKXWatermarkPosition = CFSTR("WatermarkPosition");

/// Places a watermark picture (input 1) on a photo (input 0): scaled uniformly to at most a fraction of the photo's
/// width and height, put at one of nine anchors with an inset from the edges, and blended over the photo at an
/// opacity. It has no kernel of its own: its output chains an affine transform, a blend and a crop.
class KXCoreFilterWatermark final : public KXCoreFilterOf<KXCoreFilterWatermark> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's state; a filter of another class is refused with a log.
    void copy(const KXCoreFilter* from) override { copyBase(from); }

    enum Position : int {
        kTopLeft = 0,
        kTopCenter = 1,
        kTopRight = 2,
        kMiddleLeft = 3,
        kCenter = 4,
        kMiddleRight = 5,
        kBottomLeft = 6,
        kBottomCenter = 7,
        kBottomRight = 8,
    };

    static constexpr int imageIndex = 0;
    static constexpr int watermarkIndex = 1;

    float opacity() const { return paramFloat(kKXWatermarkOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXWatermarkOpacity, opacity); }
    /// The largest share of the photo's width and height that the watermark may take.
    float size() const { return paramFloat(kKXWatermarkSize); }
    void setSize(float size) { setParamFloat(kKXWatermarkSize, size); }
    /// From the photo's edges, as a share of its width (sideways) and height (up and down).
    float inset() const { return paramFloat(kKXWatermarkInset); }
    void setInset(float inset) { setParamFloat(kKXWatermarkInset, inset); }
    Position position() const { return Position(paramInt(kKXWatermarkPosition)); }
    void setPosition(Position position) { setParamInt(kKXWatermarkPosition, position); }

    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(imageIndex, image); }
    void setWatermarkImage(KXCoreImage* image) { setInputImageAtIndex(watermarkIndex, image); }

    /// The watermark's rectangle on the photo, in whole pixels. Any other position than the nine puts it at the
    /// photo's origin; a centred axis ignores the inset.
    static _KXRectF createWatermarkR(Position position, float inset, float size, const _KXRectF& watermark,
                                     const _KXRectF& photo);

    /// The photo itself while there is no watermark; null without a photo.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
};

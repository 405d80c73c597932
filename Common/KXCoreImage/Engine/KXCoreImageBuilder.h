#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <QMatrix4x4>

#include <vector>

class KXCoreFilter;
class KXCoreFilterRectangle;

/// Chains common filters onto an image in a few calls, for code that needs a quick derived image rather than a stack.
/// The builder holds the latest image; each operation wraps it (or, for the blends and the spot colour, its own
/// arguments) in one filter and makes that filter's output the latest image, which it returns borrowed: take a
/// reference to keep it past the next operation or the builder. The result is null when the filter made none.
///
/// One thread uses a builder at a time.
class KXCoreImageBuilder final : public CBaseCore {
public:
    KXCoreImageBuilder();
    explicit KXCoreImageBuilder(KXCoreImage* latest);
    ~KXCoreImageBuilder() override;

    KXCoreImage* latestImage() const { return mLatest; }
    void setLatestImage(KXCoreImage* image) { mLatest = KXRetain(image); }
    void setLatestImagePixels(__KXImage* pixels);
    /// Handed to the sharpening filters.
    void setScaleFactor(float scale) { mScaleFactor = scale; }

    KXCoreImage* affineTransform(const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply);
    /// The same, with what lies outside the input transparent.
    KXCoreImage* affineTransformClampToBorderTransparent(const QMatrix4x4& matrix, bool inPlace,
                                                         bool removeAlphaPremultiply);
    KXCoreImage* transform(const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply);
    KXCoreImage* transformClampToBorderTransparent(const QMatrix4x4& matrix, bool inPlace, bool removeAlphaPremultiply);
    KXCoreImage* alphaPremultiply(bool inverse);
    KXCoreImage* setAlphaToOne();
    /// The latest image takes no part. The mask may be null.
    KXCoreImage* blend(KXCoreImage* above, KXCoreImage* below, KXCoreImage* mask, KXBlendMode mode, float amount);
    KXCoreImage* blendCustomBorderColor(KXCoreImage* above, KXCoreImage* below, KXBlendMode mode, float amount,
                                        _KXVec4F color);
    /// The latest image over a checkerboard, over the latest image's extent; `rect` isn't passed on, the filter's own
    /// settings give the checkerboard.
    KXCoreImage* blendCheckerBoard(_KXRectF rect, bool sixteenBit);
    KXCoreImage* crop(_KXRectF rect);
    KXCoreImage* rotate(float degrees);
    KXCoreImage* scale(float factor, bool sixteenBit);
    KXCoreImage* fillEllipse(_KXRectF bounds, _KXVec4F color);
    KXCoreImage* strokeEllipse(_KXRectF bounds, _KXVec4F color, float width);
    KXCoreImage* fillRect(_KXRectF rect, _KXVec4F color);
    KXCoreImage* strokeRect(_KXRectF rect, _KXVec4F color, float width);
    /// Draws the points over the latest image.
    KXCoreImage* setPointSet(const std::vector<_KXPointF>* points, _KXVec4F color, float size,
                             const QMatrix4x4& transform);
    KXCoreImage* setText(_KXPointF topLeft, _KXPointF characterSize, const char* text, _KXVec4F color);
    KXCoreImage* sharpenProgressive(float amount, float detail, float smoothing);
    KXCoreImage* unsharpMask(float radius, float strength, float threshold);
    /// The latest image takes no part.
    KXCoreImage* spotColor(_KXVec4F color, _KXRectF extent);

private:
    /// Makes the filter's output the latest image.
    KXCoreImage* takeOutput(KXCoreFilter& filter);
    /// The latest image as input 0 of the filter.
    void setInput(KXCoreFilter& filter) const;

    KXSharedPtrCpp<KXCoreImage> mLatest;
    /// Reused by `fillRect` and `strokeRect`; each output holds its own copy of it.
    KXSharedPtrCpp<KXCoreFilterRectangle> mRectangle;
    float mScaleFactor = 1;
};

#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

#include <vector>

class KXCoreFilterBlendMasks;
class KXCoreFilterRadialGradientStroke;

inline constexpr CFStringRef kKXBrushMaskExtent = CFSTR("BrushMaskExtent");
/// The archive's array of stroke dictionaries, in painting order.
inline constexpr CFStringRef kKXBrushMaskStrokeArray = CFSTR("BrushMaskStrokeArray");
/// A stroke dictionary that holds one of these keys is a smart stroke, or a liquify stroke.
inline constexpr CFStringRef kKXRadialGradientStrokeSmartEnabled = CFSTR("RadialGradientStrokeSmartEnabled");
inline constexpr CFStringRef kKXRadialGradientStrokeLiquify = CFSTR("RadialGradientStrokeLiquify");

/// A mask made of brush strokes, each painting or erasing, composed in order onto the base mask (input 1) by mask
/// blending: an erase stroke by intersection, any other by union. While a stroke is open its dabs are blended onto the
/// cached composite of the finished strokes, so that each frame costs one blend; `endStroke` folds it into the cache.
/// Every change that makes the cache stale drops it.
///
/// Input 0 is the chroma image that smart strokes follow; the mask hands it to each of them. The mask is set up,
/// painted and archived on one thread.
class KXCoreFilterBrushMask final : public KXCoreFilterOf<KXCoreFilterBrushMask> {
public:
    static const KXFilterDefinition kDefinition;
    using Strokes = std::vector<KXSharedPtrCpp<KXCoreFilterRadialGradientStroke>>;

    KXCoreFilterBrushMask();
    ~KXCoreFilterBrushMask() override;

    _KXRectF extent() const { return paramKXRectF(kKXBrushMaskExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXBrushMaskExtent, extent); }

    /// Fails while a stroke is open.
    int beginStroke(const KXCoreFilterBrushMaskParams& params);
    /// Passes on what the open stroke answers; fails without one.
    int addToStroke(const StrokeElement& element);
    int endStroke();
    bool isPainting() const { return mOpenStroke != nullptr; }
    /// Appends the stroke, or a copy of it, and drops the cache.
    int addStroke(KXCoreFilterRadialGradientStroke* stroke, bool makeCopy);
    int appendStrokes(const KXCoreFilterBrushMask& other);
    /// The last stroke that holds an element; null when none does.
    KXCoreFilterRadialGradientStroke* lastStroke() const;
    size_t strokeCount() const { return mStrokes.size(); }
    Strokes::const_iterator begin() const { return mStrokes.begin(); }
    Strokes::const_iterator end() const { return mStrokes.end(); }
    /// Also closes an open stroke, which goes with the others.
    int clearMask();
    /// Makes paint strokes erase and erase strokes paint.
    int invertMask();

    void setMaskImage(KXCoreImage* image);
    void setChromaImage(KXCoreImage* image);
    KXCoreImage* cumulativeImage() const { return mCumulativeImage.get(); }
    void setCumulativeImage(KXCoreImage* image) { mCumulativeImage = KXRetain(image); }

    void setScaleFactor(float scaleFactor) override;
    int applyTransform(const QMatrix4x4& matrix) override;
    int containerRectChanged(_KXRectF oldRect, _KXRectF newRect);

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    const char* missingData() const override
    {
        return mStrokes.empty() && !mOpenStroke && !mCumulativeImage ? "brush strokes" : nullptr;
    }
    std::string description() const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;

private:
    /// The stroke blended onto the mask.
    KXSharedPtrCpp<KXCoreImage> composeStroke(KXCoreFilterRadialGradientStroke& stroke,
                                              const KXSharedPtrCpp<KXCoreImage>& mask);
    /// Every stroke onto the base mask; null without a base mask.
    KXSharedPtrCpp<KXCoreImage> composeAll();
    /// A stroke of the class that an archived stroke's keys name, or null for a class that isn't available here.
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> strokeForArchive(CFDictionaryRef entry, int& status) const;
    bool isBadLrMigratedStrokes(CFArrayRef strokes) const;
    void repairBadLrMigratedStrokes(CFArrayRef strokes);

    Strokes mStrokes;
    KXCoreFilterRadialGradientStroke* mOpenStroke = nullptr; ///< One of `mStrokes`, or null.
    KXSharedPtrCpp<KXCoreImage> mCumulativeImage;
    KXSharedPtrCpp<KXCoreFilterBlendMasks> mBlend;
};

#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

class KXCoreFilterRadialGradientStroke;
class KXCoreFilterRadialGradientStrokeSmart;
class KXCoreStackCreateImageParams;

/// One brush stroke (or one run of a long stroke) of a painted mask: it owns the stroke filter that holds the
/// stroke's elements and paints them, and caches its rendered mask per render ID. No lock: the document's thread.
class KXCoreStackStrokeBundle : public KXCoreStackNode {
public:
    KXCoreStackStrokeBundle();
    ~KXCoreStackStrokeBundle() override;

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element);
    int addToStroke(const StrokeElement& element);
    int endStroke();
    /// The mask below with this stroke added (a liquify stroke adds its map at full opacity), cached under the
    /// request's render ID. `image` receives one reference.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow, KXCoreImage* sourceImage,
                    KXCoreImage*& image);

    /// Borrowed, or null before the first stroke.
    KXCoreFilterRadialGradientStroke* strokeFilter() const { return mStrokeFilter; }
    /// Borrowed, or null when the stroke is not edge-aware.
    KXCoreFilterRadialGradientStrokeSmart* smartStrokeFilter() const;
    bool isSmart() const { return smartStrokeFilter() != nullptr; }
    bool isLiquify() const;
    /// Keeps `filter` itself, or a copy of it.
    void setStrokeFilter(KXCoreFilterRadialGradientStroke* filter, bool copy);
    void makeEmptyStrokeFilter();
    int strokeElementCount() const;
    KXCorePaintMode paintMode() const;
    void setPaintMode(KXCorePaintMode mode);
    bool invert() const;
    void setInvert(bool invert);
    void invalidateEntireImage();
    void invalidateKey(const QString& key);
    int createCopy(KXCoreStackStrokeBundle*& copy) const;

private:
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> mStrokeFilter;
};

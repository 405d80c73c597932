#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

class KXCoreFilterBrushMask;
class KXCoreStackStrokeBundle;

/// The strokes of one painted mask, newest first: it turns a brush drag into stroke bundles, splits long strokes,
/// renders all strokes from the oldest up into one mask, and moves its strokes into and out of a brush mask filter,
/// which is how they are archived. No lock: the document's thread.
class KXCoreStackStrokeGroup : public KXCoreStackNode {
public:
    /// A stroke that reaches this many elements continues in a new bundle.
    static constexpr int kMaxStrokeElements = 2000;

    KXCoreStackStrokeGroup();

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element);
    int addToStroke(const StrokeElement& element);
    int endStroke();

    int createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow, KXCoreImage* sourceImage,
                         KXCoreImage*& image);
    int createGroupImageIntersect(KXCoreStackCreateImageParams& params, KXCoreImage* maskBelow,
                                  KXCoreImage* sourceImage, KXCoreImage*& image);
    int createGroupImageSingleLayer(KXCoreStackCreateImageParams& params, KXCoreImage* sourceImage,
                                    KXCoreImage*& image);

    bool hasStrokes() const { return childCount() > 0; }
    KXCoreStackStrokeBundle* bottomStroke() const;
    KXCoreStackStrokeBundle* strokeAtIndex(int index) const;
    /// Add, or subtract when the bottom stroke erases.
    KXCoreStackMaskCompositeOp compositeOp() const;
    void setCompositeOp(KXCoreStackMaskCompositeOp op, KXCoreStackDefaultMaskType type);
    void toggleInvert();
    void invalidateEntireImage();
    void invalidateKey(const QString& key);

    /// A new brush mask with every stroke, owned by the caller.
    KXSharedPtrCpp<KXCoreFilterBrushMask> createBrushMask(bool copy) const;
    int updateBrushMask(KXCoreFilterBrushMask* mask, bool copy) const;
    int loadFromBrushMask(KXCoreFilterBrushMask* mask, bool copy);
    int createCopy(KXCoreStackStrokeGroup*& copy) const;

private:
    int walk(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& running, KXCoreImage* sourceImage);

    KXCoreFilterBrushMaskParams mParams;
};

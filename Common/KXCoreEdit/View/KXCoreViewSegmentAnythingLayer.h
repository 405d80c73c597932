#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

#include <QElapsedTimer>
#include <QPointF>

class IKXCoreStackCtrlr;
class KXCoreFilterRectangle;
class QKeyEvent;

/// Collects the prompts of a segment-anything mask on the canvas: a point under the pointer, or a box dragged with
/// the button held, each flagged while Alt is held. Beside the committed prompts it keeps a pending list that previews
/// the next prompt under the hovering pointer. Prompts are mapped back through the layer stack to the unedited photo
/// at 100 %. The host forwards the pointer and key events with the layer's stack controller and reads `maskState`.
/// GUI thread only.
class KXCoreViewSegmentAnythingLayer : public KXCoreViewLayer {
public:
    /// How a new prompt joins the others, by the modifiers held.
    enum InsertionMode { kInsertionReplace = 0, kInsertionAdd = 1, kInsertionFlagged = 2 };

    KXCoreViewSegmentAnythingLayer();
    ~KXCoreViewSegmentAnythingLayer() override;

    void handleMousePress(QPointF position, IKXCoreStackCtrlr* ctrlr);
    void handleMouseMove(QPointF position, IKXCoreStackCtrlr* ctrlr);
    void handleMouseRelease(QPointF position, IKXCoreStackCtrlr* ctrlr);
    void handleKeyPress(QKeyEvent* event);
    void handleKeyRelease(QKeyEvent* event);
    InsertionMode insertionMode() const;

    const KXCoreMLSegmentAnythingPrompts& prompts() const { return mPrompts; }
    void setPrompts(const KXCoreMLSegmentAnythingPrompts& prompts);
    const KXCoreMLSegmentAnythingPrompts& pendingPrompts() const { return mPendingPrompts; }
    void setPendingPrompts(const KXCoreMLSegmentAnythingPrompts& prompts);
    void clearPrompts() { mPrompts.clear(); }
    void clearPendingPrompts() { mPendingPrompts.clear(); }
    /// The pending prompts, or the committed ones when none are pending; not painted out.
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> maskState() const;
    /// The box being dragged, in the edited photo at 100 %.
    _KXRectF dragBox() const { return mDragBox; }

    void onUpdateOverlayImage(KXCoreImage* image) override;

protected:
    /// The keyboard modifiers held now.
    virtual Qt::KeyboardModifiers heldModifiers() const;

private:
    _KXPointF localPointToMappedBack100(QPointF point, IKXCoreStackCtrlr* ctrlr) const;
    _KXRectF localRectToMappedBack100(QRectF rect, IKXCoreStackCtrlr* ctrlr) const;
    void updateInsertMode();

    KXSharedPtrCpp<KXCoreFilterRectangle> mRectangle;
    KXCoreMLSegmentAnythingPrompts mPrompts;
    KXCoreMLSegmentAnythingPrompts mPendingPrompts;
    bool mPressed = false;
    QPointF mPressPoint;
    QElapsedTimer mPressTimer;
    _KXRectF mDragBox {0, 0, 0, 0};
};

#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <functional>

class KXCoreStackTextElement;
class PCStackCtrlr;
class PCStackDocCtrlr;
class PCStackLayerText;

/// Renders a text layer on a copy of its stack on a pool thread, so that the user may go on editing; the callback
/// then gets the job on the submitter's thread. A newer job of the same document replaces a waiting one.
class KXCoreStackConfigJobText final : public KXCoreStackConfigJob {
public:
    using Callback = std::function<void(KXCoreStackConfigJobText*)>;

    KXCoreStackConfigJobText();
    ~KXCoreStackConfigJobText() override;

    /// Keeps both, copies the layer's stack and takes the document's canvas. A null document or layer gives 1006
    /// and keeps nothing. On the calling thread, before submission.
    int initialize(PCStackDocCtrlr* doc, PCStackLayerText* layer);
    void setCB(Callback callback) { mCallback = std::move(callback); }

    PCStackDocCtrlr* origDocCtrlr() const { return mOrigDocCtrlr.get(); }
    void setOrigDocCtrlr(PCStackDocCtrlr* doc);
    PCStackLayerText* origLayer() const { return mOrigLayer.get(); }
    void setOrigLayer(PCStackLayerText* layer);
    /// The working copy, whose text the work renders.
    PCStackCtrlr* stackCtrlrCopy() const { return mStackCtrlrCopy.get(); }
    void setStackCtrlrCopy(PCStackCtrlr* ctrlr);
    KXCoreStackTextElement* textElement() const { return mTextElement.get(); }
    void setTextElement(KXCoreStackTextElement* element);
    _KXRectF canvasRect() const { return mCanvasRect; }
    void setCanvasRect(const _KXRectF& rect) { mCanvasRect = rect; }

    void run() override;
    void processMainThread() override;
    bool allowOneJob() override { return true; }
    const void* coalescingKey() const override { return mOrigDocCtrlr.get(); }

private:
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlrCopy;
    KXSharedPtrCpp<PCStackLayerText> mOrigLayer;
    KXSharedPtrCpp<PCStackDocCtrlr> mOrigDocCtrlr;
    KXSharedPtrCpp<KXCoreStackTextElement> mTextElement;
    _KXRectF mCanvasRect {};
    Callback mCallback;
};

#pragma once

#include <QColor>

#include "Platform/Core/KXOrientation.h"

#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>
#include <QUndoCommand>

class KXCoreStackDocCtrlr;
class KXCoreStackLayer;
class KXCoreStackLayerList;

/// An undoable edit of a layered document's layers, for the host's Qt undo stack. It acts only through the document
/// controller, whose layer operations send the document's change messages, and holds a reference on the controller and
/// its layer. Runs on the thread that edits the document; never merges.
class KXCoreStackUndoCmdLayer : public QUndoCommand {
public:
    KXCoreStackUndoCmdLayer(KXCoreStackDocCtrlr* docCtrlr, KXCoreStackLayer* layer);
    ~KXCoreStackUndoCmdLayer() override;

    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* docCtrlr);
    KXCoreStackLayer* layer() const { return mLayer.get(); }
    void setLayer(KXCoreStackLayer* layer);
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    bool skipFirstRedo() const { return mSkipFirstRedo; }
    void setSkipFirstRedo(bool skip) { mSkipFirstRedo = skip; }

    static QString tr(const char* text);

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
    KXSharedPtrC<KXCoreStackLayer> mLayer;
    int mIndex = -1;
    bool mSkipFirstRedo = false;
};

/// Removes a layer; undo puts it back where it was, and makes it the target again when it was.
class KXCoreStackUndoCmdLayerDelete : public KXCoreStackUndoCmdLayer {
public:
    using KXCoreStackUndoCmdLayer::KXCoreStackUndoCmdLayer;
    void redo() override;
    void undo() override;

private:
    bool mWasTarget = false;
};

/// Inserts the layers of its list; undo removes them again, moving the target off them first.
class KXCoreStackUndoCmdLayerInsert : public KXCoreStackUndoCmdLayer {
public:
    explicit KXCoreStackUndoCmdLayerInsert(KXCoreStackDocCtrlr* docCtrlr);
    ~KXCoreStackUndoCmdLayerInsert() override;
    /// 1026 for a null layer.
    int addLayer(KXCoreStackLayer* layer, int index);
    int numLayers() const;
    void redo() override;
    void undo() override;

private:
    KXSharedPtrC<KXCoreStackLayerList> mLayers;
};

/// Moves a layer; undo moves it back.
class KXCoreStackUndoCmdLayerMove : public KXCoreStackUndoCmdLayer {
public:
    KXCoreStackUndoCmdLayerMove(KXCoreStackDocCtrlr* docCtrlr, KXCoreStackLayer* layer, int destination);
    void redo() override;
    void undo() override;

private:
    int mDestination;
};

/// Sets a colour fill layer's colour; the old colour is read at the first redo, and undo puts it back.
class KXCoreStackUndoCmdLayerColorFill : public KXCoreStackUndoCmdLayer {
public:
    KXCoreStackUndoCmdLayerColorFill(KXCoreStackDocCtrlr* docCtrlr, KXCoreStackLayer* layer, const QColor& color);
    void redo() override;
    void undo() override;

private:
    QColor mNew;
    QColor mOld;
    bool mCapture = true;
};

/// Sets a layer's orientation; undo gives it back the old one.
class KXCoreStackUndoCmdLayerOrientation : public KXCoreStackUndoCmdLayer {
public:
    using KXCoreStackUndoCmdLayer::KXCoreStackUndoCmdLayer;
    void setOrigOrientation(const KXOrientation& orientation) { mOld = orientation; }
    void setNewOrientation(const KXOrientation& orientation) { mNew = orientation; }
    void redo() override;
    void undo() override;

private:
    KXOrientation mOld;
    KXOrientation mNew;
};

/// Resets a layer's properties; undo reloads the properties taken before the first reset.
class KXCoreStackUndoCmdResetLayerProperties : public KXCoreStackUndoCmdLayer {
public:
    using KXCoreStackUndoCmdLayer::KXCoreStackUndoCmdLayer;
    void setBeforeInfo(CFDictionaryRef info) { mBeforeInfo = KXSharedPtrC<CFDictionaryRef>::retain(info); }
    void redo() override;
    void undo() override;

private:
    KXSharedPtrC<CFDictionaryRef> mBeforeInfo;
};

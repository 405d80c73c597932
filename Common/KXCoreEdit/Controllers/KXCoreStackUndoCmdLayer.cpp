/*
 * Carries out and takes back edits of a document's layers through the document controller, one
 * command class for each kind of edit. Qt calls redo when a command is pushed and again after each
 * undo, so what undo needs is recorded in redo or set before the push. Commands that honour the
 * skip flag can be pushed after their edit is already made: the first redo then clears the flag
 * and sets the text. Failures are logged, as Qt's redo and undo return nothing.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackUndoCmdLayer.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QCoreApplication>

KXCoreStackUndoCmdLayer::KXCoreStackUndoCmdLayer(KXCoreStackDocCtrlr* docCtrlr, KXCoreStackLayer* layer)
    : mDocCtrlr(KXRetainC(docCtrlr))
    , mLayer(KXRetainC(layer))
{
}

KXCoreStackUndoCmdLayer::~KXCoreStackUndoCmdLayer() = default;

void KXCoreStackUndoCmdLayer::setDocCtrlr(KXCoreStackDocCtrlr* docCtrlr)
{
    // The new reference replaces the one held before, so the command keeps exactly one controller
    // alive.
    mDocCtrlr = KXRetainC(docCtrlr);
}

void KXCoreStackUndoCmdLayer::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXRetainC(layer);
}

QString KXCoreStackUndoCmdLayer::tr(const char* text)
{
    return QCoreApplication::translate("KXCoreStackUndoCmdLayer", text);
}

void KXCoreStackUndoCmdLayerDelete::redo()
{
    KXCoreStackDocCtrlr* doc = docCtrlr();
    KXCoreStackLayer* gone = layer();
    if (!doc || !gone) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    // The position is looked up once, while the layer is still in the document; undo inserts at
    // this same index, so later redos can keep it.
    if (index() == -1)
        setIndex(doc->indexOfLayer(gone));
    mWasTarget = doc->targetLayer() == gone;
    if (mWasTarget) {
        // The target moves before the layer goes: to the layer that takes its place, else to none.
        KXCoreStackLayer* next
            = index() <= 0 ? (doc->numLayers() >= 2 ? doc->layerAtIndex(1) : nullptr) : doc->layerAtIndex(index() - 1);
        // A target at index 3 hands over to index 2. At index 0 the layer at index 1 takes over,
        // and when the layer is the only one the target becomes null.
        doc->setTargetLayer(next);
    }
    if (KX_LOGGED(doc->removeLayer(gone)) != kKXNoError)
        return;
    setText(QCoreApplication::translate("KXCoreStackUndoCmdLayerDelete", "Delete Layer %1 (%2)")
                .arg(gone->displayName())
                .arg(index()));
}

void KXCoreStackUndoCmdLayerDelete::undo()
{
    KXCoreStackDocCtrlr* doc = docCtrlr();
    if (!doc || !layer())
        return;
    // The command's own reference has kept the layer alive since its removal. The insertion must
    // succeed before the layer can be made the target again.
    if (KX_LOGGED(doc->insertLayerAtIndex(layer(), index())) != kKXNoError)
        return;
    if (mWasTarget)
        doc->setTargetLayer(layer());
}

// The base gets a null layer because this command works on its list, so layer() is null here
// unless setLayer is called. The list's first reference, the one from new, is adopted rather than
// added to.
KXCoreStackUndoCmdLayerInsert::KXCoreStackUndoCmdLayerInsert(KXCoreStackDocCtrlr* docCtrlr)
    : KXCoreStackUndoCmdLayer(docCtrlr, nullptr)
    , mLayers(KXSharedPtrC<KXCoreStackLayerList>::adopt(new KXCoreStackLayerList))
{
}

KXCoreStackUndoCmdLayerInsert::~KXCoreStackUndoCmdLayerInsert() = default;

int KXCoreStackUndoCmdLayerInsert::addLayer(KXCoreStackLayer* layer, int index)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    mLayers->addLayer(layer, index, false);
    return kKXNoError;
}

int KXCoreStackUndoCmdLayerInsert::numLayers() const
{
    return mLayers->numLayers();
}

void KXCoreStackUndoCmdLayerInsert::redo()
{
    KXCoreStackLayer* first = numLayers() > 0 ? mLayers->layerAtIndex(0)->layer() : nullptr;
    // When the layers are already in the document, inserting them again would duplicate the edit,
    // so only the text is set and the target stays as it is. Later redos take the other branch,
    // which makes the list's first layer the target.
    if (skipFirstRedo()) {
        setSkipFirstRedo(false);
    } else {
        if (!first || !docCtrlr()) {
            KX_LOGGED(kKXErrBadData);
            return;
        }
        if (KX_LOGGED(docCtrlr()->insertLayers(mLayers.get())) != kKXNoError)
            return;
        docCtrlr()->setTargetLayer(first);
    }
    if (numLayers() == 1 && first)
        setText(QCoreApplication::translate("KXCoreStackUndoCmdLayerInsert", "Add Layer %1").arg(first->displayName()));
    else
        setText(QCoreApplication::translate("KXCoreStackUndoCmdLayerInsert", "Add Layers"));
}

void KXCoreStackUndoCmdLayerInsert::undo()
{
    KXCoreStackDocCtrlr* doc = docCtrlr();
    if (!doc)
        return;
    KXCoreStackLayer* target = doc->targetLayer();
    // A target outside the inserted layers is left alone, as it survives the removal.
    if (target && mLayers->indexOfLayer(target) >= 0) {
        // The target must not go with the inserted layers: the nearest layer below that stays, else above, else none.
        const int position = doc->indexOfLayer(target);
        KXCoreStackLayer* next = nullptr;
        // With the target at index 3 and inserted layers at 2 and 3, index 2 is passed over and
        // index 1 is chosen. With inserted layers at 0 and 1 and the target at 0, nothing lies
        // below, so the second loop passes over 1 and takes 2.
        for (int index = position - 1; index >= 0 && !next; --index) {
            if (mLayers->indexOfLayer(doc->layerAtIndex(index)) < 0)
                next = doc->layerAtIndex(index);
        }
        for (int index = position + 1; index < doc->numLayers() && !next; ++index) {
            if (mLayers->indexOfLayer(doc->layerAtIndex(index)) < 0)
                next = doc->layerAtIndex(index);
        }
        doc->setTargetLayer(next);
    }
    KX_LOGGED(doc->removeLayers(mLayers.get()));
}

KXCoreStackUndoCmdLayerMove::KXCoreStackUndoCmdLayerMove(KXCoreStackDocCtrlr* docCtrlr, KXCoreStackLayer* layer,
                                                         int destination)
    : KXCoreStackUndoCmdLayer(docCtrlr, layer)
    , mDestination(destination)
{
}

void KXCoreStackUndoCmdLayerMove::redo()
{
    int status = kKXNoError;
    if (!layer() || !docCtrlr() || mDestination == -1) {
        status = KX_LOGGED(kKXErrBadData);
    } else {
        // The starting place is read on every redo, before the move changes it, since undo works
        // out the way back from it.
        setIndex(docCtrlr()->indexOfLayer(layer()));
        status = docCtrlr()->moveLayerToIndex(layer(), mDestination);
        if (status == kKXNoError)
            docCtrlr()->setTargetLayer(layer());
        else
            KX_LOGGED(status);
    }
    setText(QCoreApplication::translate("KXCoreStackUndoCmdLayer", "Reorder Layer %1")
                .arg(layer() ? layer()->name() : QString("null")));
    if (status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackUndoCmdLayerMove", status, "move of layer %s from %d to %d failed",
                        qPrintable(layer() ? layer()->displayName() : QString()), index(), mDestination);
}

void KXCoreStackUndoCmdLayerMove::undo()
{
    if (!layer() || !docCtrlr())
        return;
    // A destination counts places in the list that still holds the moved layer.
    const int back = mDestination < index() ? index() + 1 : index();
    if (const int status = docCtrlr()->moveLayerToIndex(layer(), back); status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackUndoCmdLayerMove", status, "undo of the move of layer %s from %d to %d failed",
                        qPrintable(layer()->displayName()), mDestination, index());
}

KXCoreStackUndoCmdLayerColorFill::KXCoreStackUndoCmdLayerColorFill(KXCoreStackDocCtrlr* docCtrlr,
                                                                   KXCoreStackLayer* layer, const QColor& color)
    : KXCoreStackUndoCmdLayer(docCtrlr, layer)
    , mNew(color)
{
}

void KXCoreStackUndoCmdLayerColorFill::redo()
{
    int status = kKXNoError;
    if (!docCtrlr() || !layer()) {
        status = KX_LOGGED(kKXErrBadData);
    } else {
        // The old colour must be read before the new one is set, and only once, so that later
        // redos leave undo's colour as it was.
        if (mCapture) {
            mOld = layer()->fillColor();
            mCapture = false;
        }
        status = docCtrlr()->setLayerFillColor(layer(), mNew);
        // A cancelled change is left out of this log call, but the detailed message below is
        // written for it too.
        if (status != kKXNoError && status != kKXErrCancelled)
            KX_LOGGED(status);
    }
    if (layer())
        setText(
            QCoreApplication::translate("KXCoreStackUndoCmdLayer", "Change Layer Fill Color %1").arg(layer()->name()));
    if (status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackUndoCmdLayerColorFill", status, "fill colour change of layer %s failed",
                        qPrintable(layer() ? layer()->displayName() : QString()));
}

void KXCoreStackUndoCmdLayerColorFill::undo()
{
    if (!docCtrlr() || !layer())
        return;
    if (const int status = docCtrlr()->setLayerFillColor(layer(), mOld); status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackUndoCmdLayerColorFill", status,
                        "undo of the fill colour change of layer %s failed", qPrintable(layer()->displayName()));
}

// Nothing is captured here: both orientations must be set on the command before it is pushed, or
// undo and redo apply default ones.
void KXCoreStackUndoCmdLayerOrientation::redo()
{
    if (!docCtrlr() || !layer())
        KX_LOGGED(kKXErrNoObject);
    else if (skipFirstRedo())
        setSkipFirstRedo(false);
    else
        KX_LOGGED(docCtrlr()->setLayerOrientation(layer(), mNew));
    if (layer())
        setText(QCoreApplication::translate("KXCoreStackUndoCmdLayer", "Transform Layer %1").arg(layer()->name()));
}

void KXCoreStackUndoCmdLayerOrientation::undo()
{
    if (docCtrlr() && layer())
        KX_LOGGED(docCtrlr()->setLayerOrientation(layer(), mOld));
}

void KXCoreStackUndoCmdResetLayerProperties::redo()
{
    if (!docCtrlr() || !layer()) {
        KX_LOGGED(kKXErrNoObject);
    } else if (skipFirstRedo()) {
        setSkipFirstRedo(false);
    } else {
        bool ready = true;
        // A dictionary given through setBeforeInfo is kept, otherwise the properties are taken
        // now, before the reset overwrites them. On the skipped first redo nothing is taken, so a
        // command pushed after its reset needs setBeforeInfo for undo to have any effect.
        if (!mBeforeInfo) {
            __CFDictionary* info = nullptr;
            ready = KX_LOGGED(docCtrlr()->createInfoLayerProperties(layer(), info)) == kKXNoError;
            mBeforeInfo = KXAdoptC(info);
        }
        // If the properties could not be taken the reset is not done, since undo would have
        // nothing to reload.
        if (ready)
            KX_LOGGED(docCtrlr()->resetLayerProperties(layer()));
    }
    if (layer())
        setText(
            QCoreApplication::translate("KXCoreStackUndoCmdLayer", "Reset Layer Properties %1").arg(layer()->name()));
}

void KXCoreStackUndoCmdResetLayerProperties::undo()
{
    if (docCtrlr() && layer() && mBeforeInfo)
        KX_LOGGED(docCtrlr()->reloadLayerProperties(layer(), mBeforeInfo.get()));
}

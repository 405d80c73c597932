#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"

#include <QList>
#include <QString>

class IKXCoreStackDocCtrlr;
class KXCoreStackCreateImageParams;
class KXCoreStackFlattenInfo;
class KXCoreStackLayer;
class KXCoreStackLayerGroup;
struct __KXDoc;

/// The root of a document's layer tree: it owns the document's layer group and knows its document controller
/// (borrowed). Archived as a node with the layer group's own dictionary under "layer_group_key". Used on the thread
/// that edits the document.
class KXCoreStackDocModel final : public KXCoreStackNode {
public:
    KXCoreStackDocModel();
    ~KXCoreStackDocModel() override;

    void setDocCtrlr(IKXCoreStackDocCtrlr* docCtrlr) { mDocCtrlr = docCtrlr; }
    IKXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr; }
    /// Borrowed.
    KXCoreStackLayerGroup* layerGroup() const { return mLayerGroup.get(); }

    /// The composite of the layers, over a transparent canvas unless the bottom layer covers it opaquely.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    /// The bottom visible layer when it covers the canvas opaquely, so that the layers are composed on nothing; else
    /// null. Borrowed.
    KXCoreStackLayer* coveringLayer() const;
    /// The covering layer when it is the only layer composed: the composite is then that layer's own picture, as
    /// large as its stack leaves it. Else null. Borrowed.
    KXCoreStackLayer* soleCoveringLayer() const;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    void removeUnusedCPUPixels() override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    int saveToDoc(bool flag, __KXDoc* doc);
    void shouldFlatten(KXCoreStackFlattenInfo& info);

private:
    KXSharedPtrCpp<KXCoreStackLayerGroup> mLayerGroup;
    IKXCoreStackDocCtrlr* mDocCtrlr = nullptr;
};

/// The group identifiers of a document for the host: those of the image stacks and those of the document stack.
class KXCoreStackDocGroupIDs {
public:
    virtual ~KXCoreStackDocGroupIDs() = default;

    QList<QString>& imageStackGroupIDs() { return mImageStackGroupIDs; }
    QList<QString>& docStackGroupIDs() { return mDocStackGroupIDs; }
    void setImageStackGroupIDs(const QList<QString>& ids) { mImageStackGroupIDs = ids; }
    void setDocStackGroupIDs(const QList<QString>& ids) { mDocStackGroupIDs = ids; }
    void addImageStackGroupID(const QString& id) { mImageStackGroupIDs.append(id); }
    void addDocStackGroupID(const QString& id) { mDocStackGroupIDs.append(id); }
    int count() const { return int(mImageStackGroupIDs.size() + mDocStackGroupIDs.size()); }
    void clear()
    {
        mImageStackGroupIDs.clear();
        mDocStackGroupIDs.clear();
    }

private:
    QList<QString> mImageStackGroupIDs;
    QList<QString> mDocStackGroupIDs;
};

#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Platform/Core/KXOrientation.h"

#include <set>

class KXCoreStackChangeMsg;
class KXCoreStackCreateImageParams;
class KXCoreStackCtrlr;
class KXCoreStackFlattenInfo;
class KXCoreStackLayer;
struct __KXDoc;

/// The layers of a layered document: the last child is the bottom layer, composed first. It composes the document
/// image bottom-up and passes document-wide settings to every layer. No lock: the document's thread uses it.
class KXCoreStackLayerGroup : public KXCoreStackNode {
public:
    KXCoreStackLayerGroup();
    ~KXCoreStackLayerGroup() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    /// `output` is owned by the caller; on a failure it holds the last image made.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& output);
    int numLayers() const { return childCount(); }
    /// Null (and logged) out of range.
    KXCoreStackLayer* layerAtIndex(int index) const;
    KXCoreStackLayer* bottomVisibleLayer() const;
    KXCoreStackLayer* layerWithLayerBundle(const KXCoreStackBundle* bundle) const;
    KXCoreStackLayer* layerWithStackCtrlr(const KXCoreStackCtrlr* ctrlr) const;
    void buildLayerNames(std::set<QString>& names) const;
    using KXCoreStackNode::createDescription;
    void createDescription(QTextStream& out) const;

    using KXCoreStackNode::makeUnique;
    using KXCoreStackNode::rotate;
    int rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* msg);
    int saveToDoc(bool flag, __KXDoc* doc);
    int makeUnique();

    void invalidateAll();
    void invalidateOnLayerTransform();
    void invalidateRenderID(const QString& renderID);
    void resetMapPoint();
    void updateModelIDs();
    void setCachePixels(bool cache);
    void setDisableNoiseAndSharpen(bool disable);
    void setEdit(bool edit);
    void setMaxCPUs(int count);
    void setUseBasePixelTextures(bool use);
    void setUseGPU(bool use);
    void shouldFlatten(KXCoreStackFlattenInfo& info);

private:
    template <class Call>
    void forEachLayer(Call&& call) const;
};

/// One layer of a selection: its index and whether it is the target. Holds a reference on the layer.
class KXCoreStackLayerInfo : public CBaseCore {
public:
    KXCoreStackLayerInfo();
    ~KXCoreStackLayerInfo() override;

    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    KXCoreStackLayer* layer() const { return mLayer; }
    void setLayer(KXCoreStackLayer* layer);
    bool target() const { return mTarget; }
    void setTarget(bool target) { mTarget = target; }

private:
    int mIndex = -1;
    KXSharedPtrCpp<KXCoreStackLayer> mLayer;
    bool mTarget = false;
};

/// An ordered selection of layers that one operation concerns.
class KXCoreStackLayerList : public CBaseCore {
public:
    static int createLayerListWithLayer(KXCoreStackLayer* layer, int index, KXCoreStackLayerList*& out);

    void addLayer(KXCoreStackLayer* layer, int index, bool target);
    /// A layer that isn't listed is ignored.
    int removeLayer(KXCoreStackLayer* layer);
    int indexOfLayer(const KXCoreStackLayer* layer) const;
    /// The caller passes a position below `numLayers`.
    KXCoreStackLayerInfo* layerAtIndex(int index) const;
    const std::vector<KXSharedPtrCpp<KXCoreStackLayerInfo>>& layerInfos() const { return mInfos; }
    int numLayers() const { return int(mInfos.size()); }
    int visibleLayerCount() const;
    /// The names joined with ", ".
    QString name() const;
    bool anyLayerNeedsTransparency() const;

private:
    std::vector<KXSharedPtrCpp<KXCoreStackLayerInfo>> mInfos;
};

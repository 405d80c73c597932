#pragma once

#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"

#include "Platform/Core/KXOrientation.h"

#include <QColor>
#include <QDateTime>
#include <QMatrix4x4>

class IKXCoreStackDocCtrlr;
class KXCoreStackBroadcaster;
class KXCoreStackChangeMsg;
class KXCoreStackCachedItemGroup;
class KXCoreStackCtrlr;
class KXCoreStackCtrlrLayer;
class KXCoreStackFlattenInfo;
class KXCoreStackBundleLayer;
class KXCoreStackBundleText;
class KXCoreStackMaskGroup;
struct __KXDoc;
struct __KXImage;
struct __KXMask;

inline constexpr CFStringRef kKXCoreStackKeyImageStack = CFSTR("image_stack");
inline constexpr CFStringRef kKXCoreStackKeyLayerStack = CFSTR("layer_stack");

/// What a layer holds: its photo's pixels, or a colour fill (the document library's values).
enum KXLayerContent : int32_t;
enum KXBlendMode : uint32_t;

/// One layer of a layered document. It owns two stack controllers: the image stack, the photo's own edit stack, and
/// the layer stack, whose one layer bundle holds the layer's name, opacity, blend mode, visibility, mask and
/// transform. It sits in the document's layer group and is the face (`IKXCoreStackLayer`) through which its stacks
/// report changes to the document controller. No lock but the optional count of live layers.
class KXCoreStackLayer : public KXCoreStackNode, public IKXCoreStackLayer {
public:
    KXCoreStackLayer();
    ~KXCoreStackLayer() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    bool cachedItemDirty() const override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    void removeUnusedCPUPixels() override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    // The face of a document layer.
    void invalidateRenderID(const QString& renderID) override;
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& output) override;
    void childChanged(const QString& renderID) override;
    void setOrigin(_KXPointF origin) override;
    void setName(const QString& name) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) override;
    int inferencePriorityBias() const override;

    /// The layer's image composed over `input`; `first` for the bottom layer that is drawn. `output` is the caller's.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, bool first, KXCoreImage*& output);
    /// The image stack's image cut to the original and placed like the layer.
    int createLayerImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output);
    int createLayerMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output);
    int createTargetGrayImage(KXCoreStackCreateImageParams& params, KXCoreImage*& output);
    KXBlendMode blendMode() const;
    void setBlendMode(KXBlendMode mode);
    float opacity() const;
    void setOpacity(float opacity);
    _KXPointF origin() const;
    KXOrientation transform() const;
    void setTransform(const KXOrientation& transform);
    QMatrix4x4 createTransformMatrix(float scale, bool withRotation, bool keepMirroring) const;
    bool settingsExpanded() const;
    void setSettingsExpanded(bool expanded);
    _KXRectF origBoundsAt100() const;
    int rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* msg);
    int saveToDoc(bool flag, __KXDoc* doc);
    bool allowsTransparency() const;
    bool isTransformed() const;

    virtual int copy(KXCoreStackLayer* source, const KXCoreStackCopyParams& params);
    /// A new layer of this layer's own kind made a copy of it, with one reference for the caller. Each kind of layer
    /// that a document holds makes its own; a bare layer, which tests and the model's own documents make, has no kind
    /// to copy into and answers 1025.
    virtual int createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams& params);
    /// As `createCopy`, with new, unique pixels and without what belongs to the user's history.
    virtual int createDuplicate(KXCoreStackLayer*& duplicate);
    virtual int resetLayerProperties();
    virtual int reloadLayerProperties(CFDictionaryRef info);
    virtual bool supportsLayerText() const { return false; }
    /// The text bundle of a text layer, borrowed; none here.
    virtual KXCoreStackBundleText* layerTextBundle() const { return nullptr; }
    virtual bool enableOverride() const { return true; }

    using KXCoreStackNode::makeUnique;
    using KXCoreStackNode::rotate;
    /// A new model ID for the image stack, which the layer bundle follows.
    int makeUnique();
    void updateModelID();
    /// The archive without a top-level mask, for undo.
    int createInfoUndo(CFMutableDictionaryPtr& info);
    int reloadInfo(CFDictionaryRef) { return 0; }
    int createInfoLayerProperties(CFMutableDictionaryPtr& info);

    KXCoreStackCtrlr* imageStackCtrlr() const { return mImageStackCtrlr; }
    void setImageStackCtrlr(KXCoreStackCtrlr* ctrlr);
    KXCoreStackCtrlrLayer* layerStackCtrlr() const { return mLayerStackCtrlr; }
    /// Whether the layer's stacks render from base pixel textures, as its layer stack controller was told.
    bool useBasePixelTextures() const;
    void setLayerStackCtrlr(KXCoreStackCtrlrLayer* ctrlr);
    KXCoreStackCtrlr* targetStackCtrlr() const { return mTargetStackCtrlr; }
    IKXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr; }
    void setDocCtrlr(IKXCoreStackDocCtrlr* docCtrlr);
    /// Borrowed; null until the layer stack has its layer bundle.
    KXCoreStackBundle* layerBundle() const;
    KXCoreStackBundle* targetBundle() const;
    bool isTargetLayerStack() const;
    bool isTarget() const;
    /// Whether the target changed.
    bool setTargetBundle(KXCoreStackBundle* bundle);

    QString name() const;
    QString displayName() const;
    KXCoreStackMaskGroup* layerMask2() const;
    bool hasMask() const { return layerMask2() != nullptr; }
    void setLayerMask2(KXCoreStackMaskGroup* mask);
    /// The mask's pixels become the layer bundle's base mask.
    void setLayerMask(__KXMask* mask);
    void setLayerMaskPixels(__KXImage* pixels);

    int invalidateAll();
    void invalidateOnLayerTransform();
    void resetMapPoint();

    void setBroadcaster(KXCoreStackBroadcaster* broadcaster);
    void setCachePixels(bool cache);
    void setEdit(bool edit);
    void setMaxCPUs(int count);
    void setUseGPU(bool use);
    void setDisableNoiseAndSharpen(bool disable);
    void setUseBasePixelTextures(bool use);
    void unloadCachedPixels();
    int updateCachedGroup(KXCoreStackCachedItemGroup& group);
    void shouldFlatten(KXCoreStackFlattenInfo& info);

    _KXRectF filteredImageRectAt100() const;
    _KXRectF origImageRectAt100() const;
    bool imageLoaded() const;
    QString modelID() const;
    uint64_t calcUncompressedSize() const;
    using KXCoreStackNode::createDescription;
    void createDescription(QTextStream& out) const;

    bool showOriginal() const { return mShowOriginal; }
    void setShowOriginal(bool show) { mShowOriginal = show; }
    bool baseLayer() const { return mBaseLayer; }
    void setBaseLayer(bool base) { mBaseLayer = base; }
    bool allowEdit() const { return mAllowEdit; }
    void setAllowEdit(bool allow) { mAllowEdit = allow; }
    KXLayerContent content() const { return mContent; }
    void setContent(KXLayerContent content) { mContent = content; }
    bool isColorFillLayer() const { return int32_t(mContent) == 1; }
    const QColor& fillColor() const { return mFillColor; }
    /// Stores the colour of a colour fill layer; with `apply`, the image stack's base pixels are filled with it and the
    /// stack is told it changed. A failing fill is logged and returned; the colour stays stored.
    int setFillColor(const QColor& color, bool apply);
    /// The same with red, green, blue and alpha as integers from 0 to 255.
    void setFillColor(const _KXVec4& color, bool apply);
    bool migrated() const { return mMigrated; }
    void setMigrated(bool migrated) { mMigrated = migrated; }
    const QDateTime& effectsLastModified() const { return mEffectsLastModified; }
    void setEffectsLastModified() { mEffectsLastModified = QDateTime::currentDateTimeUtc(); }

    static void setLogObjectUse(bool enabled);
    static int liveObjectCount();

private:
    KXCoreStackBundleLayer* bundleLayer() const;

    KXSharedPtrCpp<KXCoreStackCtrlr> mImageStackCtrlr;
    KXSharedPtrCpp<KXCoreStackCtrlrLayer> mLayerStackCtrlr;
    KXCoreStackCtrlr* mTargetStackCtrlr = nullptr;
    IKXCoreStackDocCtrlr* mDocCtrlr = nullptr;
    bool mShowOriginal = false;
    bool mBaseLayer = false;
    bool mAllowEdit = true;
    KXLayerContent mContent = {};
    QColor mFillColor;
    bool mMigrated = false;
    QDateTime mEffectsLastModified;
};

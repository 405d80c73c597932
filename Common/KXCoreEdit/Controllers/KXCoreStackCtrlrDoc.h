#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include <functional>

class KXCoreStackBundleText;
class KXCoreStackBundleWatermark;
class KXCoreStackTextElement;
class KXCoreStackTextElements;

/// The document stack's fixed groups and bundles, their weights and their bundle definitions.
class KXCoreStackSchema {
public:
    virtual ~KXCoreStackSchema() = default;

    static constexpr const char* kGroupCrop = "group_crop_doc";
    static constexpr const char* kGroupText = "group_text_doc";
    static constexpr const char* kGroupWatermark = "group_watermark_doc";
    static constexpr const char* kGroupVisualizeDust = "group_visualize_dust_doc";
    static constexpr const char* kBundleCrop = "bundle_crop_doc";
    static constexpr const char* kBundleText = "bundle_text_doc";
    static constexpr const char* kBundleWatermark = "bundle_watermark_doc";
    static constexpr const char* kBundleVisualizeDust = "bundle_visualize_dust_doc";
    static constexpr int kGroupCropWeight = 500;
    static constexpr int kGroupTextWeight = 1000;
    static constexpr int kGroupWatermarkWeight = 400;
    static constexpr int kGroupVisualizeDustWeight = 2000;
    static const char* const kCropBundleInfo;
    static const char* const kTextBundleInfo;
    static const char* const kWatermarkBundleInfo;
    static const char* const kVisualizeDustBundleInfo;
};

/// The stack of a whole document, applied on top of its composed layers: crop, text, watermark and the temporary dust
/// view, each a group of one bundle made on first use. Its canvas is a rectangle of its own, its image the document's
/// image cropped to the filtered rectangle, and it turns with rotate parameters rather than being rotated.
/// Reference counted; used on the thread that edits the document.
class KXCoreStackCtrlrDoc : public KXCoreStackCtrlr {
public:
    static constexpr const char* kStackCtrlrClassID = "stack_ctrlr_doc_id";

    KXCoreStackCtrlrDoc();
    ~KXCoreStackCtrlrDoc() override;

    _KXRectF canvasRect100() const { return mCanvasRect100; }
    /// Also the model's dimensions and the original rectangle at 100 %.
    void setCanvasRect100(const _KXRectF& rect);
    bool canvasChanged() const { return mCanvasChanged; }
    void setCanvasChanged(bool changed) { mCanvasChanged = changed; }

    _KXRectF origImageRectAt100() override { return mCanvasRect100; }
    bool isDocStack() override { return true; }
    bool allowRotate() const { return false; }
    /// Turns the canvas, the model's dimensions and orientation, then every bundle.
    using KXCoreStackCtrlr::rotate;
    int rotate(const KXCoreRotateParams& params);
    void resetMapPoint() override;

    using KXCoreStackCtrlr::createInfo;
    using KXCoreStackCtrlr::loadInfo;
    int loadInfo(const __CFDictionary* info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info);
    /// Takes over the source's stack through its archive; with `unique`, under a new model identifier.
    int copy(KXCoreStackCtrlr* source, const KXCoreStackCopyParams& params);
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params) override;
    /// Gives the stack a fresh model identifier, in every group and node.
    int makeUnique() override;
    int configure2(__KXProgress* progress) override;

    int makeCropBundle(KXCoreStackBundleCrop*& bundle) override;
    KXCoreStackBundleCrop* cropBundle() override;
    int replaceCropBundle(KXCoreStackBundleCrop* bundle) override;

    /// The document's text group (borrowed), made with the text weight when missing.
    int makeTextGroup(const QString& classID, KXCoreStackGroup*& group);
    KXCoreStackGroup* textGroup();
    int makeTextBundle(KXCoreStackBundleText*& bundle);
    KXCoreStackBundleText* textBundle();
    int makeWatermarkBundle(KXCoreStackBundleWatermark*& bundle);
    KXCoreStackBundleWatermark* watermarkBundle();

    /// The text of the whole document, or none without a text bundle.
    KXSharedPtrCpp<KXCoreStackTextElements> getTextSettings();
    /// These make the text bundle when missing (1002 when none can be made) and tell the listeners.
    int setTextSettings(const KXCoreStackTextElements* elements);
    int setSettingsForTextElement(const KXCoreStackTextElement* element);
    int showTextToolArea(const QString& elementID, bool show);

    bool visualizeDust();
    void setVisualizeDust(bool visualize);

    /// The document image for the request: the model's image of `input`, cropped unless the request asks for the
    /// uncropped original.
    int createDocImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image);
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& image) override;
    int createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image) override;
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;

protected:
    /// The group of that class identifier (borrowed), made with the schema's weight when missing.
    int makeGroup(const QString& classID, KXCoreStackGroup*& group);
    int insertVisualizeDustStack();
    /// Makes the text bundle, applies the change to it, marks the stack changed when asked and tells the listeners.
    int changeText(bool changed, const std::function<void(KXCoreStackBundleText*)>& apply);
    int removeVisualizeDustStack();

private:
    _KXRectF mCanvasRect100;
    bool mCanvasChanged = false;
};

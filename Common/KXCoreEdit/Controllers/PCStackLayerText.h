#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"

class KXCoreStackTextElement;
class KXCoreStackTextElements;

/// A document layer whose content is text. The text lives in the layer's own stack (the text bundle of its text
/// group), which the layer's `PCStackCtrlr` edits; the layer forwards to it, keeps the text where the layer is when
/// its properties are reset or reloaded, and answers that no tool but the text tool applies to it. Its archives name
/// it "layer_doc_text". Used on the document's thread.
class PCStackLayerText final : public PCStackLayer {
public:
    static constexpr char kClassID[] = "layer_doc_text";

    PCStackLayerText();

    /// Borrowed; null (1006 logged) without an application stack.
    KXCoreStackTextElement* textElement() const;
    int setTextElement(KXCoreStackTextElement* element, bool processAsync);
    int initializeLayerText(KXCoreStackTextElement* element);
    KXSharedPtrCpp<KXCoreStackTextElements> getTextSettings() const;
    bool layerTextNewlyCreated() const;
    void setLayerTextNewlyCreated(bool created);
    void setShowTextToolArea(bool show);

    int createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams& params) override;
    /// A copy with new pixels and identities, whose snapshot manager holds only the original.
    int createDuplicate(KXCoreStackLayer*& duplicate) override;
    int resetLayerProperties() override;
    int reloadLayerProperties(CFDictionaryRef info) override;
    bool supportsLayerText() const override { return true; }
    bool enableOverride() const override;
    bool supportsSelectra() const override { return false; }
    bool supportsSegmentAnything() const override { return false; }
    bool supportsAIQuickMask() const override { return false; }
    bool supportSegmentAnythingMask() const override { return false; }
    bool supportsTransform() const override { return false; }
    bool supportsSky() const override { return false; }
    bool supportsPortrait() const override { return false; }
    bool supportsRetouch() const override { return false; }

private:
    /// Puts the text's origin where the layer is, relative to the canvas, after the properties changed.
    void followLayerOrigin(const KXSharedPtrCpp<KXCoreStackTextElement>& element);
};

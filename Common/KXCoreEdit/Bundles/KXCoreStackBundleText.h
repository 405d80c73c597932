#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Platform/Core/KXGeometry.h"

class KXCoreFilterText;
class KXCoreStackItem;
class KXCoreStackTextElement;
class KXCoreStackTextElements;

/// The bundle that carries text: its first item is a text filter, which holds the text boxes and archives them among
/// its parameters. The bundle hands the filter the document's canvas, the kind of render and the document's catalog
/// id before each render, forwards the text tool's operations to it, and renders again when the text changes. It
/// serves the document's text ("bundle_text_doc") and a text layer's ("bundle_layer_text").
///
/// Used on its stack's thread, like every bundle.
class KXCoreStackBundleText : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Whatever changed, the text renders again.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    /// Only a change of the value reaches the base.
    void setEnabled(bool enabled) override;
    void didAddToParent() override {}
    void willRemoveFromParent() override {}
    int reloadInfo(CFDictionaryRef info) override;
    bool isDocChangeBundle() const override { return true; }
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool supportsLayerText() override { return true; }

    bool newlyCreated() const { return mNewlyCreated; }
    void setNewlyCreated(bool created) { mNewlyCreated = created; }

    /// The filter of item 0 when it is a text filter; borrowed.
    KXCoreFilterText* textFilter() const;
    KXCoreStackItem* textStackItem() const { return stackItemAtIndex(0); }
    /// The first box's element, borrowed; null without a text filter.
    KXCoreStackTextElement* textElement() const;
    KXCoreStackTextElement* stackSettingsForTextElement() const { return textElement(); }
    /// Copies of every box, or null without a text filter.
    KXSharedPtrCpp<KXCoreStackTextElements> textInfo() const;
    void setTextElement(const KXCoreStackTextElement* element);
    void setTextInfo(const KXCoreStackTextElements* elements);
    void showTextToolArea(const QString& elementID, bool show);
    bool showTextToolArea() const;
    void setShowTextToolArea(bool show);
    /// The text's origin, in fractions of the canvas.
    _KXPointF relativeTextOrigin() const;
    int updateRectForPresetChanged(_KXRectF& oldContainer, _KXRectF& newContainer);
    /// Whether the other bundle's text would change this one's picture, and its place.
    void compareElements(const KXCoreStackBundleText& other, bool& imageChanged, bool& originChanged) const;
    /// The same for an element; both are true when either element is missing.
    void compareElements(const KXCoreStackTextElement* element, bool& imageChanged, bool& originChanged) const;

private:
    bool mNewlyCreated = false;
};

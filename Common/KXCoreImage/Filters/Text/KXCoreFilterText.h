#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"

#include <memory>
#include <vector>

inline constexpr CFStringRef kKXTextImages = CFSTR("TextImages");

class KXCoreFilterAffineTransform;
class KXCoreFilterBlend;
class KXCoreFilterSpotColor;
struct _KxTextToolExtraDataCollection;

/// The filter of a text layer: draws every text box of the layer over input 0, the canvas image. It keeps its own copy
/// of each element, renders each box once into CPU pixels (blocking on the pixel creator), keeps those pixels until
/// the element or, for the interactive canvas, the render scale changes, places them with a transform that follows the
/// crop's rotation, and blends background and text over the canvas with the element's opacities. A copy shares the
/// rendered pixels. The settings travel as "TextImages", an array of element archives. One thread at a time.
class KXCoreFilterText final : public KXCoreFilterOf<KXCoreFilterText> {
public:
    static const KXFilterDefinition kDefinition;

    /// One text box and what was rendered of it.
    struct KXTextFilterElementInfo {
        KXTextFilterElementInfo();
        void reset();

        bool needsUpdate = true;
        KXImagePtr renderedImage;
        KXSharedPtrCpp<KXCoreImage> textImage;
        KXSharedPtrCpp<KXCoreImage> backgroundImage;
        KXSharedPtrCpp<KXCoreStackTextElement> element;
    };

    KXCoreFilterText();
    ~KXCoreFilterText() override;

    /// Adds the box, or changes the one of its unique id, which is then rendered again. An element without an id is
    /// ignored.
    void setTextElement(const KXCoreStackTextElement* element);
    /// Replaces every box; elements without an id are skipped.
    void setTextSettings(const KXCoreStackTextElements* elements);
    /// Copies of the valid boxes, in order.
    KXSharedPtrCpp<KXCoreStackTextElements> getTextSettings() const;
    KXTextFilterElementInfo* elementForId(const QString& id) const;
    void clearTextAreaElements() { mEntries.clear(); }
    const std::vector<std::unique_ptr<KXTextFilterElementInfo>>& entries() const { return mEntries; }

    void showTextToolArea(const QString& id, bool show);
    bool showTextToolArea() const;
    void setShowTextToolArea(bool show);
    /// The first box's element, borrowed.
    KXCoreStackTextElement* textElement() const;
    _KXPointF textOrigin() const;
    void setTextOrigin(_KXPointF origin);
    __KXImage* renderedTextImage() const;
    void setRenderedTextImage(__KXImage* image);
    void setRenderedTextNeedsUpdating(bool update);
    /// Keeps each box where it is on the page when the container changes.
    int updateRectForPresetChanged(const _KXRectF& oldContainer, const _KXRectF& newContainer);
    /// The catalog id of the photo, for metadata tags.
    void setDocID(const QString& id) { mDocID = id; }
    const QString& docID() const { return mDocID; }
    /// Renders for the interactive canvas: a scale change re-renders the boxes.
    void setIsRenderClientPreviewer(bool previewer) { mIsRenderClientPreviewer = previewer; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int maxCPUThreads() const override { return 1; }
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    bool isDefault() const override { return mEntries.empty(); }

protected:
    static bool needToFixupDocument(const KxTextToolExtraDataCollection* extraData, const QString& html)
    {
        return KXCoreStackTextElement::needToFixupDocument(extraData, html);
    }

private:
    void updateTextImages();
    /// Marks the boxes without rendered pixels, and in previewer mode all boxes when the scale moved.
    void findTextElementsThatNeedRerendering(float scale);
    /// Places a rendered box: scaled by `factor`, moved to `origin`, turned by -`angle` about the centre of `rect`.
    KXSharedPtrCpp<KXCoreImage> transformImageForTextTool(KXCoreImage* image, _KXRectF rect, float angle, float factor,
                                                          _KXPointF origin);
    KXSharedPtrCpp<KXCoreImage> createBackgroundFill(KXCoreImage* image, _KXRectF rect, float angle, float factor,
                                                     _KXPointF origin, const KXCoreStackTextElement* element);
    /// The element's archive without its HTML-independent parts left out: what `setTextElement` stores.
    static CFMutableDictionaryPtr elementDictionary(const KXCoreStackTextElement& element, bool withOpacities);

    KXSharedPtrCpp<KXCoreFilterBlend> mBlend;
    KXSharedPtrCpp<KXCoreFilterAffineTransform> mTransform;
    KXSharedPtrCpp<KXCoreFilterSpotColor> mSpotColor;
    std::vector<std::unique_ptr<KXTextFilterElementInfo>> mEntries;
    bool mIsRenderClientPreviewer = false;
    float mLastRenderScale = -1;
    QString mDocID;
};

#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolExtraData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <vector>

class KXCoreFilterTextDocument;

// The keys of a text element's archive, written in this order.
inline constexpr CFStringRef kKXTextImageUniqueId = CFSTR("TextImageUniqueId");
inline constexpr CFStringRef kKXTextImageContent = CFSTR("TextImageContent");
inline constexpr CFStringRef kKXTextImagePosition = CFSTR("TextImagePosition");
inline constexpr CFStringRef kKXTextImageOpacity = CFSTR("TextImageOpacity");
inline constexpr CFStringRef kKXTextImageIsBackgroundFillChecked = CFSTR("TextImageIsBackgroundFillChecked");
inline constexpr CFStringRef kKXTextImageBackgroundColor = CFSTR("TextImageBackgroundColor");
inline constexpr CFStringRef kKXTextImageBackgroundOpacity = CFSTR("TextImageBackgroundOpacity");
inline constexpr CFStringRef kKXTextImageZOrder = CFSTR("TextImageZOrder");
inline constexpr CFStringRef kKXTextImageExtraData = CFSTR("TextImageExtraData");

/// One text box of a text layer: its rich text as HTML, its place as fractions of the canvas, its opacity, an optional
/// filled background, its letter-spacing runs, a stacking order and a rotation. The persistent model of the box: it
/// archives itself, tells a content change from a move, and makes the filter that renders it. Not thread-safe.
class KXCoreStackTextElement final : public CBaseCore {
public:
    /// How far a filled background reaches beyond the rendered text on every side, in pixels.
    static constexpr int expandBackgroundPixelSize = 5;

    KXCoreStackTextElement() = default;
    KXCoreStackTextElement(const QString& uniqueId, const QString& html, const QRectF& relativeRect);

    const QString& uniqueTextAreaId() const { return mUniqueId; }
    void setUniqueTextAreaId(const QString& id) { mUniqueId = id; }
    const QString& html() const { return mHTML; }
    void setHtml(const QString& html) { mHTML = html; }
    /// The box as fractions of the canvas: x and y over its width and height, and the same for the size.
    const QRectF& relativeRectAt100() const { return mRelativeRect; }
    void setRelativeRectAt100(const QRectF& rect) { mRelativeRect = rect; }
    _KXRectF oRelativeRectAt100() const;
    void setoRelativeRectAt100(_KXRectF rect);
    /// Percent.
    int textOpacity() const { return mTextOpacity; }
    void setTextOpacity(int opacity) { mTextOpacity = opacity; }
    bool isBackgroundFillChecked() const { return mBackgroundFill; }
    void setIsBackgroundFillChecked(bool fill) { mBackgroundFill = fill; }
    const QColor& backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const QColor& color) { mBackgroundColor = color; }
    /// Percent.
    int backgroundOpacity() const { return mBackgroundOpacity; }
    void setBackgroundOpacity(int opacity) { mBackgroundOpacity = opacity; }
    /// Whether the text filter draws the box; the text tool hides the one it edits.
    bool showTextArea() const { return mShowTextArea; }
    void setShowTextArea(bool show) { mShowTextArea = show; }
    /// Borrowed; the element keeps a reference, and copies share the collection.
    KxTextToolExtraDataCollection* getTextToolExtraData() const { return mExtraData.get(); }
    void setTextToolExtraData(KxTextToolExtraDataCollection* extraData) { mExtraData = KXRetain(extraData); }
    int getZOrder() const { return mZOrder; }
    void setZOrder(int order) { mZOrder = order; }
    /// Degrees.
    float rotationAngle() const { return mRotationAngle; }
    void setRotationAngle(float degrees) { mRotationAngle = degrees; }

    void clear();
    /// Both the HTML and the unique id are set.
    bool valid() const { return !mHTML.isEmpty() && !mUniqueId.isEmpty(); }
    /// The box inside a container rectangle.
    _KXRectF bounds(_KXRectF container) const;
    /// The first 16 characters of the plain text, trimmed.
    QString createName() const;

    /// Content: the id, the HTML, the opacities, the background, the size and the letter spacing. Position: the place
    /// and the rotation. The z order and the show flag take part in neither.
    void compare(const KXCoreStackTextElement& other, bool& contentChanged, bool& positionChanged) const;
    bool isEqual(const KXCoreStackTextElement& other) const;
    int createCopy(KXSharedPtrCpp<KXCoreStackTextElement>& out) const;
    /// Every field, the letter spacing shared.
    static void detachedCopy(KXCoreStackTextElement* destination, const KXCoreStackTextElement* source);
    /// Every field but the unique id and the HTML.
    static void sharedCopy(KXCoreStackTextElement* destination, const KXCoreStackTextElement* source);

    /// The HTML as UTF-8; 1006 when it is empty.
    int createHTMLData(CFDataPtr& out) const;
    /// 1006, and no dictionary, for an element without HTML.
    int createInfo(CFMutableDictionaryPtr& out) const;
    /// Missing keys never fail; only damaged letter spacing does, which then keeps what the element had.
    int loadInfo(CFDictionaryRef info);
    void setUniqueIDDictionary(CFMutableDictionaryRef dictionary) const;
    void setTextImageContentDictionary(CFMutableDictionaryRef dictionary) const;

    /// Whether replacing metadata tags must carry letter-spacing runs along.
    static bool needToFixupDocument(const KxTextToolExtraDataCollection* extraData, const QString& html);
    /// The HTML with the photo's metadata in place of its tags; `extraData` receives recomputed runs when the runs had
    /// to move with the text, else null. An empty document id leaves the HTML as it is.
    int createParamerizedHTML(const QString& documentId, QString& html, KxTextToolExtraDataPtr& extraData) const;
    /// The filter that renders the box at `scale` inside the container.
    int createTextDocumentFilter(const QString& documentId, _KXRectF container, float scale,
                                 KXSharedPtrCpp<KXCoreFilterTextDocument>& out) const;
    int createImage(const QString& documentId, _KXRectF container, float scale, KXSharedPtrCpp<KXCoreImage>& out) const;

private:
    QString mUniqueId;
    QString mHTML;
    QRectF mRelativeRect;
    int mTextOpacity = 100;
    bool mBackgroundFill = false;
    QColor mBackgroundColor = Qt::white;
    int mBackgroundOpacity = 50;
    bool mShowTextArea = true;
    KxTextToolExtraDataPtr mExtraData;
    int mZOrder = -1;
    float mRotationAngle = 0;
};

/// The text boxes of a text layer in order, each held with a reference: how a whole layer's text travels between the
/// document controller, the bundles and the text filter.
class KXCoreStackTextElements final : public CBaseCore {
public:
    /// Takes a reference; a null element is ignored.
    void addElement(KXCoreStackTextElement* element);
    KXCoreStackTextElement* firstElement() const { return mElements.empty() ? nullptr : mElements.front().get(); }
    std::vector<KXSharedPtrCpp<KXCoreStackTextElement>>& textElements() { return mElements; }
    const std::vector<KXSharedPtrCpp<KXCoreStackTextElement>>& textElements() const { return mElements; }

private:
    std::vector<KXSharedPtrCpp<KXCoreStackTextElement>> mElements;
};

#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolExtraData.h"

#include <QString>

inline constexpr CFStringRef kKXTextDocumentExtent = CFSTR("TextDocumentExtent");
inline constexpr CFStringRef kKXTextDocumentTextOpacity = CFSTR("TextDocumentTextOpacity");
inline constexpr CFStringRef kKXTextDocumentFillBackground = CFSTR("TextDocumentFillBackground");
inline constexpr CFStringRef kKXTextDocumentBackgroundColor = CFSTR("TextDocumentBackgroundColor");
inline constexpr CFStringRef kKXTextDocumentHTML = CFSTR("TextDocumentHTML");
inline constexpr CFStringRef kKXTextDocumentExtraData = CFSTR("TextDocumentExtraData");

/// One text box: lays out HTML with Qt's text engine and paints it into an image whose extent is the box, then applies
/// the text opacity and, if asked, a solid background behind it. It has no input. The HTML never loads resources.
class KXCoreFilterTextDocument final : public KXCoreFilterOf<KXCoreFilterTextDocument> {
public:
    static const KXFilterDefinition kDefinition;

    const QString& html() const { return mHTML; }
    void setHTML(const QString& html) { mHTML = html; }
    /// The box in output pixels.
    _KXRectF extent() const { return paramKXRectF(kKXTextDocumentExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXTextDocumentExtent, extent); }
    void setSize(int width, int height) { setExtent({0, 0, float(width), float(height)}); }
    float textOpacity() const { return paramFloat(kKXTextDocumentTextOpacity); }
    void setTextOpacity(float opacity) { setParamFloat(kKXTextDocumentTextOpacity, opacity); }
    bool fillBackground() const { return paramBool(kKXTextDocumentFillBackground); }
    void setFillBackground(bool fill) { setParamBool(kKXTextDocumentFillBackground, fill); }
    /// Red, green, blue and the background's opacity.
    _KXVec4F backgroundColor() const { return paramKXVec4F(kKXTextDocumentBackgroundColor); }
    void setBackgroundColor(_KXVec4F color) { setParamKXVec4F(kKXTextDocumentBackgroundColor, color); }
    /// Borrowed; the filter keeps a reference.
    KxTextToolExtraDataCollection* extraData() const { return mExtraData.get(); }
    void setExtraData(KxTextToolExtraDataCollection* extraData) { mExtraData = KXRetain(extraData); }
    int containerRectChanged(_KXRectF&, _KXRectF&) { return kKXNoError; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    bool needsInputImage() const override { return false; }
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    int applyTransform(const QMatrix4x4&) override { return kKXNoError; }
    bool useQPainter() const override { return true; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }

    QString mHTML;
    KxTextToolExtraDataPtr mExtraData;
};

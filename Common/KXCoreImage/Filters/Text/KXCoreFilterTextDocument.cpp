/*
 * Lays out a box of HTML and paints it tile by tile, then composes text opacity and background on
 * top of the painted result. drawQPainter() builds a fresh document on each call, so no layout is
 * kept between tiles, and it is const, changing nothing in the filter. The extent, opacity and
 * background settings are base parameters, while the HTML and the extra data are plain members;
 * that is why copying, saving and loading each treat those two separately after the base has done
 * its part.
 */
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDocument.h"

#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>

// The default extent is a huge square centred on the origin, from -500000 to 500000. Its width is
// also the line width of the layout, so a real box has to be set for text to wrap.
const KXFilterDefinition KXCoreFilterTextDocument::kDefinition {
    .className = "KXCoreFilterTextDocumentClassName",
    .displayName = "TextDocument",
    .title = "TEXT DOCUMENT",
    .params = {
        hiddenParam(kKXTextDocumentExtent, _KXRectF {-500000, -500000, 1000000, 1000000}),
        hiddenParam(kKXTextDocumentTextOpacity, 1.0f),
        hiddenParam(kKXTextDocumentFillBackground, false),
        hiddenParam(kKXTextDocumentBackgroundColor, _KXVec4F {0, 0, 0, 0}),
    },
};

namespace {

/// `above` over `below` at `amount`, in the normal mode.
KXSharedPtrCpp<KXCoreImage> blendOver(KXCoreImage* above, KXCoreImage* below, float amount)
{
    KXCoreFilterBlend blend;
    blend.setInputAboveImage(above);
    blend.setInputBelowImage(below);
    blend.setBlendMode(kKXBlendModeNormal);
    blend.setAmount(amount);
    return blend.outputImage();
}

KXSharedPtrCpp<KXCoreImage> spot(_KXVec4F color, _KXRectF extent)
{
    KXCoreFilterSpotColor filter;
    filter.setColor(color);
    filter.setExtent(extent);
    return filter.outputImage();
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterTextDocument::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> painted = KXCoreImage::imageFromKXCoreFilter(this, extent());
    KXSharedPtrCpp<KXCoreImage> image = painted;
    // Opacity comes before the background, so fading the text leaves the background at full
    // strength. At 0.5 the text is mixed half and half with a transparent image. With the default
    // settings both steps are skipped and the painted image is returned as it is.
    if (textOpacity() != 1) {
        const auto clear = spot({0, 0, 0, 0}, image->extent());
        image = blendOver(image.get(), clear.get(), textOpacity());
    }
    if (fillBackground()) {
        // The background takes the painted image's extent so that it covers exactly the text box;
        // its own opacity is the fourth component of the colour.
        const auto ground = spot(backgroundColor(), painted->extent());
        image = blendOver(image.get(), ground.get(), 1);
    }
    return image;
}

void KXCoreFilterTextDocument::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterTextDocument*>(from);
    if (!source) {
        KX_LOGGED(kKXErrUnexpected);
        return;
    }
    // The extra data is shared by reference, not cloned, so both filters then point to the same
    // collection.
    mHTML = source->mHTML;
    mExtraData = source->mExtraData;
}

std::string KXCoreFilterTextDocument::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

int KXCoreFilterTextDocument::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    info->set(kKXTextDocumentHTML, mHTML);
    // Without extra data the key is left out.
    if (mExtraData) {
        CFDataPtr data;
        KX_TRY(KxTextToolExtraSerializer::serialize(mExtraData.get(), data));
        info->set(kKXTextDocumentExtraData, data.get());
    }
    return kKXNoError;
}

int KXCoreFilterTextDocument::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // The HTML and extra data are not declared in kDefinition, so the base gets a copy without
    // them. The caller's dictionary stays untouched and is read again below.
    const CFMutableDictionaryPtr parameters = info->copy();
    parameters->remove(kKXTextDocumentHTML);
    parameters->remove(kKXTextDocumentExtraData);
    KX_TRY(KXCoreFilter::loadInfo(parameters.get()));
    mHTML = info->get<QString>(kKXTextDocumentHTML);
    if (const CFDataRef data = CFCast<CFData>(info->value(kKXTextDocumentExtraData))) {
        // The old collection is dropped first and the new one is stored only once it has been read
        // completely, so a failed read leaves the filter with no extra data. The HTML has already
        // been replaced by then.
        mExtraData.reset();
        KxTextToolExtraDataPtr loaded;
        KX_TRY(KxTextToolExtraSerializer::deserialize(data, loaded));
        mExtraData = std::move(loaded);
    }
    return kKXNoError;
}

void KXCoreFilterTextDocument::drawQPainter(QPainter& painter, const QRect& rect) const
{
    const _KXRectF box = extent();
    KXTextToolDocument document;
    document.setHtml(mHTML);
    document.setTextWidth(box.width);
    // Qt's default margin would push the text in from the edge of the box.
    document.setDocumentMargin(0);
    // Called for its effect: it makes Qt create the layout before the contents are scaled.
    document.documentLayout();
    if (scaleFactor() != 1)
        KXTextToolHelper::scaleDocumentContents(&document, scaleFactor(), 0);
    if (mExtraData)
        KxTextToolExtraSerializer::setExtraDataToDocument(&document, mExtraData.get());

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Makes painter coordinates equal output pixels for this tile. With a tile starting at x 256
    // and a box at x 100, the text begins 156 pixels left of the tile and only the part inside it
    // shows.
    painter.setWindow(rect);
    // Source mode replaces the tile's pixels, alpha included, instead of blending with what they
    // held. The fill colour is derived from the document, so the document must be complete by now.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, KXTextToolHelper::getTextToolMask(&document));
    painter.save();
    // The box's top left corner is the document's origin, whichever tile is drawn.
    painter.translate(box.x, box.y);
    document.drawContents(&painter);
    // Undoes only the translation; the render hints, window and composition mode were set before
    // the save and stay on the painter.
    painter.restore();
}

/*
 * Turns a text box into its three outside forms: a comparison result, an archive dictionary and a
 * rendered filter or image. Archiving writes the fields under fixed keys and loading merges them
 * back over whatever the element already holds. Rendering runs from the image call to the filter
 * call, which first has metadata tags in the HTML replaced and then places the box in the scaled
 * container. Letter-spacing runs are addressed by character position, so the tag replacement also
 * has to say whether moved runs should be used in place of the element's own. Methods that return
 * an object through `out` clear it or replace it before they do their work.
 */
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDocument.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolMetadataFilterHelper.h"
#include "Platform/Core/KXErrors.h"

#include <cmath>

KXCoreStackTextElement::KXCoreStackTextElement(const QString& uniqueId, const QString& html, const QRectF& relativeRect)
    : mUniqueId(uniqueId)
    , mHTML(html)
    , mRelativeRect(relativeRect)
{
}

_KXRectF KXCoreStackTextElement::oRelativeRectAt100() const
{
    return KXCoreImageUtils::QRectFToKXRectF(mRelativeRect);
}

void KXCoreStackTextElement::setoRelativeRectAt100(_KXRectF rect)
{
    mRelativeRect = KXCoreImageUtils::KXRectFToQRectF(rect);
}

void KXCoreStackTextElement::clear()
{
    *this = KXCoreStackTextElement();
}

_KXRectF KXCoreStackTextElement::bounds(_KXRectF c) const
{
    const _KXRectF r = oRelativeRectAt100();
    // The fractions scale by the container's size and are offset by its origin. With a container
    // of {100, 50, 800, 600} and fractions {0.25, 0.5, 0.5, 0.1}, the box is {300, 350, 400, 60}.
    return {c.x + r.x * c.width, c.y + r.y * c.height, r.width * c.width, r.height * c.height};
}

QString KXCoreStackTextElement::createName() const
{
    if (mHTML.isEmpty())
        return {};
    // This document class answers image requests with a blank pixel, so parsing the HTML for a
    // name loads no pictures.
    KXTextToolDocument document;
    document.setHtml(mHTML);
    // The cut comes before the trim, so the name can be shorter than 16 characters, and it is
    // empty when the text starts with 16 blanks.
    return document.toPlainText().left(16).trimmed();
}

void KXCoreStackTextElement::compare(const KXCoreStackTextElement& other, bool& contentChanged,
                                     bool& positionChanged) const
{
    const auto sameExtraData = [&] {
        const KxTextToolExtraDataCollection* a = mExtraData.get();
        const KxTextToolExtraDataCollection* b = other.mExtraData.get();
        // Copies share one collection, so the pointer test settles the usual case without walking
        // the runs. It also makes two elements without any runs equal.
        if (a == b)
            return true;
        // A null collection and an empty one count as different here.
        return a && b && a->equal(*b);
    };
    // Both flags are written on each call and are independent, so one edit can set both. Sizes are
    // compared exactly, without a tolerance, and a resize is a content change although a move is
    // not.
    contentChanged = mUniqueId != other.mUniqueId || mHTML != other.mHTML || mTextOpacity != other.mTextOpacity
                  || mBackgroundFill != other.mBackgroundFill || mBackgroundColor != other.mBackgroundColor
                  || mBackgroundOpacity != other.mBackgroundOpacity
                  || mRelativeRect.width() != other.mRelativeRect.width()
                  || mRelativeRect.height() != other.mRelativeRect.height() || !sameExtraData();
    positionChanged = mRelativeRect.x() != other.mRelativeRect.x() || mRelativeRect.y() != other.mRelativeRect.y()
                   || mRotationAngle != other.mRotationAngle;
}

bool KXCoreStackTextElement::isEqual(const KXCoreStackTextElement& other) const
{
    bool content = false;
    bool position = false;
    compare(other, content, position);
    // Elements that differ just in z order or in the show flag come out equal, since compare()
    // looks at neither.
    return !content && !position;
}

int KXCoreStackTextElement::createCopy(KXSharedPtrCpp<KXCoreStackTextElement>& out) const
{
    out = KXMakeShared<KXCoreStackTextElement>();
    detachedCopy(out.get(), this);
    return kKXNoError;
}

void KXCoreStackTextElement::detachedCopy(KXCoreStackTextElement* destination, const KXCoreStackTextElement* source)
{
    if (!destination || !source || destination == source)
        return;
    *destination = *source;
}

void KXCoreStackTextElement::sharedCopy(KXCoreStackTextElement* destination, const KXCoreStackTextElement* source)
{
    if (!destination || !source || destination == source)
        return;
    // The whole element is assigned and the two exceptions are put back, so a field added to the
    // class later is copied without a change here. Both values have to be saved before the
    // assignment overwrites them.
    const QString id = destination->mUniqueId;
    const QString html = destination->mHTML;
    *destination = *source;
    destination->mUniqueId = id;
    destination->mHTML = html;
}

int KXCoreStackTextElement::createHTMLData(CFDataPtr& out) const
{
    out.reset();
    KX_REQUIRE(!mHTML.isEmpty(), kKXErrBadData);
    out = CFData::make(mHTML.toUtf8());
    KX_REQUIRE(out, kKXErrNoObject);
    return kKXNoError;
}

void KXCoreStackTextElement::setUniqueIDDictionary(CFMutableDictionaryRef dictionary) const
{
    if (dictionary)
        dictionary->set(kKXTextImageUniqueId, mUniqueId);
}

void KXCoreStackTextElement::setTextImageContentDictionary(CFMutableDictionaryRef dictionary) const
{
    CFDataPtr data;
    // With empty HTML nothing is set, and a value already stored under the key stays there.
    if (dictionary && createHTMLData(data) == kKXNoError)
        dictionary->set(kKXTextImageContent, data.get());
}

int KXCoreStackTextElement::createInfo(CFMutableDictionaryPtr& out) const
{
    out.reset();
    CFDataPtr html;
    // An element without HTML ends here, with `out` already null.
    KX_TRY(createHTMLData(html));
    // The opacities are stored as floats because loadInfo() asks for floats; a percentage of 80
    // goes out as 80.0 and is cut back to 80. The colour's name has the form #RRGGBB and carries
    // no alpha, so the background's transparency travels in its own key.
    CFMutableDictionaryPtr info = CFDictionary::make({
        {kKXTextImageUniqueId, mUniqueId},
        {kKXTextImageContent, html.get()},
        {kKXTextImagePosition, oRelativeRectAt100()},
        {kKXTextImageOpacity, float(mTextOpacity)},
        {kKXTextImageIsBackgroundFillChecked, mBackgroundFill},
        {kKXTextImageBackgroundColor, mBackgroundColor.name()},
        {kKXTextImageBackgroundOpacity, float(mBackgroundOpacity)},
        {kKXTextImageZOrder, mZOrder},
    });
    if (mExtraData) {
        CFDataPtr data;
        // A failure is logged and leaves the key out.
        if (KX_LOGGED(KxTextToolExtraSerializer::serialize(mExtraData.get(), data)) == kKXNoError && data)
            info->set(kKXTextImageExtraData, data.get());
    }
    out = std::move(info);
    return kKXNoError;
}

int KXCoreStackTextElement::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // Loading merges: a key that is absent leaves the field with its present value, so an element
    // that is reused keeps old values unless it is cleared first.
    if (const auto id = info->find<QString>(kKXTextImageUniqueId))
        mUniqueId = *id;
    if (const CFDataRef html = CFCast<CFData>(info->value(kKXTextImageContent)))
        mHTML = QString::fromUtf8(html->toQByteArray());
    if (const auto rect = info->find<_KXRectF>(kKXTextImagePosition))
        setoRelativeRectAt100(*rect);
    if (const auto opacity = info->find<float>(kKXTextImageOpacity))
        mTextOpacity = int(*opacity);
    // The three background keys are nested. The colour is read when the fill flag is present, and
    // the opacity when the colour is present too.
    if (const auto fill = info->find<bool>(kKXTextImageIsBackgroundFillChecked)) {
        mBackgroundFill = *fill;
        if (const auto color = info->find<QString>(kKXTextImageBackgroundColor)) {
            mBackgroundColor = QColor(*color);
            mBackgroundOpacity = int(info->get<float>(kKXTextImageBackgroundOpacity, float(mBackgroundOpacity)));
        }
    }
    int result = kKXNoError;
    if (const CFDataRef data = CFCast<CFData>(info->value(kKXTextImageExtraData))) {
        // The runs are read into a local, so damaged data leaves the element's own collection in
        // place. Data of zero length is valid and replaces it with an empty collection.
        KxTextToolExtraDataPtr loaded;
        result = KxTextToolExtraSerializer::deserialize(data, loaded);
        if (result == kKXNoError && loaded)
            mExtraData = std::move(loaded);
    }
    // A failure in the letter spacing is held in `result` until the end, so the z order is still
    // loaded.
    if (const auto order = info->find<int>(kKXTextImageZOrder))
        mZOrder = *order;
    return result;
}

bool KXCoreStackTextElement::needToFixupDocument(const KxTextToolExtraDataCollection* extraData, const QString& html)
{
    if (!extraData || extraData->isEmpty() || html.isEmpty())
        return false;
    bool spaced = false;
    // A collection can hold runs of normal spacing, so its not being empty proves nothing. At
    // least one value must differ from 0 by more than 0.01, in either direction, before the HTML
    // is searched for tags.
    for (const auto& item : extraData->items())
        spaced = spaced || std::abs(item->value) > 0.01f;
    return spaced && KXTextToolMetadataFilterHelper::needToSubstituteTextForMetadataTags(html);
}

int KXCoreStackTextElement::createParamerizedHTML(const QString& documentId, QString& html,
                                                  KxTextToolExtraDataPtr& extraData) const
{
    // Null runs tell the caller to go on using the element's own collection.
    extraData.reset();
    if (documentId.isEmpty()) {
        html = mHTML;
        return kKXNoError;
    }
    const KXTextToolMetadataFilterHelper helper(documentId);
    if (!needToFixupDocument(mExtraData.get(), mHTML)) {
        html = helper.substituteTextForMetadataTags(mHTML);
        return kKXNoError;
    }
    // Replacing a tag changes the text's length and shifts the characters after it: when a
    // 10-character tag becomes 4 characters, a run that started at 20 must start at 14. Markers
    // are therefore put into the HTML before the replacement, and the runs are worked out again
    // from where the markers end up.
    QString marked;
    KXTextToolMetadataFilterHelper::addFixupExtraDataMarkersToDocument(mHTML, marked, mExtraData.get());
    const QString substituted = helper.substituteTextForMetadataTags(marked);
    KxTextToolExtraDataPtr runs;
    if (KXTextToolMetadataFilterHelper::fixupExtraDataFromMarkersInDocument(substituted, mExtraData.get(), runs, html)
        == kKXNoError) {
        extraData = std::move(runs);
        return kKXNoError;
    }
    // When the markers can't be resolved, the replacement is done afresh on the unmarked HTML, so
    // that no marker shows up in the text. `extraData` stays null.
    html = helper.substituteTextForMetadataTags(mHTML);
    return kKXNoError;
}

int KXCoreStackTextElement::createTextDocumentFilter(const QString& documentId, _KXRectF container, float scale,
                                                     KXSharedPtrCpp<KXCoreFilterTextDocument>& out) const
{
    out.reset();
    // The same mapping as bounds(), but on the container after scaling, so the extent is in the
    // scaled output's units.
    const _KXRectF s = KXRectFScale(container, scale);
    const _KXRectF r = oRelativeRectAt100();
    const _KXRectF extent {s.x + r.x * s.width, s.y + r.y * s.height, r.width * s.width, r.height * s.height};
    QString html;
    KxTextToolExtraDataPtr runs;
    KX_TRY(createParamerizedHTML(documentId, html, runs));
    auto filter = KXMakeShared<KXCoreFilterTextDocument>();
    filter->setScaleFactor(scale);
    filter->setHTML(html);
    filter->setExtent(extent);
    // Recomputed runs match the replaced text and take precedence over the stored ones.
    filter->setExtraData(runs ? runs.get() : mExtraData.get());
    filter->setTextOpacity(float(mTextOpacity) / 100);
    filter->setFillBackground(mBackgroundFill);
    // The alpha comes from the background opacity, 50 percent giving 0.5; an alpha held in the
    // colour itself is ignored.
    filter->setBackgroundColor({float(mBackgroundColor.redF()), float(mBackgroundColor.greenF()),
                                float(mBackgroundColor.blueF()), float(mBackgroundOpacity) / 100});
    out = std::move(filter);
    return kKXNoError;
}

int KXCoreStackTextElement::createImage(const QString& documentId, _KXRectF container, float scale,
                                        KXSharedPtrCpp<KXCoreImage>& out) const
{
    out.reset();
    KXSharedPtrCpp<KXCoreFilterTextDocument> filter;
    KX_TRY(createTextDocumentFilter(documentId, container, scale, filter));
    out = filter->outputImage();
    return kKXNoError;
}

void KXCoreStackTextElements::addElement(KXCoreStackTextElement* element)
{
    // Duplicates are not filtered, so an element added twice appears twice, with a reference for
    // each entry.
    if (element)
        mElements.push_back(KXRetain(element));
}

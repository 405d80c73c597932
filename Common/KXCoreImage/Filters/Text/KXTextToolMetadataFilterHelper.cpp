#include "Common/KXCoreImage/Filters/Text/KXTextToolMetadataFilterHelper.h"

#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Platform/Core/KXErrors.h"

#include <QRegularExpression>
#include <QTextCursor>

#include <array>

namespace {

using ValueFunction = QString (*)(const KXTextToolMetadataFilterHelper*);

struct Tag {
    const char* text;
    ValueFunction value;
};

using Helper = KXTextToolMetadataFilterHelper;

const std::array<Tag, 14> kTags {{
    {"{Name}", &Helper::getName},
    {"{FileName}", &Helper::getFileName},
    {"{Date}", &Helper::getDate},
    {"{Time}", &Helper::getTime},
    {"{Shutter}", &Helper::getShutter},
    {"{Aperture}", &Helper::getAperture},
    {"{ISO}", &Helper::getIso},
    {"{Camera}", &Helper::getCamera},
    {"{Lens}", &Helper::getLens},
    {"{Focal}", &Helper::getFocal},
    {"{Description}", &Helper::getDescription},
    {"{Author}", &Helper::getAuthor},
    {"{Copyright}", &Helper::getCopyright},
    {"{Path}", &Helper::getPath},
}};

const QRegularExpression& tagPattern()
{
    static const QRegularExpression pattern(
        R"(\{Name\}|\{FileName\}|\{Date\}|\{Time\}|\{Shutter\}|\{Aperture\}|\{ISO\}|\{Camera\}|\{Lens\}|\{Focal\}|)"
        R"(\{Description\}|\{Author\}|\{Copyright\}|\{Path\})",
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

KXTextToolMetadataFilterHelper::KXTextToolMetadataFilterHelper(const QString& photoId)
    : mPhotoId(photoId)
{
    loadProperties();
}

KXTextToolMetadataFilterHelper::~KXTextToolMetadataFilterHelper() = default;

void KXTextToolMetadataFilterHelper::setExploreItem(KXExploreBaseItem* item)
{
    setPhoto(item, getMetadataProperties());
}

void KXTextToolMetadataFilterHelper::setMetadataProperties(KXExploreMetadataProperties* metadata)
{
    setPhoto(getExploreItem(), metadata);
}

void KXTextToolMetadataFilterHelper::setPhoto(KXExploreBaseItem* item, KXExploreMetadataProperties* metadata)
{
    IKXTextToolCatalog* const catalog = IKXTextToolCatalog::instance();
    mPhoto = catalog ? catalog->makePhoto(item, metadata) : nullptr;
}

int KXTextToolMetadataFilterHelper::loadProperties()
{
    IKXTextToolCatalog* const catalog = IKXTextToolCatalog::instance();
    KX_REQUIRE(catalog, kKXErrTextNoCatalogService);
    return catalog->loadPhoto(mPhotoId, mPhoto);
}

std::vector<QString> KXTextToolMetadataFilterHelper::getMetadataTags()
{
    std::vector<QString> tags;
    for (const Tag& tag : kTags)
        tags.emplace_back(QString::fromLatin1(tag.text));
    return tags;
}

QString KXTextToolMetadataFilterHelper::friendlyNameForTag(const QString& tag)
{
    if (tag.size() >= 3 && tag.startsWith('{') && tag.endsWith('}'))
        return tag.mid(1, tag.size() - 2);
    return tag;
}

bool KXTextToolMetadataFilterHelper::needToSubstituteTextForMetadataTags(const QString& text)
{
    return !text.isEmpty() && tagPattern().match(text).hasMatch();
}

QString KXTextToolMetadataFilterHelper::substituteTextForMetadataTags(const QString& text) const
{
    QString result = text;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = tagPattern().match(result, from);
        if (!match.hasMatch())
            break;
        const QString found = match.captured(0).toLower();
        QString value;
        for (const Tag& tag : kTags) {
            if (QString::fromLatin1(tag.text).toLower() == found) {
                value = tag.value(this);
                break;
            }
        }
        // The text is HTML that a text document parses: a value from a photo's file must show as it is written.
        value = value.toHtmlEscaped();
        result.replace(match.capturedStart(0), match.capturedLength(0), value);
        from = match.capturedStart(0) + value.size();
    }
    return result;
}

QString KXTextToolMetadataFilterHelper::valueOf(const KXTextToolMetadataFilterHelper* helper, KXTextToolTag tag)
{
    return helper && helper->mPhoto ? helper->mPhoto->value(tag) : QString();
}

QString KXTextToolMetadataFilterHelper::getName(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Name);
}

QString KXTextToolMetadataFilterHelper::getFileName(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::FileName);
}

QString KXTextToolMetadataFilterHelper::getPath(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Path);
}

QString KXTextToolMetadataFilterHelper::getDate(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Date);
}

QString KXTextToolMetadataFilterHelper::getTime(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Time);
}

QString KXTextToolMetadataFilterHelper::getShutter(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Shutter);
}

QString KXTextToolMetadataFilterHelper::getAperture(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Aperture);
}

QString KXTextToolMetadataFilterHelper::getIso(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::ISO);
}

QString KXTextToolMetadataFilterHelper::getCamera(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Camera);
}

QString KXTextToolMetadataFilterHelper::getLens(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Lens);
}

QString KXTextToolMetadataFilterHelper::getFocal(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Focal);
}

QString KXTextToolMetadataFilterHelper::getDescription(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Description);
}

QString KXTextToolMetadataFilterHelper::getAuthor(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Author);
}

QString KXTextToolMetadataFilterHelper::getCopyright(const KXTextToolMetadataFilterHelper* helper)
{
    return valueOf(helper, KXTextToolTag::Copyright);
}

void KXTextToolMetadataFilterHelper::addFixupExtraDataMarkersToDocument(const QString& html, QString& out,
                                                                        const KxTextToolExtraDataCollection* extraData)
{
    out = html;
    if (!extraData)
        return;
    KXTextToolDocument document;
    document.setHtml(html);
    QTextCursor cursor(&document);
    const auto& items = extraData->items();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const int start = (*item)->start;
        const qint64 end = qint64(start) + (*item)->length;
        if (end > html.size())
            break;
        // Positions from stored data stay inside the document.
        const int last = document.characterCount() - 1;
        if (start < 0 || end > last || end < start)
            continue;
        cursor.setPosition(int(end));
        cursor.insertText(QString::fromLatin1(kEndMarker));
        cursor.setPosition(start);
        cursor.insertText(QString::fromLatin1(kBeginMarker));
    }
    out = document.toHtml();
}

int KXTextToolMetadataFilterHelper::fixupExtraDataFromMarkersInDocument(const QString& markedHtml,
                                                                        const KxTextToolExtraDataCollection* source,
                                                                        KxTextToolExtraDataPtr& outExtraData,
                                                                        QString& out)
{
    out = markedHtml;
    if (!source)
        return kKXErrBadParam;
    outExtraData = KXMakeShared<KxTextToolExtraDataCollection>();
    KXTextToolDocument document;
    document.setHtml(markedHtml);
    const QString begin = QString::fromLatin1(kBeginMarker);
    const QString end = QString::fromLatin1(kEndMarker);
    for (const auto& item : source->items()) {
        QTextCursor beginCursor = document.find(begin);
        QTextCursor endCursor = document.find(end);
        KX_REQUIRE(!beginCursor.isNull() && !endCursor.isNull(), kKXErrMissingKey);
        const int b = beginCursor.selectionStart();
        const int e = endCursor.selectionStart();
        KX_REQUIRE(b >= 0 && e >= 0 && beginCursor.hasSelection() && endCursor.hasSelection() && b <= e, kKXErrFailed);
        outExtraData->addItem({b, int(e - begin.size() - b), kKxTextToolExtraDataLetterSpacing, item->value});
        endCursor.removeSelectedText();
        beginCursor = document.find(begin);
        beginCursor.removeSelectedText();
    }
    out = document.toHtml();
    return kKXNoError;
}

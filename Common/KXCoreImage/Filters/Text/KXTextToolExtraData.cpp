/*
 * Keeps the letter-spacing runs of a text box and moves them between a byte stream and a text
 * document. Runs are gathered from a document's formatted fragments in the text tool's own scale,
 * stored with fixed-width fields, and later merged back into a document as Qt percentages. The
 * reader and writer must agree on field order and types, because the stream has no field names.
 * Positions count through the whole document, so runs fit just the text they were taken from.
 */
#include "Common/KXCoreImage/Filters/Text/KXTextToolExtraData.h"

#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Platform/Core/KXErrors.h"

#include <QDataStream>
#include <QIODevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <limits>

void KxTextToolExtraDataCollection::addItem(std::unique_ptr<KxTextToolExtraDataItem> item)
{
    // Keeping null out of the list is what lets the other loops dereference each item without a
    // test.
    if (item)
        mItems.push_back(std::move(item));
}

bool KxTextToolExtraDataCollection::equal(const KxTextToolExtraDataCollection& other) const
{
    // The counts must match first, since the loop uses one index for both lists.
    if (mItems.size() != other.mItems.size())
        return false;
    for (size_t index = 0; index < mItems.size(); ++index) {
        if (!mItems[index]->equal(*other.mItems[index]))
            return false;
    }
    return true;
}

float KxTextToolExtraDataCollection::getFirstCharacterSpacing() const
{
    // Just the first item is looked at; a letter spacing further on does not count.
    if (mItems.empty() || mItems.front()->type != kKxTextToolExtraDataLetterSpacing)
        return 0;
    return mItems.front()->value;
}

int KxTextToolExtraSerializer::serialize(const KxTextToolExtraDataCollection* collection, QByteArray& bytes)
{
    bytes.clear();
    if (!collection)
        return kKXErrUnexpected;
    // No bytes is a valid result, which deserialize() turns back into an empty collection.
    if (collection->isEmpty())
        return kKXNoError;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The casts fix the width of each field whatever the platform's own types are. Two items take
    // 16 + 2 * 20 = 56 bytes.
    stream << quint32(kMagic) << qint32(kVersion) << qint64(collection->items().size());
    for (const auto& item : collection->items())
        stream << qint32(item->type) << qint32(item->start) << qint32(item->length) << double(item->value);
    return kKXNoError;
}

int KxTextToolExtraSerializer::serialize(const KxTextToolExtraDataCollection* collection, CFDataPtr& out)
{
    out.reset();
    QByteArray bytes;
    const int result = serialize(collection, bytes);
    if (result != kKXNoError)
        return result == kKXErrCancelled ? result : KX_LOGGED(result);
    out = CFData::make(bytes);
    KX_REQUIRE(out, kKXErrMemory);
    return kKXNoError;
}

int KxTextToolExtraSerializer::deserialize(const QByteArray& bytes, KxTextToolExtraDataPtr& out)
{
    // The items are gathered in a local collection and handed over at the very end, so a failure
    // halfway never exposes a partial list.
    auto collection = KXMakeShared<KxTextToolExtraDataCollection>();
    if (bytes.isEmpty()) {
        out = std::move(collection);
        return kKXNoError;
    }
    QDataStream stream(bytes);
    quint32 magic = 0;
    qint32 version = 0;
    qint64 count = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != kMagic)
        return kKXErrUnexpected;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != kVersion)
        return kKXErrUnexpected;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return kKXErrUnexpected;
    // Each item needs 20 bytes, so a count that the bytes can't hold fails at its first missing item.
    for (qint64 index = 0; index < count; ++index) {
        qint32 type = 0;
        qint32 start = 0;
        qint32 length = 0;
        double value = 0;
        stream >> type >> start >> length >> value;
        // A failed read leaves the stream's status set through the reads that follow, so one test
        // covers all four fields.
        if (stream.status() != QDataStream::Ok)
            return kKXErrUnexpected;
        collection->addItem({start, length, type, float(value)});
    }
    out = std::move(collection);
    return kKXNoError;
}

int KxTextToolExtraSerializer::deserialize(CFDataRef data, KxTextToolExtraDataPtr& out)
{
    // This form clears `out` before reading, so a failure leaves it null. Null data reads as an
    // empty collection.
    out.reset();
    return deserialize(data ? data->toQByteArray() : QByteArray(), out);
}

int KxTextToolExtraSerializer::createExtraDataFromDocument(const QTextDocument* document, KxTextToolExtraDataPtr& out)
{
    if (!document)
        return kKXErrUnexpected;
    out = KXMakeShared<KxTextToolExtraDataCollection>();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (!part.isValid() || !part.charFormat().isValid())
                continue;
            // A fragment without a letter spacing reports 0, which converts to the tool's normal
            // value 0. A Qt percentage of 112 becomes 16.
            const float spacing
                = KXTextToolHelper::qtFontSpacingToTelarFontSpacing(float(part.charFormat().fontLetterSpacing()));
            // The fragment's position counts from the start of the document, not of its block,
            // which is what the cursor expects when the run is applied.
            out->addItem({part.position(), part.length(), kKxTextToolExtraDataLetterSpacing, spacing});
        }
    }
    return kKXNoError;
}

int KxTextToolExtraSerializer::setExtraDataToDocument(QTextDocument* document,
                                                      const KxTextToolExtraDataCollection* collection)
{
    if (!document || !collection)
        return kKXErrBadParam;
    QTextCursor cursor(document);
    // The last position is the block separator after the text.
    const int last = document->characterCount() - 1;
    for (const auto& item : collection->items()) {
        if (item->type != kKxTextToolExtraDataLetterSpacing)
            continue;
        // Runs come from stored data and go to the cursor as they are, which refuses a position outside the text. A
        // run that starts outside it would leave the cursor on the previous run and space that run again, and an end
        // past what an int holds would wrap round.
        const qint64 stop = qint64(item->start) + item->length;
        if (item->start < 0 || item->start > last || stop < std::numeric_limits<int>::min()
            || stop > std::numeric_limits<int>::max())
            continue;
        // The first call drops the previous selection and sets the anchor; the second extends the
        // selection to the run's end.
        cursor.setPosition(item->start);
        cursor.setPosition(int(stop), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontLetterSpacingType(QFont::PercentageSpacing);
        format.setFontLetterSpacing(KXTextToolHelper::telarFontSpacingToQtFontSpacing(item->value));
        // Merging changes just the two properties set above and keeps the text's font, size and
        // colour.
        cursor.mergeCharFormat(format);
    }
    return kKXNoError;
}

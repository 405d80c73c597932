/*
 * Converts property lists to and from XML. The reader pulls elements from a stream: nextChild()
 * moves between siblings and readValue() consumes one whole element, so the two must alternate for
 * the nesting to stay in step. Errors may surface late, so readDocument() checks the stream once
 * more before it hands out the tree. The writer appends indented lines to one buffer and throws it
 * away if any value cannot be expressed.
 */
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFPropertyListCodecs.h"

#include <QDateTime>
#include <QLocale>
#include <QXmlStreamReader>

#include <cmath>

namespace {

CFTypePtr parseInteger(const QString& text)
{
    // Hexadecimal is recognised by its x, so 0x1F gives 31.
    const int base = text.contains(u'x', Qt::CaseInsensitive) ? 16 : 10;
    bool ok = false;
    int64_t value = text.toLongLong(&ok, base);
    // A second try as unsigned admits values from 2^63 up to 2^64 - 1, which keep their bits:
    // 18446744073709551615 becomes -1.
    if (!ok)
        value = int64_t(text.toULongLong(&ok, base));
    return ok ? CFMake(value) : CFTypePtr();
}

CFTypePtr parseReal(QString text)
{
    bool ok = false;
    // Qt knows the short spelling only, so "+infinity" is turned into "+inf" first.
    const double value
        = text.replace(QLatin1String("infinity"), QLatin1String("inf"), Qt::CaseInsensitive).toDouble(&ok);
    return ok ? CFMake(value) : CFTypePtr();
}

CFTypePtr parseDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    // Text without a zone is parsed as local time. Its clock reading is kept and taken as UTC, so
    // the result does not depend on the machine's zone.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC);
    if (!date.isValid())
        return {};
    // Absolute time counts from the start of 2001, so 2001-01-01T00:00:00Z gives 0.
    return CFDate::make(double(date.toSecsSinceEpoch()) - kCFAbsoluteTimeIntervalSince1970);
}

CFTypePtr parseData(const QString& text)
{
    // Base64 text is often wrapped and indented. The strict decoder would stop at that white
    // space, so runs are reduced to single spaces and these removed.
    QByteArray encoded = text.toLatin1().simplified();
    encoded.replace(' ', "");
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? CFMake(*decoded) : CFTypePtr();
}

class XMLReader {
public:
    // The bytes are not copied, so they must outlive the reader.
    explicit XMLReader(QByteArrayView bytes)
        : mXML(QByteArray::fromRawData(bytes.data(), bytes.size()))
    {
    }

    CFTypePtr readDocument()
    {
        if (!nextChild())
            return {};

        // The outer element is optional; a bare value is accepted as the root.
        const bool isWrapped = mXML.name() == u"plist";
        if (isWrapped && !nextChild())
            return {};

        CFTypePtr root = readValue(0);
        // The first nextChild() consumes the end of the wrapper and the second runs to the end of
        // the document. A further element or an error on the way rejects everything.
        if (!root || (isWrapped && nextChild()) || nextChild() || mXML.hasError())
            return {};
        return root;
    }

private:
    /// Moves to the next element inside the current one. Stray text and entities of the file's own are errors.
    bool nextChild()
    {
        while (!mXML.atEnd()) {
            mXML.readNext();
            // An end tag here belongs to the enclosing element, as every child has been read up to
            // its own end. That makes false mean "no more children".
            if (mXML.isStartElement() || mXML.isEndElement())
                return mXML.isStartElement();
            // Raising an error puts the stream at its end, so this loop and those of the callers
            // stop.
            if ((mXML.isCharacters() && !mXML.isWhitespace()) || (mXML.isDTD() && !mXML.entityDeclarations().isEmpty()))
                mXML.raiseError();
        }
        return false;
    }

    CFTypePtr readValue(int depth)
    {
        if (depth > kCFPropertyListMaxDepth)
            return {};

        // Copied, because the name is a view that is lost once the reader moves on.
        const QString tag = mXML.name().toString();
        if (tag == u"dict")
            return readDictionary(depth);
        if (tag == u"array")
            return readArray(depth);

        // Leaves the reader on the end tag. A child element inside a leaf raises an error, which
        // readDocument() finds.
        const QString text = mXML.readElementText();
        if (tag == u"string")
            return CFMake(text);
        if (tag == u"true" || tag == u"false")
            return CFMake(tag == u"true");
        if (tag == u"integer")
            return parseInteger(text);
        if (tag == u"real")
            return parseReal(text);
        if (tag == u"date")
            return parseDate(text);
        if (tag == u"data")
            return parseData(text);
        return {};
    }

    CFTypePtr readArray(int depth)
    {
        CFMutableArrayPtr array = CFArray::make();
        // This also ends on a stream error. The incomplete array is returned, but readDocument()
        // then rejects the document.
        while (nextChild()) {
            const CFTypePtr value = readValue(depth + 1);
            if (!value)
                return {};
            array->append(value);
        }
        return array;
    }

    CFTypePtr readDictionary(int depth)
    {
        CFMutableDictionaryPtr dictionary = CFDictionary::make();
        while (nextChild()) {
            if (mXML.name() != u"key")
                return {};
            const CFStringPtr key = CFString::make(mXML.readElementText());
            // A key with no element after it gives a null value and fails.
            const CFTypePtr value = nextChild() ? readValue(depth + 1) : CFTypePtr();
            if (!value)
                return {};
            dictionary->set(key.get(), value);
        }
        return dictionary;
    }

    QXmlStreamReader mXML;
};

bool isAllowedInXML(char32_t code)
{
    return code == U'\t' || code == U'\n' || code == U'\r' || (code >= U' ' && code != 0xFFFE && code != 0xFFFF);
}

// The ampersand is replaced first, since the later steps insert ampersands of their own that must
// stay as they are.
QByteArray escape(CFStringRef string)
{
    // UCS-4 conversion has already replaced any lone surrogate.
    std::u32string codes;
    for (const char32_t code : string->toQString().toUcs4())
        codes += isAllowedInXML(code) ? code : char32_t(QChar::ReplacementCharacter);

    // A parser would read a literal carriage return as a line feed.
    return QString::fromStdU32String(codes)
        .toUtf8()
        .replace('&', "&amp;")
        .replace('<', "&lt;")
        .replace('>', "&gt;")
        .replace('\r', "&#13;");
}

class XMLWriter {
public:
    CFDataPtr writeDocument(CFTypeRef list)
    {
        mText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        if (!writeValue(list, 0))
            return {};
        mText += "</plist>\n";
        return CFData::make(mText);
    }

private:
    void writeLine(int depth, const QByteArray& line) { mText.append(depth, '\t').append(line).append('\n'); }

    // The content must be escaped already; numbers, dates and Base64 need no escaping. It returns
    // true so that writeValue() can pass the result straight on.
    bool writeElement(int depth, const QByteArray& tag, const QByteArray& content)
    {
        writeLine(depth, '<' + tag + '>' + content + "</" + tag + '>');
        return true;
    }

    bool writeValue(CFTypeRef value, int depth)
    {
        if (depth > kCFPropertyListMaxDepth)
            return false;

        switch (CFGetTypeID(value)) {
        case CFTypeID::String: return writeElement(depth, "string", escape(CFCast<CFString>(value)));
        case CFTypeID::Data: return writeElement(depth, "data", CFCast<CFData>(value)->toQByteArray().toBase64());
        case CFTypeID::Number: return writeNumber(*CFCast<CFNumber>(value), depth);
        case CFTypeID::Boolean:
            writeLine(depth, CFCast<CFBoolean>(value)->value() ? "<true/>" : "<false/>");
            return true;
        case CFTypeID::Date: return writeDate(*CFCast<CFDate>(value), depth);
        case CFTypeID::Array: return writeArray(*CFCast<CFArray>(value), depth);
        case CFTypeID::Dictionary: return writeDictionary(*CFCast<CFDictionary>(value), depth);
        default: return false;
        }
    }

    bool writeNumber(const CFNumber& number, int depth)
    {
        // The shortest digits that read back as the same double: 0.1 stays 0.1.
        if (number.isReal())
            return writeElement(depth, "real",
                                QByteArray::number(number.toReal(), 'g', QLocale::FloatingPointShortest));
        return writeElement(depth, "integer", QByteArray::number(qlonglong(number.toInteger())));
    }

    bool writeDate(const CFDate& date, int depth)
    {
        // Beyond any year of four digits, and far from overflowing.
        constexpr double kSecondsLimit = 1e12;
        // Rounds to the earlier second before 1970 as well: -0.5 becomes -1.
        const double seconds = std::floor(date.absoluteTime() + kCFAbsoluteTimeIntervalSince1970);
        // Written as a negation so that a time that is not a number fails too.
        if (!(std::abs(seconds) < kSecondsLimit))
            return false;

        const QString text = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toString(Qt::ISODate);
        // Qt returns empty text for years that the ISO form cannot express, and such a date fails
        // the whole document.
        return !text.isEmpty() && writeElement(depth, "date", text.toLatin1());
    }

    bool writeArray(const CFArray& array, int depth)
    {
        writeLine(depth, "<array>");
        for (const CFTypePtr& value : array) {
            // The element is left open on failure, which does no harm because writeDocument()
            // drops the text.
            if (!writeValue(value.get(), depth + 1))
                return false;
        }
        writeLine(depth, "</array>");
        return true;
    }

    bool writeDictionary(const CFDictionary& dictionary, int depth)
    {
        writeLine(depth, "<dict>");
        for (const CFStringRef key : CFPropertyListCodecs::sortedKeys(dictionary)) {
            writeElement(depth + 1, "key", escape(key));
            if (!writeValue(dictionary.value(key), depth + 1))
                return false;
        }
        writeLine(depth, "</dict>");
        return true;
    }

    QByteArray mText;
};

} // namespace

CFTypePtr CFPropertyListCodecs::readXML(QByteArrayView bytes)
{
    return XMLReader(bytes).readDocument();
}

CFDataPtr CFPropertyListCodecs::writeXML(CFTypeRef list)
{
    return XMLWriter().writeDocument(list);
}

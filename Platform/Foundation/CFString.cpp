/*
 * Creates strings that either own their UTF-16 text through a QString or borrow the caller's
 * characters, and measures, copies, encodes and compares them. The base class holds only a view
 * and a hash, so each kind of string must see to it that the characters outlive the view. The
 * functions that take a range or compare go through viewOf, where a null string reads as empty
 * text.
 */
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// A string made at run time, which keeps its characters in a QString.
struct SharedString final : CFString {
    explicit SharedString(QString text)
        : CFString(std::u16string_view())
        , mText(std::move(text))
    {
        // The base class is built before mText, so it starts with an empty view and gets the real
        // one, and its hash, here.
        setCharacters({reinterpret_cast<const char16_t*>(mText.constData()), size_t(mText.size())});
    }

    QString toQString() const override { return mText; }

private:
    // Const, because a change could move the buffer that the base class's view points into.
    const QString mText;
};

/// A string over the caller's characters. A QString made from it may live longer than they do, so it gets a copy.
struct BorrowedString final : CFString {
    using CFString::CFString;

    QString toQString() const override { return QStringView(characters()).toString(); }
};

QStringView viewOf(CFStringRef string)
{
    return string ? QStringView(string->characters()) : QStringView();
}

QStringView viewOf(CFStringRef string, CFRange range)
{
    // mid cuts the range to the text, so {3, 10} of five units gives two. It takes a negative
    // length as "up to the end", hence the floor of 0.
    return viewOf(string).mid(range.location, std::max<CFIndex>(range.length, 0));
}

} // namespace

CFStringPtr CFString::make(const QString& text)
{
    return CFStringPtr::adopt(new SharedString(text));
}

CFStringPtr CFString::fromUTF8(std::string_view text)
{
    return make(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

QString CFString::toQString() const
{
    // The result points at the characters without owning them, so a string whose characters can go
    // away must override this.
    return QString::fromRawData(reinterpret_cast<const QChar*>(mCharacters.data()), length());
}

std::string CFString::toStdString() const
{
    return QStringView(mCharacters).toUtf8().toStdString();
}

QString CFStringToQString(CFStringRef string)
{
    return string ? string->toQString() : QString();
}

std::string CFStringToStdString(CFStringRef string)
{
    return string ? string->toStdString() : std::string();
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex count)
{
    return new SharedString(QString(reinterpret_cast<const QChar*>(characters), std::max<CFIndex>(count, 0)));
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef allocator, const UniChar* characters, CFIndex count,
                                               CFAllocatorRef deallocator)
{
    // A deallocator that frees hands the buffer over: the text is copied and the buffer released
    // at once with std::free, so it must come from malloc.
    if (!deallocator.freesMemory)
        return new BorrowedString({characters, size_t(std::max<CFIndex>(count, 0))});

    const CFStringRef string = CFStringCreateWithCharacters(allocator, characters, count);
    std::free(const_cast<UniChar*>(characters));
    return string;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding)
{
    return text ? new SharedString(QString::fromUtf8(text)) : nullptr;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    return string ? string->length() : 0;
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    const QStringView text = viewOf(string, range);
    std::copy_n(text.utf16(), text.size(), buffer);
}

CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding, uint8_t lossByte, bool, uint8_t* buffer,
                         CFIndex capacity, CFIndex* usedBytes)
{
    const QStringView text = viewOf(string, range);
    CFIndex converted = 0;
    CFIndex used = 0;
    while (converted < text.size()) {
        // A high surrogate is taken together with the unit after it. If the two form no pair, only
        // the first is replaced and the second is read again: 0xD800 followed by "A" becomes the
        // loss byte and "A".
        const QStringView character = text.mid(converted, text[converted].isHighSurrogate() ? 2 : 1);
        const bool valid = character.isValidUtf16();
        if (!valid && lossByte == 0)
            break;

        const QByteArray bytes = valid ? character.toUtf8() : QByteArray(1, char(lossByte));
        if (buffer) {
            // A character is never split. With a capacity of 4, "é€" needs 2 + 3 bytes, so only
            // "é" is written and 1 is returned.
            if (used + bytes.size() > capacity)
                break;
            std::memcpy(buffer + used, bytes.constData(), size_t(bytes.size()));
        }
        used += bytes.size();
        converted += valid ? character.size() : 1;
    }
    if (usedBytes)
        *usedBytes = used;
    return converted;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, unsigned options)
{
    const auto sensitivity = (options & kCFCompareCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // compare may return any negative or positive number, while the enum knows only -1, 0 and 1.
    return CFComparisonResult(std::clamp(viewOf(a).compare(viewOf(b), sensitivity), -1, 1));
}

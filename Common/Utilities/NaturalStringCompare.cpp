/*
 * Compares names with the numbers in them counted by value. Both names are first prepared, folded
 * if asked, then chunks are taken off their fronts in step until two differ; if none does,
 * leftover text and the original spellings decide. The less-than functions and the sorts all rest
 * on that one comparison, and no state is kept between calls. Chunks are views into the prepared
 * strings, which must therefore outlive the loop.
 */
#include "Common/Utilities/NaturalStringCompare.h"

#include <algorithm>
#include <cmath>

// A name is cut into chunks, and two names are compared chunk by chunk. No rule looks beyond the two chunks at hand,
// which is what keeps the order transitive.

namespace {

constexpr QChar kSharpS(0x00DF);

/// In sorting order.
enum class ChunkKind { SpaceText, UnderscoreText, DotText, Number, ForeignNumber, Text };

// The text is a view that owns nothing. The magnitude is compared only between two chunks of kind
// `Number`.
struct Chunk {
    QStringView text;
    ChunkKind kind = ChunkKind::Text;
    double magnitude = 0;

    bool isZeroLed() const { return text.startsWith(u'0') || text.startsWith(u"-0"); }
};

template <typename T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

bool isSign(QChar c)
{
    return c == u'-' || c == u'+';
}

qsizetype endOfDigits(QStringView text, qsizetype at)
{
    while (at < text.size() && text[at].isDigit()) {
        ++at;
    }
    return at;
}

Chunk numberChunk(QStringView text, qsizetype firstDigit)
{
    qsizetype end = endOfDigits(text, firstDigit);
    // The dot is taken even when no digit follows: "2.jpg" gives "2." and "jpg". A number holds
    // one dot at most, so "1.2.3" gives "1.2", "." and "3".
    if (end < text.size() && text[end] == u'.') {
        end = endOfDigits(text, end + 1);
    }
    bool isReadable = false;
    const double value = text.first(end).toDouble(&isReadable);
    return {text.first(end), isReadable ? ChunkKind::Number : ChunkKind::ForeignNumber, std::abs(value)};
}

/// A dot starts a new chunk, so that a name's extension is compared with the number that continues another name.
Chunk textChunk(QStringView text)
{
    // Starting at 1 takes in the first character whatever it is, even a lone sign or a dot, so the
    // chunk is never empty.
    qsizetype end = 1;
    while (end < text.size() && !isSign(text[end]) && !text[end].isDigit() && text[end] != u'.') {
        ++end;
    }
    // Only the first character sets the kind. A space or underscore further in doesn't cut the
    // text: "my img_2" gives "my img_" and "2".
    switch (text.front().unicode()) {
    case u' ': return {text.first(end), ChunkKind::SpaceText};
    case u'_': return {text.first(end), ChunkKind::UnderscoreText};
    case u'.': return {text.first(end), ChunkKind::DotText};
    default: return {text.first(end), ChunkKind::Text};
    }
}

// Cuts the first chunk off `text`, which must not be empty. At least one character goes each time,
// which is what ends the caller's loop. A sign belongs to a number only if a digit follows it
// directly.
Chunk takeChunk(QStringView& text)
{
    const qsizetype afterSign = isSign(text.front()) ? 1 : 0;
    const bool isNumber = afterSign < text.size() && text[afterSign].isDigit();
    const Chunk chunk = isNumber ? numberChunk(text, afterSign) : textChunk(text);
    text = text.sliced(chunk.text.size());
    return chunk;
}

int compareChunks(const Chunk& a, const Chunk& b)
{
    if (a.kind != b.kind) {
        return order(a.kind, b.kind);
    }
    if (a.kind == ChunkKind::Number) {
        // At equal value the zero-led number comes first: "07" gives (7, false) and "7" gives (7,
        // true).
        return order(std::pair(a.magnitude, !a.isZeroLed()), std::pair(b.magnitude, !b.isZeroLed()));
    }
    if (a.text == b.text) {
        return 0;
    }
    const int collated = QString::localeAwareCompare(a.text, b.text);
    // Different texts may collate as equal; the shorter then goes first.
    return collated != 0 ? collated : order(a.text.size(), b.text.size());
}

QString comparableText(const QString& text, Qt::CaseSensitivity sensitivity)
{
    QString result = sensitivity == Qt::CaseSensitive ? text : text.toCaseFolded();
    return result.replace(kSharpS, QLatin1String("ss"));
}

// Sorts its own copy, so the caller's list keeps its order. `textOf` is a callable or a pointer to
// a member, which is why it goes through `std::invoke`.
template <typename List, typename TextOf>
List sorted(List list, Qt::CaseSensitivity sensitivity, TextOf textOf)
{
    std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        return NaturalStringCompare(std::invoke(textOf, a), std::invoke(textOf, b), sensitivity) < 0;
    });
    return list;
}

} // namespace

int NaturalStringCompare(const QString& a, const QString& b, Qt::CaseSensitivity sensitivity)
{
    const QString textA = comparableText(a, sensitivity);
    const QString textB = comparableText(b, sensitivity);
    QStringView restA = textA;
    QStringView restB = textB;
    while (!restA.isEmpty() && !restB.isEmpty()) {
        if (const int outcome = compareChunks(takeChunk(restA), takeChunk(restB))) {
            return outcome;
        }
    }
    // Reached when no chunks differed. A name with text left goes last ("img" before "img2"), then
    // one spelt with a sharp s, then the longer original ("a1" before "a1.0"). "a+1" and "a-1"
    // still tie, and give 0.
    return order(std::tuple(!restA.isEmpty(), a.contains(kSharpS), a.size()),
                 std::tuple(!restB.isEmpty(), b.contains(kSharpS), b.size()));
}

bool NaturalStringCompareLessThan(const QString& a, const QString& b)
{
    return NaturalStringCompare(a, b, Qt::CaseSensitive) < 0;
}

bool NaturalStringCaseInsensitiveCompareLessThan(const QString& a, const QString& b)
{
    return NaturalStringCompare(a, b, Qt::CaseInsensitive) < 0;
}

bool NaturalStringCompareLessThanPairKeys(const std::pair<QString, QString>& a, const std::pair<QString, QString>& b)
{
    return NaturalStringCompareLessThan(a.second, b.second);
}

bool NaturalStringCaseInsensitiveCompareLessThanPairKeys(const std::pair<QString, QString>& a,
                                                         const std::pair<QString, QString>& b)
{
    return NaturalStringCaseInsensitiveCompareLessThan(a.second, b.second);
}

bool NaturalStringCompareLessThanPairs(const std::pair<int, QString>& a, const std::pair<int, QString>& b)
{
    return NaturalStringCompareLessThan(a.second, b.second);
}

bool NaturalStringCaseInsensitiveCompareLessThanPairs(const std::pair<int, QString>& a,
                                                      const std::pair<int, QString>& b)
{
    return NaturalStringCaseInsensitiveCompareLessThan(a.second, b.second);
}

QList<QString> NaturalStringSort(const QList<QString>& list, Qt::CaseSensitivity sensitivity)
{
    return sorted(list, sensitivity, std::identity());
}

std::vector<QString> NaturalStringSort(const std::vector<QString>& list, Qt::CaseSensitivity sensitivity)
{
    return sorted(list, sensitivity, std::identity());
}

QList<std::pair<QString, QString>> NaturalStringSortPairKeys(QList<std::pair<QString, QString>> list,
                                                             Qt::CaseSensitivity sensitivity)
{
    return sorted(std::move(list), sensitivity, &std::pair<QString, QString>::second);
}

QList<std::pair<int, QString>> NaturalStringSortPairs(QList<std::pair<int, QString>> list,
                                                      Qt::CaseSensitivity sensitivity)
{
    return sorted(std::move(list), sensitivity, &std::pair<int, QString>::second);
}

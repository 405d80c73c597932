/*
 * Matches a query against a text word by word, after breaking both into lower-case words in the
 * same way.
 */
#include "Common/Config/KXConfigSearchUtils.h"

#include <QStringList>

#include <algorithm>

namespace {

bool hasLettersInOrder(const QString& word, const QString& letters)
{
    qsizetype next = 0;
    for (const QChar letter : letters) {
        // Adding 1 starts the next search behind the letter found and turns a result of -1 into 0.
        // "dvc" in "device" gives 1, 3, 5; "cd" fails, as no d follows the c.
        next = word.indexOf(letter, next, Qt::CaseInsensitive) + 1;
        if (next == 0)
            return false;
    }
    return true;
}

} // namespace

QString KXConfigSearchUtils::normalize(const QString& text)
{
    QString words;
    QChar previous;
    for (const QChar character : text) {
        // Needs the previous character in its original case: "maxFPS2Limit" becomes "max fps2
        // limit", and "GPU" stays whole.
        if (character.isUpper() && (previous.isLower() || previous.isDigit()))
            words += u' ';
        words += character.isLetter() || character.isDigit() ? character.toLower() : QChar(u' ');
        previous = character;
    }
    return words.simplified();
}

bool KXConfigSearchUtils::matches(const QString& query, const QString& text)
{
    const QStringList wanted = normalize(query).split(u' ', Qt::SkipEmptyParts);
    const QStringList words = normalize(text).split(u' ', Qt::SkipEmptyParts);
    // An empty query has no words to look for and so matches any text.
    return std::all_of(wanted.begin(), wanted.end(), [&](const QString& letters) {
        return std::any_of(words.begin(), words.end(),
                           [&](const QString& word) { return hasLettersInOrder(word, letters); });
    });
}

#pragma once

#include <QString>

/// What `text.toLower()` gives, with a quick path for text that is all ASCII, as the paths, names and camera texts
/// that a catalog searches mostly are: only A to Z change there. Other text goes through the full case tables.
inline QString KXExploreLowerCase(QString text)
{
    const qsizetype size = text.size();
    const QChar* read = text.constData();
    qsizetype firstUpper = -1;
    for (qsizetype index = 0; index < size; ++index) {
        const char16_t unit = read[index].unicode();
        if (unit >= 0x80)
            return std::move(text).toLower();
        if (firstUpper < 0 && unit >= u'A' && unit <= u'Z')
            firstUpper = index;
    }
    if (firstUpper < 0)
        return text;
    QChar* write = text.data();
    for (qsizetype index = firstUpper; index < size; ++index) {
        const char16_t unit = write[index].unicode();
        if (unit >= u'A' && unit <= u'Z')
            write[index] = QChar(char16_t(unit + (u'a' - u'A')));
    }
    return text;
}

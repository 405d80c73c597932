/*
 * Holds the function that finds a file's kind against a plain second reading of the same rule:
 * take what follows the last dot, trim it, lower it whole and look it up. The names come in two
 * groups, variations on known and made-up extensions and then random strings, and both sides are
 * asked about each one. The first name on which they disagree ends the test and is printed.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/Utilities/KXQtPathUtils.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

namespace {

using Params = KXExploreSearchParams;

/// The kind of a file name as the extension lowered whole names it: the named kinds first, then the RAW ones.
Params::FileType expectedKind(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return Params::kFileTypeNone;
    // A name that ends in its dot gives an empty extension. Trimming lets "x.jpg " count as a
    // JPEG, but a null is not white space, so "jpg" with a null after it keeps four characters and
    // is not the key "jpg".
    const QString extension = fileName.mid(dot + 1).trimmed().toLower();
    static const QHash<QString, Params::FileType> kinds = {
        {"jpg", Params::kFileTypeJpeg}, {"jpeg", Params::kFileTypeJpeg}, {"psd", Params::kFileTypePsd},
        {"tif", Params::kFileTypeTiff}, {"tiff", Params::kFileTypeTiff}, {"png", Params::kFileTypePng},
        {"psb", Params::kFileTypePsb},  {"dng", Params::kFileTypeDng},   {"kxphoto", Params::kFileTypeDocument},
        {"m4v", Params::kFileTypeM4v},  {"mov", Params::kFileTypeMov},   {"avi", Params::kFileTypeAvi},
        {"wmv", Params::kFileTypeWmv},  {"mpg", Params::kFileTypeMpeg},  {"mpeg", Params::kFileTypeMpeg},
        {"mp4", Params::kFileTypeMpeg}, {"mts", Params::kFileTypeMts},   {"heic", Params::kFileTypeHeic},
    };
    if (const auto it = kinds.find(extension); it != kinds.end())
        return *it;
    for (const QString& raw : KXQtPathUtils::getRAWExtensions())
        if (raw.toLower() == extension)
            return Params::kFileTypeRaw;
    return Params::kFileTypeNone;
}

} // namespace

// Every known extension in mixed case, with spaces and nulls about it, cut or lengthened, in ASCII or with characters
// that lower-case into ASCII (the Kelvin sign), and random names: each gets the kind that its lowered extension names.
TEST(CriteriaCompare, FileKindsOfEveryExtensionInAnyCase)
{
    // The seed is fixed, so each run draws the same names and a failure can be repeated.
    std::mt19937 rng(23);
    QStringList extensions = KXQtPathUtils::getRAWExtensions();
    extensions << "jpg"
               << "JPEG"
               << "psd"
               << "tif"
               << "tiff"
               << "png"
               << "psb"
               << "dng"
               << "kxphoto"
               << "m4v"
               << "mov"
               << "avi"
               << "wmv"
               << "mpg"
               << "mpeg"
               << "mp4"
               << "mts"
               << "heic"
               << ""
               << "kxphotos"
               << "longextension" << QString::fromUtf16(u"\u212Axphoto") << QString::fromUtf16(u"jp\u00e9g");
    const auto mixCase = [&](QString text) {
        for (QChar& character : text)
            if (rng() % 2)
                character = character.toUpper();
        return text;
    };
    QStringList names;
    for (const QString& extension : extensions) {
        // Cutting a letter need not lose the kind: "tiff" becomes "tif", which is a key too, while
        // "jpeg" becomes "jpe", which is not. For the empty extension left() gets -1 and returns
        // the whole string, again empty.
        names << "IMG_1." + extension << "a.b." + mixCase(extension) << "x." + extension + " "
              << " ." + extension << "x." + extension.left(extension.size() - 1) << "x." + extension + QChar(0)
              << "x." + QString(QChar(0)) + extension << "x." + extension + "x";
    }
    for (int index = 0; index < 2000; ++index) {
        QString name;
        // A quarter of the characters are dots, so many names have several or end in one; the
        // letters run from 'A' to 'h' (65 + 39), with the signs between the two cases. A length of
        // 0 leaves a name without a dot.
        for (unsigned length = rng() % 8; length > 0; --length)
            name.append(QChar(char16_t(rng() % 4 == 0 ? u'.' : rng() % 5 == 0 ? 0x212A : u'A' + rng() % 40)));
        names << name;
    }
    for (const QString& name : names)
        ASSERT_EQ(Params::getFileType(name), expectedKind(name)) << name.toStdString();
}

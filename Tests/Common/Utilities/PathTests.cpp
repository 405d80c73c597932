/*
 * Checks the path type and the helpers around it: spelling, splitting, comparison, stored forms,
 * security tokens, disk operations and well-known folders. A path carries its text, a folder flag,
 * a volume ID and an optional token, and the tests follow which of these survive each conversion.
 * Many calls write through a reference, so outputs are filled with a wrong value beforehand to
 * prove that the call replaced it. Tests that need real files make them in a temporary folder.
 */
#include "Common/Utilities/KXQtPathQObjectSubclass.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

TEST(Path, KeepsTheDisksSpelling)
{
    // The name has a backslash and an accent stored as a separate combining character. Neither may
    // be turned into a slash or a composed letter on the way through text, CFString or URL, or the
    // path would no longer name the same file.
    const QString odd = QStringLiteral("/a\\b/Cafe\u0301.jpg");
    EXPECT_EQ(KXQtPath(odd).path(), odd);
    EXPECT_EQ(KXQtPath(CFString::make(odd).get(), false).path(), odd);
    EXPECT_EQ(KXQtPath(KXQtPath(odd).url().get(), false).path(), odd);
    // A folder loses its closing slash, except where the slash is the whole root. A folder whose
    // text ends in a colon gains one, which also affects "/:", while the same text as a file stays
    // as it is.
    EXPECT_EQ(KXQtPath("/a/b/", true).path(), "/a/b");
    EXPECT_EQ(KXQtPath("/", true).path(), "/");
    EXPECT_EQ(KXQtPath("C:", true).path(), "C:/");
    EXPECT_EQ(KXQtPath("/:", true).path(), "/:/");
    EXPECT_EQ(KXQtPath("/:", false).path(), "/:");

    // The third entry has another folder flag and volume ID but counts as equal to the first.
    // Equality goes by the text, with case, which leaves two entries.
    EXPECT_EQ((QSet<KXQtPath> {KXQtPath("/a.jpg"), KXQtPath("/A.jpg"), KXQtPath("/a.jpg", true, 7)}).size(), 2);
    EXPECT_TRUE(KXQtPath("/a.JPEG").isJPG());
    EXPECT_TRUE(KXQtPath("/a.MOV").isVideo());
    EXPECT_FALSE(KXQtPath("/a.xmov").isVideo());

    // A folder is never a photo, whatever its name ends in.
    EXPECT_TRUE(KXQtPath("/a/IMG_1.Dng").isRawPhoto());
    EXPECT_TRUE(KXQtPath("/a/IMG_1.nef").isRawPhoto());
    EXPECT_FALSE(KXQtPath("/a/IMG_1.dng", true).isRawPhoto());
    EXPECT_FALSE(KXQtPath("/a/IMG_1.jpg").isRawPhoto());
}

TEST(Path, TakesItsTextApart)
{
    // The parent and the shortened path differ only for the root: it has no parent, yet removing
    // its last component leaves it in place. The base name drops just the last suffix, so
    // "x.tar.gz" gives "x.tar" and ".hidden" gives nothing. Parents run from the outermost to the
    // nearest, and for a network path they begin at the server.
    const struct {
        const char *text, *parent, *shortened, *name, *base;
        QStringList parents;
    } cases[] = {
        {"/a/b/x.tar.gz", "/a/b", "/a/b", "x.tar.gz", "x.tar", {"/", "/a", "/a/b"}},
        {"/x", "/", "/", "x", "x", {"/"}},
        {"/", "", "/", "", "", {}},
        {"/a:/.hidden", "/a:", "/a:", ".hidden", "", {"/", "/a:"}},
        {"C:/a.jpg", "C:/", "C:/", "a.jpg", "a", {"C:/"}},
        {"//srv/share/x.jpg", "//srv/share", "//srv/share", "x.jpg", "x", {"//srv", "//srv/share"}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        KXQtPath path(expected.text);
        EXPECT_EQ(path.pathOnly().path(), expected.parent);
        EXPECT_EQ(path.filename(), expected.name);
        EXPECT_EQ(path.baseName(), expected.base);
        EXPECT_EQ(KXQtPathUtils::qPathListToStringList(path.parents()), expected.parents);
        // Changes the path in place, so the checks on the full path have to come first.
        path.deleteLastPathComponent();
        EXPECT_EQ(path.path(), expected.shortened);
    }
}

TEST(Path, LiesInAFolderOnlyAtAComponentBoundary)
{
    const KXQtPath folder("/a", true);
    EXPECT_TRUE(KXQtPath("/a/x.jpg").startsWith(folder));
    EXPECT_TRUE(folder.startsWith(folder));
    // The root already ends in a slash, so a test that simply looks for one after the folder's
    // text would fail here.
    EXPECT_TRUE(folder.startsWith(KXQtPath("/", true)));
    EXPECT_FALSE(KXQtPath("/ab", true).startsWith(folder));
    EXPECT_FALSE(KXQtPath("/A/x.jpg").startsWith(folder));
}

TEST(Path, SurvivesItsStoredForms)
{
    // The volume ID is above 2,147,483,647, so it would come back changed if a stored form
    // squeezed it into a signed 32-bit number.
    KXQtPath path(QStringLiteral("/Fotos/e\u0301"), true, 3'000'000'000u);
    const auto expectSame = [&](const KXQtPath& read) {
        EXPECT_EQ(read.path(), path.path());
        EXPECT_TRUE(read.isFolder());
    };
    expectSame(KXQtPath::fromJson(QJsonObject(path)));
    EXPECT_EQ(KXQtPath::fromJson(path.toJson()).volumeID(), 3'000'000'000u);

    QByteArray record;
    QDataStream writer(&record, QIODevice::WriteOnly);
    writer << KXQtPath("/a", true, 0xfffffffe);
    // Fixes the exact bytes, because records already stored depend on the order and width of the
    // fields.
    EXPECT_EQ(record.toHex(' '), "00 00 00 01 01 00 00 00 04 00 2f 00 61 ff ff ff fe");
    const auto readBack = [](const QByteArray& bytes) {
        // Starts with a path, so that an empty result proves that a failed read clears the target.
        KXQtPath read("/old");
        QDataStream reader(bytes);
        reader >> read;
        return read;
    };
    EXPECT_EQ(readBack(record).volumeID(), 0xfffffffe);
    EXPECT_TRUE(readBack(record.chopped(1)).isEmpty());
    // This replace alters the record itself, so it has to be the last use of it. A changed leading
    // number makes the whole record unreadable instead of being skipped.
    EXPECT_TRUE(readBack(record.replace(3, 1, "\x02")).isEmpty());

    path.setSecurityToken(CFData::make("token").get());
    const CFMutableDictionaryPtr bookmark = KXAdoptC(path.createKXBookmarkData());
    KXQtPathQObjectSubclass restored;
    ASSERT_OK(restored.fromKXBookmarkData(bookmark));
    expectSame(restored);
    EXPECT_EQ(restored.securityToken(), path.securityToken());
    restored.append("child");
    // The token was given for the former path, so it must not stay with the child.
    EXPECT_EQ(restored.securityToken(), nullptr);
    bookmark->remove(CFSTR("name"));
    EXPECT_EQ(restored.fromKXBookmarkData(bookmark), kKXErrMissingKey);
}

TEST(Path, AsksForATokenOnlyWithAURL)
{
    const CFDataPtr given = CFData::make("token");
    KXQtPath nowhere;
    nowhere.setSecurityToken(given.get());
    // Starts non-null, so the null below shows that the call wrote its output. Without a URL the
    // path's own token is left alone, in contrast to the file further down.
    CFDataRef token = given.get();
    ASSERT_OK(nowhere.makeSecurityToken(token));
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(nowhere.securityToken(), given.get());

    // Outside a sandbox the bookmark manager fills the path's token with none.
    KXQtPath file("/a.jpg");
    file.setSecurityToken(given.get());
    token = given.get();
    ASSERT_OK(file.makeSecurityToken(token));
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(file.securityToken(), nullptr);
}

TEST(Path, ReportsDiskOperationsThatDidNothing)
{
    const QTemporaryDir folder;
    const KXQtPath file(folder.filePath("a.jpg"));
    writeFile(file.path(), "a");
    // An empty path as source or target has to be reported as an error, and the file must still
    // hold its text afterwards.
    EXPECT_NE(KXQtPath().remove(), kKXNoError);
    EXPECT_NE(file.move(KXQtPath()), kKXNoError);
    EXPECT_NE(file.replace(KXQtPath()), kKXNoError);
    EXPECT_EQ(readFile(file.path()), "a");

    QDateTime date;
    EXPECT_EQ(KXQtPath(folder.filePath("none")).created(date), kKXErrFileNotFound);
    ASSERT_OK(file.lastModifiedDate(date));
    // Allows for a millisecond of rounding between the two ways of reading the date.
    EXPECT_LE(std::abs(date.msecsTo(file.info().lastModified())), 1);
    bool isWriteable = false;
    ASSERT_OK(file.isWriteable(isWriteable));
    EXPECT_TRUE(isWriteable);
}

TEST(PathUtils, StoresMobileFoldersAsPlaceholders)
{
    ASSERT_OK(KXQtPathUtils::initialize());
    QString documents;
    QString support;
    ASSERT_OK(KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kKXFolderTypeDocuments, {}, documents));
    ASSERT_OK(KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kKXFolderTypeApplicationSupport, {}, support));
    const QString home = QFileInfo(documents).path();
    const auto converted = [](auto convert, const QString& text) {
        KXQtPath path(text);
        // The same object is source and target, so the conversion must finish reading the one
        // before it overwrites the other.
        EXPECT_OK(convert(path, path));
        return path.path();
    };
    EXPECT_EQ(converted(KXQtPathUtils::createMobileRelativePath, home + "/x"), "/relative-mobile/x");
    // The folder shares the beginning of its name with home but isn't inside it, so it has to stay
    // as it is. The placeholder with "-internal" is a separate one, which leads to the support
    // folder.
    EXPECT_EQ(converted(KXQtPathUtils::createMobileRelativePath, home + "-internal/x"), home + "-internal/x");
    EXPECT_EQ(converted(KXQtPathUtils::createFullPathFromMobileRelativePath, "/relative-mobile/x"), home + "/x");
    EXPECT_EQ(converted(KXQtPathUtils::createFullPathFromMobileRelativePath, "/relative-mobile-internal/x"),
              support + "/x");
}

TEST(PathUtils, MakesAProductsDataFolderWhereXdgSays)
{
    const QString folder = KXQtPathUtils::getUserAppDataPathForProduct(QString("Sample"));
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_TRUE(KXQtPathUtils::isFolder(folder));
    EXPECT_EQ(KXQtPathUtils::getUserAppDataPathForProductPath(CFSTR("Sample")).path(), folder);
    // A version and the flag must lead to a folder apart from the plain product's.
    EXPECT_NE(KXQtPathUtils::getUserAppDataPathForProduct("Sample", "1999", true), folder);
}

TEST(PathUtils, OpensAPictureFileAsADocument)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath("red.png");
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(file));
    __KXDoc* opened = nullptr;
    ASSERT_OK(KXQtPathUtils::createDocFromFile(KXQtPath(file, false), nullptr, nullptr, opened));
    // Takes over the reference that the call handed out, so the document is released at the end of
    // the test.
    const KXDocPtr document = KXAdoptC(opened);
    ASSERT_TRUE(document);
    EXPECT_EQ(KXDocGetBounds(document).width, 6);
    EXPECT_EQ(KXDocGetBounds(document).height, 4);

    // A non-null pointer that is no document: the failing call has to set it to null without using
    // it, or a caller would go on to release something it never owned.
    opened = reinterpret_cast<__KXDoc*>(&picture);
    EXPECT_NE(KXQtPathUtils::createDocFromFile(KXQtPath(folder.filePath("none.png"), false), nullptr, nullptr, opened),
              kKXNoError);
    EXPECT_EQ(opened, nullptr);
}

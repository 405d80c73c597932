/*
 * Checks which paths a bookmark manager opens, and how a bookmark is saved and read back. The
 * fixture makes three real folders in a temporary directory, and its two helpers build the paths
 * that the tests pass on. A manager made with false opens the paths it is asked about, while one
 * made with true ties access to check-out, check-in and entitled folders. The last test sends a
 * bookmark through its saved bytes twice, then gives load bad input and looks at what is left of
 * the object.
 */
#include "Common/Utilities/KXBookmark.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFString.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

class Bookmarks : public testing::Test {
protected:
    Bookmarks()
    {
        // Pics2 begins with the whole name Pics, so a plain comparison of leading text would open
        // it along with Pics.
        for (const char* folder : {"Pics", "Pics2", "Entitled"})
            QDir(mRoot.path()).mkpath(folder);
    }

    KXQtPath folder(const QString& name) const { return KXQtPath(mRoot.path() + "/" + name, true); }
    KXQtPath file(const QString& name) const { return KXQtPath(mRoot.path() + "/" + name, false); }

    QTemporaryDir mRoot;
};

TEST_F(Bookmarks, OutsideASandboxEverythingIsOpenAndNothingRegisters)
{
    auto manager = KXMakeShared<KXBookmarkManager>(false);
    manager->addBookmark(folder("Pics"), false);
    EXPECT_TRUE(manager->hasSandboxAccess(file("Pics/a.jpg")));
    EXPECT_TRUE(manager->hasSandboxAccess(KXQtPath("/nowhere/x.jpg")));
    EXPECT_TRUE(manager->checkOutPath(folder("Pics")));
    // The two overloads part here: the path form reports success without a sandbox, the URL form
    // reports false although Pics was added above.
    const CFURLPtr url = KXAdoptC(folder("Pics").createCFUrl());
    EXPECT_FALSE(manager->checkOutPath(url.get()));
    EXPECT_TRUE(KXBookmark::hasSandboxAccess("/nowhere/x.jpg", false));
}

TEST_F(Bookmarks, ASandboxOpensCheckedOutAndEntitledFoldersOnly)
{
    auto manager = KXMakeShared<KXBookmarkManager>(true);
    const CFDataPtr token = CFData::make(QByteArray("token"));
    const CFURLPtr pics = KXAdoptC(folder("Pics").createCFUrl());
    manager->addBookmark(pics.get(), token.get(), false);
    manager->addEntitledPath(folder("Entitled"));

    // Starts out non-null so that the null check below proves that a refused call clears it.
    CFDataRef granted = token.get();
    EXPECT_FALSE(manager->hasSandboxAccess(file("Pics/a.jpg"), &granted));
    EXPECT_EQ(granted, nullptr);
    EXPECT_TRUE(manager->checkOutPath(folder("Pics")));
    EXPECT_TRUE(manager->hasSandboxAccess(file("Pics/a.jpg"), &granted));
    EXPECT_EQ(granted, token.get());
    EXPECT_TRUE(manager->hasSandboxAccess(folder("Pics")));
    // A folder opens whole components only.
    EXPECT_FALSE(manager->hasSandboxAccess(file("Pics2/x.jpg")));
    manager->checkInPath(folder("Pics"));
    EXPECT_FALSE(manager->hasSandboxAccess(file("Pics/a.jpg")));

    EXPECT_TRUE(manager->hasSandboxAccess(file("Entitled/deep/b.jpg")));
    // False here does not mean no access: the entitled folder is open without any check-out, as
    // the line above shows.
    EXPECT_FALSE(manager->checkOutPath(folder("Entitled")));
    EXPECT_FALSE(manager->checkOutPath(folder("Pics2")));
    EXPECT_TRUE(manager->hasSandboxAccess(KXQtPath()));

    // Both the path and the out value hold a token beforehand. The call succeeds and leaves both
    // null, so callers must allow for success without a token.
    KXQtPath path = file("Pics/a.jpg");
    path.setSecurityToken(token.get());
    CFDataRef made = token.get();
    EXPECT_OK(manager->createSecurityToken(path, made));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(path.securityToken(), nullptr);
}

TEST_F(Bookmarks, SurviveTheirPropertyListForm)
{
    KXBookmark* made = nullptr;
    ASSERT_OK(KXBookmark::create(file("Pics/a.jpg").path(), false, made));
    // From here the smart pointer owns the object that create handed back as a raw pointer.
    const auto bookmark = KXAdopt(made);
    EXPECT_TRUE(bookmark->file());
    EXPECT_EQ(bookmark->data(), nullptr);
    ASSERT_NE(bookmark->urlPath(), nullptr);
    bookmark->setRefcon(5);

    // Saving appends to the array and keeps what it holds. The word takes 6 bytes, so mid(6) below
    // is where the property list begins.
    QByteArray bytes = "before";
    ASSERT_OK(bookmark->save(bytes));
    ASSERT_TRUE(bytes.startsWith("before"));
    KXBookmark loaded;
    ASSERT_OK(loaded.load(bytes.mid(6)));
    EXPECT_EQ(loaded.path(), file("Pics/a.jpg").path());
    EXPECT_TRUE(loaded.file());
    EXPECT_EQ(loaded.refcon(), 5);
    EXPECT_FALSE(loaded.isRemoved());
    EXPECT_EQ(loaded.data(), nullptr);
    EXPECT_EQ(loaded.makePath(), file("Pics/a.jpg"));

    // A removed folder with a token.
    loaded.setFile(false);
    loaded.setIsRemoved(true);
    loaded.setData(CFData::make(QByteArray("token")).get());
    QByteArray again;
    loaded.save(again);
    KXBookmark folderBookmark;
    ASSERT_OK(folderBookmark.load(again));
    EXPECT_FALSE(folderBookmark.file());
    EXPECT_TRUE(folderBookmark.isRemoved());
    ASSERT_NE(folderBookmark.data(), nullptr);
    EXPECT_EQ(folderBookmark.data()->toQByteArray(), "token");
    EXPECT_TRUE(folderBookmark.makePath().isFolder());

    KXBookmark refused;
    // A marker value: it must still be 9 after two failed loads, since a refused dictionary may
    // not leave the bookmark half changed.
    refused.setRefcon(9);
    const CFDictionaryPtr noFile = CFDictionary::make({{CFSTR("name"), "/a.jpg"}});
    EXPECT_EQ(refused.load(noFile.get()), kKXErrMissingKey);
    const CFDictionaryPtr noName = CFDictionary::make({{CFSTR("file"), 1}});
    EXPECT_EQ(refused.load(noName.get()), kKXErrMissingKey);
    EXPECT_EQ(refused.refcon(), 9);
    EXPECT_EQ(refused.load(QByteArray("not a list")), -1);
    // An empty dictionary is a valid property list, yet loading it from bytes gives -1, not the
    // kKXErrMissingKey that the dictionary overload gives for a lacking key.
    const CFDataPtr empty = KXAdoptC(KXUtilsCreateXMLData(CFDictionary::make().get()));
    EXPECT_EQ(refused.load(empty->toQByteArray()), -1);
}

} // namespace

/*
 * Runs file operations in a temporary folder and then looks at what is really on disk: contents,
 * links, permissions, times and leftover names. The fixture supplies paths and URLs inside that
 * folder and keeps the URLs alive for the test. Refused operations are checked for their status
 * and, in several tests, for having left the files alone. Some tests also reach outside the
 * folder, to a second volume, to the trash and data folders under XDG_DATA_HOME, or to a
 * process-wide factory location that has to be reset.
 */
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/TestSupport.h"

#include <QStorageInfo>

#include <csignal>
#include <sys/resource.h>

namespace {

/// Makes writing beyond a few bytes fail, as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        // Without this, the signal sent for an oversized write would end the process; ignored, it
        // lets the write fail with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &mOld);
        // Lowers the soft limit to 16 bytes and keeps the hard one, so the destructor may raise it
        // again without special rights.
        const rlimit limit {16, mOld.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &mOld); }

private:
    rlimit mOld {};
};

class FileMgr : public testing::Test {
protected:
    QString path(const QString& name) const { return mFolder.filePath(name); }
    // The vector owns the URL, so the plain reference stays valid until the test ends. Growth
    // moves the owning pointers, not the URLs they point to.
    CFURLRef url(const QString& name) { return mURLs.emplace_back(CFURL::fromPath(path(name))); }
    QStringList names() const
    {
        // Hidden entries are included so that a leftover temporary file with a leading dot shows
        // up as well.
        return QDir(mFolder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    const QTemporaryDir mFolder;
    std::vector<CFURLPtr> mURLs;
};

} // namespace

TEST_F(FileMgr, ReplacingKeepsLinksAndPermissions)
{
    writeFile(path("real"), "old");
    // Owner-only access differs from the usual default, so a replacement made with fresh
    // permissions would be noticed below.
    QFile::setPermissions(path("real"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::link(path("real"), path("link"));

    // The write goes through the link to its target. Renaming a new file over the given path would
    // turn the link into a plain file and leave "real" old.
    ASSERT_OK(KXAtomicFile::write(path("link"), "new"));
    EXPECT_EQ(readFile(path("real")), "new");
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
    EXPECT_FALSE(QFileInfo(path("real")).permission(QFile::ReadOther));
}

TEST_F(FileMgr, AFailedWriteOrCopyLeavesTheOldFileAndNothingElse)
{
    writeFile(path("big"), QByteArray(1000, 'x'));
    writeFile(path("target"), "old");
    // The statuses are kept and checked after the limit is gone, since a failure report written to
    // a file could hit the limit too.
    int writeStatus = 0;
    int copyStatus = 0;
    {
        const FileSizeLimit limit;
        writeStatus = KXAtomicFile::write(path("target"), QByteArray(1000, 'x'));
        copyStatus = KXFileMgrCopyFile(url("big"), url("target"));
    }
    EXPECT_NE(writeStatus, 0);
    EXPECT_NE(copyStatus, 0);
    EXPECT_EQ(readFile(path("target")), "old");
    // Nothing but the two original names: a partly written temporary file must be cleaned up after
    // a failure.
    EXPECT_EQ(names(), (QStringList {"big", "target"}));
}

TEST_F(FileMgr, CopiesWholeWhatAFileHoldsAndWhatOneThatSaysItIsEmptyReads)
{
    // 3145745 bytes, which is no multiple of a power-of-two buffer, so the last read is a short
    // one.
    QByteArray big(3 * (1 << 20) + 17, Qt::Uninitialized);
    // The pattern repeats after 251 bytes, which does not divide a power-of-two block, so a block
    // that is repeated or out of place changes the contents.
    for (qsizetype index = 0; index < big.size(); ++index)
        big[index] = char(index * 7 % 251);
    writeFile(path("big"), big);
    ASSERT_OK(KXFileMgrCopyFile(url("big"), url("copy")));
    EXPECT_EQ(readFile(path("copy")), big);

    // Such a file's text is there only when it is read.
    const CFURLPtr status = CFURL::fromPath("/proc/self/status");
    // Makes sure the case is real: a copy that went by the reported size would produce an empty
    // file.
    ASSERT_EQ(QFileInfo("/proc/self/status").size(), 0);
    ASSERT_OK(KXFileMgrCopyFile(status.get(), url("status")));
    EXPECT_TRUE(readFile(path("status")).startsWith("Name:"));
}

TEST_F(FileMgr, MovingOverwritesOnlyWhenAskedTo)
{
    writeFile(path("a.jpg"), "lower");
    writeFile(path("A.jpg"), "upper");
    // The names differ in case alone but are two files here, so this is no mere renaming and the
    // target counts as taken.
    EXPECT_EQ(KXFileMgrMoveFile(url("a.jpg"), url("A.jpg")), kKXErrNameTaken);
    EXPECT_EQ(KXFileMgrMoveFile(url("missing"), url("b")), kKXErrFileNotFound);
    // Copying a file onto itself succeeds and must not empty it, as opening the target for writing
    // first would.
    EXPECT_OK(KXFileMgrCopyFile(url("A.jpg"), url("A.jpg")));
    EXPECT_EQ(readFile(path("A.jpg")), "upper");

    ASSERT_OK(KXFileMgrMoveFileReplacingFile(url("a.jpg"), url("A.jpg")));
    EXPECT_EQ(readFile(path("A.jpg")), "lower");
    EXPECT_EQ(names(), QStringList {"A.jpg"});
}

TEST_F(FileMgr, MovesATreeToAnotherVolume)
{
    // A rename cannot cross file systems, so a move to this memory-backed folder has to copy the
    // tree and then remove the source.
    const QTemporaryDir other("/dev/shm/kx-XXXXXX");
    if (!other.isValid() || QStorageInfo(other.path()) == QStorageInfo(mFolder.path()))
        GTEST_SKIP() << "no second volume";

    writeFile(path("tree/sub/.hidden"), "bytes");
    // Points back up to "tree", so a copy that followed it would go round without end. It has to
    // arrive as a link.
    QFile::link("..", path("tree/sub/loop"));
    // Long past, so a copy stamped with the current time fails the check, and in whole seconds, so
    // coarser file times do not matter.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    QFile file(path("tree/sub/.hidden"));
    // Opening for append leaves the contents in place while the time is set.
    ASSERT_TRUE(file.open(QIODevice::Append) && file.setFileTime(modified, QFile::FileModificationTime));

    ASSERT_OK(KXFileMgrMoveFile(url("tree"), CFURL::fromPath(other.filePath("moved")).get()));
    EXPECT_EQ(readFile(other.filePath("moved/sub/.hidden")), "bytes");
    EXPECT_EQ(QFileInfo(other.filePath("moved/sub/.hidden")).lastModified(), modified);
    EXPECT_TRUE(QFileInfo(other.filePath("moved/sub/loop")).isSymLink());
    EXPECT_EQ(names(), QStringList());
}

TEST_F(FileMgr, ListingAndDeletingFollowNoFolderLink)
{
    for (const char* name : {"kept/photo", "tree/b", "tree/.a", "tree/sub/c"})
        writeFile(path(name), "x");
    // Leads out of the tree to a folder that must neither be listed through nor emptied by the
    // deletion.
    QFile::link(path("kept"), path("tree/link"));

    CFArrayPtr paths;
    // With false and true just the visible file at the top is listed. With true and false, below,
    // the hidden one and the one in the subfolder join it, in sorted order.
    ASSERT_OK(KXFileMgrGetFolderPathsCopy(url("tree"), false, true, paths.out()));
    EXPECT_EQ(CFRead<QStringList>(paths), QStringList {path("tree/b")});
    ASSERT_OK(KXFileMgrGetFolderPathsCopy(url("tree"), true, false, paths.out()));
    EXPECT_EQ(CFRead<QStringList>(paths), (QStringList {path("tree/.a"), path("tree/b"), path("tree/sub/c")}));

    // A folder is refused here and stays whole; removing it takes the folder call that follows.
    EXPECT_EQ(KXFileMgrDeleteFile(url("tree")), kKXErrBadPath);
    ASSERT_OK(KXFileMgrDeleteFolder(url("tree")));
    EXPECT_EQ(KXFileMgrGetFolderPathsCopy(url("tree"), false, true, paths.out()), kKXErrFileNotFound);
    EXPECT_EQ(readFile(path("kept/photo")), "x");
}

TEST_F(FileMgr, DerivesNames)
{
    // Every round creates the file it was offered, so the next one finds that name taken. The
    // word, then a number from 2 on, goes before the last extension.
    for (const char* expected : {"a.b.jpg", "a.b copy.jpg", "a.b copy 2.jpg"}) {
        const auto unique = KXAdoptC(KXFileMgrCreateUniquePathName(url(""), CFSTR("a.b.jpg"), true, CFSTR("copy")));
        ASSERT_EQ(unique->path(), path(expected));
        writeFile(unique->path(), "");
    }

    CFURLPtr sidecar;
    // The dot in the folder's name is not taken for the start of an extension, so ".xmp" is added
    // to "photo".
    ASSERT_OK(KXFileMgrCreateSidecarPathForImage(url("v1.0/photo"), sidecar.out()));
    EXPECT_EQ(sidecar->path(), path("v1.0/photo.xmp"));
    EXPECT_EQ(KXAdoptC(KXFileMgrGetNormalizedExtCopy(url("a.b.DNG")))->toQString(), "dng");
    // A dot at the very start hides a file and begins no extension.
    EXPECT_EQ(KXAdoptC(KXFileMgrGetNormalizedExtCopy(url(".hidden")))->toQString(), "");
}

TEST_F(FileMgr, RecycledNamesakesComeBackApart)
{
    // Holds characters that must be escaped in the trash record: % becomes %25, the space %20 and
    // é its two UTF-8 bytes, %C3%A9. The record's own file name stays unescaped.
    const QString name = "100% é.jpg";
    CFURLPtr first;
    CFURLPtr second;
    EXPECT_EQ(KXFileMgrRecycleItemCopy(url(name), first.out()), kKXFileMgrNothingToRecycle);
    writeFile(path(name), "first");
    EXPECT_TRUE(KXFileMgrCanRecycleItem(url(name)));
    ASSERT_OK(KXFileMgrRecycleItemCopy(url(name), first.out()));
    // The same name goes to the trash twice, so first and second must each lead to their own file
    // there.
    writeFile(path(name), "second");
    ASSERT_OK(KXFileMgrRecycleItemCopy(url(name), second.out()));

    const QString record = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/info/" + name + ".trashinfo";
    EXPECT_THAT(readFile(record).toStdString(), testing::HasSubstr("/100%25%20%C3%A9.jpg\n"));

    // Without a destination the file returns to where it came from. That place is then taken for
    // the second one, which is refused but stays restorable to another path.
    ASSERT_OK(KXFileMgrRestoreRecycledItem(first, nullptr));
    EXPECT_EQ(KXFileMgrRestoreRecycledItem(second, nullptr), kKXErrNameTaken);
    ASSERT_OK(KXFileMgrRestoreRecycledItem(second, url("elsewhere/b.jpg")));
    EXPECT_EQ(readFile(path(name)), "first");
    EXPECT_EQ(readFile(path("elsewhere/b.jpg")), "second");
    EXPECT_FALSE(QFileInfo::exists(record));
}

TEST_F(FileMgr, ProductFoldersFollowXDGAndTheFactoryLocation)
{
    CFURLPtr found;
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const __KXProduct* older = KXProductGetProduct(kKXProductPriskLayers, CFSTR("2026"));
    ASSERT_OK(KXProductGetSupportURLCopy(older, true, kKXProductSupportAppData, nullptr, true, found.out()));
    EXPECT_EQ(found->path(), data + "/KX/PriskLayers/2026");
    EXPECT_TRUE(KXFileMgrIsDir(found));

    const auto findTexture = [&](CFStringRef category, CFStringRef name) {
        return KXProductGetSupportFileUrlCopy(older, false, kKXProductSupportTexturesSmall, category, name, false,
                                              found.out());
    };
    KXFileMgrSetFactoryContentLocation(url("factory"));
    // No such file was written, so success means that the path is put together without looking for
    // it.
    EXPECT_OK(findTexture(CFSTR("Walls"), CFSTR("a.jpg")));
    EXPECT_EQ(CFURLToPath(found), path("factory/Content/Textures/Walls/Small/a.jpg"));
    EXPECT_EQ(findTexture(CFSTR("../.."), CFSTR("a.jpg")), kKXErrBadPath);
    // Goes one folder down and two up, which would end in "Walls" and outside "Small".
    EXPECT_EQ(findTexture(CFSTR("Walls"), CFSTR("x/../../a.jpg")), kKXErrBadPath);
    // The location outlives this fixture, so later tests would otherwise get paths in a deleted
    // folder.
    KXFileMgrSetFactoryContentLocation(nullptr);
    EXPECT_EQ(KXProductGetProduct(CFSTR("..")), nullptr);
}

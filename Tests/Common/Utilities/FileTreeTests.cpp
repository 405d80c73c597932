/*
 * Lists, copies, moves, recycles and counts a small tree on disk that is full of awkward names and
 * links. Each FileTree test gets a new tree in its own temporary folder, and a file's content is
 * its own relative name, so a file that lands in the wrong place shows. Results are compared with
 * what find and md5sum report, or with lists written out by hand. Cancelled and failed copies are
 * driven through the progress callback or through an obstacle in the destination. The path filter
 * test works on names alone and needs no tree.
 */
#include "Common/Utilities/KXQtBrowseUtils.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

// The two names look alike but differ in their characters: one has a single U+00E9, the other an e
// followed by the accent U+0301. The tree holds both, as it holds a.jpg and A.jpg, so the tests
// need a file system that keeps such names apart.
const QString kComposed = QStringLiteral("caf\u00e9.jpg");
const QString kDecomposed = QStringLiteral("cafe\u0301.jpg");

/// A tree with every kind of name and link that a careless listing or copy would lose.
class FileTree : public testing::Test {
protected:
    FileTree()
    {
        for (const QString& name :
             QStringList {"a.jpg", "A.jpg", kComposed, kDecomposed, "back\\slash.NEF", "notes.txt", ".hidden.jpg",
                          ".store/b.jpg", "sub/c.mov", "Old.LRDATA/d.jpg"}) {
            // The content is the name itself, so notes.txt is 9 bytes long and sub/c.mov can be
            // told from any other file by reading it.
            writeFile(source.appended(name).path(), name.toUtf8());
        }
        const fs::path root = source.path().toStdString();
        fs::create_directory(root / "empty");
        fs::create_symlink("a.jpg", root / "link.jpg");
        fs::create_symlink("nowhere.jpg", root / "dangling.jpg");
        // Link targets count from the folder that holds the link. So sub/up leads to source,
        // sub/aside to empty and empty/across to sub, which makes one loop straight back to the
        // top and another between sub and empty.
        fs::create_symlink("..", root / "sub/up");
        fs::create_symlink("../empty", root / "sub/aside");
        fs::create_symlink("../sub", root / "empty/across");
    }

    // Removal is itself under test here, since it must cope with links, loops and odd names. The
    // folder member is destroyed after this body, so its path still holds.
    ~FileTree() override { EXPECT_OK(KXQtPath(folder.path(), true).remove()); }

    /// Type, name, link target, and a file's size, time and checksum, as the system's own tools see them.
    static QByteArray describe(const KXQtPath& tree)
    {
        // The shell takes the first argument after the script as $0, so the tree's path needs no
        // quoting of its own. Sorting in the C locale makes two descriptions comparable whatever
        // order find meets the entries in. Times are taken for plain files only, so a folder whose
        // own time has changed still compares equal.
        const QString script = R"(cd "$0" && (find . -printf '%y %p %l\n'; find . -type f -printf '%p %s %T@\n' )"
                               R"(-exec md5sum {} +) | LC_ALL=C sort)";
        return runProgram("sh", {"-c", script, tree.path()}).output;
    }

    // Makes a new iterator for each folder and calls itself for each folder that comes back. It
    // has no guard against loops: it ends only because the iterator leaves out links to a folder
    // that encloses them.
    QStringList scan(const KXQtPath& top, const KXQtPathFilter& filter) const
    {
        QStringList found;
        const std::unique_ptr<KXQtDirIterator> iterator(KXQtDirIterator::makeIterator(top, filter));
        for (KXQtDirEntry entry; iterator->next(entry);) {
            EXPECT_TRUE(entry.path.exists());
            // Cuts off source and the slash after it, not top, so nested calls also give paths
            // relative to the root, such as empty/across/c.mov.
            found.append(entry.path.path().mid(source.length() + 1));
            if (entry.path.isFolder()) {
                found += scan(entry.path, filter);
            }
        }
        EXPECT_OK(iterator->error());
        return found;
    }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    const QTemporaryDir folder;
    const KXQtPath source {folder.filePath("source"), true};
    // Neither new nor destination exists at first, so a copy has to make the parent folder as
    // well.
    const KXQtPath destination {folder.filePath("new/destination"), true};
};

} // namespace

TEST_F(FileTree, IsListedExactlyAndWithoutGoingRoundInCircles)
{
    // The dangling link, sub/up and Old.LRDATA are missing here and stay missing below, even with
    // hidden items and all file extensions let in.
    QStringList expected = {"a.jpg", "A.jpg",     kComposed,   kDecomposed, "back\\slash.NEF", "link.jpg",
                            "sub",   "sub/c.mov", "sub/aside", "empty",     "empty/across",    "empty/across/c.mov"};
    // A pipe is no photo, whatever its name: whoever opened it to read the photo would wait for a writer for ever.
    ASSERT_EQ(mkfifo(source.appended("pipe.jpg").path().toLocal8Bit().constData(), 0600), 0);
    KXQtPathFilter filter;
    EXPECT_THAT(scan(source, filter), UnorderedElementsAreArray(expected));

    filter.setAreHiddenItemsIncluded(true);
    filter.setIncludeAllFileExtensions(true);
    expected += {".hidden.jpg", ".store", ".store/b.jpg", "notes.txt"};
    EXPECT_THAT(scan(source, filter), UnorderedElementsAreArray(expected));
    // This filter lets no folder through either, so scan never goes below the top.
    EXPECT_THAT(scan(source, KXQtPathFilter::makeFilter({"txt"}, false)), ElementsAre("notes.txt"));
}

TEST_F(FileTree, ListsTimesBefore1970AndTellsAMissingFolderFromAnEmptyOne)
{
    // This moment is 14,182,940 seconds before the start of 1970, so its time stamp is negative
    // and would come out wrong if read as unsigned.
    const QDateTime landing(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC);
    QFile notes(source.appended("notes.txt").path());
    // The file has to be open for its time to be set, and ReadWrite, unlike WriteOnly, does not
    // empty it. The size check below relies on that.
    ASSERT_TRUE(notes.open(QIODevice::ReadWrite) && notes.setFileTime(landing, QFile::FileModificationTime));

    const KXQtPathFilter filter = KXQtPathFilter::makeFilter({"txt"}, false);
    std::unique_ptr<KXQtDirIterator> iterator(KXQtDirIterator::makeIterator(source, filter));
    KXQtDirEntry entry;
    ASSERT_TRUE(iterator->next(entry));
    EXPECT_EQ(entry.modified, landing);
    EXPECT_EQ(entry.size, 9u);

    // The destination does not exist. Its iterator ends at once, just as for an empty folder, so a
    // caller has to ask error() to tell the two apart.
    iterator.reset(KXQtDirIterator::makeIterator(destination, filter));
    EXPECT_FALSE(iterator->next(entry));
    EXPECT_FALSE(iterator->hasNext());
    EXPECT_EQ(iterator->error(), kKXErrFileNotFound);
}

// Shows where a followed link stops. While empty is listed, across leads to sub, which is not
// being listed, so it becomes a real folder. Inside it, aside leads back to empty, which is, so it
// stays a link. Unlike a listing with the default filter, the copy also takes notes.txt and
// Old.LRDATA.
TEST_F(FileTree, IsCopiedWithoutHiddenEntriesAndWithoutGoingRoundInCircles)
{
    // The lone byte E9 is not valid UTF-8, so the name would not survive a trip through QString.
    // It is written with a standard stream and must arrive byte for byte.
    std::ofstream(source.path().toStdString() + "/latin1-\xe9.jpg") << "not UTF-8";
    // A link to a file is copied as a file; a link that leads nowhere is left out, as hidden entries are; a link is
    // followed into its folder unless that folder is already being listed, where it stays a link.
    const std::vector<QByteArray> expected = {"d .",
                                              "d ./empty",
                                              "d ./empty/across",
                                              "d ./Old.LRDATA",
                                              "d ./sub",
                                              "d ./sub/aside",
                                              "f ./a.jpg",
                                              "f ./A.jpg",
                                              "f ./back\\slash.NEF",
                                              "f ./" + kComposed.toUtf8(),
                                              "f ./" + kDecomposed.toUtf8(),
                                              "f ./empty/across/c.mov",
                                              "f ./latin1-\xe9.jpg",
                                              "f ./link.jpg",
                                              "f ./notes.txt",
                                              "f ./Old.LRDATA/d.jpg",
                                              "f ./sub/c.mov",
                                              "l ./empty/across/aside ../empty",
                                              "l ./empty/across/up ..",
                                              "l ./sub/aside/across ../sub",
                                              "l ./sub/up .."};
    // For anything but a link, find prints an empty target and so leaves a blank at the end of the
    // line, which sed takes off.
    const QString listing = R"(cd "$0" && find . -printf '%y %p %l\n' | sed 's/ $//')";
    // The second round copies onto the result of the first and must give the same tree, with no
    // duplicates and no error.
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_OK(KXQtPathUtils::copyRecursive(source, destination));
        const QByteArray found = runProgram("sh", {"-c", listing, destination.path()}).output;
        EXPECT_THAT(found.trimmed().split('\n'), UnorderedElementsAreArray(expected));
    }
    // Names alone would not show that A.jpg had been overwritten by a.jpg, or that link.jpg had
    // come out empty.
    for (const char* file : {"link.jpg", "empty/across/c.mov", "sub/c.mov", "A.jpg"}) {
        EXPECT_EQ(readFile(destination.appended(file).path()), readFile(source.appended(file).path())) << file;
    }
}

TEST_F(FileTree, ACopyCancelledAtAnyPointRollsBack)
{
    const KXQtPath existing(folder.filePath("existing"), true);
    // The source has a sub folder too, so a rollback must take its own files out of this one and
    // leave mine.jpg alone.
    writeFile(existing.appended("sub/mine.jpg").path(), "mine");
    const QByteArray before = describe(existing);

    const auto copyCancellingAfter = [&](int reports, const KXQtPath& target) {
        const auto progress = KXProgressCreate();
        // Lets the given number of reports pass and cancels on the next. With 2 the counter goes
        // to 1, then 0, then -1, so the third report cancels; with 0 the first one does. It counts
        // down the lambda's own parameter, which lives until the copy returns.
        const auto countDown = [](__KXProgress* self, KXProgressCmdType) -> int {
            return --*static_cast<int*>(KXProgressGetContext(self)) < 0 ? kKXErrCancelled : kKXNoError;
        };
        KXProgressSetCB(progress, countDown, &reports);
        return KXQtPathUtils::copyRecursive(source, target, progress);
    };
    int reports = 0;
    // Cancels one report later each time until a copy gets through. The count then equals the
    // number of reports in a full copy, and one less cancels at the very last of them.
    for (; copyCancellingAfter(reports, destination) == kKXErrCancelled; ++reports) {
        ASSERT_FALSE(destination.exists()) << reports;
    }
    // Guards the loop itself: with only a few reports it would have tried few points of the copy.
    EXPECT_GT(reports, 20);
    // The folder made above a new destination stays.
    fs::remove_all(destination.pathOnly().path().toStdString());
    EXPECT_EQ(copyCancellingAfter(reports - 1, destination), kKXErrCancelled);
    EXPECT_FALSE(destination.exists());
    EXPECT_TRUE(QFileInfo(destination.pathOnly().path()).isDir());
    EXPECT_EQ(copyCancellingAfter(reports - 1, existing), kKXErrCancelled);
    // Covers names, sizes, times and checksums, so a file that was replaced and then written anew
    // would show by its time.
    EXPECT_EQ(describe(existing), before);
}

TEST_F(FileTree, ACopyOntoItselfFails)
{
    EXPECT_EQ(KXQtPathUtils::copyRecursive(source, source), kKXErrBadParam);
    // The link leads to source, so the copy has to compare where the paths lead and not just their
    // text.
    EXPECT_EQ(KXQtPathUtils::copyRecursive(source, source.appended("sub/up", true)), kKXErrBadParam);

    // A destination with no name would be the working folder.
    const QTemporaryDir working;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    EXPECT_EQ(KXQtPathUtils::copyRecursive(source, KXQtPath(QString(), true)), kKXErrBadParam);
    EXPECT_TRUE(QDir(working.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // The working folder belongs to the whole process, and the temporary one is deleted when this
    // test ends, so it must be set back for the tests that follow.
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST_F(FileTree, CopiesEachFolderInTheOrderOfItsNamesWithoutRegardToCase)
{
    const KXQtPath ordered(folder.filePath("ordered"), true);
    // Written out of order on purpose. Without regard to case, b.jpg comes before B2.jpg because
    // the dot sorts before the 2; a comparison by case would put B2.jpg ahead of b.jpg.
    for (const char* name : {"c.jpg", "b.jpg", "A.jpg", "B2.jpg"})
        writeFile(ordered.appended(name).path(), name);
    // Notes each file name when it first turns up in the destination, so the list shows the order
    // of copying. The callback gets it as a bare pointer, so it must outlive the copy.
    struct Watch {
        KXQtPath target;
        QStringList seen;
    } watch {destination, {}};
    const auto progress = KXProgressCreate();
    KXProgressSetCB(
        progress,
        [](__KXProgress* self, KXProgressCmdType command) -> int {
            auto* watching = static_cast<Watch*>(KXProgressGetContext(self));
            if (command == kKXProgressCmdUpdateStage) {
                for (const QString& name : QDir(watching->target.path()).entryList(QDir::Files))
                    if (!watching->seen.contains(name))
                        watching->seen.append(name);
            }
            return kKXNoError;
        },
        &watch);
    ASSERT_OK(KXQtPathUtils::copyRecursive(ordered, destination, progress));
    EXPECT_THAT(watch.seen, ElementsAre("A.jpg", "b.jpg", "B2.jpg", "c.jpg"));
}

TEST_F(FileTree, ACopyOfAFileOrOfNothingMakesAnEmptyFolder)
{
    // One source is a file, the other a folder that does not exist. Both count as success, so a
    // caller cannot learn from the result that there was nothing to copy.
    for (const KXQtPath& nothing : {source.appended("a.jpg"), source.appended("none", true)}) {
        ASSERT_OK(KXQtPathUtils::copyRecursive(nothing, destination)) << nothing.path().toStdString();
        EXPECT_TRUE(QFileInfo(destination.path()).isDir());
        EXPECT_TRUE(QDir(destination.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // Clears the way for the second row, which must make the folder itself.
        ASSERT_OK(KXQtPath(destination.path(), true).remove());
    }
}

TEST_F(FileTree, AFailedCopyIntoAFolderLeavesWhatComesAfterAndIsLoggedTwice)
{
    const KXQtPath many(folder.filePath("many"), true);
    const KXQtPath existing(folder.filePath("existing"), true);
    // Pads to two digits, f00 to f15, so that the order of names is also the order of numbers.
    // Unpadded, f10 would sort before f2.
    const auto name = [](int file) { return QStringLiteral("f%1.jpg").arg(file, 2, 10, QLatin1Char('0')); };
    for (int file = 0; file < 16; ++file) {
        writeFile(many.appended(name(file)).path(), "new");
    }
    writeFile(many.appended("sub/g.jpg").path(), "new");
    struct Row {
        const char* blocked; ///< A folder, or a file, where the copy puts the other.
        bool isFolder;
        // The lowest file number that must still hold its old content after the failed copy.
        int firstKept;
    };
    // In the first row f00 may already be replaced when the copy fails at f01, so f02 to f15 must
    // be untouched. In the second the copy fails on sub, and even f00 must be old: folders are
    // dealt with before the files beside them, although sub sorts last.
    for (const Row& row : {Row {"f01.jpg", true, 2}, Row {"sub", false, 0}}) {
        fs::remove_all(existing.path().toStdString());
        for (int file = 0; file < 16; ++file) {
            writeFile(existing.appended(name(file)).path(), "old");
        }
        const KXQtPath blocked = existing.appended(row.blocked);
        fs::remove_all(blocked.path().toStdString());
        if (row.isFolder) {
            writeFile(blocked.path() + "/in.jpg", "in");
        } else {
            writeFile(blocked.path(), "in");
        }
        // Made anew for each row, before the copy starts, so the two lines expected below belong
        // to this row's failure alone.
        const LogCapture log;
        EXPECT_NE(KXQtPathUtils::copyRecursive(many, existing), kKXNoError) << row.blocked;
        const std::string lines = log.text();
        size_t count = 0;
        for (size_t at = lines.find("KXQtPathUtils_CopyTree"); at != std::string::npos;
             at = lines.find("KXQtPathUtils_CopyTree", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 2u) << lines;
        for (int file = row.firstKept; file < 16; ++file) {
            if (name(file) != row.blocked) {
                EXPECT_EQ(readFile(existing.appended(name(file)).path()), "old") << name(file).toStdString();
            }
        }
        EXPECT_FALSE(existing.appended("sub/g.jpg").exists());
    }
}

TEST_F(FileTree, AMoveChangesCaseButNeverReplacesATwin)
{
    const QByteArray before = describe(source);
    // The target is another file that differs only in case, so the move must be refused and not
    // taken for a mere change of case. The next move, to the free name a.JPG, is such a change.
    EXPECT_NE(KXQtPathUtils::moveFile(source.appended("a.jpg"), source.appended("A.jpg")), kKXNoError);
    EXPECT_EQ(describe(source), before);
    ASSERT_OK(KXQtPathUtils::moveFile(source.appended("a.jpg"), source.appended("a.JPG")));
    EXPECT_EQ(readFile(source.appended("a.JPG").path()), "a.jpg");
    EXPECT_EQ(KXQtPathUtils::createPathWithUniqueName(source, "A.jpg", true).filename(), "A copy.jpg");
}

TEST_F(FileTree, AnItemComesBackFromTheTrash)
{
    // Its composed twin stays behind in the same folder, so bringing the item back under a
    // normalised name would hit the wrong file. The content check at the end would show it.
    const KXQtPath item = source.appended(kDecomposed);
    KXQtPath recycled;
    // Fills in where the item went; restoring needs that path.
    ASSERT_OK(KXQtPathUtils::recyleItem(item, recycled));
    EXPECT_FALSE(item.exists());
    ASSERT_OK(KXQtPathUtils::restoreRecycledItem(recycled, {}));
    EXPECT_EQ(readFile(item.path()), kDecomposed.toUtf8());
}

TEST(PathFilter, SkipsForeignFilesAndFolders)
{
    KXQtPathFilter filter;
    // True from isPathFiltered means left out. With videos off, b.MOV joins the paths to skip, as
    // do the empty path and the __MACOSX folder.
    filter.setAreVideosIncluded(false);
    EXPECT_FALSE(filter.isPathFiltered(KXQtPath("/a/b.NEF")));
    EXPECT_FALSE(filter.isPathFiltered(KXQtPath("/a/Ravi", true)));
    for (const KXQtPath& path :
         {KXQtPath(), KXQtPath("/a/b.txt"), KXQtPath("/a/b.MOV"), KXQtPath("/a/__MACOSX", true)}) {
        EXPECT_TRUE(filter.isPathFiltered(path)) << path.path().toStdString();
    }
}

TEST_F(FileTree, IsCountedWithoutLinksAndHiddenItems)
{
    int files = 0;
    int folders = 0;
    KXQtBrowseUtils::countFiles(source, files, folders, false);
    // The eight files include notes.txt and Old.LRDATA/d.jpg, which a listing with the default
    // filter leaves out. Only empty, sub and Old.LRDATA are visible folders below source, so the
    // fourth is source itself.
    EXPECT_EQ(std::pair(files, folders), std::pair(8, 4));
    KXQtBrowseUtils::countFiles(source, files, folders, true);
    KXQtBrowseUtils::countFiles(destination, files, folders, false);
    // The counters are added to and never set back, so callers must zero them first. The last two
    // calls together add one folder and no files.
    EXPECT_EQ(std::pair(files, folders), std::pair(8, 5));
}

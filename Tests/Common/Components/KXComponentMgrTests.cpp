/*
 * Checks where the component manager puts its support files, how it falls back to an alternate
 * folder when the default one can't be written, and that its write test harms no shared film
 * grain. The path tests ask a manager for a path and compare its text; the fallback tests fill a
 * config and call initialize() on a manager of their own first. The tests of the shared folder
 * redirect the process-wide factory content location to a temporary folder, and one runs this
 * program again under strace to kill it during a start.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Utilities/KXPathServices.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemPaths.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>

#include <sys/stat.h>

TEST(ComponentMgr, FilmGrainsLieInTheCommonFolderAndNamesStayInside)
{
    const __KXProduct* product = KXProductGetProduct(kKXProductPriskLayers);
    KXQtPath grain;
    ASSERT_OK(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportFilmGrain, nullptr,
                                                         CFSTR("fine.png"), false, grain));
    EXPECT_TRUE(grain.endsWith("/KX/Common/FilmGrains/fine.png")) << qPrintable(grain.path());

    KXQtPath texture;
    ASSERT_OK(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportTextures, CFSTR("Paper"),
                                                         CFSTR("a.jpg"), false, texture));
    EXPECT_TRUE(texture.endsWith("/Content/Textures/Paper/a.jpg")) << qPrintable(texture.path());

    // Names are joined as text: only a part that leads up can leave the folder.
    const QString grains = grain.path().chopped(QString("/fine.png").size());
    // The expected path is the grains folder plus below. A slash joins folder and name, so
    // "/etc/passwd" gives "//etc/passwd" and stays inside, while an empty name adds nothing, not
    // even the slash. The row with backslashes is refused where kKXPathsAreRespelled holds and is
    // otherwise one odd file name.
    const struct {
        CFStringRef name;
        int expected;
        QString below;
    } rows[] {
        {CFSTR("../x.png"), kKXErrBadPath, {}},
        {CFSTR(".."), kKXErrBadPath, {}},
        {CFSTR("a/../../b"), kKXErrBadPath, {}},
        {CFSTR("a\\..\\..\\b"), kKXPathsAreRespelled ? int(kKXErrBadPath) : int(kKXNoError), "/a\\..\\..\\b"},
        {CFSTR("/etc/passwd"), kKXNoError, "//etc/passwd"},
        {CFSTR(""), kKXNoError, ""},
    };
    for (const auto& row : rows) {
        KXQtPath path;
        EXPECT_EQ(KXComponentMgr::instance()->createFilePath(product, true, kKXProductSupportFilmGrain, nullptr,
                                                             row.name, false, path),
                  row.expected)
            << qPrintable(row.name->toQString());
        // A refused name must leave path empty, so that a caller has no half-built path to use.
        EXPECT_EQ(path.path(), row.expected == kKXNoError ? grains + row.below : QString());
    }
}

TEST(ComponentMgr, TellsThePathUtilitiesWhereFilmGrainIsInstalled)
{
    KXQtPath grains;
    ASSERT_OK(KXComponentMgr::instance()->createFilePath(KXProductGetProduct(kKXProductPriskLayers), false,
                                                         kKXProductSupportFilmGrain, nullptr, nullptr, false, grains));
    EXPECT_TRUE(grains.path().endsWith("/Common/FilmGrains")) << qPrintable(grains.path());
    EXPECT_EQ(KXQtPathUtils::getFilmGrainPath(), grains.platformSpecificPath());

    // Without the manager there is no folder to give, and the failure is logged.
    const KXPathServices::FolderLookup lookup = KXPathServices::filmGrainLookup();
    // The lookup is static state that other tests in this process share. The checks in the block
    // below are EXPECTs, which carry on after a failure, so the line that puts the lookup back is
    // still reached.
    ASSERT_TRUE(lookup);
    KXPathServices::setFilmGrainLookup({});
    {
        LogCapture log;
        EXPECT_EQ(KXQtPathUtils::getFilmGrainPath(), QString());
        EXPECT_THAT(log.text(), testing::HasSubstr("1063"));
    }
    KXPathServices::setFilmGrainLookup(lookup);
}

TEST(ComponentMgr, NamesTheFoldersOfAssetTypes)
{
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeFilmGrain), "FilmGrains");
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeLut), "ColorTables");
    EXPECT_EQ(KXComponentMgr::getAssetsName(kKXComponentAssetTypeAIModel), "");
}

TEST(ComponentMgr, ReadOnlyExtrasGoToTheAlternateFolder)
{
    QTemporaryDir folder;
    KXComponentMgrConfig config;
    config.product = KXProductGetProduct(kKXProductPriskLayers);
    config.factoryExtrasFolder = KXQtPath(folder.path() + "/extras", true);
    config.alternateExtrasFolder = KXQtPath(folder.path() + "/alternate", true);

    KXComponentMgr writable;
    // The folder has to exist before initialize(), because a missing one counts as read-only, as
    // the second half of this test shows.
    QDir().mkpath(config.factoryExtrasFolder.path());
    ASSERT_OK(writable.initialize(config));
    KXQtPath alternate;
    EXPECT_FALSE(writable.usingAlternateExtrasLocation(alternate));
    EXPECT_TRUE(alternate.isEmpty());
    EXPECT_TRUE(QDir(config.factoryExtrasFolder.path()).isEmpty());

    // A folder that isn't there can't be written.
    config.factoryExtrasFolder = KXQtPath(folder.path() + "/missing", true);
    KXComponentMgr readOnly;
    LogCapture log;
    ASSERT_OK(readOnly.initialize(config));
    EXPECT_THAT(log.text(), testing::HasSubstr("CMAN: Detected default extras location is read-only. Will use: "
                                               + folder.path().toStdString() + "/alternate."));
    ASSERT_TRUE(readOnly.usingAlternateExtrasLocation(alternate));
    EXPECT_EQ(alternate, KXQtPath(folder.path() + "/alternate/Content", true));

    // A null category differs from an empty one: null drops the Small part and gives
    // Textures/a.jpg, empty keeps it and gives Textures/Small/a.jpg. An empty name adds nothing, a
    // leading slash in a category stays as a double slash, and film grains lie beside Content
    // instead of in it.
    const struct {
        KXProductSupportType type;
        CFStringRef category;
        CFStringRef name;
        QString expected;
    } cases[] {
        {kKXProductSupportTexturesSmall, CFSTR("Paper"), CFSTR("a.jpg"),
         "/alternate/Content/Textures/Paper/Small/a.jpg"},
        {kKXProductSupportTextures, CFSTR("Paper"), nullptr, "/alternate/Content/Textures/Paper"},
        {kKXProductSupportTexturesSmall, nullptr, CFSTR("a.jpg"), "/alternate/Content/Textures/a.jpg"},
        {kKXProductSupportFilmGrain, nullptr, CFSTR("g.png"), "/alternate/FilmGrains/g.png"},
        {kKXProductSupportTexturesSmall, CFSTR(""), CFSTR("a.jpg"), "/alternate/Content/Textures/Small/a.jpg"},
        {kKXProductSupportTextures, CFSTR("/Paper"), CFSTR(""), "/alternate/Content/Textures//Paper"},
    };
    for (const auto& test : cases) {
        KXQtPath path;
        ASSERT_OK(readOnly.createFilePath(config.product, false, test.type, test.category, test.name, true, path));
        EXPECT_EQ(path.path(), folder.path() + test.expected);
    }
    EXPECT_TRUE(QFileInfo(folder.path() + "/alternate/Content/Textures/Paper/Small").isDir());
    // Each pair would end at Content/a, one level above Textures. In the last one the first ".."
    // undoes x, the second Paper and the third Textures, so looking only at how the name begins
    // would miss it.
    for (const auto& [category, name] :
         {std::pair {CFSTR(".."), CFSTR("a")}, std::pair {CFSTR("Paper"), CFSTR("../../a")},
          std::pair {CFSTR("Paper"), CFSTR("x/../../../a")}}) {
        KXQtPath escaped;
        EXPECT_EQ(
            readOnly.createFilePath(config.product, false, kKXProductSupportTextures, category, name, true, escaped),
            kKXErrBadPath)
            << qPrintable(name->toQString());
        EXPECT_TRUE(escaped.isEmpty());
    }
}

namespace {

/// The film grains that every user shares, in a folder of the test's own for as long as it lives.
class SharedGrains {
public:
    // The location is redirected first, so that the request for the common folder is answered from
    // the temporary one. ASSERT macros can't be used in a constructor, so a failure leaves mGrains
    // empty and the tests check for that.
    SharedGrains()
    {
        KXFileMgrSetFactoryContentLocation(CFURL::fromPath(mFolder.filePath("shared"), true).get());
        CFURLRef url = nullptr;
        EXPECT_OK(KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskLayers), false,
                                                 kKXProductSupportCommon, nullptr, kKXProductFilmGrains, true, &url));
        const CFURLPtr folder = CFURLPtr::adopt(url);
        if (folder)
            mGrains = KXQtPath(folder.get(), true).path();
    }
    // Runs before mFolder is destroyed, so the location is reset while the folder still exists.
    ~SharedGrains() { KXFileMgrSetFactoryContentLocation(nullptr); }
    QString grains() const { return mGrains; }
    QString path(const QString& name) const { return mFolder.filePath(name); }

private:
    QTemporaryDir mFolder;
    QString mGrains;
};

struct ::stat statusOf(const QString& path)
{
    struct ::stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status;
}

// On the usual Linux file systems a rename updates the change time, which a program can't simply
// set back as it can the modification time. It therefore reveals a file that was moved away and
// returned with the same name, bytes and inode.
bool sameChangeTime(const struct ::stat& a, const struct ::stat& b)
{
    return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

TEST(ComponentMgr, TheWriteTestNeverMovesAFileThatTheUsersShare)
{
    const SharedGrains shared;
    ASSERT_FALSE(shared.grains().isEmpty());
    const QString grain = shared.grains() + "/fine.png";
    writeFile(grain, "the user's grain");
    const struct ::stat before = statusOf(grain);
    // Until the clock has moved on, a move of the file would leave its change time as it was.
    ASSERT_TRUE(waitUntil([&] {
        // Each try gives tick a new change time from the same file system as the grain, so a
        // difference shows that the clock has taken a step since the grain was written.
        writeFile(shared.path("tick"), "tick");
        return !sameChangeTime(statusOf(shared.path("tick")), before);
    }));

    KXComponentMgrConfig config;
    config.product = KXProductGetProduct(kKXProductPriskLayers);
    config.factoryExtrasFolder = KXQtPath(shared.path("extras"), true);
    config.alternateExtrasFolder = KXQtPath(shared.path("alternate"), true);
    // Without this folder the manager would switch to the alternate one for that reason alone, and
    // the check below would say nothing about the shared folder.
    QDir().mkpath(config.factoryExtrasFolder.path());
    KXComponentMgr manager;
    ASSERT_OK(manager.initialize(config));
    KXQtPath alternate;
    EXPECT_FALSE(manager.usingAlternateExtrasLocation(alternate)) << "the shared folder takes files";

    const struct ::stat after = statusOf(grain);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(sameChangeTime(after, before)) << "the file was moved away and back";
    EXPECT_EQ(readFile(grain), "the user's grain");
    EXPECT_EQ(QDir(shared.grains()).entryList(QDir::Files), QStringList {"fine.png"}) << "no probe is left behind";
}

namespace {

// Environment variable that hands the parent's temporary folder to the child. Its presence also
// tells the child test to run instead of skipping itself.
constexpr const char* kChildShared = "KX_TEST_SHARED_GRAINS";

} // namespace

// The process that the next test stops at a rename of its own choosing: it runs the write test on the shared folder
// that it is given.
TEST(ComponentMgr, WriteTestUntilKilled)
{
    if (!qEnvironmentVariableIsSet(kChildShared))
        GTEST_SKIP() << "Run only by the test that kills it";
    const QString shared = qEnvironmentVariable(kChildShared);
    // Same layout as in SharedGrains, so the child works on the very folder that holds the
    // parent's grain.
    KXFileMgrSetFactoryContentLocation(CFURL::fromPath(shared + "/shared", true).get());
    KXComponentMgrConfig config;
    config.product = KXProductGetProduct(kKXProductPriskLayers);
    config.factoryExtrasFolder = KXQtPath(shared + "/extras", true);
    config.alternateExtrasFolder = KXQtPath(shared + "/alternate", true);
    KXComponentMgr manager;
    EXPECT_OK(manager.initialize(config));
}

// A start killed at any rename of the write test, or that finds a "test.move" which isn't its own, leaves every file
// of the shared folder under its name with its bytes: a film grain moved away for the test and killed before it came
// back would be lost to every user.
TEST(ComponentMgr, AWriteTestKilledAtAnyRenameLosesNoSharedFile)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace stops the child at a chosen rename";
    struct Case {
        int killAtRename; ///< 0: not killed
        bool movedFileThere;
    };
    // Covers a run without a kill, a kill at the first, second and third rename, and a run that
    // meets a foreign test.move. If the child makes fewer renames than the number given, no signal
    // is sent and it simply finishes.
    for (const Case test : {Case {0, false}, Case {1, false}, Case {2, false}, Case {3, false}, Case {0, true}}) {
        const SharedGrains shared;
        ASSERT_FALSE(shared.grains().isEmpty());
        QDir().mkpath(shared.path("extras"));
        const QString grain = shared.grains() + "/fine.png";
        writeFile(grain, "the user's grain");
        if (test.movedFileThere)
            writeFile(shared.grains() + "/test.move", "another user's file");

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // absolutePath() drops the last part, so the extras path yields the temporary folder
        // itself, to which the child adds /shared, /extras and /alternate.
        environment.insert(kChildShared, QFileInfo(shared.path("extras")).absolutePath());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // -f follows threads and child processes too, and the three names cover the system calls
        // through which a C library may carry out a rename.
        QStringList arguments {"-f", "-qq", "-e", "trace=rename,renameat,renameat2"};
        if (test.killAtRename > 0)
            arguments << "-e"
                      << QString("inject=rename,renameat,renameat2:signal=SIGKILL:when=%1").arg(test.killAtRename);
        // The filter limits the child to one test; without it the child would run this test too
        // and start children of its own.
        arguments << QCoreApplication::applicationFilePath() << "--gtest_filter=ComponentMgr.WriteTestUntilKilled";
        child.start(strace, arguments);
        ASSERT_TRUE(child.waitForStarted());
        // The exit status isn't checked, since a killed child is an expected outcome.
        ASSERT_TRUE(child.waitForFinished(60000));

        EXPECT_EQ(readFile(grain), "the user's grain") << test.killAtRename;
        if (test.movedFileThere)
            EXPECT_EQ(readFile(shared.grains() + "/test.move"), "another user's file");
        else
            EXPECT_FALSE(QFileInfo::exists(shared.grains() + "/test.move")) << test.killAtRename;
    }
}

TEST(ComponentMgr, NeedsAStartForItsManifestAndIsOneObject)
{
    KXComponentMgr manager;
    EXPECT_OK(manager.shutdown());
    KXComponentMgrManifest manifest;
    EXPECT_EQ(manager.searchManifestAssets(kKXComponentAssetTypeAIModel, true, manifest), kKXErrMemory);

    bool called = false;
    manager.restartRecommendedHandler([&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(manager.restartRecommended());

    std::shared_ptr<KXComponentMgr> first;
    std::shared_ptr<KXComponentMgr> second;
    // When this test runs alone, the two threads compete to create the instance. The joins must
    // come before the comparison, because the threads write first and second.
    std::thread a([&] { first = KXComponentMgr::instance(); });
    std::thread b([&] { second = KXComponentMgr::instance(); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
}

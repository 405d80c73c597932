/*
 * Runs the built kxhost program as a separate process, with its catalog command, and checks exit
 * code, output and error text. Each test makes its own temporary folder, puts pictures there, adds
 * them to a catalog and then searches it. Between one run and the next only the catalog on disk
 * carries state, so an add has to come before any search, and metadata has to be in the photos
 * before the scan that is to read it. exiftool both writes the metadata and, for the samples,
 * gives the independent answer that a search is held against. Commands that must be watched or
 * stopped while they run are started through QProcess directly, as the common helper waits for the
 * end.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <QDeadlineTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The outcome of one finished run; the exit code stays at -1 unless the program ended by itself.
struct HostRun {
    int exitCode = -1;
    QStringList lines; ///< What it printed on its output.
    QString errors;
};

// Puts "catalog" before the arguments and blocks until the program ends, for five minutes at most.
// A failing exit code is no test failure here, because several tests want one; the caller checks
// it.
HostRun kxhost(const QStringList& arguments)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), QStringList {"catalog"} + arguments);
    EXPECT_TRUE(process.waitForFinished(300000));
    HostRun run;
    // QProcess gives a meaningful exit code only for a normal exit. A crash becomes -1, so it
    // can't pass for the 1 that a refusal returns.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The newline after the last path would otherwise give an empty last entry, and a run that
    // prints nothing would have one line instead of none.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Searches and returns the paths as a set, which drops their order and any repeats; a test of the
// order has to read the lines of the run itself. Empty criteria leave the argument out altogether
// instead of passing an empty text.
QSet<QString> found(const QString& catalog, const QString& criteria = {})
{
    const HostRun run
        = kxhost(criteria.isEmpty() ? QStringList {catalog, "search"} : QStringList {catalog, "search", criteria});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QSet<QString>(run.lines.begin(), run.lines.end());
}

// Tests call this for folders that they never made, such as photos/inner, and so count on
// writeFile to make them. An assertion that fails in here ends only this helper, not the test that
// called it.
void writeJpeg(const QString& path, int variant = 0)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 32, 24}, {.depth = 8, .planes = 3, .variant = variant});
    CFDataPtr data;
    ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatJPEG, data.out()));
    writeFile(path, data->toQByteArray());
}

// Without -overwrite_original exiftool would keep a backup beside each photo that it changes, and
// the scanned folder would hold files that the test didn't put there.
void exiftool(const QStringList& arguments)
{
    const ProgramResult run = runProgram("/usr/bin/exiftool", QStringList {"-q", "-overwrite_original"} + arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

/// What exiftool reads in every file below the folder, by path.
QMap<QString, QJsonObject> exiftoolTags(const QString& folder)
{
    // SourceFile repeats the folder as it was passed, so the folder has to be absolute for the
    // keys to equal the paths that a search prints.
    const ProgramResult run = runProgram("/usr/bin/exiftool", {"-j", "-r", "-Model", "-Rating", "-Subject", folder});
    QMap<QString, QJsonObject> tags;
    for (const QJsonValue file : QJsonDocument::fromJson(run.output).array())
        tags.insert(file["SourceFile"].toString(), file.toObject());
    return tags;
}

// exiftool writes a single keyword as a plain value and several as an array: both "snow" and
// ["snow", "alps"] have the text "snow". Going through a variant also turns a keyword that
// exiftool wrote as a number back into text.
bool hasText(const QJsonValue& value, const QString& text)
{
    if (value.isArray())
        return value.toArray().contains(QJsonValue(text));
    return value.toVariant().toString() == text;
}

TEST(HostCatalog, FindsTheSamplesByKeywordRatingAndCameraDamagedOnesIncluded)
{
    SKIP_WITHOUT_SAMPLES();
    QTemporaryDir folder;
    const QString catalog = folder.filePath("catalog");
    const HostRun added = kxhost({catalog, "add", samplePath({})});
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();

    const QSet<QString> all = found(catalog);
    // Files with damaged content must still be in the catalog, not dropped by the scan.
    for (const QString name : {"photos/corrupt_truncated.jpg", "photos/corrupt_box_size.heic", "raw/canon_eos_30d.cr2"})
        EXPECT_TRUE(all.contains(QFileInfo(samplePath(name)).absoluteFilePath())) << name.toStdString();

    // exiftool tells what each search must find among the cataloged files.
    const QMap<QString, QJsonObject> tags = exiftoolTags(QFileInfo(samplePath({})).absoluteFilePath());
    // Builds the expected answer from exiftool's tags. Only paths that the catalog holds count,
    // since exiftool also reads files in the samples folder that the catalog may not take.
    const auto expected = [&](const std::function<bool(const QJsonObject&)>& test) {
        QSet<QString> paths;
        for (const auto& [path, fileTags] : tags.asKeyValueRange())
            if (all.contains(path) && test(fileTags))
                paths.insert(path);
        return paths;
    };
    const QSet<QString> snow = expected([](const QJsonObject& t) { return hasText(t["Subject"], "snow"); });
    const QSet<QString> rated = expected([](const QJsonObject& t) { return t["Rating"].toInt() == 3; });
    const QSet<QString> nikon
        = expected([](const QJsonObject& t) { return t["Model"].toString().contains("NIKON D5000"); });
    // Without these checks two empty sets would compare equal, and the searches below would pass
    // without having found anything.
    ASSERT_FALSE(snow.isEmpty());
    ASSERT_FALSE(rated.isEmpty());
    ASSERT_EQ(nikon.size(), 2);
    EXPECT_EQ(found(catalog, R"({"keywords": ["snow"], "keywords_op2": 1})"), snow);
    // The operator 0 has to mean exactly 3 here, as the expected set leaves out a rating of 4 or
    // 5. A file without a rating reads as 0 and so stays out too.
    EXPECT_EQ(found(catalog, R"({"rating": 3, "rating_operator": 0})"), rated);
    EXPECT_EQ(found(catalog, R"({"camera": "NIKON D5000"})"), nikon);
}

// One add after another has to bring the catalog in step with the folder: a photo left alone
// stays, a deleted one goes, one in a new subfolder comes in, and a changed rating is read again.
TEST(HostCatalog, ARescanFollowsWhatChangedOnDisk)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    const QString catalog = folder.filePath("catalog");
    for (const QString name : {"kept.jpg", "gone.jpg", "retagged.jpg"})
        writeJpeg(photos + "/" + name);
    exiftool({"-XMP:Rating=1", photos + "/retagged.jpg"});
    ASSERT_EQ(kxhost({catalog, "add", photos}).exitCode, 0);
    EXPECT_EQ(found(catalog, R"({"rating": 1, "rating_operator": 0})"), QSet<QString> {photos + "/retagged.jpg"});

    ASSERT_TRUE(QFile::remove(photos + "/gone.jpg"));
    writeJpeg(photos + "/inner/new.jpg", 1);
    exiftool({"-XMP:Rating=4", "-XMP:MetadataDate=now", photos + "/retagged.jpg"});
    const HostRun rescan = kxhost({catalog, "add", photos});
    ASSERT_EQ(rescan.exitCode, 0) << rescan.errors.toStdString();
    EXPECT_EQ(found(catalog),
              (QSet<QString> {photos + "/kept.jpg", photos + "/retagged.jpg", photos + "/inner/new.jpg"}));
    EXPECT_EQ(found(catalog, R"({"rating": 4, "rating_operator": 0})"), QSet<QString> {photos + "/retagged.jpg"});
    // The new rating must replace the old one; a leftover of the first scan would still be found
    // under 1.
    EXPECT_TRUE(found(catalog, R"({"rating": 1, "rating_operator": 0})").isEmpty());
}

TEST(HostCatalog, ASearchPrintsItsPathsInTheOrderOfTheirTexts)
{
    // Enough photos that the paths are sorted in parts, named so that an order of their bytes or code points would
    // differ from that of their texts: a character beyond the first 65,536 sorts before one just below them.
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    // The name begins with a dot, so the scan passes over the seed and it is missing from the
    // expected paths on purpose.
    writeJpeg(photos + "/.seed.jpg");
    // The order wanted is that of UTF-16 units, as QString compares them. 😀 is stored as D83D DE00
    // and ｚ as FF5A, so 😀 comes first, though its code point 1F600 is the higher one and its UTF-8
    // bytes begin with F0 against EF.
    const QStringList stems {
        "a", "B", QString::fromUtf8("é"), QString::fromUtf8("Ω"), QString::fromUtf8("😀"), QString::fromUtf8("ｚ"),
        "Z", "a-"};
    QStringList expected;
    for (int index = 0; index < 32000; ++index) {
        // 7919 shares no factor with 32000, so each index gets a number of its own and no path
        // repeats, while the numbers come out of order: index 1 gives B7919 and index 5 gives
        // ｚ7595, from 39595 less 32000.
        const QString path
            = QString("%1/%2%3.jpg").arg(photos, stems[index % stems.size()]).arg((index * 7919) % 32000);
        // Hard links give 32000 directory entries for one picture on disk, which spares encoding
        // and writing it each time. They need the seed and the links on the same file system.
        ASSERT_EQ(::link(QFile::encodeName(photos + "/.seed.jpg").constData(), QFile::encodeName(path).constData()), 0);
        expected << path;
    }
    const QString catalog = folder.filePath("catalog");
    ASSERT_EQ(kxhost({catalog, "add", photos}).exitCode, 0);
    expected.sort();
    const HostRun run = kxhost({catalog, "search"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.lines, expected);
}

// Each case must end with exit code 1, nothing on the output and a single error line. The cases
// that name the fresh catalog also show that a refused command doesn't create one; the others run
// against a catalog that exists, so that its absence can't be the reason for the refusal.
TEST(HostCatalog, BadInputFailsWithOneLineAndLeavesNothing)
{
    QTemporaryDir folder;
    const QString catalog = folder.filePath("catalog");
    writeJpeg(folder.filePath("photos/a.jpg"));
    writeFile(folder.filePath("file"), "not a folder");
    ASSERT_EQ(kxhost({catalog, "add", folder.filePath("photos")}).exitCode, 0);
    const QString fresh = folder.filePath("fresh");
    const QStringList cases[] = {
        {},
        {catalog},
        {catalog, "frob"},
        {fresh, "add", folder.filePath("missing")},
        {fresh, "add", folder.filePath("file")},
        {fresh, "search"},
        {folder.filePath("file"), "search"},
        {catalog, "search", "not json"},
        {catalog, "search", "[1, 2]"},
        {catalog, "search", "{}", "more"},
        {catalog, "add", folder.filePath("photos"), "more"},
        {fresh, "watch"},
        {catalog, "watch", "--scan", "0"},
        {catalog, "watch", "more"},
    };
    // A watch that was wrongly accepted would not return, and would show up as a failed wait in
    // the helper.
    for (const QStringList& arguments : cases) {
        const HostRun run = kxhost(arguments);
        const std::string shown = arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 1) << shown;
        EXPECT_TRUE(run.lines.isEmpty()) << shown;
        EXPECT_EQ(run.errors.count('\n'), 1) << shown << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.startsWith("kxhost: ")) << shown;
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // The refused commands must leave the existing catalog readable and with its one photo.
    EXPECT_EQ(found(catalog).size(), 1);
}

// A search is an object of the search parameters' own keys: one they don't have, or a value of another type, would
// otherwise search for something else (often everything) without a word.
TEST(HostCatalog, ASearchRefusesAKeyOrAValueThatTheParametersDontTake)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    const QString catalog = folder.filePath("catalog");
    writeJpeg(photos + "/canon.jpg");
    writeJpeg(photos + "/other.jpg", 1);
    exiftool({"-Make=Canon", "-Model=Canon EOS 30D", photos + "/canon.jpg"});
    ASSERT_EQ(kxhost({catalog, "add", photos}).exitCode, 0);

    // Criteria that must be refused, each with a part of the message that proves the refusal is
    // for the right reason. The part can differ from the input: "f/wide" is reported as "wide",
    // without its prefix.
    const struct {
        const char* criteria;
        const char* named; ///< what the refusal names
    } refused[] = {
        {R"({"nonsense_key": 1})", "\"nonsense_key\""},
        {R"({"camera": 5})", "\"camera\" takes a text"},
        {R"({"camera_make": "Canon", "camera_make_op": "is"})", "\"camera_make_op\" takes a whole number"},
        {R"({"camera_op": 9.5})", "\"camera_op\""},
        {R"({"megapixels": 24})", "\"megapixels\" takes a text"},
        {R"({"width": "4000"})", "\"width\" takes a whole number"},
        {R"({"favorite": 1})", "\"favorite\" takes true or false"},
        {R"({"labels": ["red", 2]})", "\"labels\""},
        {R"({"types": "photo"})", "\"types\""},
        {R"({"names": [{"name": "a.jpg", "op": 1}]})", "\"op\""},
        {R"({"names": [{"name": 3}]})", "\"name\""},
        {R"({"capture_date": true})", "\"capture_date\""},
        {R"({"catalogedToSearch": "x"})", "\"catalogedToSearch\""},
        // Values of the right type that the comparisons would take as something else.
        {R"({"capture_date": "banana", "capture_date_op": 1})", "\"capture_date\" is \"banana\""},
        {R"({"capture_date": 30, "capture_date_op": 1})", "\"capture_date\" with the operator 1"},
        {R"({"edit_date": "2024-05-01", "edit_date_op": 18})", "\"edit_date\" with the operator 18"},
        {R"({"rating2": "abc", "rating2_op": 14})", "\"rating2\" is \"abc\""},
        {R"({"megapixels": "lots", "megapixels_op": 13})", "\"megapixels\" is \"lots\""},
        {R"({"megapixels": "12", "megapixels_end": "many", "megapixels_op": 17})", "\"megapixels_end\" is \"many\""},
        {R"({"aperture": "f/wide", "aperture_op": 16})", "\"aperture\" is \"wide\""},
        {R"({"camera_make": "Canon", "camera_make_op": 99})", "\"camera_make_op\" is 99"},
        {R"({"names": [{"name": "a.jpg", "name_op": -1}]})", "\"name_op\" is -1"},
    };
    for (const auto& c : refused) {
        const HostRun run = kxhost({catalog, "search", c.criteria});
        EXPECT_EQ(run.exitCode, 1) << c.criteria;
        EXPECT_TRUE(run.lines.isEmpty()) << c.criteria;
        EXPECT_EQ(run.errors.count('\n'), 1) << c.criteria << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.named)) << c.criteria << ": " << run.errors.toStdString();
    }

    // What the parameters themselves write is taken, every criterion set, and so are the older forms they still read.
    KXExploreSearchParams everything;
    // Going by the counts of the parameters' own ids brings a newly added text, value or number
    // into this test without a change here.
    for (int id = 0; id < KXExploreSearchParams::kTextCount; ++id)
        everything.setText(KXExploreSearchParams::TextId(id), "x", kSearchOpContains);
    for (int id = 0; id < KXExploreSearchParams::kValueCount; ++id)
        everything.setValue(KXExploreSearchParams::ValueId(id), {1, 2}, kSearchOpBetween);
    everything.setCaptureDate({30}, kSearchOpWithinLastDays);
    for (int id = 0; id < KXExploreSearchParams::kNumberCount; ++id)
        everything.setNumber(KXExploreSearchParams::NumberId(id), 1, kSearchOpIs);
    everything.setUserFlags({1}, kSearchOpIs);
    everything.setLabels({"red"}, kSearchOpIs);
    everything.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    everything.addName("a.jpg", kSearchOpIs);
    everything.addHierarchicalKeyword("snow", kSearchOpIs);
    // The list holds pointers to member functions and needs one common type, so only setters that
    // take a single bool fit in; setCloudConnectObject also takes an operator and is called on its
    // own below.
    for (const auto set : {&KXExploreSearchParams::setCatalog, &KXExploreSearchParams::setCatalogRoot,
                           &KXExploreSearchParams::setFavorite, &KXExploreSearchParams::setCloudConnectRoot,
                           &KXExploreSearchParams::setRecursive, &KXExploreSearchParams::setSourceOnline,
                           &KXExploreSearchParams::setVirtual, &KXExploreSearchParams::setIgnoreOfflineStatus,
                           &KXExploreSearchParams::setGroupRawPlusJpg})
        (everything.*set)(true);
    everything.setExists(1);
    everything.setCloudConnectObject(true, kSearchOpIs);
    everything.setPublishedToService(1);
    everything.setSyncClient("client");
    everything.setTimeLimit(5);
    everything.setResultLimit(5);
    // Feeds the parameters' own output back to the command: a key that createJson writes but the
    // check of the criteria doesn't know makes the search fail. Only acceptance is tested, not
    // what is found.
    const QString written = QJsonDocument(everything.createJson()).toJson(QJsonDocument::Compact);
    for (const QString& criteria :
         {written, QString(R"({"rating": 3, "rating_operator": 0, "date_range_type": 1, "capture_date_start": "",)"
                           R"( "keywords_op": 2, "names": [{"name": "a", "comparison_op": 3}], "iso": "400"})")}) {
        const HostRun run = kxhost({catalog, "search", criteria});
        EXPECT_EQ(run.exitCode, 0) << criteria.toStdString() << ": " << run.errors.toStdString();
    }

    // The make is compared as its operator says; without one it has none, which no photo satisfies, as help says.
    EXPECT_EQ(found(catalog, R"({"camera_make": "canon", "camera_make_op": 1})"),
              QSet<QString> {photos + "/canon.jpg"});
    // Operator 9 is "contains", so a part of the make is enough, where operator 1 above compared
    // the whole make and took "canon" for "Canon".
    EXPECT_EQ(found(catalog, R"({"camera_make": "Can", "camera_make_op": 9})"), QSet<QString> {photos + "/canon.jpg"});
    EXPECT_TRUE(found(catalog, R"({"camera_make": "Canon"})").isEmpty());
    // Values that read as numbers and dates are taken, and so is a text where the comparison is by text.
    EXPECT_EQ(found(catalog,
                    R"({"megapixels": "0", "megapixels_op": 1, "shutter_speed": "1/250", "shutter_speed_op": 9,)"
                    R"( "capture_date": "", "capture_date_op": 20})"),
              QSet<QString> {});
    // A photo is found by its file name, and "path" is the folder that it lies in.
    EXPECT_EQ(found(catalog, R"({"names": [{"name": "CANON.jpg", "name_op": 1}]})"),
              QSet<QString> {photos + "/canon.jpg"});
    EXPECT_EQ(found(catalog, QString(R"({"path": "%1", "path_op": 1})").arg(photos)),
              (QSet<QString> {photos + "/canon.jpg", photos + "/other.jpg"}));
    EXPECT_TRUE(found(catalog, QString(R"({"path": "%1/canon.jpg", "path_op": 1})").arg(photos)).isEmpty());
    // Started directly because the helper puts "catalog" first, while here it has to follow
    // "help".
    QProcess help;
    help.start(buildPath("bin/kxhost"), {"help", "catalog"});
    ASSERT_TRUE(help.waitForFinished(60000));
    const QString shown = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* text : {"camera_make", "megapixels", "capture_date", "cloudConnectState", "names", "keywords_op2",
                             "9 contains", "17 between", "\"camera_make_op\"",
                             "\"path\" matches the folder that a photo lies in", "by its file name with \"names\""})
        EXPECT_TRUE(shown.contains(text)) << text;
}

// `catalog DB watch` keeps the cataloged folders in step while it runs: a photo put into one is cataloged with its
// metadata, one taken away leaves the catalog, and an interrupt ends the watch cleanly with the catalog saved.
TEST(HostCatalog, WatchCatalogsWhatComesAndGoesUntilInterrupted)
{
    QTemporaryDir folder;
    const QString catalog = folder.filePath("catalog");
    const QString photos = folder.filePath("photos");
    writeJpeg(photos + "/a.jpg");
    ASSERT_EQ(kxhost({catalog, "add", photos}).exitCode, 0);

    // Started directly because the watch runs until it is interrupted, and the helper would wait
    // for its end.
    QProcess watch;
    watch.start(buildPath("bin/kxhost"), {"catalog", catalog, "watch", "--scan", "1"});
    ASSERT_TRUE(watch.waitForStarted());
    QStringList lines;
    // Reads output until the line has appeared, two minutes have passed or the watch has ended.
    // Lines are kept from call to call, so one that arrived during an earlier wait still counts.
    // Only whole lines are taken; the start of an unfinished one stays buffered for the next
    // round.
    const auto waitFor = [&](const QString& line) {
        QDeadlineTimer deadline(120000);
        while (!lines.contains(line) && !deadline.hasExpired() && watch.state() == QProcess::Running) {
            watch.waitForReadyRead(1000);
            while (watch.canReadLine())
                lines << QString::fromUtf8(watch.readLine()).trimmed();
        }
        return lines.contains(line);
    };
    // The folder may change only after this line, so that the new photo is news to a running watch
    // and not part of what it found at its start.
    ASSERT_TRUE(waitFor("watching 1 cataloged folders")) << lines.join('\n').toStdString();
    writeJpeg(photos + "/b.jpg", 1);
    // The watch may catalog the photo before or after this rating is written. The last search
    // wants the rating of 4 in either case.
    exiftool({"-Rating=4", photos + "/b.jpg"});
    EXPECT_TRUE(waitFor("added " + photos + "/b.jpg")) << lines.join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(photos + "/a.jpg"));
    EXPECT_TRUE(waitFor("removed " + photos + "/a.jpg")) << lines.join('\n').toStdString();
    ::kill(pid_t(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(60000));
    // Takes what was printed after the last wait, "stopped watching" among it, which has to be the
    // final line.
    lines << QString::fromUtf8(watch.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    EXPECT_EQ(lines.last(), "stopped watching");

    // Searched only now that the watch has ended, since a catalog that another process has open is
    // refused as in use.
    EXPECT_EQ(found(catalog), QSet<QString> {photos + "/b.jpg"});
    EXPECT_EQ(found(catalog, R"({"rating": 4, "rating_operator": 0})"), QSet<QString> {photos + "/b.jpg"});
}

TEST(HostCatalog, SaysThatACatalogIsInUseWhileAnotherProgramHasItOpen)
{
    QTemporaryDir folder;
    const QString catalog = folder.filePath("catalog");
    writeJpeg(folder.filePath("photos/a.jpg"));
    ASSERT_EQ(kxhost({catalog, "add", folder.filePath("photos")}).exitCode, 0);

    // The store takes a record lock on this file while it is open, as another process's catalog does.
    const QByteArray lockPath = QFile::encodeName(catalog + "/Core/LOCK");
    // Opened without O_CREAT: the add above must have left this file in place, and the test stops
    // here if the store keeps its lock elsewhere.
    const int lockFile = ::open(lockPath.constData(), O_RDWR);
    ASSERT_GE(lockFile, 0) << lockPath.constData();
    // Zeroed start and length, counted from SEEK_SET, cover the file from its first byte to its
    // end, however long it is. Such locks belong to a process, so the test holds this one against
    // the separate kxhost process.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(lockFile, F_SETLK, &whole), 0);
    // Has to run before the close below, because closing the file gives up the lock.
    const HostRun run = kxhost({catalog, "search"});
    ::close(lockFile);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, QString("kxhost: the catalog at %1 is in use by another program\n").arg(catalog));
    EXPECT_EQ(found(catalog).size(), 1) << "left as it was";
}

TEST(HostCatalog, AScanKilledHalfwayLeavesACatalogThatTheNextScanFinishes)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    const QString catalog = folder.filePath("catalog");
    writeJpeg(folder.filePath("one.jpg"));
    // One picture is encoded once and its bytes are written 4000 times, 50 files in each of 80
    // folders, to keep the scan busy long enough to be stopped midway.
    const QByteArray bytes = readFile(folder.filePath("one.jpg"));
    QSet<QString> expected;
    for (int inner = 0; inner < 80; ++inner) {
        for (int file = 0; file < 50; ++file) {
            const QString path = QString("%1/f%2/p%3.jpg").arg(photos).arg(inner).arg(file);
            writeFile(path, bytes);
            expected.insert(path);
        }
    }

    QProcess scan;
    scan.start(buildPath("bin/kxhost"), {"catalog", catalog, "add", photos});
    ASSERT_TRUE(scan.waitForStarted());
    // Killed once the catalog has begun to take in items.
    const auto written = [&] {
        // Adds up the files in the catalog as a sign of progress. While the catalog's folder
        // doesn't exist yet the sum is 0, and the answer is no until more than 65536 bytes are
        // there.
        qint64 bytes = 0;
        for (QDirIterator files(catalog, QDir::Files, QDirIterator::Subdirectories); files.hasNext();)
            bytes += QFileInfo(files.next()).size();
        return bytes > 64 * 1024;
    };
    // Also ends when the scan has stopped by itself, so that a quick or failed scan doesn't use up
    // the whole wait.
    ASSERT_TRUE(waitUntil([&] { return written() || scan.state() == QProcess::NotRunning; }));
    // Noted before the kill, after which the scan is no longer running either way.
    const bool killed = scan.state() != QProcess::NotRunning;
    // Sends SIGKILL, which the program can't catch, so it gets no chance to save or close the
    // catalog, unlike the interrupt that ends a watch.
    scan.kill();
    // The killed process has to be gone before the next scan, or its hold on the catalog could
    // still be in place.
    scan.waitForFinished();
    if (!killed)
        std::cerr << "the scan ended before it could be killed\n";

    const HostRun rescan = kxhost({catalog, "add", photos});
    ASSERT_EQ(rescan.exitCode, 0) << rescan.errors.toStdString();
    // All 4000 photos must be found, both those taken in before the kill and those that the second
    // scan added.
    EXPECT_EQ(found(catalog), expected);
}

} // namespace

// What a catalog receives through the sync and what it keeps, as kxhost runs it against the stand-in server.
#include "Tests/Host/Sync/HostSyncFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>

#include <tiffio.h>
#include <unistd.h>

#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"

namespace {

/// Catalogs synced by kxhost processes of their own through one stand-in server.
class HostSyncReceive : public HostSyncFixture {
protected:
    HostRun sync(const QString& catalog, const QStringList& extra = {})
    {
        return kxhost(QStringList {"sync", path(catalog), "https://" + mServer.serverName(), "--ca", path("ca.pem"),
                                   "--wait", "30000"}
                      + extra);
    }

    /// Writes a photo of two colour bands far from grey, so that an edit's colours are told from the photo's at once.
    void writePhoto(const QString& name, const char* format = nullptr)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 40));
        for (int y = 32; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                image.setPixelColor(x, y, QColor(40, 80, 180));
        ASSERT_TRUE(image.save(path(name), format, 95));
    }
};

/// The mean of the three channels over the whole image.
double meanLevel(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y));
    return sum / (3.0 * image.width() * image.height());
}

/// The largest spread between the channels of one pixel.
int largestSpread(const QImage& image)
{
    int spread = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            spread = std::max(spread, std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)})
                                          - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
        }
    }
    return spread;
}

TEST_F(HostSyncReceive, TheFirstSyncsPreviewsServeTheCatalogsPreview)
{
    writePhoto("A30/photo_03.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("A30")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("A30")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    ASSERT_EQ(joined.out.split('\n', Qt::SkipEmptyParts), QStringList({"folder A30", "photo A30/photo_03.png"}));

    // Nothing of the photo is on this computer but what the sync downloaded.
    ASSERT_TRUE(QDir(path("A30")).removeRecursively());
    const HostRun shown = kxhost({"catalog", path("B"), "preview", "A30/photo_03.png", path("p.png")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, path("p.png") + " 96x64 from the cache\n");
    const QImage preview(path("p.png"));
    ASSERT_EQ(preview.size(), QSize(96, 64));
    // The photo's two bands, as a JPEG preview keeps them.
    const QColor top = preview.pixelColor(48, 8);
    const QColor bottom = preview.pixelColor(48, 56);
    EXPECT_NEAR(top.red(), 200, 12);
    EXPECT_NEAR(top.blue(), 40, 12);
    EXPECT_NEAR(bottom.red(), 40, 12);
    EXPECT_NEAR(bottom.blue(), 180, 12);
    // At a smaller size it is scaled to fit.
    const HostRun small = kxhost({"catalog", path("B"), "preview", "A30/photo_03.png", path("s.png"), "--size", "48"});
    ASSERT_EQ(small.exitCode, 0) << small.err.toStdString();
    EXPECT_EQ(QImage(path("s.png")).size(), QSize(48, 32));
}

TEST_F(HostSyncReceive, OnePhotoInTwoCatalogsHasAPathOfItsOwnAndKeepsItsEdit)
{
    writePhoto("A/trip/same.jpg", "JPG");
    // The same file, byte for byte, in the folders of two catalogs.
    ASSERT_TRUE(QDir().mkpath(path("B/trip")));
    ASSERT_TRUE(QFile::copy(path("A/trip/same.jpg"), path("B/trip/same.jpg")));
    ASSERT_EQ(kxhost({"catalog", path("a.db"), "add", path("A/trip")}).exitCode, 0);
    ASSERT_EQ(kxhost({"catalog", path("b.db"), "add", path("B/trip")}).exitCode, 0);
    ASSERT_EQ(
        kxhost({"edit", path("A/trip/same.jpg"), path("a.png"), "bundle_adjustment:ToneEnhancerExposure=1"}).exitCode,
        0);
    ASSERT_EQ(kxhost({"edit", path("B/trip/same.jpg"), path("b.png"), "bundle_black_and_white"}).exitCode, 0);
    const HostRun first = sync("a.db", enrol + QStringList {"--publish", path("A/trip")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const HostRun second = sync("b.db", enrol + QStringList {"--publish", path("B/trip")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    // Each catalog that lists both tells them apart, the publishing ones as well.
    const QStringList both {"folder A/trip", "folder B/trip", "photo A/trip/same.jpg edited",
                            "photo B/trip/same.jpg edited"};
    EXPECT_EQ(second.out.split('\n', Qt::SkipEmptyParts), both) << second.out.toStdString();
    const HostRun third = sync("c.db", enrol);
    ASSERT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_EQ(third.out.split('\n', Qt::SkipEmptyParts), both) << third.out.toStdString();
    const HostRun found = kxhost({"catalog", path("c.db"), "search"});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.out.split('\n', Qt::SkipEmptyParts), QStringList({"A/trip/same.jpg", "B/trip/same.jpg"}));

    // Each path reaches its own photo, with its own edit.
    const QImage photo(path("A/trip/same.jpg"));
    const auto previewOf = [&](const QString& name, const QString& out) {
        const HostRun shown = kxhost({"catalog", path("c.db"), "preview", name, path(out)});
        EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        return QImage(path(out));
    };
    const QImage brighter = previewOf("A/trip/same.jpg", "ca.png");
    const QImage grey = previewOf("B/trip/same.jpg", "cb.png");
    ASSERT_EQ(brighter.size(), photo.size());
    ASSERT_EQ(grey.size(), photo.size());
    EXPECT_GT(meanLevel(brighter), meanLevel(photo) + 20);
    EXPECT_GT(largestSpread(brighter), 60);
    EXPECT_LE(largestSpread(grey), 6);
}

TEST_F(HostSyncReceive, WithOriginalsAnotherCatalogsOriginalsArriveByteForByte)
{
    writePhoto("shots/one.jpg", "JPG");
    writePhoto("shots/two.png");
    // One published without its original: nothing of it is fetched.
    writePhoto("proxies/three.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("shots")}).exitCode, 0);
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("proxies")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("shots"), "--originals"});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const HostRun proxies = sync("A", {"--publish", path("proxies")});
    ASSERT_EQ(proxies.exitCode, 0) << proxies.err.toStdString();
    // The publishing catalog fetches none of its own.
    EXPECT_FALSE(QFileInfo::exists(path("A/Originals")));

    const HostRun fetched = sync("B", enrol + QStringList {"--originals"});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.err.toStdString();
    for (const QString& name : {"shots/one.jpg", "shots/two.png"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(readFile(path("B/Originals/" + name)) == readFile(path(name)));
    }
    EXPECT_FALSE(QFileInfo::exists(path("B/Originals/proxies")));
    // A second run finds them there and leaves them.
    const QDateTime written = QFileInfo(path("B/Originals/shots/one.jpg")).lastModified();
    const HostRun again = sync("B", {"--originals"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(QFileInfo(path("B/Originals/shots/one.jpg")).lastModified(), written);

    // Asked for later, the originals of a folder published without them follow; a later run that doesn't ask for them
    // takes none away.
    const HostRun asked = sync("A", {"--publish", path("proxies"), "--originals"});
    ASSERT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    const HostRun notAsked = sync("A", {"--publish", path("proxies")});
    ASSERT_EQ(notAsked.exitCode, 0) << notAsked.err.toStdString();
    const HostRun later = sync("B", {"--originals"});
    ASSERT_EQ(later.exitCode, 0) << later.err.toStdString();
    EXPECT_TRUE(readFile(path("B/Originals/proxies/three.png")) == readFile(path("proxies/three.png")));
}

// Originals that can't be written say why, with the path, and leave nothing half-written: the folder that they go to
// is a file system of its own, too small or read-only, in a mount namespace of the run's own.
TEST_F(HostSyncReceive, OriginalsThatCanNotBeWrittenSayWhyAndLeaveNothingHalfWritten)
{
    if (runProgram("/usr/bin/unshare", {::geteuid() == 0 ? "-m" : "-rm", "true"}).exitCode != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    // Photos of noise, each larger than the small file system.
    QDir().mkpath(path("shots"));
    for (const QString& name : {"one.png", "two.png"}) {
        QImage noise(128, 128, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate());
        ASSERT_TRUE(noise.save(path("shots/" + name)));
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("shots")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("shots"), "--originals"}).exitCode, 0);
    ASSERT_EQ(sync("B", enrol).exitCode, 0);
    const QString originals = QDir(path("B")).filePath("Originals");
    ASSERT_TRUE(QDir().mkpath(originals));

    struct Case {
        const char* options;
        QString said;
    };
    const Case cases[] {
        {"size=16k", QString("cannot write %1/shots/one.png: no space left on %1").arg(originals)},
        {"ro,size=16k", QString("cannot write %1/shots: %1 can only be read").arg(originals)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options);
        // The run, then what its file system holds, listed before the namespace and the file system go.
        const QStringList run = syncArguments("B", {"--originals"});
        const ProgramResult result
            = runProgram("/usr/bin/unshare",
                         QStringList {::geteuid() == 0 ? "-m" : "-rm", "sh", "-c",
                                      "o=\"$0\"; d=\"$1\"; shift; mount -t tmpfs -o \"$o\" tmpfs \"$d\" || exit 9; "
                                      "\"$@\"; code=$?; find \"$d\" -mindepth 1 -type f >&2; exit $code",
                                      test.options, originals, buildPath("bin/kxhost")}
                             + run);
        const QString errors = QString::fromUtf8(result.errors);
        EXPECT_EQ(result.exitCode, 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains("2 of the cloud's originals could not be fetched")) << errors.toStdString();
        EXPECT_TRUE(errors.contains(test.said)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(originals + "/shots/.")) << errors.toStdString();
    }
}

// A catalog whose own folder is full or can only be read doesn't sync, and says why with the folder's file system:
// the catalog is copied onto a file system of its own, in a mount namespace of the run's own, which is then filled or
// made read-only.
TEST_F(HostSyncReceive, ACatalogOnADiskThatRefusesItsWritesSaysWhy)
{
    if (runProgram("/usr/bin/unshare", {::geteuid() == 0 ? "-m" : "-rm", "true"}).exitCode != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    writePhoto("shots/one.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("shots")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("shots"), "--originals"}).exitCode, 0);
    ASSERT_EQ(sync("B", enrol).exitCode, 0);
    const QString disk = path("C");
    ASSERT_TRUE(QDir().mkpath(disk));

    const struct {
        const char* refusal;
        QString said;
    } cases[] {
        {"dd if=/dev/zero of=\"$d/.fill\" bs=4k 2>/dev/null", QString("no space left on %1").arg(disk)},
        {"mount -o remount,ro \"$d\"", QString("%1 can only be read").arg(disk)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.refusal);
        const QStringList run = syncArguments("C", {"--originals"});
        const ProgramResult result = runProgram(
            "/usr/bin/unshare",
            QStringList {::geteuid() == 0 ? "-m" : "-rm", "sh", "-c",
                         QString("b=\"$0\"; d=\"$1\"; shift; mount -t tmpfs -o size=8m tmpfs \"$d\" || exit 9; "
                                 "cp -a \"$b/.\" \"$d/\" || exit 9; %1; \"$@\"")
                             .arg(test.refusal),
                         path("B"), disk, buildPath("bin/kxhost")}
                + run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(QString::fromUtf8(result.errors),
                  QString("kxhost: cannot sync with https://%1: %2\n").arg(mServer.serverName(), test.said));
    }
}

/// Every file and folder below `folder`, with its size, mode, time and a hash of its bytes, one line each.
QStringList everythingIn(const QString& folder)
{
    QStringList lines;
    for (QDirIterator entry(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
         entry.hasNext();) {
        const QFileInfo info(entry.next());
        QByteArray hash;
        if (QFile file(info.filePath()); info.isFile() && file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        lines << QString("%1 %2 %3 %4 %5")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(int(info.permissions()), 0, 16)
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(hash));
    }
    lines.sort();
    return lines;
}

/// Takes the right to write away from every file and folder below `folder` and the folder itself, or gives it back.
void setWritable(const QString& folder, bool writable)
{
    QStringList all {folder};
    for (QDirIterator entry(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
         entry.hasNext();)
        all << entry.next();
    const QFileDevice::Permissions write
        = QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    for (const QString& name : all)
        QFile::setPermissions(name, writable
                                        ? QFile::permissions(name) | QFileDevice::WriteOwner | QFileDevice::WriteUser
                                        : QFile::permissions(name) & ~write);
}

// A catalog that has synced, on a disk or in files that this user may not write (a backup, another computer's share),
// answers its searches and previews from what it holds; a sync of it is refused in one line, and nothing in its folder
// changes.
TEST_F(HostSyncReceive, ASyncedCatalogThatCanOnlyBeReadAnswersItsReadsAndRefusesASync)
{
    writePhoto("shots/one.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("shots")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("shots")}).exitCode, 0);
    ASSERT_EQ(sync("B", enrol).exitCode, 0);
    const bool root = ::geteuid() == 0;
    const QString server = "https://" + mServer.serverName();
    const struct {
        const char* name;
        /// Runs kxhost with the arguments on the catalog as it can only be read.
        std::function<ProgramResult(const QString& catalog, const QStringList&)> run;
        /// What a sync of the catalog says, with the catalog's path for %1.
        QString refused;
    } ways[] {
        {"this user may not write it",
         [](const QString& catalog, const QStringList& arguments) {
             setWritable(catalog, false);
             const ProgramResult result = kxhostBoundByPermissions(arguments);
             setWritable(catalog, true);
             return result;
         },
         QString("kxhost: cannot sync with %1: the catalog at %2 can only be read (this user may not write the "
                 "folder %2/Core)\n")
             .arg(server)},
        {"a read-only bind mount of its folder",
         [root](const QString& catalog, const QStringList& arguments) {
             return runProgram("/usr/bin/unshare",
                               QStringList {root ? "-m" : "-rm", "sh", "-c",
                                            "c=\"$0\"; mount --bind \"$c\" \"$c\" && mount -o remount,bind,ro \"$c\" "
                                            "|| exit 9; exec \"$@\"",
                                            catalog, buildPath("bin/kxhost")}
                                   + arguments);
         },
         QString("kxhost: cannot sync with %1: %2 can only be read\n").arg(server)},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        for (const QString& name : {QString("A"), QString("B")}) {
            SCOPED_TRACE(name.toStdString());
            const QString catalog = path(name);
            const QStringList before = everythingIn(catalog);
            const ProgramResult search = way.run(catalog, {"catalog", catalog, "search"});
            if (search.exitCode == 9)
                GTEST_SKIP() << "no mount namespace can be made here";
            EXPECT_EQ(search.exitCode, 0) << search.errors.toStdString();
            EXPECT_EQ(QString::fromUtf8(search.output), (name == "A" ? path("shots/one.png") : "shots/one.png") + "\n");
            // The catalog that received the photo has its preview from the sync.
            if (name == "B") {
                const QString out = path("preview.png");
                QFile::remove(out);
                const ProgramResult preview = way.run(catalog, {"catalog", catalog, "preview", "shots/one.png", out});
                EXPECT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
                EXPECT_EQ(QImage(out).size(), QSize(96, 64));
            }
            const ProgramResult synced = way.run(catalog, syncArguments(name));
            EXPECT_EQ(synced.exitCode, 1);
            EXPECT_EQ(QString::fromUtf8(synced.errors), way.refused.arg(catalog));
            EXPECT_EQ(everythingIn(catalog), before);
        }
    }
}

TEST_F(HostSyncReceive, WhatARunTakesOutOfTheCloudIsSaid)
{
    writePhoto("photos/p0.png");
    writePhoto("photos/p1.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("photos")}).exitCode, 0);
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    ASSERT_EQ(joined.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png", "photo photos/p1.png"}));

    // Another client takes p1.png out of the cloud, as the server records a removal that is to be told to the others.
    QString guid;
    {
        const std::lock_guard lock(mServer.lock());
        auto& photos = mServer.account("user@example.com")->photos;
        for (auto found = photos.begin(); found != photos.end(); ++found) {
            if (found->second["name"].toString() == "p1.png") {
                guid = found->first;
                photos.erase(found);
                break;
            }
        }
    }
    ASSERT_FALSE(guid.isEmpty());
    mServer.postMessage("user@example.com", {{"guid", guid},
                                             {"client_guid", "another-client"},
                                             {"type", kCloudChangeRemove},
                                             {"object_type", kExploreItemTypePhoto},
                                             {"change_hint", 0}});
    const HostRun lost = sync("B");
    ASSERT_EQ(lost.exitCode, 0) << lost.err.toStdString();
    EXPECT_EQ(lost.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png", "removed photo photos/p1.png"}));
    // It is said once.
    const HostRun again = sync("B");
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.split('\n', Qt::SkipEmptyParts), QStringList({"folder photos", "photo photos/p0.png"}));
}

/// A photo of noise, which no encoder makes smaller than its pixels: what its editable copy weighs is what the form
/// of the copy costs.
void writeNoise(const QString& file, int width, int height, const char* format)
{
    QDir().mkpath(QFileInfo(file).path());
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    ASSERT_TRUE(image.save(file, format, 90));
}

/// A 16-bit TIFF of noise, its rows in strips of 16 compressed as a scanner compresses them.
bool writeChart(const QString& file, int width, int height)
{
    TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    QRandomGenerator random(11);
    std::vector<uint16_t> row(size_t(width) * 3);
    bool written = true;
    for (int y = 0; y < height && written; ++y) {
        for (uint16_t& sample : row)
            sample = uint16_t(random.bounded(65536));
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tiff);
    return written;
}

/// A TIFF's compression and depth, and its rows as they decode.
std::tuple<uint16_t, uint16_t, QByteArray> tiffRows(const QString& file)
{
    TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "r");
    if (!tiff)
        return {};
    uint16_t compression = 0;
    uint16_t bits = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    QByteArray rows;
    QByteArray row(TIFFScanlineSize(tiff), 0);
    for (uint32_t y = 0; y < height && TIFFReadScanline(tiff, row.data(), y, 0) >= 0; ++y)
        rows += row;
    TIFFClose(tiff);
    return {compression, bits, rows};
}

TEST_F(HostSyncReceive, APhotosEditableCopyWeighsNoMoreThanThePhotoNeedsAndOpensOnAnotherCatalog)
{
    writeNoise(path("trip/shot.jpg"), 1200, 800, "JPG");
    writeNoise(path("trip/scan.png"), 600, 400, "PNG");
    // A RAW file with the grain of a real sensor, which its developed picture keeps; a 16-bit TIFF; and a HEIC photo,
    // as kxhost writes one.
    SyntheticDNG camera;
    camera.width = 600;
    camera.height = 400;
    camera.noise = 0.02f;
    camera.scene = SyntheticDNG::texturedScene;
    ASSERT_TRUE(camera.write(path("trip/raw.dng")));
    ASSERT_TRUE(writeChart(path("trip/chart.tif"), 600, 400));
    ASSERT_EQ(kxhost({"develop", path("trip/raw.dng"), path("trip/phone.heic")}).exitCode, 0);
    // One without any metadata, whose copy's XMP block is a new item of the file.
    {
        CFDataRef encoded = nullptr;
        ASSERT_EQ(KXImageFormatSaveImageToData(makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3}).get(),
                                               kKXImageFormatHEIC, &encoded),
                  kKXNoError);
        const CFDataPtr bare = KXAdoptC(encoded);
        ASSERT_FALSE(bare->toQByteArray().contains("rdf:RDF"));
        QFile file(path("trip/bare.heic"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bare->toQByteArray()), bare->toQByteArray().size());
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("trip")}).exitCode, 0);
    ASSERT_EQ(kxhost({"edit", path("trip/shot.jpg"), path("a.png"), "bundle_black_and_white"}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("trip")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();

    std::map<QString, QByteArray> proxies;
    {
        const std::lock_guard lock(mServer.lock());
        for (const auto& [guid, photo] : mServer.account("user@example.com")->photos)
            for (const auto& [name, content] : mServer.storage().files)
                if (name.endsWith("/" + guid + "_proxy.kxphoto"))
                    proxies[photo["name"].toString()] = content;
    }
    ASSERT_EQ(proxies.size(), 6u);
    // Each opens as the single-photo document of the photo's size, as the other catalog's reader opens it.
    const std::map<QString, QSize> sizes {{"shot.jpg", {1200, 800}}, {"scan.png", {600, 400}},
                                          {"chart.tif", {600, 400}}, {"phone.heic", {600, 400}},
                                          {"bare.heic", {320, 240}}, {"raw.dng", {600, 400}}};
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name.toStdString());
        const QString copy = path("got/" + name + ".kxphoto");
        QDir().mkpath(path("got"));
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(proxies[name]), proxies[name].size());
        file.close();
        const auto url = CFURL::fromPath(copy);
        __KXDoc* opened = nullptr;
        ASSERT_EQ(KXImageFormatCreateDocFromFile(url.get(), nullptr, nullptr, &opened), kKXNoError);
        const KXDocPtr doc = KXAdoptC(opened);
        EXPECT_TRUE(KXDocGetKXPhoto(doc.get()));
        EXPECT_EQ(doc->bounds.width, size.width());
        EXPECT_EQ(doc->bounds.height, size.height());
    }
    // A JPEG's copy is its own scans with the document's marks: the same pixels, and no more than its metadata
    // beside them. A PNG's keeps its own lossless data.
    const QByteArray shot = readFile(path("trip/shot.jpg"));
    const QByteArray& shotCopy = proxies["shot.jpg"];
    const qsizetype scans = shot.indexOf("\xff\xda");
    ASSERT_GT(scans, 0);
    EXPECT_TRUE(shotCopy.endsWith(shot.mid(scans)));
    EXPECT_LE(shotCopy.size(), shot.size() + 4096);
    EXPECT_EQ(QImage(path("got/shot.jpg.kxphoto"), "JPG"), QImage(path("trip/shot.jpg")));
    EXPECT_LE(proxies["scan.png"].size(), readFile(path("trip/scan.png")).size() + 4096);
    EXPECT_EQ(QImage(path("got/scan.png.kxphoto"), "PNG"), QImage(path("trip/scan.png")));
    // A TIFF's copy is its own file: its 16-bit strips as they were compressed, beside the document's metadata.
    const QByteArray chart = readFile(path("trip/chart.tif"));
    EXPECT_LE(proxies["chart.tif"].size(), chart.size() + 4096);
    const auto [compression, bits, rows] = tiffRows(path("got/chart.tif.kxphoto"));
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(bits, 16);
    EXPECT_TRUE(rows == std::get<2>(tiffRows(path("trip/chart.tif")))) << "the same samples";
    // A HEIC photo's copy is its own file too: its coded picture as it is, the marks in an XMP block beside it.
    for (const QString name : {"phone.heic", "bare.heic"}) {
        const QByteArray heic = readFile(path("trip/" + name));
        EXPECT_TRUE(proxies[name].contains(heic.mid(heic.size() / 2))) << name.toStdString();
        EXPECT_LE(proxies[name].size(), heic.size() + 8192) << name.toStdString();
    }
    // A RAW file's copy is its developed picture: compressed as a photo is, it weighs less than the RAW file's sensor
    // data, and far less than its pixels.
    EXPECT_LE(proxies["raw.dng"].size(), readFile(path("trip/raw.dng")).size());
    EXPECT_LE(proxies["raw.dng"].size(), 600 * 400);

    // The other catalog's previews are made from the copies.
    const HostRun listed = sync("B", enrol + QStringList {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(
        listed.out.split('\n', Qt::SkipEmptyParts),
        QStringList({"folder trip", "photo trip/bare.heic preview 320x240", "photo trip/chart.tif preview 600x400",
                     "photo trip/phone.heic preview 600x400", "photo trip/raw.dng preview 600x400",
                     "photo trip/scan.png preview 600x400", "photo trip/shot.jpg preview 1024x682 edited"}))
        << listed.out.toStdString();
}

// A photo's editable copy keeps the photo's own metadata as it stores it, not as the catalog's record rounds it: each
// rational, a position's seconds over 10^8 whose numerator passes 2^31, as a phone stores them, among them.
TEST_F(HostSyncReceive, APhotosEditableCopyKeepsEachRationalAsThePhotoStoresIt)
{
    writePhoto("trip/phone.jpg", "JPG");
    const ProgramResult tagged = runProgram(
        "/usr/bin/exiftool", {"-q", "-overwrite_original", "-all=", "-ExposureTime=0.0031", "-FNumber=2.2",
                              "-FocalLength=4.25", "-GPSLatitude=47.2071240555639", "-GPSLatitudeRef=N",
                              "-GPSLongitude=106.243105095844", "-GPSLongitudeRef=E", path("trip/phone.jpg")});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors.toStdString();
    // exiftool stores the latitude's seconds as 23005/897: they become the phone's 2564660003/100000000.
    ASSERT_NO_FATAL_FAILURE(storeLatitudeSecondsAsAPhoneDoes(path("trip/phone.jpg")));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("trip")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("trip")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();

    QByteArray proxy;
    for (const auto& [name, content] : mServer.storage().storedFiles())
        if (name.endsWith("_proxy.kxphoto"))
            proxy = content;
    writeFile(path("proxy.jpg"), proxy);
    EXPECT_EQ(proxy.count(kPhoneLatitudeSeconds), 1);
    const auto tags = [](const QString& file) {
        return runProgram("/usr/bin/exiftool", {"-n", "-s3", "-GPSLatitude", "-GPSLongitude", "-ExposureTime",
                                                "-FNumber", "-FocalLength", file})
            .output;
    };
    EXPECT_EQ(tags(path("proxy.jpg")), tags(path("trip/phone.jpg")));
    EXPECT_TRUE(tags(path("proxy.jpg")).startsWith("47.2071240555639\n")) << tags(path("proxy.jpg")).toStdString();
}

} // namespace

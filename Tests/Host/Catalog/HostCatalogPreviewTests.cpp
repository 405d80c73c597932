/*
 * Runs the built kxhost program as a child process on photos in a temporary folder and checks the
 * previews its catalog command makes, keeps and writes out. A typical test writes photos, has
 * "add" scan their folder into a database, has "preview" write one out as a PNG, and reads that
 * PNG back to compare it with a picture got another way: the library's own read, a developed or
 * edited file, or an earlier preview. What passes from one run to the next is on disk: the
 * database folder, the photos and the sidecars beside them. So the order of runs matters, above
 * all where an edit comes between two scans.
 */
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <lcms2.h>

namespace {

struct CatalogRun {
    // Stays -1 for a run that crashed, a value that neither the checks for 0 nor those for 1
    // accept.
    int exitCode = -1;
    QString out;
    QString errors;
};

// Runs one catalog command to its end and hands back its exit code and both output streams. The
// arguments go to the program as a list, without a shell, so paths need no quoting.
CatalogRun catalog(const QStringList& arguments)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), QStringList {"catalog"} + arguments);
    // The limit is five minutes. It is an EXPECT because GoogleTest's fatal assertions return
    // without a value, which a function that returns a CatalogRun can't do.
    EXPECT_TRUE(process.waitForFinished(300000));
    CatalogRun run;
    // After a crash exitCode() has no meaning, so the exit status is looked at first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The picture is 640 by 480, and the sizes the tests expect follow from that: fitted into 256 it
// is scaled by 0.4 to 256 by 192, and fitted into 320 it is halved to 320 by 240.
void writeJpeg(const QString& path, int variant)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 640, 480}, {.depth = 8, .planes = 3, .variant = variant});
    CFDataPtr data;
    ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatJPEG, data.out()));
    writeFile(path, data->toQByteArray());
}

/// Writes a DNG of a chart, 480 by 320, without an embedded preview.
void writeChart(const QString& path)
{
    SyntheticDNG dng;
    dng.width = 480;
    dng.height = 320;
    // A fatal failure here leaves only this helper, not the test that called it. Callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE so that they don't go on without a chart.
    ASSERT_TRUE(dng.write(path));
}

// Returns null, with a failure recorded, when the file gives no document, so callers check the
// result before they use its pixels.
KXImagePtr readPicture(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(KXQtPath(path).url().get(), nullptr, nullptr, doc.out()));
    // The image is retained because the document that holds it is released when this function
    // returns.
    return doc ? KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc)) : KXImagePtr();
}

TEST(HostCatalogPreviews, AddMakesEveryPreviewAndPreviewServesThemFromTheCache)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    for (int i = 0; i < 6; ++i)
        writeJpeg(QString("%1/p%2.jpg").arg(photos).arg(i), i);
    // The database and the written PNGs lie beside the photos folder, not in it, so a scan of the
    // photos doesn't meet them.
    const QString db = folder.filePath("db");
    const CatalogRun added = catalog({db, "add", photos, "--previews", "--size", "256"});
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();
    EXPECT_TRUE(added.out.contains("6 previews made or found, 0 failed")) << added.out.toStdString();
    for (int i = 0; i < 6; ++i) {
        const QString out = folder.filePath(QString("p%1.png").arg(i));
        const CatalogRun preview
            = catalog({db, "preview", QString("%1/p%2.jpg").arg(photos).arg(i), out, "--size", "256"});
        ASSERT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
        // The words "from the cache" show that the scan had already made this preview at this
        // size. The height follows from the photo's shape: 480 * 256 / 640 = 192.
        EXPECT_TRUE(preview.out.contains("256x192 from the cache")) << preview.out.toStdString();
        const KXImagePtr written = readPicture(out);
        ASSERT_TRUE(written);
        EXPECT_EQ(KXImageGetWidth(written), 256);
    }
}

TEST(HostCatalogPreviews, APreviewThatIsNotCachedIsMadeOnceAndKept)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    writeJpeg(photos + "/a.jpg", 1);
    const QString db = folder.filePath("db");
    const CatalogRun added = catalog({db, "add", photos});
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();
    EXPECT_FALSE(QDir(db + "/Previews").exists()) << "without --previews none are made";
    // Neither this run nor the second gives a size, so both ask for the same default one and the
    // second can find what the first kept.
    const CatalogRun first = catalog({db, "preview", photos + "/a.jpg", folder.filePath("first.png")});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_FALSE(first.out.contains("from the cache"));
    const CatalogRun second = catalog({db, "preview", photos + "/a.jpg", folder.filePath("second.png")});
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(second.out.contains("from the cache"));
    const KXImagePtr made = readPicture(folder.filePath("first.png"));
    const KXImagePtr cached = readPicture(folder.filePath("second.png"));
    // The message "from the cache" tells only where the second preview came from; comparing the
    // pixels shows that the cache kept the same picture.
    EXPECT_TRUE(picturesMatch(made, cached)) << "the cached preview is the one that was made";

    // A photo never added, and one that the next add found renamed, are named as no photos of the catalog.
    writeJpeg(photos + "/b.jpg", 2);
    // The photo must be in the catalog under its old name before the rename. The scan after the
    // rename then has a known name to drop, which makes b.jpg a different case from none.jpg, a
    // name that was never there.
    ASSERT_EQ(catalog({db, "add", photos}).exitCode, 0);
    ASSERT_TRUE(QFile::rename(photos + "/b.jpg", photos + "/c.jpg"));
    ASSERT_EQ(catalog({db, "add", photos}).exitCode, 0);
    for (const QString& name : {QString("none.jpg"), QString("b.jpg")}) {
        const CatalogRun unknown = catalog({db, "preview", photos + "/" + name, folder.filePath("none.png")});
        EXPECT_EQ(unknown.exitCode, 1);
        // The whole error output is compared, so a further line would fail the test. The database
        // path fills both places marked %3.
        EXPECT_EQ(unknown.errors.trimmed(),
                  QString("kxhost: %1/%2 is no photo of the catalog at %3: kxhost catalog %3 search lists its photos")
                      .arg(photos, name, db));
        // A refused request must not leave an output file behind.
        EXPECT_FALSE(QFile::exists(folder.filePath("none.png")));
    }
    // The renamed photo is still served under its new name, so the rename cost the catalog only
    // the old name.
    EXPECT_EQ(catalog({db, "preview", photos + "/c.jpg", folder.filePath("c.png")}).exitCode, 0);
    // A size of 0 is refused with exit code 1, even though the photo itself is known.
    const CatalogRun badSize = catalog({db, "preview", photos + "/a.jpg", folder.filePath("x.png"), "--size", "0"});
    EXPECT_EQ(badSize.exitCode, 1);
}

} // namespace

namespace {

/// The catalog's preview of a RAW file against the document library's read of its previews at the preview's size,
/// which is where a RAW file's preview comes from.
void expectPreviewAsTheLibraryReadsIt(const QTemporaryDir& folder, const QString& raw, int size)
{
    const QString db = folder.filePath("db");
    // The scan covers the whole folder that holds the RAW file, so callers put that file in a
    // folder of its own.
    const QString photos = QFileInfo(raw).path();
    const QString sizeText = QString::number(size);
    ASSERT_EQ(catalog({db, "add", photos, "--previews", "--size", sizeText}).exitCode, 0);
    const CatalogRun preview = catalog({db, "preview", raw, folder.filePath("preview.png"), "--size", sizeText});
    ASSERT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
    const KXImagePtr made = readPicture(folder.filePath("preview.png"));
    ASSERT_TRUE(made);

    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // The size flag goes with previewSize below: the library is asked for the composite preview by
    // size, with the same square limit the catalog was given.
    KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatCompositePreview | kKXImageFormatBySize);
    options->previewSize = {size, size};
    KXDocPtr doc;
    ASSERT_OK(KXImageFormatGetPreviews2(KXQtPath(raw).url().get(), options, nullptr, doc.out()));
    const __KXImage* read = KXDocGetIntermediatePreview(doc);
    ASSERT_TRUE(read);
    KXImagePtr read8;
    ASSERT_OK(KXImageConvertToDepthWithTransparency(read, 8, read8.out()));
    // The bounds are compared first and fatally, since a comparison of pixels means little between
    // pictures of different sizes.
    ASSERT_EQ(KXImageGetBounds(made), KXImageGetBounds(read8));
    // The tolerance lies halfway between two and three 8-bit levels, so a difference of 2 levels
    // passes in spite of float rounding and one of 3 does not.
    EXPECT_TRUE(picturesMatch(made, read8, 2.5f / 255, 0.02f)) << "within 2 levels, but for a few edge pixels";
}

TEST(HostCatalogPreviews, ARawPreviewIsTheDocumentLibrarysRead)
{
    SKIP_WITHOUT_SAMPLES();
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    // The sample is copied so that the scan covers this one file, and anything written beside the
    // photo stays out of the samples.
    ASSERT_TRUE(QFile::copy(samplePath("raw/canon_eos_30d.cr2"), photos + "/raw.cr2"));
    expectPreviewAsTheLibraryReadsIt(folder, photos + "/raw.cr2", 400);
}

// Needs no sample files, as the DNG is written on the spot. The chart is 480 by 320, so a size of
// 240 halves it to 240 by 160.
TEST(HostCatalogPreviews, ADngWithoutAnEmbeddedPreviewIsTheDocumentLibrarysRead)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    ASSERT_NO_FATAL_FAILURE(writeChart(photos + "/chart.dng"));
    expectPreviewAsTheLibraryReadsIt(folder, photos + "/chart.dng", 240);
}

/// The mean of each channel, in levels of 8 bits.
_KXVec3F meanLevels(const __KXImage* image)
{
    // The loops run from the image's own bounds and not from 0, so an image whose origin lies
    // elsewhere is summed correctly. An empty image would divide by zero below, so callers pass
    // one that has pixels.
    const _KXRect b = KXImageGetBounds(image);
    double sum[3] {};
    for (int y = b.y; y < b.bottom(); ++y) {
        for (int x = b.x; x < b.right(); ++x) {
            const _KXVec4F p = KXImageGetPixel(image, x, y);
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
        }
    }
    // Averages and converts in one factor, for channels that run from 0 to 1: a channel that is
    // 0.5 throughout comes out as 127.5.
    const double scale = 255.0 / (double(b.width) * b.height);
    return {float(sum[0] * scale), float(sum[1] * scale), float(sum[2] * scale)};
}

/// The catalog's preview of a RAW photo shows it as kxhost develop develops it: the developed picture, reduced to the
/// preview's size, has the preview's colours within 3 levels on average in each channel and nearly everywhere.
void expectPreviewAsItDevelops(const QTemporaryDir& folder, const QString& raw, int size)
{
    const QString db = folder.filePath("db");
    const QString sizeText = QString::number(size);
    ASSERT_EQ(catalog({db, "add", QFileInfo(raw).path(), "--previews", "--size", sizeText}).exitCode, 0);
    const CatalogRun preview = catalog({db, "preview", raw, folder.filePath("preview.png"), "--size", sizeText});
    ASSERT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
    const KXImagePtr shown = readPicture(folder.filePath("preview.png"));
    ASSERT_TRUE(shown);

    // Developing to 16 bits keeps the fine steps until after the reduction; the rounding to 8 bits
    // comes last, in reduced8.
    const HostRun developed = kxhost({"develop", raw, folder.filePath("developed.png"), "--depth", "16"});
    ASSERT_EQ(developed.exitCode, 0) << developed.err.toStdString();
    const KXImagePtr whole = readPicture(folder.filePath("developed.png"));
    ASSERT_TRUE(whole);
    KXImagePtr reduced;
    ASSERT_OK(KXImageFormatCreateThumbnailFromImage(whole, size, size, reduced.out()));
    KXImagePtr reduced8;
    ASSERT_OK(KXImageConvertToDepthWithTransparency(reduced, 8, reduced8.out()));
    ASSERT_EQ(KXImageGetBounds(shown), KXImageGetBounds(reduced8));
    // The means catch a cast over the whole picture that the looser comparison of pixels lets
    // through: a shift of 5 levels everywhere stays within 6.5, but not within 3.
    const _KXVec3F a = meanLevels(shown);
    const _KXVec3F b = meanLevels(reduced8);
    EXPECT_NEAR(a.x, b.x, 3) << "red";
    EXPECT_NEAR(a.y, b.y, 3) << "green";
    EXPECT_NEAR(a.z, b.z, 3) << "blue";
    EXPECT_TRUE(picturesMatch(shown, reduced8, 6.5f / 255, 0.02f)) << "within 6 levels, but for a few edge pixels";
}

TEST(HostCatalogPreviews, ARawPhotosPreviewShowsItAsItDevelops)
{
    {
        QTemporaryDir folder;
        const QString photos = folder.filePath("photos");
        QDir().mkpath(photos);
        ASSERT_NO_FATAL_FAILURE(writeChart(photos + "/chart.dng"));
        SCOPED_TRACE("the chart");
        expectPreviewAsItDevelops(folder, photos + "/chart.dng", 240);
    }
    SKIP_WITHOUT_SAMPLES();
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    ASSERT_TRUE(QFile::copy(samplePath("raw/nikon_d5000_ev0.dng"), photos + "/street.dng"));
    SCOPED_TRACE("a camera's DNG with its own preview");
    expectPreviewAsItDevelops(folder, photos + "/street.dng", 1024);
}

} // namespace

namespace {

TEST(HostCatalogPreviews, AnEditedPhotosPreviewFollowsTheEditAndAnEditMakesItAfresh)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    writeJpeg(photos + "/a.jpg", 2);
    const QString db = folder.filePath("db");
    ASSERT_EQ(catalog({db, "add", photos, "--previews", "--size", "320"}).exitCode, 0);
    // Keeps the preview from before the edit, for the last check of the test.
    ASSERT_EQ(catalog({db, "preview", photos + "/a.jpg", folder.filePath("plain.png"), "--size", "320"}).exitCode, 0);

    // The edit is saved in the sidecar beside the photo; the next scan makes the preview of the edit.
    QProcess edit;
    edit.start(buildPath("bin/kxhost"), {"edit", photos + "/a.jpg", folder.filePath("edited.tif"), "--cpu", "--depth",
                                         "16", "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
    ASSERT_TRUE(edit.waitForFinished(300000));
    ASSERT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().toStdString();
    const CatalogRun added = catalog({db, "add", photos, "--previews", "--size", "320"});
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();
    // This line counts previews made and previews found alike, so it can't tell whether the old
    // one was used again. The comparisons of pixels below settle that.
    EXPECT_TRUE(added.out.contains("1 previews made or found, 0 failed")) << added.out.toStdString();
    const CatalogRun preview
        = catalog({db, "preview", photos + "/a.jpg", folder.filePath("preview.png"), "--size", "320"});
    ASSERT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
    EXPECT_TRUE(preview.out.contains("from the cache")) << "the scan made the edited preview";

    const KXImagePtr plain = readPicture(folder.filePath("plain.png"));
    const KXImagePtr made = readPicture(folder.filePath("preview.png"));
    const KXImagePtr full = readPicture(folder.filePath("edited.tif"));
    ASSERT_TRUE(plain && made && full);
    KXImagePtr scaled;
    // The edited file has the full size of the photo, so it is fitted into the same 320 the
    // preview was asked for before the two are compared.
    ASSERT_OK(KXImageFormatCreateThumbnailFromImage(full.get(), 320, 320, scaled.out()));
    KXImagePtr scaled8;
    ASSERT_OK(KXImageConvertToDepthWithTransparency(scaled.get(), 8, scaled8.out()));
    ASSERT_EQ(KXImageGetBounds(made), KXImageGetBounds(scaled8));
    EXPECT_TRUE(picturesMatch(made, scaled8, 2.5f / 255, 0.02f)) << "the edit, within 2 levels but at a few edges";
    // Here the match has to fail, so the tolerance is loose: even 10 levels and an allowance of
    // 0.5 must not make the old preview pass for the new one.
    EXPECT_FALSE(picturesMatch(made, plain, 10.0f / 255, 0.5f)) << "not the preview from before the edit";
}

// A photo cropped away from its centre by its own crop gets the preview of its crop, up to the size asked for, as the
// same photo cropped by the document's crop does: not the crop of a preview of the whole frame, which is smaller.
TEST(HostCatalogPreviews, AnOffCentreCropsPreviewIsThePictureOfTheCrop)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    // Each name serves twice, as the name of the photo and as that of the adjustment that crops
    // it, so the two photos differ only in which crop they get.
    for (const char* kind : {"bundle_crop", "bundle_crop_doc"}) {
        const QString photo = QString("%1/%2.jpg").arg(photos, kind);
        // Both photos are written with the same variant, so any difference between the two
        // previews comes from the crops.
        writeJpeg(photo, 2);
        QProcess edit;
        const QString edited = folder.filePath(QString("%1.tif").arg(kind));
        // The crop is 320 by 240 and starts at 300 and 220, so its centre is at 460 and 340, while
        // that of the 640 by 480 photo is at 320 and 240.
        edit.start(buildPath("bin/kxhost"),
                   {"edit", photo, edited, "--cpu", "--depth", "16", QString("%1:CropRect=300;220;320;240").arg(kind)});
        ASSERT_TRUE(edit.waitForFinished(300000));
        ASSERT_EQ(edit.exitCode(), 0) << edit.readAllStandardError().toStdString();
        const KXImagePtr picture = readPicture(edited);
        ASSERT_TRUE(picture) << kind;
        ASSERT_EQ(KXImageGetBounds(picture.get()), (_KXRect {0, 0, 320, 240})) << kind;
    }
    const QString db = folder.filePath("db");
    const CatalogRun added = catalog({db, "add", photos, "--previews", "--size", "320"});
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();
    for (const char* kind : {"bundle_crop", "bundle_crop_doc"}) {
        const CatalogRun preview = catalog({db, "preview", QString("%1/%2.jpg").arg(photos, kind),
                                            folder.filePath(QString("%1.png").arg(kind)), "--size", "320"});
        ASSERT_EQ(preview.exitCode, 0) << preview.errors.toStdString();
        // A preview of the whole frame at this size is half scale, and the crop cut from it would
        // be just 160 by 120. The full 320 by 240 shows that the crop was made before the
        // reduction.
        EXPECT_TRUE(preview.out.contains("320x240 from the cache")) << kind << ": " << preview.out.toStdString();
    }
    const KXImagePtr own = readPicture(folder.filePath("bundle_crop.png"));
    const KXImagePtr document = readPicture(folder.filePath("bundle_crop_doc.png"));
    ASSERT_TRUE(own && document);
    ASSERT_EQ(KXImageGetBounds(own), KXImageGetBounds(document));
    EXPECT_TRUE(picturesMatch(own, document, 1.0f / 255, 0)) << "the same part of the photo, at the same scale";
}

// Edit settings in a sidecar that reads well but whose archive doesn't (a few bytes of its compressed settings flipped)
// give the photo's own preview: the scan that makes it and the command that writes it each say so in one line that
// names the sidecar, which the catalog leaves as it is. A photo whose settings read is not named.
TEST(HostCatalogPreviews, SettingsThatCannotBeReadGiveThePhotosOwnPreviewAndTheRunSaysSo)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    writeJpeg(photos + "/a.jpg", 2);
    writeJpeg(photos + "/b.jpg", 3);
    const QString db = folder.filePath("db");
    // This scan and the preview after it come before the edits, so plain.png shows the photo
    // without settings, which is what the damaged sidecar must lead back to.
    ASSERT_EQ(catalog({db, "add", photos, "--previews", "--size", "320"}).exitCode, 0);
    ASSERT_EQ(catalog({db, "preview", photos + "/a.jpg", folder.filePath("plain.png"), "--size", "320"}).exitCode, 0);
    // Both photos are edited but only the sidecar of a.jpg is damaged; b.jpg is there to show that
    // readable settings draw no message.
    for (const QString name : {"a", "b"}) {
        const HostRun edit = kxhost({"edit", photos + "/" + name + ".jpg", folder.filePath(name + ".png"), "--cpu",
                                     "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
        ASSERT_EQ(edit.exitCode, 0) << edit.err.toStdString();
    }
    const QString sidecar = photos + "/a.vyn";
    QJsonObject top = QJsonDocument::fromJson(readFile(sidecar)).object();
    // Follows the sidecar from its first photo entry to the id of that photo's develop settings;
    // the id is the key of the record in the top-level "settings" table.
    const QJsonObject entry = top.value("photos").toObject().begin()->toObject();
    const QString uuid = entry["settings"]["KXPluginDevelop"].toString();
    QJsonObject settings = top.value("settings").toObject();
    QJsonObject record = settings.value(uuid).toObject();
    // Only the bytes inside the base64 text are changed, so the file still parses as JSON and the
    // failure comes later, when the settings themselves are unpacked.
    const QByteArray flipped
        = flipCompressedSettings(QByteArray::fromBase64(record.value("data").toString().toLatin1()));
    ASSERT_FALSE(flipped.isEmpty());
    // A QJsonObject taken out of another is a copy, so the change has to be put back level by
    // level, from the record to the settings to the top. Without any one of these inserts the file
    // would be written undamaged.
    record.insert("data", QString::fromLatin1(flipped.toBase64()));
    settings.insert(uuid, record);
    top.insert("settings", settings);
    const QByteArray damaged = QJsonDocument(top).toJson(QJsonDocument::Compact);
    writeFile(sidecar, damaged);

    // Checks one run for the message, and is used for the scan and for the preview command alike,
    // as each has to report the settings itself.
    const auto saysOnce = [&](const CatalogRun& run) {
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(run.errors.count("can't be read"), 1) << run.errors.toStdString();
        const QString line = run.errors.section('\n', 0, 0);
        // The space after the sidecar's path makes sure that the name ends there and isn't the
        // start of a longer one.
        EXPECT_TRUE(line.contains(photos + "/a.jpg") && line.contains("the sidecar " + sidecar + " "))
            << run.errors.toStdString();
        EXPECT_TRUE(line.contains("preview shows the photo without them")) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("b.vyn")) << run.errors.toStdString();
    };
    const CatalogRun added = catalog({db, "add", photos, "--previews", "--size", "320"});
    saysOnce(added);
    // Both photos count as made: settings that can't be read are reported but are not a failed
    // preview.
    EXPECT_TRUE(added.out.contains("2 previews made or found, 0 failed")) << added.out.toStdString();
    const CatalogRun preview
        = catalog({db, "preview", photos + "/a.jpg", folder.filePath("preview.png"), "--size", "320"});
    saysOnce(preview);
    EXPECT_EQ(readFile(sidecar), damaged) << "the sidecar stays as it was";
    // The pattern asks for at least one more character after "a.vyn", so it finds a copy or a
    // temporary file left beside the sidecar but not the sidecar itself.
    EXPECT_TRUE(QDir(photos).entryList({"a.vyn?*"}, QDir::Files).isEmpty());
    const KXImagePtr plain = readPicture(folder.filePath("plain.png"));
    const KXImagePtr made = readPicture(folder.filePath("preview.png"));
    ASSERT_TRUE(plain && made);
    EXPECT_TRUE(picturesMatch(made, plain, 1.0f / 255, 0)) << "the photo's own preview";
}

} // namespace

namespace {

/// An ICC profile of Display P3: the primaries of the cinema's P3 with a D65 white and the curve of sRGB.
KXColorProfilePtr displayP3()
{
    constexpr cmsCIExyY kD65 {0.3127, 0.3290, 1};
    constexpr cmsCIExyYTRIPLE kPrimaries {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    // The order is that of Little CMS for its parametric curve of type 4: the exponent, the scale
    // and offset inside the power, the slope of the straight part, and the input where the two
    // meet. At 0.04045 both parts give about 0.0031, so the curve has no step.
    constexpr double kSRGBParameters[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kSRGBParameters);
    // The three channels share one curve, so it is freed once, after the profile has been saved
    // and closed.
    cmsToneCurve* const curves[] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &kPrimaries, curves);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second, below, fills a
    // buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return KXColorProfileCreateWithICCData(bytes);
}

/// The photo as the library reads it, converted from its own profile into sRGB and fitted into `side`.
KXImagePtr expectedPreview(const QString& path, int side)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(KXQtPath(path).url().get(), nullptr, nullptr, doc.out()));
    if (!doc)
        return {};
    __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
    KXImagePtr fitted;
    EXPECT_OK(KXImageFormatCreateThumbnailFromImage(image, side, side, fitted.out()));
    // The target takes its parameters from the fitted image, so the conversion writes into an
    // image of the same size and depth.
    KXImageCreateParams create;
    KXImageGetCreateParams(fitted.get(), &create);
    KXImagePtr converted;
    EXPECT_OK(KXImageCreateWithParams3(create, converted.out()));
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // A photo without a profile is taken to be sRGB already.
    __KXColorProfile* own = KXDocGetColorProfile(doc) ? KXDocGetColorProfile(doc) : sRGB.get();
    EXPECT_OK(KXColorProfileConvertProfile2(own, sRGB.get(), fitted.get(), converted.get(),
                                            KXImageGetBounds(fitted.get()), kKXAllThreads));
    // The reduction to 8 bits comes last, so a 16-bit photo is fitted and converted at its full
    // depth.
    KXImagePtr eight;
    EXPECT_OK(KXImageConvertToDepthWithTransparency(converted.get(), 8, eight.out()));
    return eight;
}

TEST(HostCatalogPreviews, PhotosInAnyProfileAndDepthGetPreviewsInTheirOwnColoursAndFailuresAreNamed)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos);
    const KXColorProfilePtr p3 = displayP3();
    ASSERT_TRUE(p3);
    // The profile must not be recognised as one of the library's standard ones, or the test would
    // no longer cover a photo that brings its own.
    ASSERT_EQ(KXColorProfileGetStandard(p3.get()), kKXColorProfileCustom);
    struct Fixture {
        const char* name;
        int depth;
        // True saves the photo with the Display P3 profile, false hands over no profile at all.
        bool wide;
        KXImageFormatType format;
    };
    const Fixture fixtures[] = {
        {"p3.jpg", 8, true, kKXImageFormatJPEG},
        {"p3_16.png", 16, true, kKXImageFormatPNG},
        {"p3_16.tif", 16, true, kKXImageFormatTIFF},
        {"plain_16.png", 16, false, kKXImageFormatPNG},
    };
    int variant = 0;
    for (const Fixture& fixture : fixtures) {
        const KXImagePtr picture
            = makeTestPicture({0, 0, 480, 320}, {.depth = fixture.depth, .planes = 3, .variant = variant++});
        const KXDocPtr doc = KXDocCreateWithImage(picture, fixture.wide ? p3.get() : nullptr);
        ASSERT_OK(KXImageFormatSaveDoc(doc, KXQtPath(photos + "/" + fixture.name).url().get(), fixture.format));
    }
    // The bytes begin as a JPEG does but hold no picture. The length of 24 is 4 marker bytes, 19
    // characters of text and the closing zero.
    writeFile(photos + "/broken.jpg", QByteArray("\xff\xd8\xff\xe0 not a photo at all", 24));

    const QString db = folder.filePath("db");
    const CatalogRun added = catalog({db, "add", photos, "--previews", "--size", "240"});
    // One photo that can't be read doesn't fail the scan: the exit code stays 0, and the output
    // counts the failure and names the file.
    ASSERT_EQ(added.exitCode, 0) << added.errors.toStdString();
    EXPECT_TRUE(added.out.contains("4 previews made or found, 1 failed")) << added.out.toStdString();
    EXPECT_TRUE(added.out.contains(QString("no preview of %1/broken.jpg: ").arg(photos))) << added.out.toStdString();

    for (const Fixture& fixture : fixtures) {
        const QString photo = photos + "/" + fixture.name;
        const QString out = folder.filePath(QString(fixture.name) + ".png");
        const CatalogRun preview = catalog({db, "preview", photo, out, "--size", "240"});
        ASSERT_EQ(preview.exitCode, 0) << fixture.name << ": " << preview.errors.toStdString();
        EXPECT_TRUE(preview.out.contains("240x160 from the cache")) << preview.out.toStdString();
        const KXImagePtr made = readPicture(out);
        const KXImagePtr expected = expectedPreview(photo, 240);
        ASSERT_TRUE(made && expected);
        ASSERT_EQ(KXImageGetBounds(made), KXImageGetBounds(expected)) << fixture.name;
        // The limit of 3.5 levels is a little wider than for the RAW previews, as these pictures
        // also go through a conversion of colours.
        EXPECT_TRUE(picturesMatch(made, expected, 3.5f / 255, 0.02f)) << fixture.name << " in its own colours";
    }
}

} // namespace

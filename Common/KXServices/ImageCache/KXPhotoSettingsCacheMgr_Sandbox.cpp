// Diagnostics that time the photo settings cache's two file formats, JPEG XL and TIFF with LZW, on real items.

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

// One over 1,048,576, so an MB in these logs is 2^20 bytes: 3,145,728 bytes print as "3.00".
constexpr double kBytesToMB = 9.5367431640625e-7;

// Running totals for one format over one run. In the writing runs `count`, `writeMS` and `bytes`
// grow with each successful save and `readMS` only with each successful read back; the read-only
// run counts reads and leaves `writeMS` at 0.
struct Tally {
    int count = 0;
    double writeMS = 0;
    double readMS = 0;
    int64_t bytes = 0;

    QString mb() const { return QString::number(double(bytes) * kBytesToMB, 'f', 2); }
};

struct Format {
    KXImageFormatType type;
    const char* suffix;
};

// The order is fixed: `tallies` runs parallel to this array, and the summaries and the read-only
// run take index 0 as JXL and 1 as TIFF. The suffixes must also match the name filters of the
// read-only run, or it won't find the files.
constexpr Format kFormats[] = {{kKXImageCacheFormatJXL, "jxl"}, {kKXImageFormatTIFF, "tiff"}};

// Only TIFF asks for compression here. The result is null when the options can't be created, which
// the caller has to test.
KXImageFormatOptionsPtr saveOptions(KXImageFormatType format)
{
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    if (options) {
        options->compression
            = format == kKXImageFormatTIFF ? kKXImageFormatCompressionLZW : kKXImageFormatCompressionNone;
        KXImageFormatOptionsSetNoMetaData(options, true);
    }
    return options;
}

// Shared by the reads of cache items, the reads back and the read-only run, so their read times
// come from the same settings. Null when the options can't be created.
KXImageFormatOptionsPtr readOptions()
{
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    if (options) {
        KXImageFormatOptionsSetLoad16Bit(options, false);
        KXImageFormatOptionsSetNoMetaData(options, true);
        KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatGetComposite);
        options->dataSourceType = 1;
    }
    return options;
}

// QElapsedTimer counts whole milliseconds, so an operation that takes less than one adds 0 to the
// totals.
double elapsed(const QElapsedTimer& timer)
{
    return double(timer.elapsed());
}

// Deletes the folder with all it holds before making it again, so files of an earlier run can't
// mix with the new ones. The read-only run must not call this, since it would delete its own
// input.
int prepareFolder(const KXQtPath& folder)
{
    if (folder.exists())
        KX_TRY(KXQtPathUtils::deleteItem(folder));
    return KX_LOGGED(KXQtPathUtils::createDirectory(folder));
}

/// Saves the document in one format and reads it back, timing both; false when either failed.
bool writeAndRead(__KXDoc* doc, const QString& path, const Format& format, const char* prefix, Tally& tally,
                  int& writeFailures, int& readFailures, double& writeMS, double& readMS, bool logNoDocument = false)
{
    const QByteArray utf8 = path.toUtf8();
    // The result is ignored because a file that isn't there is the normal case.
    QFile::remove(path);
    const CFURLPtr url = KXQtPath(path).url();
    const KXImageFormatOptionsPtr options = saveOptions(format.type);
    if (!url || !options) {
        KXLogUTF8("%s: unable to prepare output %s", prefix, utf8.constData());
        ++writeFailures;
        return false;
    }
    // Started only after the URL and options exist, so that the time covers the save alone.
    QElapsedTimer timer;
    timer.start();
    if (KXImageFormatSaveDoc(doc, url, format.type, options) != kKXNoError) {
        KXLogUTF8("%s: unable to write %s", prefix, utf8.constData());
        ++writeFailures;
        return false;
    }
    writeMS = elapsed(timer);
    // Booked before the read back is tried, so a file that saves but can't be read still counts as
    // a write. With three saves and one unreadable file, `count` is 3 while `readMS` covers two.
    tally.writeMS += writeMS;
    tally.bytes += QFileInfo(path).size();
    ++tally.count;
    const KXImageFormatOptionsPtr read = readOptions();
    if (!read) {
        KXLogUTF8("%s: unable to prepare output read %s", prefix, utf8.constData());
        ++readFailures;
        return false;
    }
    // Restarted here so that the size lookup and the making of the read options stay out of the
    // read time.
    timer.restart();
    KXDocPtr back;
    const int readStatus = KXImageFormatCreateDocFromFile(url, nullptr, read, back.out());
    // A success status without a document counts as a failure too. `logNoDocument` adds an error
    // to the log for that case, as the status itself carries none.
    if (readStatus != kKXNoError || !back) {
        if (readStatus == kKXNoError && logNoDocument)
            KX_LOGGED(kKXErrNoObject);
        KXLogUTF8("%s: unable to read output %s", prefix, utf8.constData());
        ++readFailures;
        return false;
    }
    // Taken while `back` is still held, so releasing the document isn't part of the read time.
    readMS = elapsed(timer);
    tally.readMS += readMS;
    return true;
}

} // namespace

// All three runs share this one folder. Each writing run therefore replaces the output of the one
// before, and the read-only run times whatever the last writing run left. `folder` is assigned
// only once the whole path is built.
int KXPhotoSettingsCacheMgr::rawSandboxFolder(KXQtPath& folder)
{
    KXQtPath base;
    KX_TRY(KXQtPathUtils::createPlusRawDirectory(base));
    base.setFolder(true);
    base.append("KXPhotoSettingsCacheMgrTest", true);
    folder = base;
    return kKXNoError;
}

// Wraps the image in a new document with a single layer, both taking their bounds, colour space
// and depth from the image, so that the save routine, which takes a document, can write it. `doc`
// is cleared first and filled only at the end, so a failure leaves it empty.
int KXPhotoSettingsCacheMgr::createRawSandboxDocForSave(__KXImage* image, KXSharedPtrC<__KXDoc>& doc)
{
    doc.reset();
    KX_REQUIRE(image, kKXErrNoObject);
    const _KXRect bounds = KXImageGetBounds(image);
    const KXColorSpaceType space = KXImageGetColorSpaceType(image);
    KXDocPtr created = KXDocCreateWithParams(bounds, space, KXImageGetDepth(image), KXImageGetNumPlanes(image),
                                             KXDensityUnits(1), 72.0, 72.0);
    KX_REQUIRE(created, kKXErrNoObject);
    KXLayerPtr layer
        = KXLayerCreateWithParams(CFSTR(""), space, KXImageGetDepth(image), bounds, KXImageGetTransparency(image) != 0);
    KX_REQUIRE(layer, kKXErrNoObject);
    KXLayerSetImage(layer, image);
    // Whatever error adding the layer gives, the caller sees `kKXErrNoObject`.
    KX_REQUIRE(KXDocAddLayer(created, layer) == kKXNoError, kKXErrNoObject);
    doc = std::move(created);
    return kKXNoError;
}

// Runs every TIFF and JPEG XL item of the cache through both formats. An item that fails is
// logged, counted and passed over, so the run still ends with `kKXNoError`; only the counts in the
// summary tell of it.
int KXPhotoSettingsCacheMgr::rawSandboxPhotoSettingsCache()
{
    KX_REQUIRE(mCache && mCache->params(), kKXErrNoObject);
    const KXQtPath input = mCache->params()->location();
    KXQtPath folder;
    KX_TRY(rawSandboxFolder(folder));
    KX_TRY(prepareFolder(folder));
    const char* prefix = "KXPhotoSettingsCacheMgr raw sandbox";
    Tally tallies[2];
    int sourceReadFailures = 0;
    int sourceDocFailures = 0;
    int outputReadFailures = 0;
    int writeFailures = 0;
    int item = 0;
    // Subfolders are included. The filter takes "tif" and not "tiff", the suffix this code gives
    // its own output.
    QDirIterator it(input.path(), {"*.tif", "*.jxl"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QByteArray utf8 = source.toUtf8();
        const CFURLPtr url = KXQtPath(source).url();
        const KXImageFormatOptionsPtr options = readOptions();
        if (!url || !options) {
            KXLogUTF8("%s: unable to prepare cache item %s", prefix, utf8.constData());
            ++sourceReadFailures;
            continue;
        }
        KXDocPtr opened;
        if (KXImageFormatCreateDocFromFile(url, nullptr, options, opened.out()) != kKXNoError || !opened) {
            KXLogUTF8("%s: unable to read cache item %s", prefix, utf8.constData());
            ++sourceReadFailures;
            continue;
        }
        // The result isn't tested here: a null image is turned down by
        // `createRawSandboxDocForSave` and counted as a source document failure. `opened` stays
        // alive to the end of the pass, past the last use of `image`.
        __KXImage* image = KXDocGetCompositeOrFirstLayerImage(opened);
        KXSharedPtrC<__KXDoc> doc;
        if (createRawSandboxDocForSave(image, doc) != kKXNoError) {
            KXLogUTF8("%s: unable to create benchmark document for %s", prefix, utf8.constData());
            ++sourceDocFailures;
            continue;
        }
        // Counts only items that reached the save stage, so the numbers have no gaps for
        // unreadable sources. Both formats share the number: the first item gives item000001.jxl
        // and item000001.tiff.
        ++item;
        for (int f = 0; f < 2; ++f) {
            const QString path
                = folder.path() + QString("/item%1.%2").arg(item, 6, 10, QChar('0')).arg(kFormats[f].suffix);
            double writeMS = 0;
            double readMS = 0;
            // A failure skips only this format's log line; the other format is still tried.
            if (!writeAndRead(doc, path, kFormats[f], prefix, tallies[f], writeFailures, outputReadFailures, writeMS,
                              readMS))
                continue;
            KXQtStringUtils::KXLogQString(
                QString("KXPhotoSettingsCacheMgr raw sandbox: item %1 (%2, %3 x %4, %5 bytes/row x %6 rows, %7 "
                        "channels), %8: write %9 ms, read %10 ms, %11 MB")
                    .arg(item)
                    .arg(QFileInfo(source).fileName())
                    .arg(KXImageGetWidth(image))
                    .arg(KXImageGetHeight(image))
                    .arg(KXImageGetRowBytes(image))
                    .arg(KXImageGetHeight(image))
                    .arg(KXImageGetNumPlanes(image))
                    .arg(kFormats[f].suffix)
                    .arg(writeMS)
                    .arg(readMS)
                    .arg(QString::number(double(QFileInfo(path).size()) * kBytesToMB, 'f', 2)));
        }
    }
    // Each `arg` fills the lowest-numbered marker left, so the calls must keep the order of the
    // numbers in the text.
    KXQtStringUtils::KXLogQString(
        QString("KXPhotoSettingsCacheMgr raw sandbox complete: %1 cache items; JXL (default threads) %2 writes, %3 ms "
                "writing, %4 ms reading, %5 MB; TIFF LZW %6 writes, %7 ms writing, %8 ms reading, %9 MB; %10 source "
                "read failures, %11 source document failures, %12 output read failures, %13 write failures. Output: "
                "%14")
            .arg(item)
            .arg(tallies[0].count)
            .arg(tallies[0].writeMS)
            .arg(tallies[0].readMS)
            .arg(tallies[0].mb())
            .arg(tallies[1].count)
            .arg(tallies[1].writeMS)
            .arg(tallies[1].readMS)
            .arg(tallies[1].mb())
            .arg(sourceReadFailures)
            .arg(sourceDocFailures)
            .arg(outputReadFailures)
            .arg(writeFailures)
            .arg(folder.path()));
    return kKXNoError;
}

// Times both formats on one given image at three sizes. As with the cache run, a size that fails
// is only logged and counted, and the result is still `kKXNoError`.
int KXPhotoSettingsCacheMgr::rawSandboxPhotoSettingsCacheImage(__KXImage* chroma)
{
    KX_REQUIRE(chroma, kKXErrNoObject);
    KXQtPath folder;
    KX_TRY(rawSandboxFolder(folder));
    KX_TRY(prepareFolder(folder));
    const char* prefix = "KXPhotoSettingsCacheMgr raw sandbox chroma";
    Tally tallies[2];
    int scaleFailures = 0;
    int outputReadFailures = 0;
    int writeFailures = 0;
    int item = 0;
    // These scales are exact in binary, so the percentages come out as 100, 50 and 25 and the test
    // against 1.0 holds. The cast truncates: 0.29 would give 28. The percentage names the output
    // files, so two scales must not share one.
    for (const double scale : {1.0, 0.5, 0.25}) {
        const int percent = int(scale * 100);
        // Full size uses the given image itself under an extra reference. Smaller sizes are each
        // scaled from `chroma`, not from the previous size, so scaling losses don't add up.
        KXSharedPtrC<__KXImage> image = KXRetainC(chroma);
        if (scale != 1.0) {
            const int status = KXImageCreateScaledImage(chroma, scale, image.out());
            if (status != kKXNoError || !image) {
                // A success status that came without an image is logged as `kKXErrNoObject`.
                KX_LOGGED(status != kKXNoError ? status : int(kKXErrNoObject));
                KXLogUTF8("%s: unable to create %d%% image", prefix, percent);
                ++scaleFailures;
                continue;
            }
        }
        KXSharedPtrC<__KXDoc> doc;
        if (const int status = createRawSandboxDocForSave(image, doc); status != kKXNoError) {
            KX_LOGGED(status);
            KXLogUTF8("%s: unable to create %d%% benchmark document", prefix, percent);
            // The summary has no separate count for documents that couldn't be built, so they are
            // included in the scale failures.
            ++scaleFailures;
            continue;
        }
        ++item;
        for (int f = 0; f < 2; ++f) {
            const QString path
                = folder.path() + QString("/targetLayerChroma%1.%2").arg(percent).arg(kFormats[f].suffix);
            double writeMS = 0;
            double readMS = 0;
            if (!writeAndRead(doc, path, kFormats[f], prefix, tallies[f], writeFailures, outputReadFailures, writeMS,
                              readMS, true))
                continue;
            KXQtStringUtils::KXLogQString(
                QString("KXPhotoSettingsCacheMgr raw sandbox chroma: item %1 (%2%, %3), %4: write %5 ms, read %6 ms, "
                        "%7 MB")
                    .arg(item)
                    .arg(percent)
                    .arg(path)
                    .arg(kFormats[f].suffix)
                    .arg(writeMS)
                    .arg(readMS)
                    .arg(QString::number(double(QFileInfo(path).size()) * kBytesToMB, 'f', 2)));
        }
    }
    // The percent signs after 100, 50 and 25 are plain text: `arg` replaces only a sign followed
    // by a number.
    KXQtStringUtils::KXLogQString(
        QString("KXPhotoSettingsCacheMgr raw sandbox chroma complete: %1 target-layer chroma images (100%, 50%, "
                "25%); JXL (default threads) %2 writes, %3 ms writing, %4 ms reading, %5 MB; TIFF LZW %6 writes, %7 "
                "ms writing, %8 ms reading, %9 MB; %10 scale failures, %11 output read failures, %12 write failures. "
                "Output: %13")
            .arg(item)
            .arg(tallies[0].count)
            .arg(tallies[0].writeMS)
            .arg(tallies[0].readMS)
            .arg(tallies[0].mb())
            .arg(tallies[1].count)
            .arg(tallies[1].writeMS)
            .arg(tallies[1].readMS)
            .arg(tallies[1].mb())
            .arg(scaleFailures)
            .arg(outputReadFailures)
            .arg(writeFailures)
            .arg(folder.path()));
    return kKXNoError;
}

// Times reading alone, on files that a writing run made earlier, so one of those has to come
// first. A missing folder is an error, but an empty one gives a summary of zeros and `kKXNoError`.
int KXPhotoSettingsCacheMgr::rawSandboxPhotoSettingsCacheRead()
{
    KXQtPath folder;
    KX_TRY(rawSandboxFolder(folder));
    KX_REQUIRE(folder.exists(), kKXErrFileNotFound);
    const char* prefix = "KXPhotoSettingsCacheMgr raw sandbox read";
    Tally tallies[2];
    int failures = 0;
    int item = 0;
    // The iterator promises no order, so the item numbers logged here need not match those in the
    // file names.
    QDirIterator it(folder.path(), {"*.jxl", "*.tiff"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray utf8 = path.toUtf8();
        const CFURLPtr url = KXQtPath(path).url();
        const KXImageFormatOptionsPtr options = readOptions();
        if (!url || !options) {
            KXLogUTF8("%s: unable to prepare %s", prefix, utf8.constData());
            ++failures;
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        KXDocPtr doc;
        const int status = KXImageFormatCreateDocFromFile(url, nullptr, options, doc.out());
        if (status != kKXNoError || !doc) {
            if (status == kKXNoError)
                KX_LOGGED(kKXErrNoObject);
            KXLogUTF8("%s: unable to read %s", prefix, utf8.constData());
            ++failures;
            continue;
        }
        const double ms = elapsed(timer);
        ++item;
        // The name filters ignore case, so a suffix in capitals can arrive here and has to be
        // lowered before the comparison. What isn't "jxl" must then be "tiff", as the filters
        // admit nothing else.
        const QString suffix = QFileInfo(path).suffix().toLower();
        Tally& tally = tallies[suffix == "jxl" ? 0 : 1];
        tally.readMS += ms;
        tally.bytes += QFileInfo(path).size();
        ++tally.count;
        KXQtStringUtils::KXLogQString(
            QString("KXPhotoSettingsCacheMgr raw sandbox read: item %1 (%2), %3: %4 ms, %5 MB")
                .arg(item)
                .arg(path)
                .arg(suffix)
                .arg(ms)
                .arg(QString::number(double(QFileInfo(path).size()) * kBytesToMB, 'f', 2)));
    }
    KXQtStringUtils::KXLogQString(
        QString("KXPhotoSettingsCacheMgr raw sandbox read complete: %1 files; JXL (default threads) %2 reads, %3 ms, "
                "%4 MB; TIFF LZW %5 reads, %6 ms, %7 MB; %8 read failures. Input: %9")
            .arg(item)
            .arg(tallies[0].count)
            .arg(tallies[0].readMS)
            .arg(tallies[0].mb())
            .arg(tallies[1].count)
            .arg(tallies[1].readMS)
            .arg(tallies[1].mb())
            .arg(failures)
            .arg(folder.path()));
    return kKXNoError;
}

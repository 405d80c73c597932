/*
 * Fetches packages into the cache and builds the names shown for them. A package is first compared
 * with the database, then looked up in the cache by checksum, and downloaded only if its file is
 * absent. A download is held in memory, checked against its SHA-256 digest, written under a
 * temporary name and renamed last, so the final name appears only on a complete file. The error
 * helpers reduce Qt and system codes to disk full or write error, and the install code uses them
 * too.
 */
#include "Common/Components/KXComponentAssetPackageSet.h"
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXQtNetwork.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

namespace {

// One read of calculateChecksum, 1 MiB: a file of 2.5 MiB takes three reads and is not held in
// memory whole.
constexpr qint64 kChecksumReadBytes = 1'048'576;
/// A download reports its progress at most this often, besides its first and its last report.
constexpr qint64 kProgressIntervalMS = 100;

bool isDigest(const QString& checksum)
{
    return KXComponentMgrUtils::isChecksumText(checksum);
}

// The result is a temporary, so a pointer from its constData() is good only until the end of the
// statement that calls this, which is enough for a log line.
QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

} // namespace

// Qt's ResourceError, a lack of some system resource, is taken as a full disk. Any other error
// becomes a plain write error. Call it only after a failure, since NoError would become a write
// error too.
int KXComponentMgr::normalizeFileError(QFileDevice::FileError error)
{
    return error == QFileDevice::ResourceError ? kKXErrDiskFull : kKXErrWrite;
}

// Success and kKXErrDiskFull pass unchanged, so a code that has been through here can go through
// again. For example, 112 becomes kKXErrDiskFull and 5 becomes kKXErrWrite.
int KXComponentMgr::normalizeWriteError(int code)
{
    switch (code) {
    case kKXNoError:
    case kKXErrDiskFull: return code;
    // The system's codes for a full disk.
    case 28:
    case 39:
    case 112: return kKXErrDiskFull;
    default: return kKXErrWrite;
    }
}

// Writes lower-case hexadecimal digits, the form that isChecksumText accepts. `checksum` is left
// alone on failure, and a file that can't be opened for whatever reason is reported as not found.
int KXComponentMgr::calculateChecksum(const KXQtPath& file, QString& checksum) const
{
    QFile input(file.platformSpecificPath());
    KX_REQUIRE(input.open(QIODevice::ReadOnly), kKXErrFileNotFound);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!input.atEnd()) {
        const QByteArray piece = input.read(kChecksumReadBytes);
        // An empty piece before the end is either a read error, which fails, or a file that ended
        // early, in which case the digest of what was read stands.
        if (piece.isEmpty()) {
            KX_REQUIRE(input.error() == QFileDevice::NoError, kKXErrGeneric);
            break;
        }
        hash.addData(piece);
    }
    checksum = QString::fromLatin1(hash.result().toHex());
    return kKXNoError;
}

// `checksum` must be in lower case, because it is compared as text with the output of toHex(). The
// whole body is kept in memory until it is written.
int KXComponentMgr::downloadURL(const QString& url, const QString& checksum, const KXQtPath& destination,
                                __KXProgress* progress) const
{
    const QUrl address(url, QUrl::TolerantMode);
    KXHttp http;
    KXLogUTF8("CMAN: Downloading asset package from URL: %s", utf8(url).constData());
    // The old file goes first, even if the URL then proves empty. The rename at the end depends on
    // this, as QFile::rename doesn't replace an existing file.
    QFile::remove(destination.platformSpecificPath());
    KX_REQUIRE(!url.isEmpty(), kKXErrBadParam);

    if (progress) {
        http.setProgress(progress);
        qint64 lastReceived = -1;
        QElapsedTimer sinceUpdate;
        sinceUpdate.start();
        // The callback keeps its own copies of `lastReceived` and the timer, and `mutable` lets it
        // change them from one call to the next.
        http.setTransferCB([=](quint64 received, quint64 total) mutable {
            // Without a known total there is no fraction to show, so the report is dropped.
            if (total == 0)
                return;
            // The first report passes because `lastReceived` is still -1, and the last because
            // `received` equals `total`. Those between wait for the interval to run out.
            if (received < total && lastReceived >= 0 && sinceUpdate.elapsed() < kProgressIntervalMS)
                return;
            lastReceived = qint64(received);
            sinceUpdate.restart();
            const QLocale locale;
            KXProgressSetStageName(progress,
                                   tr("Downloading %1 of %2")
                                       .arg(locale.formattedDataSize(qint64(received), 2, QLocale::DataSizeIecFormat),
                                            locale.formattedDataSize(qint64(total), 2, QLocale::DataSizeIecFormat)));
            // Progress counts in KiB: with 2,621,440 of 10,485,760 bytes received, the stage
            // stands at 2560 of 10240.
            KXProgressSetStageCount(progress, int64_t(total / 1024));
            KXProgressDoProgressUpdateStage(progress, int64_t(received / 1024));
        });
    }
    http.setUrl(address);
    http.getBytes({});

    const int status = http.httpResultCode();
    if (status == kKXHttpOK) {
        const QByteArray body = http.readAllBytes();
        const QString computed
            = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        // Compared before anything is written, so a body with the wrong digest leaves no file
        // behind.
        if (computed != checksum) {
            KXLogUTF8("CMAN: Downloaded asset checksum mismatch. URL: %s", utf8(url).constData());
            return KX_LOGGED(kKXErrChecksumMismatch);
        }
        // A ".tmp" that a failed write or rename left behind goes here, at the next download of the file.
        const QString temporary = destination.platformSpecificPath() + QStringLiteral(".tmp");
        QFile::remove(temporary);
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            KXLogUTF8("CMAN: Could not open downloaded asset file for writing. URL: %s", utf8(url).constData());
            return KX_LOGGED(normalizeFileError(file.error()));
        }
        // A write that the disk cuts short is written on until the disk says why, and the file counts as written only
        // once its buffered bytes have reached the disk too: else a full disk would store a cut file as a whole one.
        qint64 written = 0;
        while (written < body.size()) {
            const qint64 wrote = file.write(body.constData() + written, body.size() - written);
            if (wrote <= 0)
                break;
            written += wrote;
        }
        if (written != body.size() || !file.flush()) {
            KXLogUTF8("CMAN: Could not write downloaded asset file. URL: %s", utf8(url).constData());
            // The error is read before close(), which can reset it.
            const int error = normalizeFileError(file.error());
            file.close();
            return KX_LOGGED(error);
        }
        file.close();
        // The rename comes after the close and as the last step. downloadPackageCache takes a file
        // with the final name as complete, so writing straight to that name would let it accept a
        // partial one.
        if (!file.rename(destination.platformSpecificPath())) {
            KXLogUTF8("CMAN: Could not rename downloaded asset file. URL: %s", utf8(url).constData());
            return KX_LOGGED(normalizeFileError(file.error()));
        }
        return kKXNoError;
    }
    if (status == kKXHttpNotFound) {
        KXLogUTF8("CMAN: Asset not found at URL: %s", utf8(url).constData());
        return KX_LOGGED(kKXErrNoSuitableAsset);
    }
    // Status 0 means that no HTTP answer came. Reachability is asked only then, to tell a missing
    // network from other failures, which end in the generic error below.
    if (status == 0 && !KXQtNetwork::sharedInstance()->isReachable()) {
        KXLogUTF8("CMAN: Network is disconnected. Cannot download asset from URL: %s", utf8(url).constData());
        return KX_LOGGED(kKXErrNetworkDisconnected);
    }
    KXLogUTF8("CMAN: Unexpected HTTP status %d for URL: %s", status, utf8(url).constData());
    return KX_LOGGED(kKXErrGeneric);
}

// A zip is stored as its checksum plus ".zip", any other package under its first asset's checksum,
// which is the name installFile looks for. A package that isn't a zip must therefore have at least
// one asset.
int KXComponentMgr::downloadPackageCache(const KXComponentAssetPackage& package, const KXQtPath& cacheFolder,
                                         __KXProgress* progress) const
{
    const bool zipped = package.compress == u"zip";
    const QString& name = zipped ? package.checksum : package.assets.front().checksum;
    // Not a digest: no file can prove it, and the text must not name a file.
    KX_REQUIRE(isDigest(name) && isDigest(package.checksum), kKXErrChecksumMismatch);
    const KXQtPath cached = cacheFolder.appended(zipped ? name + QStringLiteral(".zip") : name);
    // A cached file was proved by its checksum before it got its name, and is trusted from then on.
    if (cached.exists())
        return kKXNoError;
    const int status = downloadURL(package.url, package.checksum, cached, progress);
    if (status != kKXNoError && status != kKXErrCancelled)
        return KX_LOGGED(status);
    return status;
}

// Uses the common cache folder. Batch installs call the other overload, since their package may
// have a folder of its own.
int KXComponentMgr::downloadPackageCache(const KXComponentAssetPackage& package, __KXProgress* progress) const
{
    return downloadPackageCache(package, mConfig.packageCacheFolder, progress);
}

// One asset whose recorded uuid differs is enough for the whole package, and the search stops
// there. Only uuids are compared, and a package without assets needs nothing.
int KXComponentMgr::packageNeedsInstall(const KXComponentAssetPackage& package, bool& needsInstall) const
{
    needsInstall = false;
    for (const KXComponentMgrAsset& asset : package.assets) {
        KXComponentMgrAsset installed;
        KX_TRY(mDatabase->findInstalledAsset(asset, installed));
        if (installed.uuid != asset.uuid) {
            needsInstall = true;
            return kKXNoError;
        }
    }
    return kKXNoError;
}

// `downloaded` means that the package is needed and its file is now in the cache. It is also true
// when the file was there already and nothing was fetched.
int KXComponentMgr::preparePackageCache(const KXComponentAssetPackage& package, __KXProgress* progress,
                                        bool& downloaded) const
{
    downloaded = false;
    bool needed = false;
    KX_TRY(packageNeedsInstall(package, needed));
    if (!needed)
        return kKXNoError;
    const int status = downloadPackageCache(package, progress);
    if (status == kKXErrCancelled)
        return status;
    KX_TRY(status);
    downloaded = true;
    return kKXNoError;
}

// Takes the largest asset, not the sum: sizes of 300, 900 and 500 give 900 here, while
// calculateInstallProgressTotals counts 1700 for them.
int64_t KXComponentMgr::packageDownloadBytes(const KXComponentAssetPackage& package) const
{
    return KXComponentMgrUtils::estimatedDownloadBytes(package.assets);
}

// Looks for a label in this order: the description shared by the assets, the last folder they have
// in common, then the name of a single asset. The type goes in front, as in "Brushes - Ink".
QString KXComponentMgr::packageDisplayName(const KXComponentAssetPackage& package) const
{
    if (package.assets.empty())
        return {};
    QString description = package.assets.front().description.trimmed();
    QStringList common;
    for (size_t i = 0; i < package.assets.size(); ++i) {
        const KXComponentMgrAsset& asset = package.assets[i];
        // One differing description clears the text for good: a later asset can't bring it back.
        if (i > 0 && asset.description.trimmed() != description)
            description.clear();
        QString path = QString(asset.path).replace(u'\\', u'/');
        const QString name = QString(asset.name).replace(u'\\', u'/');
        // Cuts the file name off so that only folders are compared: "Brushes\Ink\a.png" with the
        // name "a.png" leaves "Brushes/Ink/". A path that is nothing but the name has no folder to
        // offer.
        if (path == name)
            path.clear();
        else if (!name.isEmpty() && path.endsWith(u'/' + name))
            path.chop(name.size());
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        if (i == 0) {
            common = parts;
            continue;
        }
        // Keeps the leading folders that match, ignoring case and using the first asset's
        // spelling: "Brushes/Ink" and "brushes/Ink/Wet" leave "Brushes" and "Ink", so the label is
        // "Ink".
        qsizetype same = 0;
        while (same < common.size() && same < parts.size()
               && common[same].compare(parts[same], Qt::CaseInsensitive) == 0)
            ++same;
        common = common.mid(0, same);
    }

    QString label = description;
    if (label.isEmpty() && !common.isEmpty())
        label = common.last();
    // An AI model's bare name is not used as a label. Without a description or a folder it shows
    // just its type.
    if (label.isEmpty() && package.assets.size() == 1 && package.assets.front().type != kKXComponentAssetTypeAIModel)
        label = package.assets.front().name;

    const bool several = package.assets.size() > 1;
    struct TypeLabel {
        const char* one;
        const char* several;
    };
    // Indexed by the numeric asset type, so the rows must keep the order of the enumeration. The
    // texts are only marked for translation here and are translated by tr() below.
    static constexpr TypeLabel kLabels[] {
        {QT_TR_NOOP("Unknown"), QT_TR_NOOP("Unknown")},
        {QT_TR_NOOP("Camera Profile"), QT_TR_NOOP("Camera Profiles")},
        {QT_TR_NOOP("Lens Profile"), QT_TR_NOOP("Lens Profiles")},
        {QT_TR_NOOP("Texture"), QT_TR_NOOP("Textures")},
        {QT_TR_NOOP("Border"), QT_TR_NOOP("Borders")},
        {QT_TR_NOOP("Background"), QT_TR_NOOP("Backgrounds")},
        {QT_TR_NOOP("LUT"), QT_TR_NOOP("LUTs")},
        {QT_TR_NOOP("Brush"), QT_TR_NOOP("Brushes")},
        {QT_TR_NOOP("Sun Flare"), QT_TR_NOOP("Sun Flares")},
        {QT_TR_NOOP("Sky"), QT_TR_NOOP("Skies")},
        {QT_TR_NOOP("Film Grain"), QT_TR_NOOP("Film Grain")},
        {QT_TR_NOOP("Preset"), QT_TR_NOOP("Presets")},
        {QT_TR_NOOP("Style"), QT_TR_NOOP("Styles")},
        {QT_TR_NOOP("AI Model"), QT_TR_NOOP("AI Models")},
        {QT_TR_NOOP("Style Database"), QT_TR_NOOP("Style Databases")},
        {QT_TR_NOOP("App Data"), QT_TR_NOOP("App Data")},
        {QT_TR_NOOP("Sample Photo"), QT_TR_NOOP("Sample Photos")},
        {QT_TR_NOOP("Template"), QT_TR_NOOP("Templates")},
        {QT_TR_NOOP("Watermark"), QT_TR_NOOP("Watermarks")},
        {QT_TR_NOOP("Double Exposure"), QT_TR_NOOP("Double Exposures")},
    };
    // The first asset's type stands for the whole package. A type outside the table gives no type
    // label, and the other label is then shown alone.
    const int type = package.assets.front().type;
    QString typeLabel;
    if (type >= 0 && type < int(std::size(kLabels)))
        typeLabel = tr(several ? kLabels[type].several : kLabels[type].one);

    if (label.isEmpty())
        return typeLabel;
    if (typeLabel.isEmpty())
        return label;
    return tr("%1 - %2").arg(typeLabel, label);
}

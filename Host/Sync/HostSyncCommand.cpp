#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Host/Catalog/HostPreviewBridge.h"
#include "Host/HostCommand.h"
#include "Host/HostProgress.h"
#include "Host/Sync/HostCloudCatalog.h"
#include "Host/Sync/HostProxyCreator.h"
#include "Host/Sync/HostSyncConfig.h"
#include "Host/Sync/HostSyncIdle.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

// `kxhost sync DB URL` syncs the catalog in DB with the sync server at URL until the sync is idle, and lists the
// cloud folders and photos that it then knows.

namespace {

/// The folders beside the catalog, in its folder, that hold the sync's state, the previews and the photo settings.
const QString kSyncFolder = QStringLiteral("Sync");
const QString kPreviewsFolder = QStringLiteral("Previews");
const QString kSettingsFolder = QStringLiteral("Settings");
/// The folder beside the catalog into which --originals fetches the originals of the other catalogs' photos.
const QString kOriginalsFolder = QStringLiteral("Originals");
/// How long a probe of a server that the sync found failing waits for a connection.
constexpr int kProbeConnectMs = 2000;

/// The sync's display for the command: it keeps the last failure that the sync would show its user.
class HostControlCenter final : public IKXCloudConnectControlCenter {
public:
    void setStatus(const _Status&) override {}
    void showMessage(const QString& text, KXCloudConnectNotifyType type) override
    {
        if (type != kCloudNotifyFailure)
            return;
        const std::lock_guard lock(mMutex);
        mFailure = text;
    }
    QString failure()
    {
        const std::lock_guard lock(mMutex);
        return mFailure;
    }

private:
    std::mutex mMutex;
    QString mFailure; // Guarded by `mMutex`.
};

class ToolsForFilterFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
};

/// Whether `condition` came true before the deadline.
bool waitFor(const QDeadlineTimer& deadline, const std::function<bool()>& condition)
{
    while (!condition()) {
        // A signal that asks the run to stop ends the wait as the deadline does.
        if (deadline.hasExpired() || hostStopSignal())
            return false;
        QThread::msleep(20);
    }
    return true;
}

/// Opens the catalog in `database` and waits until the start-up loader has brought its items into memory, where the
/// sync finds them by GUID.
KXSharedPtrCpp<KXExploreService> openCatalog(const QString& database, ToolsForFilterFactory& tools)
{
    KXExploreParams params;
    params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
    params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
    params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(database, true)));
    KXExploreParams::globalInstance();
    KXExploreParams::setLogLevel(0, KXQtLog::kLogToFile);
    bool upgradeRequired = false;
    hostCheck(KXExploreService::initialize(params, true, upgradeRequired), "cannot open the catalog");
    KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    catalog->setToolsForFilterFactory(&tools);
    // A large catalog keeps the loader busy for long: a stop is looked at while it loads, and the loader ends at its
    // cancel as the catalog shuts down. Without the loader, which a catalog that needs an upgrade doesn't start, there
    // is nothing to wait for.
    const QDeadlineTimer deadline(120000);
    if (upgradeRequired || !waitFor(deadline, [&] { return catalog->waitForStartupFinished(20); })
        || hostStopSignal()) {
        catalog.reset();
        KXExploreService::shutdown();
        throw HostError {hostStopSignal() ? "the sync was stopped" : "the catalog did not finish loading"};
    }
    return catalog;
}

/// The GUID of a cataloged folder to publish. A folder that the catalog doesn't hold gives `why` the reason.
int folderToPublish(KXExploreService& catalog, const QString& path, QString& guid, QString& why)
{
    // A failure is the command's one line of error, not a log entry.
    const QString folder = QFileInfo(path).absoluteFilePath();
    KXExploreKey key;
    if (const int status = catalog.keyFromPath(KXQtPath(folder, true), key))
        return status;
    if (key.isValid()) {
        if (const int status = catalog.guidForKey(key, guid))
            return status;
    }
    // The catalog reads no item for a folder that it doesn't hold.
    if (guid.isEmpty()) {
        why = QString("%1 is no cataloged folder (kxhost catalog DB add %1 catalogs it)").arg(folder);
        return kKXErrBadParam;
    }
    return kKXNoError;
}

/// Gives the folder, when it was published before under a policy without originals, the policy `policy`.
int raisePolicy(KXExploreService& catalog, KXCloudConnect& facade, const QString& guid, KXCloudConnectPolicy policy)
{
    KXExploreBaseItem* raw = nullptr;
    if (const int status = catalog.readCopy(guid, 0, raw))
        return status;
    const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!folder || folder->getCloudConnect() != kKXCloudConnectStateSynced)
        return kKXNoError;
    const KXCloudConnectPolicy now = folder->getCloudConnectPolicy();
    if (now == policy || now == kKXCloudConnectPolicyOriginal)
        return kKXNoError;
    return facade.changePolicy(guid, policy);
}

/// Whether a published folder holds the item, directly or in a folder below it.
bool inPublishedFolder(KXExploreService& catalog, const KXExploreBaseItem& item)
{
    for (KXExploreKey key = item.parent(); key.isValid();) {
        KXExploreBaseItem* raw = nullptr;
        if (catalog.readCopy(key, 0, raw) != kKXNoError || !raw)
            return false;
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (folder->type() != kExploreItemTypeFolder)
            return false;
        if (folder->getCloudConnect() == kKXCloudConnectStateSynced || folder->getCloudConnectRoot())
            return true;
        key = folder->parent();
    }
    return false;
}

/// Announces to the sync each folder, photo and video that the catalog took into a published folder while no sync
/// listened (`kxhost catalog DB add` runs on its own), as the catalog announces one that it adds while the sync runs:
/// the sync then takes it into the cloud with its folder. The audit and the reconcile look only at what is synced
/// already. Folders come first, each before those below it, so that a photo's new folder is in the cloud before it.
int announceUnsyncedAdditions(KXExploreService& catalog)
{
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIsNot);
    params.setCloudConnectObject(false, kSearchOpIs);
    params.setTypes({kExploreItemTypeFolder, kExploreItemTypePhoto, kExploreItemTypeVideo}, kSearchOpIs);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    KX_TRY(localItems(catalog, params, items));
    std::vector<KXExploreServiceChange> additions;
    for (const KXSharedPtrCpp<KXExploreBaseItem>& item : items) {
        if (item->guid().isEmpty() || item->getCloudConnectRoot() || !inPublishedFolder(catalog, *item))
            continue;
        KXExploreServiceChange change;
        change.message = kExploreChangeAdd;
        change.itemType = item->type();
        change.key = item->id();
        change.guid = item->guid();
        change.path = item->path();
        additions.push_back(std::move(change));
    }
    const auto depth = [](const KXExploreServiceChange& change) {
        return std::pair(change.itemType != kExploreItemTypeFolder, change.path.split().size());
    };
    std::stable_sort(additions.begin(), additions.end(),
                     [&](const auto& a, const auto& b) { return depth(a) < depth(b); });
    if (!additions.empty())
        catalog.sendMessages(additions, false);
    return kKXNoError;
}

/// What the cloud holds, as this catalog sees it: a line for each folder and photo, those of the other catalogs and
/// those that this one published alike, sorted, a photo whose develop settings change it marked "edited"; with a
/// bridge, each photo's preview through the preview service, as the catalog's browser asks for it.
QStringList cloudListing(KXExploreService& catalog, KXCloudConnectModel& model, HostPreviewBridge* bridge,
                         KXNDService* settings)
{
    const HostCloudNames names(catalog, model);
    QStringList lines;
    for (const auto& [item, name, local] : names.entries()) {
        if (item->type() == kExploreItemTypeFolder) {
            lines << QString("folder %1").arg(name);
            continue;
        }
        QString guid = item->guid();
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        const bool edited = settings
                         && settings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false) == 0
                         && record && KXNDService::hasPhotoSettings(record.get());
        const QString mark = edited ? " edited" : "";
        if (!bridge) {
            lines << QString("photo %1%2").arg(name, mark);
            continue;
        }
        QString preview = "no preview";
        __KXImage* made = nullptr;
        if (bridge->getPreview(item->id(), true, made) == kKXNoError && made) {
            const KXSharedPtrC<__KXImage> image = KXAdoptC(made);
            preview = QString("preview %1x%2").arg(KXImageGetWidth(image.get())).arg(KXImageGetHeight(image.get()));
        }
        lines << QString("photo %1 %2%3").arg(name, preview, mark);
    }
    lines.sort();
    return lines;
}

/// Why the file or folder at `at` can't be written, in the user's words, from the system's error number: "cannot write
/// AT: " and what the file system tells ("no space left on MOUNT", "MOUNT can only be read", "the name NAME is too
/// long ..."), else the system's message.
QString whyNotWritten(int error, const QString& at)
{
    const QString why = hostWriteFailure(KXErrorFromErrno(error), at);
    return QString("cannot write %1: %2").arg(at, why.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : why);
}

/// Writes a downloaded original to `target`: beside it first, then in its place once every byte is written and
/// flushed, so that a target there before stays whole on any failure. Returns why it failed, or nothing.
QString writeOriginal(const QString& target, const QByteArray& bytes)
{
    const QString folder = QFileInfo(target).path();
    // Each missing folder is made in turn, so that the one that the system refuses is named.
    QStringList missing;
    for (QString at = folder; !QFileInfo(at).isDir() && QFileInfo(at).path() != at; at = QFileInfo(at).path())
        missing.prepend(at);
    for (const QString& at : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0 && errno != EEXIST)
            return whyNotWritten(errno, at);
    }
    const int error = hostWriteBeside(
        target, [&](int handle) { return hostWriteAll(handle, bytes.constData(), size_t(bytes.size())); });
    return error == 0 ? QString() : whyNotWritten(error, target);
}

/// Fetches the original of each photo that another catalog published with it, through the sync's own download,
/// into `folder` at the photo's name in the listing, byte for byte; one already there at its size stays. Returns
/// what could not be fetched, a line for each photo.
QStringList fetchOriginals(KXExploreService& catalog, KXCloudConnect& facade, const QString& folder)
{
    QStringList failed;
    const HostCloudNames names(catalog, *facade.model());
    for (const auto& [item, name, local] : names.entries()) {
        if (local || item->type() != kExploreItemTypePhoto)
            continue;
        KXCloudConnectPreviewData record;
        if (const int status = facade.getPreviewDataForGuid(item->guid(), kCloudPreviewOriginal, true, record)) {
            failed << QString("%1: %2 (%3)").arg(name, KXErrorGetDescription(status)).arg(status);
            continue;
        }
        if (record.id.isEmpty())
            continue; // Published without its original.
        // The names come from other computers: none may lead out of the folder.
        const QStringList parts = name.split('/');
        if (std::any_of(parts.begin(), parts.end(),
                        [](const QString& part) { return part.isEmpty() || part == "." || part == ".."; })) {
            failed << QString("%1: not a name that a file can have here").arg(name);
            continue;
        }
        const QString target = QDir(folder).filePath(name);
        if (const QFileInfo here(target); here.isFile() && record.size > 0 && here.size() == record.size)
            continue;
        // The download looks at no cancel: a stop meanwhile ends the run at once, as a kill would, and the originals
        // written so far are whole. The next sync fetches the rest.
        QByteArray bytes;
        int status = kKXNoError;
        hostRunUnlessStopped([&] { status = facade.getOriginalSync(item->guid(), false, bytes); });
        if (status) {
            failed << QString("%1: %2 (%3)").arg(name, KXErrorGetDescription(status)).arg(status);
            continue;
        }
        if (bytes.isEmpty() || (record.size > 0 && bytes.size() != record.size)) {
            failed << QString("%1: %2 of its %3 bytes came").arg(name).arg(bytes.size()).arg(record.size);
            continue;
        }
        if (const QString why = writeOriginal(target, bytes); !why.isEmpty())
            failed << QString("%1: %2").arg(name, why);
    }
    return failed;
}

/// What the cloud holds as this catalog sees it, by GUID, as the listing names it ("photo A30/photo_03.jpg"): the
/// catalog's own folders and photos that it published, those of the other catalogs, and those that the catalog removed
/// while no sync ran, which the sync has yet to take out of the cloud.
std::map<QString, QString> cloudHeld(KXExploreService& catalog, KXCloudConnectModel& model)
{
    std::map<QString, QString> held;
    const HostCloudNames names(catalog, model);
    for (const auto& [item, name, local] : names.entries())
        held.emplace(item->guid(),
                     QString("%1 %2").arg(item->type() == kExploreItemTypeFolder ? "folder" : "photo", name));
    std::vector<KXExploreServiceChange> removals;
    if (KX_LOGGED(catalog.pendingSyncRemovals(removals)) != kKXNoError)
        return held;
    for (const KXExploreServiceChange& removal : removals) {
        const QStringList parts = removal.path.path().split('/', Qt::SkipEmptyParts);
        if (removal.itemType == kExploreItemTypeFolder && !parts.isEmpty())
            held.emplace(removal.guid, "folder " + parts.last());
        else if (removal.itemType == kExploreItemTypePhoto && parts.size() >= 2)
            held.emplace(removal.guid, QString("photo %1/%2").arg(parts[parts.size() - 2], parts.last()));
    }
    return held;
}

/// Asks the server at URL for any answer at all: no error when one came, else the transport's code (libcurl's own,
/// or `kKXErrTimeout`, `kKXErrHostNotResolved`), with its text in `why`. A stop of the run cancels `progress`, which
/// ends the probe at once, whatever its time-outs: a server that never answers a connect holds the run no longer than
/// the stop.
int unanswered(const QUrl& url, int connectTimeoutMs, __KXProgress* progress, QString& why)
{
    // Any answer at all will do: the server's own replies are judged by the sync.
    KXHttp probe;
    probe.setConnectTimeout(connectTimeoutMs);
    probe.setTimeout(10000);
    probe.setProgress(progress);
    probe.setUrl(url.resolved(QUrl("/api/")));
    probe.get();
    if (probe.httpResultCode() != 0)
        return kKXNoError;
    why = probe.errorMsg();
    return probe.error() == kKXNoError ? kKXErrHttpStatus : probe.error();
}

/// The one line for a server at URL that gave no answer, by the transport's code: only a certificate that fails
/// verification is called untrusted, and a server that took the connection and closed it is said to have done so.
QString unansweredLine(int error, const QString& why, const QUrl& url, const std::optional<QString>& authority)
{
    const QString server = url.toString();
    switch (error) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return QString("the server at %1 is not trusted by %2: %3")
            .arg(server,
                 authority ? QString("the CA file %1").arg(*authority)
                           : QString("the system's certificate authorities"),
                 why);
    case CURLE_SSL_CACERT_BADFILE:
        return authority ? QString("the CA file %1 holds no certificate that can be read: %2").arg(*authority, why)
                         : QString("the system's certificate authorities can't be read: %1").arg(why);
    case CURLE_SSL_CONNECT_ERROR:
        return QString("the server at %1 closed the connection before it was secured, or does not speak TLS: %2")
            .arg(server, why);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QString("the server at %1 closed the connection without an answer: %2").arg(server, why);
    case kKXErrTimeout: return QString("no answer from the server at %1 in time: %2").arg(server, why);
    default: return QString("no server at %1: %2").arg(server, why);
    }
}

/// What can be told before the sync starts: the catalog's folder, the CA file and whether a server answers at URL
/// at all. Each failure is one line that says what is wrong.
void checkBeforeSync(const QString& database, const QUrl& url, const std::optional<QString>& authority,
                     __KXProgress* progress)
{
    const QFileInfo catalog(database);
    if (catalog.exists() && !catalog.isDir())
        throw HostError {QString("no catalog at %1: a file is in its place").arg(database)};
    if (!catalog.exists() && !catalog.dir().exists())
        throw HostError {QString("no catalog at %1: the folder %2 does not exist").arg(database, catalog.path())};
    if (authority && !QFileInfo(*authority).isFile())
        throw HostError {QString("the CA file %1 is missing").arg(*authority)};
    QString why;
    if (const int error = unanswered(url, 5000, progress, why); error != kKXNoError) {
        if (hostStopSignal())
            throw HostError {"the sync was stopped"};
        throw HostError {unansweredLine(error, why, url, authority)};
    }
}

/// What a run made of a catalog: all of it where the catalog wasn't there, or was an empty folder, when the run began,
/// else those of the run's own stores beside the catalog that weren't there yet. Unless kept, it is removed as the run
/// ends, so that a run that fails leaves nothing behind; a catalog that was there before is never removed.
/// Everything that writes into the catalog's folder must have stopped before this goes.
class MadeCatalog final {
public:
    /// `stores` names the folders that the run keeps in the catalog's folder beside the catalog.
    MadeCatalog(const QString& database, const QStringList& stores)
        : mDatabase(database)
    {
        const QFileInfo found(database);
        mMade = !found.exists();
        mWasEmpty = found.isDir() && QDir(database).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& store : stores) {
            if (!QFileInfo::exists(QDir(database).filePath(store)))
                mNewStores << store;
        }
    }
    MadeCatalog(const MadeCatalog&) = delete;
    MadeCatalog& operator=(const MadeCatalog&) = delete;

    ~MadeCatalog()
    {
        if (mKept)
            return;
        QDir folder(mDatabase);
        if (mMade) {
            folder.removeRecursively();
            return;
        }
        if (mWasEmpty) {
            // The folder was the user's: only what the run put in it goes.
            for (const QFileInfo& entry :
                 folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                if (entry.isDir() && !entry.isSymLink())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
            }
            return;
        }
        for (const QString& store : mNewStores)
            QDir(folder.filePath(store)).removeRecursively();
    }

    /// The run got far enough for what it made to stay.
    void keep() { mKept = true; }

private:
    const QString mDatabase;
    bool mMade = false;
    bool mWasEmpty = false;
    QStringList mNewStores;
    bool mKept = false;
};

/// The first folder or file of the catalog's stores and of the sync's that this user may not write, as "the folder
/// PATH" or "the file PATH"; empty where the user may write them all.
QString notWritable(const QString& database)
{
    const QDir catalog(database);
    const struct {
        const char* kind;
        QString path;
    } parts[] {
        {"folder", catalog.filePath("Core")},
        {"file", catalog.filePath("Core/LOCK")},
        {"folder", catalog.filePath("Sync")},
        {"folder", catalog.filePath("Sync/CloudConnect.db")},
        {"file", catalog.filePath("Sync/CloudConnect.db/LOCK")},
    };
    for (const auto& part : parts) {
        const QByteArray path = QFile::encodeName(part.path);
        if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0)
            return QString("the %1 %2").arg(part.kind, part.path);
    }
    return {};
}

/// The one line for a sync that could not start or a client that could not enrol.
QString syncFailure(int status, const QString& database, const QUrl& url, const std::optional<QString>& email)
{
    switch (status) {
    case kKXErrNotEnrolled:
        return QString("the catalog at %1 is not enrolled with a sync server yet: give --email, with the password in "
                       "KXHOST_SYNC_PASSWORD, the first time")
            .arg(database);
    case kKXErrForbidden:
    case kKXErrLoginRejected:
    case kKXErrUnauthorized:
        if (email)
            return QString("the server at %1 refused %2 with the password in KXHOST_SYNC_PASSWORD")
                .arg(url.toString(), *email);
        return QString("the server at %1 refused this catalog's client").arg(url.toString());
    case kKXErrTimeout:
    case kKXErrHostNotResolved:
        return QString("no sync server answers at %1: %2").arg(url.toString(), KXErrorGetDescription(status));
    // The server answered, but not as a sync server does.
    case kKXErrServerError:
        return QString("the server at %1 failed with an internal error (HTTP 500)").arg(url.toString());
    case kKXErrTooManyRequests:
        return QString("the server at %1 is busy (HTTP 429): try again later").arg(url.toString());
    case kKXErrBadRequest:
        return QString("the server at %1 did not take this client's request (HTTP 400)").arg(url.toString());
    case kKXErrHttpStatus:
        return QString("the server at %1 answered with an HTTP error that a sync server does not give")
            .arg(url.toString());
    // The sync's own store and settings in the catalog's folder could not be written.
    case kKXSystemErrDiskFull:
    case kKXErrDiskFull:
    case kKXSystemErrAccessDenied:
    case kKXSystemErrNameTooLong:
        if (const QString why = hostWriteFailure(status, QDir(database).filePath("Sync")); !why.isEmpty())
            return QString("cannot sync with %1: %2").arg(url.toString(), why);
        if (const QString denied = notWritable(database); status == kKXSystemErrAccessDenied && !denied.isEmpty())
            return QString("cannot sync with %1: the catalog at %2 can only be read (this user may not write %3)")
                .arg(url.toString(), database, denied);
        [[fallthrough]];
    default:
        return QString("cannot sync with %1: %2 (%3)")
            .arg(url.toString(), KXErrorGetDescription(status), QString::number(status));
    }
}

/// Logs the catalog's client in through the sync's own login, enrolling it with the account of `email` first when it
/// isn't enrolled yet, and waits up to `waitMs` for the login's end and for the first download of the account that it
/// may start. A stop of the run cancels `progress`, which ends the enrolment's request at once. Returns the one line
/// that says why it failed, or an empty text.
QString logIn(KXCloudConnect& facade, HostControlCenter& center, const QString& database, const QUrl& url,
              const std::optional<QString>& email, const QString& password, int waitMs, __KXProgress* progress)
{
    IKXCloudConnectConfig& config = *facade.config();
    if (!facade.isEnrolled()) {
        if (!email)
            return syncFailure(kKXErrNotEnrolled, database, url, email);
        // A new installation names itself and makes its own secret; neither is ever logged.
        if (config.getClientGuid().isEmpty())
            config.setClientGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QByteArray random(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                             reinterpret_cast<quint32*>(random.data() + random.size()));
        config.setSecret(QString::fromLatin1(random.toBase64()));
        const _KXCloudConnectEnrollParams params {.email = *email,
                                                  .password = password,
                                                  .clientName = config.getClientName(),
                                                  .clientGuid = config.getClientGuid(),
                                                  .clientType = config.getClientType(),
                                                  .secret = config.getSecret(),
                                                  .majorVersion = config.getMajorVersion()};
        bool enrolledNow = false;
        QString message;
        if (const int status = facade.enroll(params, progress, enrolledNow, message); status != kKXNoError) {
            const QString why = syncFailure(status, database, url, email);
            return message.isEmpty() ? why : QString("%1 (%2)").arg(why, message);
        }
        if (!facade.isEnrolled())
            return QString("the server at %1 gave no storage account").arg(url.toString());
    }
    facade.loginAsync();
    const QDeadlineTimer deadline(waitMs);
    if (!waitFor(deadline, [&] { return facade.startupDone(); })) {
        const QString failure = center.failure();
        return QString("the server at %1 did not log this catalog's client in within %2 ms%3")
            .arg(url.toString())
            .arg(waitMs)
            .arg(failure.isEmpty() ? QString() : ": " + failure);
    }
    if (facade.isClientOutdated())
        return QString("the server at %1 no longer accepts this version of the client").arg(url.toString());
    if (facade.loginDenied())
        return QString("the server at %1 refused this catalog's client (%2): enrol it again with --email")
            .arg(url.toString(), center.failure());
    if (!facade.isReady())
        return QString("cannot log in to %1: %2").arg(url.toString(), center.failure());
    // A first login brings the whole account down before the sync goes on.
    if (!waitFor(deadline, [&] { return !facade.fullDownloadRunning(); }))
        return QString("the first download from %1 did not end within %2 ms").arg(url.toString()).arg(waitMs);
    return {};
}

void sync(HostArguments& arguments, __KXProgress* progress)
{
    const std::optional<QString> email = arguments.takeValue("--email");
    // The account's password is a secret: it comes from the environment, never from the command line that every
    // user of the machine can read.
    const QString password = qEnvironmentVariable("KXHOST_SYNC_PASSWORD");
    const std::optional<QString> publish = arguments.takeValue("--publish");
    const bool originals = arguments.takeFlag("--originals");
    const bool previews = arguments.takeFlag("--previews");
    const std::optional<QString> authority = arguments.takeValue("--ca");
    const std::optional<QString> storage = arguments.takeValue("--storage");
    const std::optional<QString> level = arguments.takeValue("--log");
    bool valid = true;
    if (level && (level->toInt(&valid) < 0 || !valid))
        throw HostError {QString("--log %1 is not a log level (0 or more)").arg(*level)};
    const QString waitText = arguments.takeValue("--wait").value_or("60000");
    const int wait = waitText.toInt(&valid);
    if (!valid || wait <= 0)
        throw HostError {QString("--wait %1 is not a time in milliseconds").arg(waitText)};
    const QString database = QDir::cleanPath(QFileInfo(arguments.takeOperand()).absoluteFilePath());
    const QUrl url(arguments.takeOperand());
    arguments.finish();
    if (url.scheme() != "https" || url.host().isEmpty())
        throw HostError {QString("%1 is not an https URL of a sync server").arg(url.toString())};
    if (publish && publish->isEmpty())
        throw HostError {"--publish takes the folder to publish"};
    // An enrolment without its password could only be refused: the server isn't asked.
    if (email && password.isEmpty())
        throw HostError {QString("KXHOST_SYNC_PASSWORD is not set: it holds the password of %1").arg(*email)};
    if (authority)
        KXHttp::setCertificateAuthorityFile(QFileInfo(*authority).absoluteFilePath());
    checkBeforeSync(database, url, authority, progress);

    // Declared before all that writes into the catalog, it goes after all of them have stopped.
    MadeCatalog made(database, {kSyncFolder, kPreviewsFolder, kSettingsFolder, kOriginalsFolder});
    hostSayWhatAStopKeeps("what the sync has queued stays queued for the next sync");
    ToolsForFilterFactory tools;
    KXSharedPtrCpp<KXExploreService> catalog = openCatalog(database, tools);
    // A folder that can't be published is refused before the client enrols: a refused first run leaves no client on
    // the server that the next run would enrol beside.
    QString publishGuid;
    if (publish) {
        QString why;
        if (const int status = folderToPublish(*catalog, *publish, publishGuid, why); status != kKXNoError) {
            catalog.reset();
            KXExploreService::shutdown();
            if (why.isEmpty())
                why = QString("%1 (%2)").arg(KXErrorGetDescription(status), QString::number(status));
            throw HostError {QString("cannot publish %1: %2").arg(*publish, why)};
        }
    }

    const QString folder = QDir(database).filePath(kSyncFolder);
    auto config = KXMakeShared<HostSyncConfig>(folder);
    const QString serverName = url.port() > 0 ? QString("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    config->setServer(serverName);
    if (config->getClientName().isEmpty())
        config->setClientName(QFileInfo(database).fileName());
    KXCloudConnect::Options options;
    // The storage account is authorized at the sync server's own address unless --storage names another; the
    // authorization's reply names the addresses of the storage's calls and downloads.
    options.storageUrl
        = storage.value_or(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
    // The preview service renders the previews that publishing uploads, and those that --previews shows; the
    // settings service beside it keeps the catalog's photo settings, which the sync carries both ways.
    auto bridge
        = std::make_unique<HostPreviewBridge>(catalog.get(), database, 1024, QDir(database).filePath(kSettingsFolder));
    // The sync reads its log level from the configuration as it starts; the setting lasts for this run only.
    if (level)
        KXConfig::sharedInstance()->setValueInt("cloud_connect_service", "logging", level->toInt());
    // The first download of the account runs as a background task, as the host's other long jobs do.
    const auto tasks = KXMakeShared<KXBackgroundTaskMgr>();
    tasks->initialize();
    KXCloudConnect::startup(catalog.get(), bridge->settings());
    KXCloudConnect* facade = KXCloudConnect::sharedInstance();
    facade->setOptions(options);
    facade->setToolsForFilterFactory(&tools);
    facade->setProxyCreator(makeHostProxyCreator());
    const auto stop = [&] {
        // The first download of the account looks at a cancel only every hundred photos, and pauses after each: a stop
        // leaves it where it is. What it has stored stays in the catalog, and the next sync completes it and what this
        // one queued, as after a run that was killed.
        if (hostStopSignal() && facade->fullDownloadRunning())
            hostEndAtAStop();
        catalog->setCloudConnect(nullptr);
        facade->shutdown();
        tasks->shutdown();
        // The sync position that the stop left in the configuration is where the next run goes on.
        config->save();
        bridge.reset();
        KXImageCacheMgr::shutdown();
        catalog.reset();
        KXExploreService::shutdown();
    };
    const auto center = KXMakeShared<HostControlCenter>();
    facade->setControlCenter(center.get());
    bool created = false;
    int status = facade->initialize(tasks.get(), config.get(), created);
    // The catalog reads the cloud's items through the sync from here until the sync stops.
    if (status == kKXNoError)
        catalog->setCloudConnect(facade);
    // A catalog or a sync store that can only be read is read from a copy, where what a sync stored would be lost: the
    // sync is refused with the disk's reason, and nothing is written.
    if (status == kKXNoError)
        status
            = catalog->readOnlyReason() != kKXNoError ? catalog->readOnlyReason() : facade->model()->readOnlyReason();
    QString failure;
    std::map<QString, QString> heldBefore;
    if (status == kKXNoError) {
        // The URL that the user gave is the server to use.
        facade->cloudService()->setServerSettings({}, {serverName});
        facade->cloudService()->updateServerURLs(config->getServer());
        // What the cloud held as the run began, from the sync's own store, to tell what the run takes out of it.
        if (const int loaded = facade->loadModel(nullptr); loaded != kKXNoError)
            failure = syncFailure(loaded, database, url, email);
        else
            heldBefore = cloudHeld(*catalog, *facade->model());
        // The publish is queued before the login and the first download, which may take long. A publish that has not
        // begun keeps no record: a run killed before it began leaves the folder unpublished, for the next run that
        // asks for it; one killed during its walk is finished by the next run.
        if (failure.isEmpty() && publish) {
            const KXCloudConnectPolicy policy
                = originals ? kKXCloudConnectPolicyProxyAndOriginal : kKXCloudConnectPolicyProxy;
            // A folder published before keeps the policy that it was published with, and its publish goes on under
            // that: originals asked for later come by changing its policy, which queues the upload of each photo's
            // original that the cloud lacks. A run without --originals asks for none and takes none away.
            if (originals) {
                if (const int changed = raisePolicy(*catalog, *facade, publishGuid, policy); changed != kKXNoError) {
                    stop();
                    throw HostError {QString("cannot publish the originals of %1: %2 (%3)")
                                         .arg(*publish, KXErrorGetDescription(changed), QString::number(changed))};
                }
            }
            if (const int queued = facade->publishAsync(publishGuid, policy); queued != kKXNoError) {
                stop();
                throw HostError {QString("cannot publish %1: %2 (%3)")
                                     .arg(*publish, KXErrorGetDescription(queued), QString::number(queued))};
            }
        }
        if (failure.isEmpty())
            failure = logIn(*facade, *center, database, url, email, password, wait, progress);
    } else {
        failure = syncFailure(status, database, url, email);
    }
    if (!failure.isEmpty()) {
        // A stop keeps what the run has done: its enrolment and the jobs that it queued go on at the next sync.
        if (hostStopSignal())
            made.keep();
        stop();
        throw HostError {failure};
    }
    // Edits saved beside the photos since the last run are this catalog's changes.
    bridge->importSidecarSettings();
    // Without the storage nothing travels, and the sync would only wait: say so at once.
    if (!facade->isStorageAuthorized()) {
        const QString why
            = config->getStorageID().isEmpty()
                ? QString("the server at %1 gave no storage account").arg(url.toString())
                : QString("the storage at %1 did not authorize the account's key: give --storage the URL where the "
                          "storage authorizes its accounts")
                      .arg(options.storageUrl);
        stop();
        throw HostError {why};
    }
    // What the catalog took into its published folders since the last run is its change too.
    KX_LOGGED(announceUnsyncedAdditions(*catalog));
    // The catalog is enrolled and syncing: what it holds from here on is the next run's to go on with.
    made.keep();
    // The sync runs while the user waits, at the fast pace that the login read from the server.
    // A server that stops answering ends the wait as soon as the sync meets it; the jobs that it left stay stored.
    QString lost;
    const HostSyncWait waited = waitUntilSyncIdle(
        *facade, wait,
        [&] {
            QString why;
            return unanswered(url, kProbeConnectMs, progress, why) == kKXNoError ? QString() : why;
        },
        lost, progress);
    // A wait that ran out says what the sync still had to do, and the last failure that it met.
    QString waiting;
    if (waited == HostSyncWait::kTimedOut) {
        waiting = whatStillWaits(*facade);
        if (!lost.isEmpty())
            waiting += QString("%1%2").arg(waiting.isEmpty() ? "" : "; ", lost);
        if (const QString failed = center->failure(); !failed.isEmpty())
            waiting += QString("%1the last failure: %2").arg(waiting.isEmpty() ? "" : "; ", failed);
    }
    // A stop ends the sync as a wait that ran out of time does, with what it queued stored, and lists nothing.
    if (waited == HostSyncWait::kStopped) {
        stop();
        throw HostError {"the sync was stopped"};
    }

    // The originals come while the sync still runs, through its downloads; a server gone stops them too.
    QStringList unfetched;
    if (originals && waited != HostSyncWait::kUnreachable)
        unfetched = fetchOriginals(*catalog, *facade, QDir(database).filePath(kOriginalsFolder));
    QStringList lines = cloudListing(*catalog, *facade->model(), previews ? bridge.get() : nullptr, bridge->settings());
    // What the run took out of the cloud, this catalog's removals and those of the others alike, is said after it.
    if (waited == HostSyncWait::kIdle) {
        const std::map<QString, QString> heldAfter = cloudHeld(*catalog, *facade->model());
        QStringList removed;
        for (const auto& [guid, line] : heldBefore) {
            if (!heldAfter.count(guid))
                removed << "removed " + line;
        }
        removed.sort();
        lines << removed;
    }
    // The sync stops before the preview service that its uploads render through; the stop below finds it stopped.
    catalog->setCloudConnect(nullptr);
    facade->shutdown();
    bridge.reset();
    KXImageCacheMgr::shutdown();
    stop();
    for (const QString& line : lines)
        std::printf("%s\n", qUtf8Printable(line));
    if (waited == HostSyncWait::kUnreachable)
        throw HostError {
            QString("the server at %1 can no longer be reached (%2): what is left to sync stays queued for "
                    "the next run")
                .arg(url.toString(), lost)};
    if (waited == HostSyncWait::kTimedOut)
        throw HostError {waiting.isEmpty()
                             ? QString("the sync did not become idle in time")
                             : QString("the sync did not become idle in time (%1): what is left stays queued for the "
                                       "next run")
                                   .arg(waiting)};
    if (!unfetched.isEmpty())
        throw HostError {QString("%1 of the cloud's originals could not be fetched into %2: %3")
                             .arg(unfetched.size())
                             .arg(QDir(database).filePath(kOriginalsFolder), unfetched.join("; "))};
}

const HostCommand kSync {
    "sync",
    "DB URL [--email E] [--publish FOLDER] [--ca FILE] [--storage URL] "
    "[--originals] [--previews] [--log N] [--wait MS]",
    "syncs the catalog in DB with the sync server at URL until the sync is idle (enrolling "
    "with --email and the password in KXHOST_SYNC_PASSWORD the first time), publishing FOLDER (with its originals) if "
    "asked, and lists the cloud folders and photos (decoding their previews), a photo by its folder's name and its "
    "own, and where two would share that, by as many folders above it on the computer that published it as tell them "
    "apart; with --originals, the original of each photo that another catalog published with it is fetched, byte for "
    "byte, to DB/Originals/ followed by the photo's listed name; a line \"removed folder NAME\" or \"removed photo "
    "NAME\" follows for each that the run took out of the cloud; the storage account is authorized at URL unless "
    "--storage names another address",
    sync};

} // namespace

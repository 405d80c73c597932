#include "Host/HostDocument.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/KXServices/NDService/KXNDPhotoSettings.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Host/HostCommand.h"
#include "Host/HostProgress.h"
#include "Host/Presets/HostPresetProcessor.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// How often a run that waits for another to let a photo go asks for the photo's lock again.
constexpr std::chrono::milliseconds kLockTurn {20};

/// The type under which the photo's edit settings are kept.
constexpr const char* kSettingsType = kKXVeskPluginIDDevelop;

/// What stands at `path` where a file is wanted, such as "a folder" or "a named pipe (FIFO)"; empty for a file or
/// nothing.
QString notAFile(const QString& path)
{
    struct ::stat found {};
    if (::stat(QFile::encodeName(path).constData(), &found) != 0 || S_ISREG(found.st_mode))
        return {};
    if (S_ISDIR(found.st_mode))
        return "a folder";
    if (S_ISFIFO(found.st_mode))
        return "a named pipe (FIFO)";
    if (S_ISSOCK(found.st_mode))
        return "a socket";
    if (S_ISCHR(found.st_mode) || S_ISBLK(found.st_mode))
        return "a device";
    return "something other than a file";
}

} // namespace

bool hostSettingsArchiveReads(const __CFData* archive)
{
    PCStackSettings summary;
    if (PCStackDocCtrlr::availableSettingsArchive(archive, _KXRectF {}, summary) != kKXNoError)
        return false;
    CFMutableDictionaryRef info = nullptr;
    PCStackUserSnapshotMgrCollection* snapshots = nullptr;
    const int read = PCStackArchive().createDocInfo(archive, kPCStackArchivePartAll, info, snapshots);
    const CFDictionaryPtr heldInfo = CFDictionaryPtr::adopt(info);
    const PCStackUserSnapshotMgrCollectionPtr heldSnapshots = KXAdopt(snapshots);
    return read == kKXNoError && heldInfo;
}

HostPhotoLock::HostPhotoLock(const QString& photo)
{
    const QByteArray path = QFile::encodeName(photo);
    mHandle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (mHandle < 0) {
        const int error = errno;
        if (const QString tooLong = error == ENAMETOOLONG ? hostNameTooLong(photo) : QString(); !tooLong.isEmpty())
            throw HostError {"cannot read IN: " + tooLong};
        throw HostError {QString("cannot read IN: %1").arg(QString::fromLocal8Bit(std::strerror(error)))};
    }
    if (::flock(mHandle, LOCK_EX | LOCK_NB) == 0)
        return;
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "kxhost: waiting for another kxhost that has %s open\n", path.constData());
    // The lock is asked for again every few milliseconds, so that a signal that stops the run ends the wait too.
    while (::flock(mHandle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(mHandle);
            throw HostError {QString("cannot lock IN: %1").arg(QString::fromLocal8Bit(std::strerror(error)))};
        }
        if (hostStopSignal()) {
            ::close(mHandle);
            throw HostError {"cannot lock IN: stopped while another kxhost has it open"};
        }
        std::this_thread::sleep_for(kLockTurn);
    }
}

HostPhotoLock::~HostPhotoLock()
{
    ::close(mHandle); // Which lets the lock go.
}

HostPhotoSettings::HostPhotoSettings(const QString& photo)
    : mLock(photo)
    , mSidecar(KXNDService::sidecarPathForImage(KXQtPath(QFileInfo(photo).absoluteFilePath())).path())
    , mKeptAside(QFileInfo(mSidecar).path(), QFileInfo(mSidecar).fileName(), false)
    , mCatalog(KXMakeShared<HostPhotoCatalog>(QFileInfo(photo).absoluteFilePath(), KXQtStringUtils::createUniqueID()))
{
    if (!mStore.isValid())
        throw HostError {"cannot start the settings service: no temporary folder"};
    // Opened without blocking, so that a pipe in the sidecar's place can't hold the run up; only a regular file is
    // kept.
    const int handle = ::open(QFile::encodeName(mSidecar).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct ::stat found {};
    if (handle >= 0
        && (::fstat(handle, &found) != 0 || !S_ISREG(found.st_mode)
            || !mSidecarAsFound.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)))
        ::close(handle);
    auto params = KXMakeShared<KXNDServiceParams>();
    params->setDatabaseLocation(KXQtPath(storePath(), true));
    params->setUserPresetFileLocation(KXQtPath(mStore.path() + "/presets", true));
    params->setWriteSidecarFiles(true);
    params->setMachineUUID(QStringLiteral("kxhost"));
    params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kSettingsType});
    params->setSidecarPathResolver(KXRetain<IKXNDSidecarPathResolver>(mCatalog.get()).detach());
    params->setPhotoMetadataTools(mCatalog.get());
    // Renders the photo with settings for the service's callers (previews); it reads the photo from its file.
    static HostPresetProcessor processor;
    params->setPresetProcessor(&processor);
    mService = KXNDService::sharedInstanceAddRef();
    hostCheck(mService->initialize(params.get()), "cannot start the settings service");
    // Automatic development's local adjustments come from the service's presets.
    hostCheck(KXCoreStackAutoDevelop::registerModel(nullptr), "cannot read the local adjustment presets");
}

HostPhotoSettings::~HostPhotoSettings()
{
    mService = nullptr;
    KXNDService::shutdown();
}

KXSharedPtrC<CFDataRef> HostPhotoSettings::read()
{
    QString guid = mCatalog->guid();
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    const int read = mService->getSettingForPhotoCopy2(guid, record, kSettingsType, false, true);
    // What isn't a file reads as no sidecar, and no save can replace it.
    if (const QString what = notAFile(mSidecar); !what.isEmpty())
        throw HostError {QString("cannot read the photo's settings: %1 stands where its sidecar %2 goes, and no "
                                 "settings can be read from it or saved there")
                             .arg(what, mSidecar)};
    // A sidecar that can't be read at all is moved aside as it is read.
    mKeptAside.say(read == kKXNoError ? "; the photo opens without its saved settings" : "");
    check(read, "cannot read the photo's settings");
    if (!record || !record->data()) {
        // A sidecar that is JSON but holds no settings, or is empty, gives none, and the next save would replace it
        // unsaid: it is kept as it was, as one that isn't JSON is.
        if (sidecarHoldsNoSettings()) {
            const QString kept = keepDamagedSidecar();
            mKeptAside.say({}, {kept});
            std::fprintf(stderr,
                         "kxhost: the sidecar %s holds no settings that can be read and is kept as it was in %s; the "
                         "photo opens without its saved settings\n",
                         qUtf8Printable(mSidecar), qUtf8Printable(kept));
        }
        return {};
    }
    // Settings that can't be read are marked corrupt, and the run says so. The whole archive is read, as opening the
    // document reads it, since its summary may read well while its settings don't.
    // The sidecar is kept as it was before marking them or saving an edit can replace it.
    if (!hostSettingsArchiveReads(record->data())) {
        const QString kept = keepDamagedSidecar();
        mKeptAside.say({}, {kept});
        check(mService->updateCorruptSettings({{guid, record->uuid()}}), "cannot mark the photo's damaged settings");
        std::fprintf(stderr,
                     "kxhost: the photo's saved settings can't be read; the sidecar %s is kept as it was in %s and the "
                     "photo opens without them\n",
                     qUtf8Printable(mSidecar), qUtf8Printable(kept));
        return {};
    }
    return KXSharedPtrC<CFDataRef>::retain(record->data());
}

QString HostPhotoSettings::write(const __CFData* archive)
{
    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setData(archive, false);
    record->setPluginID({kSettingsType});
    struct ::stat before {};
    const bool existed = ::stat(QFile::encodeName(mSidecar).constData(), &before) == 0;
    mCatalog->allowSidecarWrites();
    int saved = kKXNoError;
    int sidecarStatus = kKXNoError;
    {
        // The service logs a sidecar that it can't write and goes on: what its writer logs tells why.
        const HostLogWatch status(R"(Event (\d+) on line \d+ of (?:KXNDServiceSidecarTools|KXAtomicFile)\.cpp)");
        saved = mService->setSettingForPhoto(mCatalog->guid(), kSettingsType, record.get(), false, true, "kxhost");
        sidecarStatus = status.first().toInt();
    }
    mKeptAside.say();
    check(saved, "cannot save the photo's settings");
    // The service logs a sidecar that it can't write and goes on: the edit is saved only once the sidecar is replaced,
    // which gives it a file of its own. The service may also have written it back on its own thread since it was read,
    // and a file system may give the save's new file the number that write freed: a new file has a new change time.
    struct ::stat after {};
    if (::stat(QFile::encodeName(mSidecar).constData(), &after) != 0
        || (existed && after.st_dev == before.st_dev && after.st_ino == before.st_ino
            && after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec)) {
        const QString limit = hostFileSizeLimitReached();
        if (limit.isEmpty())
            if (const QString why = hostWriteFailure(sidecarStatus, mSidecar); !why.isEmpty())
                return QString("the sidecar %1 can't be written: %2").arg(mSidecar, why);
        throw HostError {QString("cannot save the photo's settings: the sidecar %1 can't be written%2")
                             .arg(mSidecar, limit.isEmpty() ? QString() : ": " + limit)};
    }
    return {};
}

bool HostPhotoSettings::sidecarHoldsNoSettings()
{
    // The file as the run found it, read through the handle held since: the service may have written the sidecar anew
    // since it read it. One that the service moved aside as damaged is said already.
    struct ::stat found {};
    if (!mSidecarAsFound.isOpen() || ::fstat(mSidecarAsFound.handle(), &found) != 0 || !mSidecarAsFound.seek(0))
        return false;
    const QFileInfo sidecar(mSidecar);
    for (QDirIterator copies(sidecar.absolutePath(), {sidecar.fileName() + "*damaged*"}, QDir::Files);
         copies.hasNext();) {
        struct ::stat copy {};
        if (::stat(QFile::encodeName(copies.next()).constData(), &copy) == 0 && copy.st_dev == found.st_dev
            && copy.st_ino == found.st_ino)
            return false;
    }
    // A longer one can't be parsed; it isn't read into memory for that.
    if (found.st_size > KXNDServiceSidecarTools::kMaxSidecarSize)
        return false;
    const QByteArray bytes = mSidecarAsFound.readAll();
    if (mSidecarAsFound.error() != QFileDevice::NoError)
        return false;
    // Nothing writes an empty sidecar.
    if (bytes.isEmpty())
        return true;
    auto file = KXMakeShared<KXNDSettingsFile>();
    if (KXNDServiceSidecarTools().parseSidecarData(file.get(), bytes, KXQtPath(mSidecar)) != kKXNoError)
        return false;
    // A sidecar holds at least a photo or a settings record, and each photo's links name records that it holds.
    if (file->photoKeys().isEmpty() && file->settings().empty())
        return true;
    for (const QString& guid : file->photoKeys()) {
        const KXNDPhotoSettings* photo = file->photoSettings(guid);
        for (const std::string& pluginID : photo ? photo->pluginIds() : QList<std::string>())
            if (!file->setting(photo->settingFor(pluginID)))
                return true;
    }
    return false;
}

QString HostPhotoSettings::keepDamagedSidecar()
{
    const QString kept = KXNDServiceSidecarTools::damagedPath(KXQtPath(mSidecar)).path();
    const auto fail = [&](const QString& why) {
        return HostError {QString("cannot keep the damaged sidecar %1 as it was%2: %3")
                              .arg(mSidecar, kept.isEmpty() ? QString() : " in " + kept, why)};
    };
    if (kept.isEmpty())
        throw fail("no free name beside it");
    if (!mSidecarAsFound.isOpen() || !mSidecarAsFound.seek(0))
        throw fail("it can't be read again");
    QFile copy(kept);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw fail(copy.errorString());
    bool copied = true;
    for (;;) {
        const QByteArray chunk = mSidecarAsFound.read(qint64(1) << 20);
        if (chunk.isEmpty()) {
            copied = mSidecarAsFound.error() == QFileDevice::NoError;
            break;
        }
        if (copy.write(chunk) != chunk.size()) {
            copied = false;
            break;
        }
    }
    copied = copy.flush() && copied;
    const QString why = copy.error() != QFileDevice::NoError ? copy.errorString() : mSidecarAsFound.errorString();
    copy.close();
    if (!copied || copy.error() != QFileDevice::NoError) {
        copy.remove();
        const QString limit = hostFileSizeLimitReached();
        throw fail(limit.isEmpty() ? why : limit);
    }
    return kept;
}

QString HostPhotoSettings::storePath() const
{
    return mStore.path() + "/store";
}

void HostPhotoSettings::check(int status, const QString& action) const
{
    if (status == kKXErrRecord)
        hostCheck(status, QString("%1: the settings store in %2 can't take them in").arg(action, storePath()));
    hostCheck(status, action);
}

KXSharedPtrCpp<PCStackDocCtrlr> hostOpenDocument(const QString& path, HostPhotoSettings& settings, bool reset, bool cpu,
                                                 __KXProgress* progress, bool* raw)
{
    KXSharedPtrC<__KXDoc> doc;
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    // The layers take their masks over their own rectangles, as every editing open does.
    KXImageFormatOptionsSetNormalizePSDLayerMasks(options.get(), true);
    // An edit holds the photo's pixels, the document's working copy and its render, at the cost fitted to them.
    const HostPictureRefusal refusal(kHostEditCost);
    hostCheckRead(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()),
                  "cannot read IN", path, refusal.first());
    // A file that ends before its picture does opens with what could be read of it: the run says so.
    hostSayDamaged(path, KXDocGetStatus(doc.get()) == kKXDocStatusPartiallyLoaded, KXDocGetDamage(doc.get()));
    if (raw)
        *raw = KXCoreStackDocBuilder::KXDocIsRaw(doc.get());
    // Reading takes the sidecar in, which gives the photo its GUID there, even when the settings are then dropped.
    KXSharedPtrC<CFDataRef> saved = settings.read();
    if (reset)
        saved.reset();
    KXCoreStackDocBuilder builder;
    hostCheck(builder.loadDoc(doc.get(), saved.get(), 0, false, false, false, progress), "cannot open IN");
    builder.setMaxCPUs(kKXAllThreads);
    builder.setUseGPU(!cpu);
    const auto docCtrlr = KXMakeShared<PCStackDocCtrlr>();
    hostCheck(builder.fillInDocCtrlr(docCtrlr.get()), "cannot open IN as a document");
    // A layered file that marks none of its layers as the one being edited is edited on its first.
    if (!docCtrlr->targetLayer() && docCtrlr->numLayers() > 0)
        docCtrlr->setTargetLayer(docCtrlr->layerAtIndex(0));
    return docCtrlr;
}

/*
 * Lists the camera and look profiles a photo can use and loads the chosen ones into the proxy
 * builder or a colour correction filter. initialize finds the folders and must run first, since
 * the bundled list and the custom ICC profiles are read from them. The listing methods return
 * names in the form the loading methods later match, so a stored name finds its profile again. The
 * loaders remember the last names, which lets a repeated call keep what is in place. The custom
 * profiles have their own lock, and the loaders hold the raw data's mutex throughout.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Common/Utilities/KXCameraNames.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Color/KXRawCameraProfileSupport.h"
#include "Platform/Rawlix/IKXRawlixData.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// Profiles are named by the develop settings, which come from stored photos and presets. A name is therefore only
// ever looked up among the entries of a profile folder, never joined into a path or a wildcard: a name that isn't
// one of those entries loads nothing.

namespace {

// Begins with kGenericPrefix too, so loadCameraProfile has to test for this name before it treats
// the prefix as the mark of a generic profile.
constexpr char kLinearProfile[] = "Vyn Linear Raw";
constexpr char kGenericPrefix[] = "Vyn ";
constexpr char kGenericMaker[] = "Vyn";
constexpr char kGenericModel[] = "Generic";
constexpr char kProfilesList[] = "profiles.jsn";
// Compared with QFileInfo::suffix(), which has no dot, so these have none either.
const QStringList kLookSuffixes {"3dl", "cube"};

// Turns a null reference into an empty text, so that callers handle an unset name and an empty one
// alike.
QString textOf(CFStringRef text)
{
    return text ? text->toQString() : QString();
}

/// The entry of a folder whose name is `name`, or an empty text. Only plain file names can match.
QString entryNamed(const QString& folder, const QString& name)
{
    // An empty folder must be refused here, because QDir would take it for the current directory.
    if (folder.isEmpty() || name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return {};
    // fileName() is what follows the last separator, so a name that the platform splits into
    // folder and file differs from it and is refused.
    const QFileInfo entry(QDir(folder), name);
    return entry.isFile() && entry.fileName() == name ? entry.filePath() : QString();
}

// A missing path, a file that won't open and an empty file all give empty bytes, which the callers
// treat as nothing to load.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The files of a folder in name order, ignoring case.
QFileInfoList filesOf(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // The fixed order decides which file wins when loadLookProfile finds two with the same base
    // name.
    return QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool isLookFile(const QFileInfo& entry)
{
    return kLookSuffixes.contains(entry.suffix(), Qt::CaseInsensitive);
}

/// Where the machine keeps DNG camera profiles, a folder for each camera.
QString dcpFolder()
{
    return KXQtPathUtils::getCommonFolderPath(false) + "/CameraProfiles/Camera";
}

// Makes folder names comparable whatever their case and spacing: "Maker X 10" and "maker x10" both
// become "MAKERX10".
QString cameraKey(QString text)
{
    static const QRegularExpression whitespace("\\s");
    return text.toUpper().remove(whitespace);
}

} // namespace

int KXCoreFilterRAWDecodeStage2::initialize(__KXProduct* product)
{
    CFURLPtr profiles;
    int status = KXProductGetSupportFileUrlCopy(product, true, kKXProductSupportCameraProfiles, nullptr,
                                                kKXProductCameraProfiles, true, profiles.out());
    // A cancelled lookup is passed on without a log entry. Either way the custom folder and its
    // profiles stay as they were.
    if (status)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    mCameraProfilesFolder = profiles && QFileInfo::exists(profiles->path())
                              ? KXQtPath(profiles.get(), true).platformSpecificPath()
                              : KXQtPathUtils::getCommonFolderPath(false) + "/CameraProfiles";
    // The folder may have changed since the last call, so the flag is cleared to make
    // loadProfilesList read again.
    mProfilesListLoaded = false;
    loadProfilesList();

    mCustomCameraProfilesFolder = nullptr;
    status = KXProductGetSupportFileUrlCopy(product, true, kKXProductSupportCommon, nullptr, kKXProductCameraProfiles,
                                            true, mCustomCameraProfilesFolder.out());
    if (status == kKXNoError)
        loadCustomCameraProfiles(nullptr);
    else if (status != kKXErrCancelled)
        KX_LOGGED(status);
    // The result is that of the custom folder's lookup alone. The bundled list has been loaded by
    // then, even if this reports a failure.
    return status;
}

void KXCoreFilterRAWDecodeStage2::loadProfilesList()
{
    if (mProfilesListLoaded)
        return;
    // Set before loading, and the outcome isn't checked, so the list is read once for each
    // initialize, however often the listing methods ask.
    mProfilesListLoaded = true;
    KXRawCameraProfileSupport::loadProfilesList(mCameraProfilesFolder + QDir::separator() + kProfilesList, false);
}

// Rebuilds the list of custom profiles and returns the ICC name of the one whose file is called
// `name`, since later lookups go by ICC name and not by file name. The result is null if `name` is
// null, no file matches or the matching file is skipped.
CFStringPtr KXCoreFilterRAWDecodeStage2::loadCustomCameraProfiles(CFStringRef name)
{
    const QMutexLocker lock(&sCustomCameraProfilesLock);
    const KXColorProfilePtr workingSpace = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    // Filled separately and moved into the member at the end, so the old list is replaced as a
    // whole. A missing folder leaves the new list empty.
    std::vector<KXSharedPtrC<__KXColorProfile>> loaded;
    CFStringPtr found;

    CFArrayPtr files;
    if (mCustomCameraProfilesFolder && KXFileMgrPathExists(mCustomCameraProfilesFolder)) {
        if (const int status = KXFileMgrGetFolderContentsCopy(mCustomCameraProfilesFolder, false, true, files.out()))
            KX_LOGGED(status);
    }
    for (CFIndex index = 0; files && index < files->count(); ++index) {
        const CFURLRef file = files->get<CFURLRef>(index);
        // A file that cannot be read gives no ICC data, and is skipped, logged, as a profile that cannot be set.
        CFDataPtr bytes;
        (void)KXFileMgrGetFileContentsCopy(file, bytes.out());
        const KXColorProfilePtr profile = KXColorProfileCreate();
        if (const int status = KXColorProfileSetICCData(profile, bytes)) {
            KX_LOGGED(status);
            continue;
        }
        // The cube converts to the ProPhoto working space, and loadCameraProfile names the same
        // standard profile as the destination. The two must be changed together.
        if (const int status
            = KXColorProfileCreateRGBColorCube4(profile, workingSpace, kKXRenderingIntentRelativeColorimetric)) {
            KX_LOGGED(status);
            continue;
        }
        if (!KXColorProfileGetColorCube(profile))
            continue;
        loaded.push_back(profile);
        if (name && file->lastPathComponent() == name->toQString())
            found = CFStringPtr::retain(KXColorProfileGetICCName(profile));
    }
    mCustomCameraProfiles = std::move(loaded);
    return found;
}

// Of several profiles with the same ICC name, the first loaded wins. The caller gets a counted
// reference, so the profile outlives a reload that replaces the list once the lock is released.
KXSharedPtrC<__KXColorProfile> KXCoreFilterRAWDecodeStage2::copyCustomCameraProfileNamed(CFStringRef iccName)
{
    if (!iccName)
        return nullptr;
    const QMutexLocker lock(&sCustomCameraProfilesLock);
    for (const KXSharedPtrC<__KXColorProfile>& profile : mCustomCameraProfiles) {
        if (textOf(KXColorProfileGetICCName(profile)) == iccName->toQString())
            return profile;
    }
    return nullptr;
}

QList<QString> KXCoreFilterRAWDecodeStage2::customCameraProfiles() const
{
    const QMutexLocker lock(&sCustomCameraProfilesLock);
    QList<QString> names;
    for (const KXSharedPtrC<__KXColorProfile>& profile : mCustomCameraProfiles)
        names.append(textOf(KXColorProfileGetICCName(profile)));
    return names;
}

QList<QString> KXCoreFilterRAWDecodeStage2::genericCameraProfiles() const
{
    loadProfilesList();
    QList<QString> names;
    // The prefix marks these names as generic once they are stored; loadCameraProfile takes it off
    // again before it searches.
    for (const QString& name : KXRawCameraProfileSupport::profileListForCamera(kGenericMaker, kGenericModel))
        names.append(kGenericPrefix + name);
    return names;
}

QList<QString> KXCoreFilterRAWDecodeStage2::matchingCameraProfiles() const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    if (!supportsCameraProfiles() || !proxy)
        return {};
    loadProfilesList();
    return KXRawCameraProfileSupport::profileListForCamera(proxy->maker(), proxy->model(), proxy->altId());
}

// Finds the camera's folder by comparing keys, taking the first match in name order. With no match
// it returns a path built from the corrected maker and model, which need not exist, so callers
// must cope with a missing folder.
KXQtPath KXCoreFilterRAWDecodeStage2::createDcpPath() const
{
    QString maker = textOf(cameraMaker());
    QString model = textOf(cameraModel());
    KXCorrectCameraMakeModel(maker, model);
    const QString camera = maker + " " + model;
    const QString key = cameraKey(camera);
    QString folder = camera;
    for (const QFileInfo& entry :
         QDir(dcpFolder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (cameraKey(entry.fileName()) == key) {
            folder = entry.fileName();
            break;
        }
    }
    return KXQtPath(QDir(dcpFolder()).filePath(folder), true);
}

QList<QString> KXCoreFilterRAWDecodeStage2::adobeCameraProfiles() const
{
    const KXQtPath folder = createDcpPath();
    if (!QFileInfo(folder.path()).isDir()) {
        KXLog("Path %s does not exist.\n", qUtf8Printable(folder.platformSpecificPath()));
        return {};
    }
    QList<QString> names;
    for (const QFileInfo& entry : filesOf(folder.path())) {
        // The names keep their suffix, because loadCameraProfile recognises this kind of profile
        // by the ".dcp" in its name.
        if (entry.suffix().compare("dcp", Qt::CaseInsensitive) == 0)
            names.append(entry.fileName());
    }
    KXLog("Found %d dcp files in %s.\n", int(names.size()), qUtf8Printable(folder.platformSpecificPath()));
    return names;
}

// Tries the sources in turn: a .dcp file from the camera's folder, a custom ICC profile, then the
// bundled list. The linear profile and an empty name load nothing and only clear what was there.
int KXCoreFilterRAWDecodeStage2::loadCameraProfile()
{
    KXRawProxyBuilder* proxy = rawProxy();
    if (!supportsKelvin() || !proxy)
        return kKXErrGeneric;
    const StMutexLocker lock(rawData()->mutex());

    const QString name = textOf(cameraProfile());
    const bool linear = name == kLinearProfile;
    const bool counts = !linear && !name.isEmpty();
    // Takes the custom profiles' lock while the raw data's mutex is held. Code that needs both
    // must take them in this order, or two threads could block each other.
    const KXSharedPtrC<__KXColorProfile> custom = linear ? nullptr : copyCustomCameraProfileNamed(cameraProfile());

    // With an unchanged name, the builder's profile and the correction are kept, and the tests
    // further down then skip the custom and bundled steps.
    if (!counts || name != textOf(mLoadedCameraProfile)) {
        if (proxy->cameraProfile()) {
            proxy->setCameraProfile(nullptr);
            mColorAdv = nullptr;
        }
        mColorCorrection = nullptr;
    }
    mLoadedCameraProfile = CFString::make(name);

    if (counts && name.contains(".dcp", Qt::CaseInsensitive)) {
        const QByteArray bytes = readWhole(entryNamed(createDcpPath().path(), name));
        if (bytes.isEmpty() || !proxy->setCameraProfile(&bytes))
            proxy->setCameraProfile(nullptr);
    }
    proxy->setLinearRaw(linear);

    // An existing correction belongs to the same name, as a change of name cleared it above, so
    // the cube image is built once for each choice.
    if (custom && !mColorCorrection) {
        if (const CFDataRef cube = KXColorProfileGetColorCube(custom)) {
            const int n = KXColorProfileGetGridSize(custom);
            KXCoreImageDesc desc;
            desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
            desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
            // The cube has the same number of points along each axis: a grid size of 17 gives 17 x
            // 17 x 17 = 4913 points.
            desc.setDataSize({n, n, n});
            desc.setData(cube);
            const auto correction = KXMakeShared<KXCoreFilterColorCorrection>();
            correction->setColorCubeImage(KXCoreImage::imageFromDesc(&desc).get());
            correction->setProfile(const_cast<__KXColorProfile*>(custom.get()));
            correction->setDestProfile(KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get());
            mColorCorrection = correction;
        }
    }

    // A .dcp name that could not be loaded also arrives here and is looked up in the bundled list.
    // A failed load leaves the builder without a profile, so the next call tries again.
    if (counts && !custom && !proxy->cameraProfile()) {
        const bool generic = name.startsWith(kGenericPrefix);
        // "Vyn Portrait" loses its first four characters and is searched for as "Portrait" under
        // the generic maker and model.
        const QString profile = generic ? name.mid(int(std::strlen(kGenericPrefix))) : name;
        const QString file = generic
                               ? KXRawCameraProfileSupport::findProfileForCamera(profile, kGenericMaker, kGenericModel)
                               : KXRawCameraProfileSupport::findProfileForCamera(profile, proxy->maker(),
                                                                                 proxy->model(), proxy->altId());
        // The file comes from the product's own list, and may lie in a folder below the list's.
        const QByteArray bytes
            = file.isEmpty() ? QByteArray() : readWhole(mCameraProfilesFolder + QDir::separator() + file);
        if (bytes.isEmpty() || !proxy->setCameraProfile(&bytes))
            proxy->setCameraProfile(nullptr);
    }
    return kKXErrGeneric;
}

QString KXCoreFilterRAWDecodeStage2::lookProfileDBPath(const QString&) const
{
    return KXQtPathUtils::getCommonFolderPath(false) + "/LUTs";
}

QList<QString> KXCoreFilterRAWDecodeStage2::lookProfileNames(const QString& category) const
{
    // The name is everything before the last dot, so that "Film 1.2.cube" is listed as "Film 1.2" and loads as such.
    QList<QString> names;
    for (const QFileInfo& entry : filesOf(lookProfileDBPath(category))) {
        if (isLookFile(entry))
            names.append(entry.completeBaseName());
    }
    return names;
}

int KXCoreFilterRAWDecodeStage2::loadLookProfile()
{
    KXRawProxyBuilder* proxy = rawProxy();
    if (!proxy)
        return kKXErrGeneric;
    const StMutexLocker lock(rawData()->mutex());

    const QString category = textOf(lookProfileCategory());
    const QString name = textOf(lookProfileName());
    // A look needs both a category and a name; if either is empty, a table still in place is
    // removed.
    if (category.isEmpty() || name.isEmpty()) {
        if (proxy->lookTable()) {
            proxy->setLookProfile(nullptr, {});
            mColorAdv = nullptr;
        }
    } else if (!proxy->lookTable() || category != textOf(mLoadedLookCategory) || name != textOf(mLoadedLookName)) {
        mColorAdv = nullptr;
        QFileInfo chosen;
        for (const QFileInfo& entry : filesOf(lookProfileDBPath(category))) {
            // Compares the same base name that lookProfileNames lists. If "Film.3dl" and
            // "Film.cube" both exist, the first in name order, "Film.3dl", is used.
            if (isLookFile(entry) && entry.completeBaseName() == name) {
                chosen = entry;
                break;
            }
        }
        // If nothing matched, `chosen` has an empty path, which readWhole turns into empty bytes,
        // and the table is cleared below.
        const QByteArray bytes = readWhole(chosen.filePath());
        if (bytes.isEmpty() || !proxy->setLookProfile(&bytes, chosen.suffix()))
            proxy->setLookProfile(nullptr, {});
    }
    if (!category.isEmpty())
        mLoadedLookCategory = CFString::make(category);
    // Remembered even if the load failed. That doesn't block another attempt, since a missing
    // table is by itself a reason to load.
    mLoadedLookName = CFString::make(name);
    return kKXErrGeneric;
}

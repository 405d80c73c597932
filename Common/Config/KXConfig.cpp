/*
 * Keeps a model of named bundles, fills it from the built-in defaults, lays the user's values over
 * them, and serves typed reads and writes by bundle and key. `initialize` has to run first, since
 * it registers the bundle type, loads the model and sets the path that `save` writes to. Reads and
 * writes go through `findBundle` to a `KXConfigBundle`, which finds the item. Setters change only
 * the model in memory; `save` writes it out and then calls the registered callbacks.
 */
#include "Common/Config/KXConfig.h"

#include "Common/Config/KXConfigBundle.h"
#include "Common/Config/KXConfigModel.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr char kDefaultsResource[] = ":/PriskLayers/KXConfig";
constexpr char kUserFileName[] = "KXConfig.json";

// Translates the status of an atomic write for callers of `save`. Each result differs from
// `QFileDevice::NoError`, which is 0, so a failed write can't be read as success; a status with no
// case of its own becomes `OpenError`.
QFileDevice::FileError toFileError(int status)
{
    switch (status) {
    case kKXSystemErrDiskFull: return QFileDevice::ResourceError;
    case kKXErrFailed: return QFileDevice::WriteError;
    default: return QFileDevice::OpenError;
    }
}

} // namespace

KXConfig* KXConfig::sharedInstance()
{
    // A function-local static is initialized once even when several threads arrive together. The
    // object is never deleted, so the pointer stays valid while other statics are being destroyed
    // at exit.
    static KXConfig* const sInstance = new KXConfig;
    return sInstance;
}

KXConfig::KXConfig()
    : mModel(KXMakeShared<KXConfigModel>())
{
}

KXConfig::~KXConfig() = default;

int KXConfig::initialize(CFStringRef productName)
{
    // Must come before either model is loaded, because the loader needs this factory to turn a
    // node of the bundle type into a `KXConfigBundle`.
    KXNode::registerNode(kKXConfigBundleTypeID, [] { return new KXConfigBundle; });
    KX_TRY(mModel->loadPath(kDefaultsResource));

    // Set whether or not the file exists, so that `save` can make it.
    mUserFile
        = KXQtPathUtils::getUserAppDataPathForProduct(CFStringToQString(productName), {}, true) + u'/' + kUserFileName;
    // Having no user file is normal, as on a first run, and leaves the defaults in force.
    if (QFileInfo::exists(mUserFile))
        overlayUserFile();
    return kKXNoError;
}

void KXConfig::overlayUserFile()
{
    // The file is read into a model of its own, so one that fails halfway leaves the defaults
    // untouched. The versions must be equal, not merely compatible: with defaults of version 3, a
    // file of version 2 or 4 is ignored. `initialize` succeeds either way.
    const auto userModel = KXMakeShared<KXConfigModel>();
    if (userModel->loadPath(mUserFile) == kKXNoError && userModel->version() == mModel->version())
        mModel->updateModel(userModel);
}

KXConfigBundle* KXConfig::findBundle(const QString& name) const
{
    // The cast gives null both when no node has this name and when the node found is not a bundle,
    // so callers need a single check.
    return dynamic_cast<KXConfigBundle*>(mModel->nodeWithClassID(name));
}

// Shared by the typed getters and setters. It can be const and still hand out a bundle that may be
// changed, because the model is held through a pointer. Success means only that the bundle was
// found, not that it has the item asked for.
template <class Access>
int KXConfig::withBundle(const QString& name, Access access) const
{
    KXConfigBundle* bundle = findBundle(name);
    KX_REQUIRE(bundle, kKXErrNotFound);
    access(*bundle);
    return kKXNoError;
}

int KXConfig::valueBool(const QString& bundle, const QString& key, bool& value) const
{
    return withBundle(bundle, [&](const KXConfigBundle& found) { value = found.valueBool(key); });
}

// A key that is missing or holds another type changes nothing and still returns `kKXNoError`;
// setters never create items.
int KXConfig::setValueBool(const QString& bundle, const QString& key, bool value)
{
    return withBundle(bundle, [&](KXConfigBundle& found) { found.setValueBool(key, value); });
}

int KXConfig::valueInt(const QString& bundle, const QString& key, int& value) const
{
    return withBundle(bundle, [&](const KXConfigBundle& found) { value = found.valueInt(key); });
}

int KXConfig::setValueInt(const QString& bundle, const QString& key, int value)
{
    return withBundle(bundle, [&](KXConfigBundle& found) { found.setValueInt(key, value); });
}

int KXConfig::valueFloat(const QString& bundle, const QString& key, float& value) const
{
    return withBundle(bundle, [&](const KXConfigBundle& found) { value = found.valueFloat(key); });
}

int KXConfig::setValueFloat(const QString& bundle, const QString& key, float value)
{
    return withBundle(bundle, [&](KXConfigBundle& found) { found.setValueFloat(key, value); });
}

int KXConfig::valueString(const QString& bundle, const QString& key, QString& value) const
{
    return withBundle(bundle, [&](const KXConfigBundle& found) { value = found.valueString(key); });
}

int KXConfig::setValueString(const QString& bundle, const QString& key, QString& value)
{
    return withBundle(bundle, [&](KXConfigBundle& found) { found.setValueString(key, value); });
}

KXConfigItem* KXConfig::configItem(const QString& bundle, const QString& key) const
{
    const KXConfigBundle* found = findBundle(bundle);
    return found ? found->itemForKey(key) : nullptr;
}

unsigned KXConfig::bundleCount() const
{
    // Counts all child nodes, including any that isn't a bundle, so `bundleAtIndex` can return
    // null for an index below this count.
    return unsigned(mModel->childCount());
}

KXConfigBundle* KXConfig::bundleAtIndex(unsigned index) const
{
    return dynamic_cast<KXConfigBundle*>(mModel->nodeAtIndex(int(index)));
}

int KXConfig::createArchive(IKXNodeCreateDelegate* delegate, QByteArray& archive) const
{
    QJsonObject info;
    mModel->createInfo(delegate, info);
    archive = QJsonDocument(info).toJson(QJsonDocument::Indented);
    return kKXNoError;
}

int KXConfig::save()
{
    QByteArray archive;
    KX_TRY(createArchive(nullptr, archive));
    // A failure returns before the broadcast, so services aren't told of values that didn't reach
    // the disk. The new values remain in the model.
    if (const int status = KXAtomicFile::write(mUserFile, archive))
        return toFileError(status);

    broadcastConfigChange();
    return kKXNoError;
}

int KXConfig::registerCallback(const QString& name, Callback callback)
{
    KX_REQUIRE(callback, kKXErrBadParam);
    const QMutexLocker lock(&mCallbackLock);
    // Only entries under the same name are compared. Registering one function under "a" and "b"
    // keeps both entries, and it then runs twice in each broadcast.
    const auto [first, last] = mCallbacks.equal_range(name);
    if (std::none_of(first, last, [&](const auto& entry) { return entry.second == callback; }))
        mCallbacks.emplace(name, callback);
    return kKXNoError;
}

void KXConfig::broadcastConfigChange()
{
    QMutexLocker lock(&mCallbackLock);
    // The callbacks run from a copy, after the lock is released. `QMutex` isn't recursive by
    // default, so a callback that registers another would otherwise deadlock. One added during a
    // broadcast is first called in the next.
    const auto callbacks = mCallbacks;
    lock.unlock();

    for (const auto& [name, callback] : callbacks)
        callback(this);
}

/*
 * Loads two class tables from JSON and answers look-ups by class number or name. Both loaders read
 * and parse the file before they take the exclusive lock, so readers, who share it, wait only
 * while a map is being filled. Loading the class model merges into what is there, whereas loading
 * the names replaces them. Look-ups copy their result out under the lock, so callers hold no
 * reference into a map.
 */
#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXCoreML/Features/KXCoreMLClassNames.h"

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

// The two class tables. Until the host loads them they are empty, and every look-up answers that it doesn't know the
// class.

namespace {

/// The whole file at `path`; 1059 when it can't be opened.
int readFile(const KXQtPath& path, QByteArray& bytes)
{
    QFile file(path.platformSpecificPath());
    // On failure `bytes` stays as the caller passed it.
    if (!file.open(QIODevice::ReadOnly))
        return kKXErrFileNotFound;
    bytes = file.readAll();
    return kKXNoError;
}

} // namespace

KXCoreMLClassModel* KXCoreMLClassModel::sharedInstance()
{
    // A local static is constructed once even when several threads make the first call, and it
    // keeps the object alive behind the plain pointer.
    static const KXSharedPtrCpp<KXCoreMLClassModel> instance = KXMakeShared<KXCoreMLClassModel>();
    return instance.get();
}

int KXCoreMLClassModel::initialize(const KXQtPath& path)
{
    return load(path);
}

int KXCoreMLClassModel::load(const KXQtPath& path)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    int status = readFile(path, bytes);
    // A read error keeps the present entries and still reaches the log line below, which reports
    // the status with the time.
    if (status != kKXNoError) {
        KX_LOGGED(status);
    } else {
        // Text that isn't JSON, or has no "model", loads nothing and is no failure.
        const QJsonArray model = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("model")).toArray();
        std::unique_lock lock(mMutex);
        for (const QJsonValue& value : model) {
            const QJsonObject element = value.toObject();
            const int id = element.value(QStringLiteral("vyn")).toInt();
            // A later element of the same class replaces the earlier; classes of earlier files stay.
            mEntries[id] = {element.value(QStringLiteral("parent")).toInt(),
                            element.value(QStringLiteral("oi")).toString().toStdString()};
        }
    }
    KXLogUTF8("KXCoreMLClassModel loaded in %ld ms with error: %d.\n", long(timer.elapsed()), status);
    return status;
}

bool KXCoreMLClassModel::idToOpenImagesClass(int id, std::string& name) const
{
    std::shared_lock lock(mMutex);
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return false;
    name = found->second.openImagesClass;
    return true;
}

bool KXCoreMLClassModel::openImagesClassToID(const std::string& name, int& id) const
{
    std::shared_lock lock(mMutex);
    // The map is keyed by ID, so this scans every entry in ascending order until one fits. When
    // classes 3 and 8 share a name, 3 is the answer.
    for (const auto& [classID, entry] : mEntries) {
        if (entry.openImagesClass == name) {
            id = classID;
            return true;
        }
    }
    return false;
}

bool KXCoreMLClassModel::parent(int id, int& parentID) const
{
    std::shared_lock lock(mMutex);
    // Cleared before the search, so an unknown class leaves 0 and not the caller's old value.
    parentID = 0;
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return false;
    parentID = found->second.parent;
    return parentID > 0;
}

KXCoreMLClassNames* KXCoreMLClassNames::sharedInstance()
{
    static const KXSharedPtrCpp<KXCoreMLClassNames> instance = KXMakeShared<KXCoreMLClassNames>();
    return instance.get();
}

int KXCoreMLClassNames::initialize(const KXQtPath& path)
{
    QByteArray bytes;
    if (const int status = readFile(path, bytes); status != kKXNoError)
        return status;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // Text that isn't a JSON object also gives an empty object, so it fails here, before the
    // present names are touched.
    if (object.isEmpty())
        return kKXErrFailed;
    // Only the first key, in the reader's order, holds the names.
    const QJsonArray names = object.begin().value().toArray();
    std::unique_lock lock(mMutex);
    // Clearing and refilling under one lock keeps readers from seeing a half-filled table.
    mNames.clear();
    for (const QJsonValue& value : names) {
        const QJsonObject element = value.toObject();
        mNames[element.value(QStringLiteral("id")).toInt()] = element.value(QStringLiteral("string")).toString();
    }
    return kKXNoError;
}

bool KXCoreMLClassNames::lookup(int id, QString& name) const
{
    std::shared_lock lock(mMutex);
    const auto found = mNames.find(id);
    if (found == mNames.end())
        return false;
    name = found->second;
    return true;
}

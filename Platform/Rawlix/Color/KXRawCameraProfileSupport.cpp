/*
 * Reads the profile list from JSON into one flat list, with the camera's names repeated for each
 * of its profiles, and searches it linearly. Before `loadProfilesList` has run, lookups find
 * nothing. Both lookups go through `profilesOf`, which copies the matches under the lock, so they
 * can walk them without holding it.
 */
#include "Platform/Rawlix/Color/KXRawCameraProfileSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

struct ListedProfile {
    QString maker;
    QString model;
    QString altId;
    QString name;
    QString file;
};

std::mutex sListMutex;
QList<ListedProfile> sList; // Guarded by sListMutex.

QList<ListedProfile> profilesOf(const QString& maker, const QString& model, const QString& altId)
{
    const auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    const std::lock_guard lock(sListMutex);
    QList<ListedProfile> found;
    for (const ListedProfile& profile : std::as_const(sList)) {
        // An empty `altId` is excluded, or it would match each camera that is listed without one.
        if ((same(profile.maker, maker) && same(profile.model, model))
            || (!altId.isEmpty() && same(profile.altId, altId))) {
            found.append(profile);
        }
    }
    return found;
}

} // namespace

bool KXRawCameraProfileSupport::loadProfilesList(const QString& path, bool append)
{
    QFile file(path);
    // A file that can't be opened or parsed gives an empty object. Reading happens before the lock
    // is taken, so lookups don't wait for the disk.
    const QJsonObject list = QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : "").object();

    const std::lock_guard lock(sListMutex);
    if (!append)
        sList.clear();
    for (const QJsonValue camera : list["cameras"].toArray()) {
        for (const QJsonValue profile : camera["profiles"].toArray()) {
            sList.append({camera["maker"].toString(), camera["model"].toString(), camera["altId"].toString(),
                          profile["name"].toString(), profile["file"].toString()});
        }
    }
    return list["cameras"].isArray();
}

QList<QString> KXRawCameraProfileSupport::profileListForCamera(const QString& maker, const QString& model,
                                                               const QString& altId)
{
    QList<QString> names;
    for (const ListedProfile& profile : profilesOf(maker, model, altId))
        names.append(profile.name);
    return names;
}

QString KXRawCameraProfileSupport::findProfileForCamera(const QString& name, const QString& maker, const QString& model,
                                                        const QString& altId)
{
    for (const ListedProfile& profile : profilesOf(maker, model, altId)) {
        // Unlike the camera's names, the profile's name must match in case. The first match in
        // list order wins.
        if (profile.name == name)
            return profile.file;
    }
    return {};
}

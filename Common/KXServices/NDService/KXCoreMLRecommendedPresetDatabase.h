#pragma once

#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"
#include "Platform/Foundation/CFData.h"

#include <QImage>
#include <QReadWriteLock>
#include <QSet>
#include <QString>

#include <map>
#include <string>
#include <vector>

class IKXHostConfig;
class KXCoreMLTensor;
class KXNDPresetWrapper;
class KXQtPath;

/// The presets that photos of a similar look recommend: each database is a vector database of image embeddings
/// (640 floats) keyed by a 36-character identifier, with a preset record as each entry's data. The databases of the
/// extras folders are read-only; the user's own, "My Style.db", grows as the catalog learns the user's edits.
class KXCoreMLRecommendedPresetDatabase {
public:
    static KXCoreMLRecommendedPresetDatabase* sharedInstance();
    /// The database of the user's own photos.
    static QString userDatabase() { return QStringLiteral("My Style.db"); }

    int startup(IKXHostConfig* host);
    void shutdown();
    int loadDatabase(const KXQtPath& path, bool readOnly);
    std::vector<QString> availableDatabases();
    uint64_t size(const QString& database);
    /// Whether the named database holds the key; `found` is false on any failure or when it isn't open.
    int contains(const QString& database, const QString& key, bool& found);
    int put(const QString& database, const QString& key, const KXCoreMLTensor& vector, KXNDPresetWrapper* preset);
    /// The presets of the entries nearest to `vector`, nearest first; the caller owns one reference to each.
    int recommendedPresetsCopy(const QString& database, const KXCoreMLTensor& vector, uint64_t count,
                               const std::string& pluginID, std::vector<KXNDPresetWrapper*>& presets);
    QImage categoryImage(const QString& database);

    static void createOptions(bool readOnly, KXCoreMLVectorDatabaseOptions& options);
    /// The record of a preset: a magic, a version and sections of metadata and settings; the caller owns `data`.
    static int createDataFromPreset(KXNDPresetWrapper* preset, CFDataRef& data);
    static int createPresetFromData(CFDataRef data, const std::string& pluginID, KXNDPresetWrapper*& preset);
    /// A preset made of a photo's settings, keeping only the effects and their gradient masks, for the caller to
    /// release; none when the settings hold no effects.
    static int createPresetFromPhotoSettings(KXNDPresetWrapper* photoSettings, KXNDPresetWrapper*& preset);

private:
    KXCoreMLRecommendedPresetDatabase();
    ~KXCoreMLRecommendedPresetDatabase();

    int scan(const QString& folder);
    bool databaseExists(const QString& name);
    KXSharedPtrCpp<KXCoreMLVectorDatabase> getDatabase(const QString& name);

    QString mRandomDatabase;
    QSet<QByteArray> mAllowedPluginIDs;
    QString mUserAppData;
    QString mExtras[2];
    QReadWriteLock mLock;
    std::map<QString, KXSharedPtrCpp<KXCoreMLVectorDatabase>> mDatabases;
};

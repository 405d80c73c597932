#pragma once

#include <QString>

class KXCoreMLTensor;
class KXNDPresetWrapper;

/// The presets that the user's photos recommend, by their image embeddings. This library doesn't have the
/// recommendation store, so nothing can be kept in it.
class KXCoreMLRecommendedPresetDatabase {
public:
    static KXCoreMLRecommendedPresetDatabase* sharedInstance();
    /// The database of the user's own photos.
    static QString userDatabase() { return QStringLiteral("My Style.db"); }
    /// A preset made of a photo's settings, for the caller to release.
    static int createPresetFromPhotoSettings(KXNDPresetWrapper* photoSettings, KXNDPresetWrapper*& preset);

    int put(const QString& database, const QString& key, const KXCoreMLTensor& vector, KXNDPresetWrapper* preset);
    /// Whether the named database holds an entry for the photo's guid; `contained` is false on any failure.
    int contains(const QString& database, const QString& guid, bool& contained);

private:
    KXCoreMLRecommendedPresetDatabase() = default;
};

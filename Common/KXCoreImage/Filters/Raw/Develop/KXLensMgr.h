#pragma once

#include "Common/KXCoreImage/Filters/Raw/Develop/IKXLensMgrServices.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <map>
#include <string>

class IKXRawlixData;
class KXExploreKey;
class KXLensData;
struct _KXRawlixLensData;

/// The user's lens overrides: for a lens, named by its maker and model, the lens-correction style (a preset of the
/// settings service) to use in place of what the lens database has. The table is stored as one hidden preset. The
/// settings service and the catalog lie above it, and are reached through `IKXLensMgrServices`.
///
/// One instance lives for the whole process. The table is guarded by a mutex of its own, so that the lookups can run
/// on the threads that open images and the settings bus's thread; `initialize` runs before anything else can reach it.
class KXLensMgr : public IKXLensMgrServices::DeletionListener {
public:
    static KXLensMgr* sharedInstance();

    /// The settings bus's listener operation, on the bus's thread: the overrides of the deleted styles are forgotten,
    /// all of them in one `removeOverrides`.
    void message(const QList<QString>& deletedPresetIDs) override;

    /// Loads the table once the settings service runs, and registers for deletions and for the document library's
    /// lens lookups.
    int initialize();
    /// Forgets overrides whose style is gone.
    int shutdown();

    /// The lens of a catalog photo, from its metadata.
    int getLensData(const KXExploreKey& key, KXLensData& data);
    /// Assigns a style to the lens of a catalog photo, and saves the table.
    int setUserLensOverride(const KXExploreKey& key, const QString& styleID);
    /// The override's lens and corrections; false, with nothing written, for a lens without one.
    bool userLensOverrideCopy(const QString& maker, const QString& model, QString& lensMaker, QString& lensModel,
                              float& distortion, float& vignetteAmount, float& vignetteMidpoint, float& defringePurple,
                              float& defringeGreen, float& defringeStrength, QString& styleID);
    QString overrideStyleIDWithLens(const QString& maker, const QString& model);
    bool hasOverride(CFStringRef maker, CFStringRef model);
    static QString createDisplayName(const QString& maker, const QString& model);
    /// Erases the overrides whose style no longer exists, and saves the table if any were.
    int reconcileOverrides();
    /// Hands a photo's lens to the RAW library, which looks up its corrections. An unknown lens is no failure.
    int setLensData(IKXRawlixData* data, const _KXRawlixLensData& lens, bool automatic);

protected:
    KXLensMgr();
    virtual ~KXLensMgr() = default;

    static QString makeUserLensKey(const QString& maker, const QString& model);
    /// The style preset's data, for which the services' preset stands here; null for none or on any failure.
    CFDataPtr findStyleByIDCopy(const QString& styleID);
    /// The style preset's data as a dictionary; null for none.
    CFDictionaryPtr createStyleFromStyleID(const QString& styleID);
    int loadUserLensOverrides();
    int saveUserLensOverrides();
    /// Forgets the overrides whose style was deleted.
    void removeOverrides(const QList<QString>& styleIDs);

    /// The stored form of the table, and back. Data that isn't such a document gives an empty table.
    static QByteArray overridesDocument(const std::map<QString, QString>& table);
    static std::map<QString, QString> parseOverridesDocument(const QByteArray& document);

    static bool overrideCB(CFStringRef maker, CFStringRef model, CFStringRef& lensMaker, CFStringRef& lensModel,
                           float* distortion, float* vignetteAmount, float* vignetteMidpoint, float* defringePurple,
                           float* defringeGreen, float* defringeStrength);

    std::map<QString, QString> mOverrides; // Guarded by mMutex.
    /// Whether the table holds what the store holds. Until it does, saving would replace overrides that a failed read
    /// didn't see, so the table isn't saved.
    bool mLoaded = false; // Guarded by mMutex.
    const std::string mPluginID;
    QMutex mMutex;
};

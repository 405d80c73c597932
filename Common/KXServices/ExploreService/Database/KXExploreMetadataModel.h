#pragma once

#include "Common/KXServices/ExploreService/Database/KXExploreTextSet.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Platform/Core/KXSharedPtr.h"

#include <atomic>
#include <vector>

class IExploreDatabase;
class KXExploreHierarchicalKeywordsModel;
class KXExploreKeywordsModel;
class KXExploreKeywordsModelAdapter;
class KXExploreLabelModelAdapter;
class KXExploreLabelsModel;
class KXExploreMetadataProperties;

/// The metadata values that the catalog's photos carry, for filters and for completing what the user types: keywords,
/// keyword paths, labels, authors, cameras with their serial numbers, and lenses.
///
/// Any thread may read and add values. Each set is kept in the catalog database as one record under a name of its own.
class KXExploreMetadataModel : public CBaseCore {
public:
    static const QString kKeywordsRecord;
    static const QString kAuthorsRecord;
    static const QString kCamerasRecord;
    static const QString kCameraSNsRecord;
    static const QString kLensesRecord;
    static const QString kLabelsRecord;

    KXExploreMetadataModel();
    ~KXExploreMetadataModel() override;

    /// Whether a value came or went since the model was made. It stays set.
    bool changed() const { return mChanged; }

    KXExploreTextSet::Texts authors() const { return mAuthors.texts(); }
    KXExploreTextSet::Texts cameras() const { return mCameras.texts(); }
    /// The camera model and its serial number, joined by "||".
    KXExploreTextSet::Texts cameraSNs() const { return mCameraSNs.texts(); }
    KXExploreTextSet::Texts lenses() const { return mLenses.texts(); }
    KXExploreTextSet::Texts keywords() const;
    KXExploreTextSet::Texts labels() const;

    /// The caller releases what these two give.
    KXExploreKeywordsModel* getKeywordsModelCopy() const;
    KXExploreHierarchicalKeywordsModel* getHierarchicalKeywordsModelCopy() const;
    /// New adapters that the caller owns, for the thread of the user interface.
    KXExploreKeywordsModelAdapter* makeAutocompleteModel() const;
    KXExploreLabelModelAdapter* makeLabelAutocompleter() const;

    /// A path such as "Animals|Dog" adds each of its levels as a keyword, and itself to the paths.
    int addMasterKeyword(const QString& keyword, bool notify);
    int removeMasterKeyword(const QString& keyword);
    /// Takes the values of a photo's record, which the caller has locked, and appends a message for each new path.
    int extractValues(KXExploreMetadataProperties* record, std::vector<KXExploreServiceChange>& changes);

    /// Reads every set. A failure is logged, the rest still read, and the last read's status returned.
    int load(IExploreDatabase* database);
    /// Writes every set, and stops at the first failure.
    int save(IExploreDatabase* database);

    /// Replaces `values` with the set of texts stored under `key`; a record that is absent leaves them alone, and one
    /// that can't be read gives an empty set.
    static int loadSet(IExploreDatabase* database, const QString& key, KXExploreTextSet::Texts& values);
    static int saveSet(IExploreDatabase* database, const QString& key, const KXExploreTextSet::Texts& values);

private:
    /// Each reads or writes the one set of its name.
    int loadAuthors(IExploreDatabase* database);
    int loadCameras(IExploreDatabase* database);
    int loadCameraSNs(IExploreDatabase* database);
    int loadLenses(IExploreDatabase* database);
    int loadKeywords(IExploreDatabase* database);
    int loadLabels(IExploreDatabase* database);
    int saveAuthors(IExploreDatabase* database);
    int saveCameras(IExploreDatabase* database);
    int saveCameraSNs(IExploreDatabase* database);
    int saveLenses(IExploreDatabase* database);
    int saveKeywords(IExploreDatabase* database);
    int saveLabels(IExploreDatabase* database);
    int loadInto(IExploreDatabase* database, const QString& key, KXExploreTextSet& set);
    void noteChange(bool grew)
    {
        if (grew)
            mChanged = true;
    }

    std::atomic<bool> mChanged = false;
    KXSharedPtrCpp<KXExploreKeywordsModel> mKeywords;
    KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel> mHierarchy;
    KXExploreTextSet mAuthors;
    KXExploreTextSet mCameras;
    KXExploreTextSet mCameraSNs;
    KXExploreTextSet mLenses;
    KXSharedPtrCpp<KXExploreLabelsModel> mLabels;
};

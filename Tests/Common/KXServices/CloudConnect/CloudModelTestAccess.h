#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"

#include <QJsonObject>

#include <vector>

/// The sync model's state that only the tests look at.
struct KXCloudConnectModelTestAccess {
    /// Puts a store object in the model before it opens, as `open` would have made one: the model then opens that one.
    static void placeStore(KXCloudConnectModel& model, KXSharedPtrCpp<KXExploreLevelDB> store)
    {
        model.mStore = std::move(store);
    }
    static bool loaded(const KXCloudConnectModel& model) { return model.mLoaded; }
    /// Whether the model's objects in memory hold the GUID; a model not loaded yet holds only what it met since.
    static bool holds(const KXCloudConnectModel& model, const QString& guid) { return model.mCache->guidExists(guid); }
    /// Writes a named record as the store keeps the sync's JSON records, as a job of another build or the journal of
    /// changes would have left it.
    static int putRecord(KXCloudConnectModel& model, const QString& key, const QJsonObject& record)
    {
        return model.putRecord(key, record);
    }
    /// Appends the records whose keys begin with the prefix, in key order.
    static int getRecords(KXCloudConnectModel& model, const QString& prefix, std::vector<QJsonObject>& records)
    {
        return model.getRecords(prefix, records);
    }
    /// The named record, an empty object when there is none.
    static int getRecord(KXCloudConnectModel& model, const QString& key, QJsonObject& record)
    {
        return model.getRecord(key, record);
    }
};

#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"

#include <QJsonObject>

/// The sync model's state that only the tests look at.
struct KXCloudConnectModelTestAccess {
    /// Puts a store object in the model before it opens, as `open` would have made one: the model then opens that one.
    static void placeStore(KXCloudConnectModel& model, KXSharedPtrCpp<KXExploreLevelDB> store)
    {
        model.mStore = std::move(store);
    }
    static bool loaded(const KXCloudConnectModel& model) { return model.mLoaded; }
    /// The named record, an empty object when there is none.
    static int getRecord(KXCloudConnectModel& model, const QString& key, QJsonObject& record)
    {
        return model.getRecord(key, record);
    }
};

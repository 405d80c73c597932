/*
 * Collects item updates and named JSON records in one batch, then commits them to the store with a
 * single write. Both `gather` overloads only fill the batch and raise its count; nothing reaches
 * the store until `write`, which leaves the batch empty for the next round.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"

#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreWriteBatch.h"
#include "Platform/Core/KXErrors.h"

KXCloudConnectWrites::KXCloudConnectWrites()
    : mBatch(std::make_unique<KXExploreWriteBatch>())
{
}

KXCloudConnectWrites::~KXCloudConnectWrites() = default;

int KXCloudConnectModel::gather(KXCloudConnectWrites& writes, KXExploreLevelDB& database, KXExploreBaseItem* item)
{
    KX_TRY(database.addUpdate(*writes.mBatch, item));
    ++writes.mCount;
    return kKXNoError;
}

int KXCloudConnectModel::gather(KXCloudConnectWrites& writes, const QString& key, const QJsonObject& record)
{
    writes.mBatch->put(key.toStdString(), recordBytes(record).toStdString());
    ++writes.mCount;
    return kKXNoError;
}

int KXCloudConnectModel::write(KXCloudConnectWrites& writes)
{
    if (writes.empty())
        return kKXNoError;
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    // The model's store always writes synchronously, named records and items alike.
    const int result = database->write(*writes.mBatch);
    // The batch is emptied after a failed write too, so a caller that wants another try has to
    // gather everything again.
    writes.mBatch->clear();
    writes.mCount = 0;
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Platform/Core/KXErrors.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// A job record as the store keeps it: the indented text of its JSON.
QByteArray recordText(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

KXCloudConnectPrefixWalk::KXCloudConnectPrefixWalk(leveldb::DB* engine, const char* prefix)
    : mPrefix(prefix)
{
    if (!engine)
        return;
    mIterator.reset(engine->NewIterator(leveldb::ReadOptions()));
    mIterator->Seek(leveldb::Slice(mPrefix.constData(), size_t(mPrefix.size())));
}

KXCloudConnectPrefixWalk::~KXCloudConnectPrefixWalk() = default;

bool KXCloudConnectPrefixWalk::next(QString& name, QByteArray& value)
{
    if (!mIterator || !mIterator->Valid())
        return false;
    const leveldb::Slice key = mIterator->key();
    if (!key.starts_with(leveldb::Slice(mPrefix.constData(), size_t(mPrefix.size()))))
        return false;
    name = QString::fromUtf8(key.data() + mPrefix.size(), qsizetype(key.size()) - mPrefix.size());
    const leveldb::Slice data = mIterator->value();
    value = QByteArray(data.data(), qsizetype(data.size()));
    mIterator->Next();
    return true;
}

KXCloudConnectJobDBCursor::KXCloudConnectJobDBCursor(leveldb::DB* engine, KXCloudConnectController* controller)
    : mWalk(engine, KXCloudConnectJobDB::kPrefix)
    , mController(controller)
{
}

bool KXCloudConnectJobDBCursor::next(QString& id, KXCloudConnectControllerJob*& job)
{
    job = nullptr;
    id.clear();
    QByteArray value;
    if (!mWalk.next(id, value))
        return false;
    const QJsonObject record = QJsonDocument::fromJson(value).object();
    if (const int error = mController->createJobFromJson(record, job); error != kKXNoError)
        logged(error);
    return true;
}

KXCloudConnectJobDB::KXCloudConnectJobDB(IExploreDatabase* store, KXCloudConnectController* controller)
    : mStore(store)
    , mController(controller)
{
}

int KXCloudConnectJobDB::write(const KXCloudConnectControllerJob* job)
{
    const QJsonObject record = job->toJson();
    if (!mStore)
        return KX_LOGGED(kKXErrRecord);
    if (record.isEmpty())
        return kKXNoError;
    return logged(mStore->put(keyOf(job->id()), recordText(record)));
}

int KXCloudConnectJobDB::remove(const QString& key)
{
    if (!mStore)
        return KX_LOGGED(kKXErrRecord);
    return logged(mStore->remove(key));
}

int KXCloudConnectJobDB::removeAll()
{
    leveldb::DB* engine = mStore ? mStore->implementation() : nullptr;
    if (!engine)
        return KX_LOGGED(kKXErrRecord);
    // The keys first, then the removals: the walk reads the store as it stood when it began.
    std::vector<QString> keys;
    {
        KXCloudConnectPrefixWalk walk(engine, kPrefix);
        QString name;
        QByteArray value;
        while (walk.next(name, value))
            keys.push_back(kPrefix + name);
    }
    int result = kKXNoError;
    for (const QString& key : keys)
        result = remove(key);
    return result;
}

int KXCloudConnectJobDB::openCursor(std::unique_ptr<KXCloudConnectJobDBCursor>& cursor)
{
    cursor.reset();
    if (leveldb::DB* engine = mStore->implementation())
        cursor = std::make_unique<KXCloudConnectJobDBCursor>(engine, mController);
    return kKXNoError;
}

KXCloudConnectJobFacade::KXCloudConnectJobFacade()
    : mLastJobId(KXCloudConnectController::jobIdCounter())
{
}

KXCloudConnectJobFacade::~KXCloudConnectJobFacade()
{
    // The counter becomes one above the last ID this facade gave, so the next job drawn takes the one after that. It
    // only ever rises: jobs that the controller queued meanwhile keep their IDs, and no new job writes over one's
    // record.
    const int counter = mLastJobId + 1;
    KXCloudConnectController::raiseJobIdCounter(counter + 1);
}

int KXCloudConnectJobFacade::open(const KXQtPath& folder)
{
    auto model = KXMakeShared<KXCloudConnectModel>();
    bool upgrade = false;
    const int result = model->open(folder, nullptr, true, upgrade);
    if (result == kKXNoError)
        mModel = model;
    return result;
}

int KXCloudConnectJobFacade::write(KXCloudConnectControllerJob* job)
{
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(job);
    KX_REQUIRE(mModel && mModel->jobDB(), kKXErrRecord);
    job->setId(++mLastJobId);
    return mModel->jobDB()->write(job);
}

int KXCloudConnectJobFacade::queueStoreObject(const QString& guid)
{
    KX_REQUIRE(mModel, kKXErrRecord);
    auto* job = new KXCloudConnectStoreObjectsJob(nullptr);
    job->setEntries({{guid, {}, false}});
    return write(job);
}

int KXCloudConnectJobFacade::queueDeleteObject(const KXExploreKey& key)
{
    KX_REQUIRE(mModel, kKXErrRecord);
    auto* job = new KXCloudConnectDeleteObjectsJob(nullptr);
    job->setKeys({key});
    job->setSendMessages(true);
    return write(job);
}

int KXCloudConnectJobFacade::queueRestoreFromBackup(const QString& oldClientGuid, const QString& newClientGuid,
                                                    const QString& newName)
{
    KX_REQUIRE(mModel, kKXErrRecord);
    auto* job = new KXCloudConnectRestoreFromBackupJob(nullptr);
    job->setClients(oldClientGuid, newClientGuid, newName);
    job->setPriority(110);
    return write(job);
}

KXCloudConnectStateDBCursor::KXCloudConnectStateDBCursor(leveldb::DB* engine)
    : mWalk(engine, KXCloudConnectStateDB::kPrefix)
{
}

bool KXCloudConnectStateDBCursor::next(QString& name, int& type, int& state)
{
    QByteArray value;
    if (!mWalk.next(name, value))
        return false;
    const QJsonObject record = QJsonDocument::fromJson(value).object();
    type = record["type"].toInt();
    state = record["state"].toInt();
    return true;
}

KXCloudConnectStateDB::KXCloudConnectStateDB(IExploreDatabase* store)
    : mStore(store)
{
}

int KXCloudConnectStateDB::put(const QString& name, int type, int state)
{
    return logged(mStore->put(kPrefix + name, recordText({{"type", type}, {"state", state}})));
}

int KXCloudConnectStateDB::get(const QString& name, int& state)
{
    state = 0;
    QByteArray value;
    const int result = logged(mStore->get(kPrefix + name, value));
    state = QJsonDocument::fromJson(value).object()["state"].toInt();
    return result;
}

int KXCloudConnectStateDB::openCursor(std::unique_ptr<KXCloudConnectStateDBCursor>& cursor)
{
    cursor.reset();
    if (leveldb::DB* engine = mStore->implementation())
        cursor = std::make_unique<KXCloudConnectStateDBCursor>(engine);
    return kKXNoError;
}

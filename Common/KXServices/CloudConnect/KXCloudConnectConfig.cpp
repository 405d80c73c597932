#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr const char* kStorageAuthorizationKey = "StorageAuthorization";

} // namespace

KXCloudConnectConfig::KXCloudConnectConfig(const QString& secretFile)
    : mSecrets(secretFile)
{
}

QString KXCloudConnectConfig::secretName(const char* which)
{
    // One installation's secrets stay apart from another's that shares the store.
    return QString("%1.%2").arg(mClientGuid.isEmpty() ? QString("default") : mClientGuid, which);
}

int KXCloudConnectConfig::clear()
{
    {
        const std::lock_guard lock(mMutex);
        mSecrets.remove(mSecretRef);
        mSecrets.remove(mStorageSecretRef);
        mUserId.clear();
        mSecretRef.clear();
        mClientName.clear();
        mClientGuid.clear();
        mStorageBucket.clear();
        mStorageId.clear();
        mStorageSecretRef.clear();
        mFlags = 0;
    }
    if (const int error = save(); error != kKXNoError)
        return KX_LOGGED(error);
    return kKXNoError;
}

#define KX_LOCKED_FIELD(Getter, Setter, member)                                                                        \
    QString KXCloudConnectConfig::Getter()                                                                             \
    {                                                                                                                  \
        const std::lock_guard lock(mMutex);                                                                            \
        return member;                                                                                                 \
    }                                                                                                                  \
    void KXCloudConnectConfig::Setter(const QString& value)                                                            \
    {                                                                                                                  \
        const std::lock_guard lock(mMutex);                                                                            \
        member = value;                                                                                                \
    }

KX_LOCKED_FIELD(getUserID, setUserID, mUserId)
KX_LOCKED_FIELD(getServer, setServer, mServer)
KX_LOCKED_FIELD(getStorageBucket, setStorageBucket, mStorageBucket)
KX_LOCKED_FIELD(getStorageID, setStorageID, mStorageId)
KX_LOCKED_FIELD(getClientGuid, setClientGuid, mClientGuid)
#undef KX_LOCKED_FIELD

QString KXCloudConnectConfig::getSecret()
{
    const std::lock_guard lock(mMutex);
    return mSecrets.get(mSecretRef);
}

void KXCloudConnectConfig::setSecret(const QString& secret)
{
    const std::lock_guard lock(mMutex);
    mSecretRef = mSecrets.put(secretName("secret"), secret);
}

QString KXCloudConnectConfig::getStorageSecret()
{
    const std::lock_guard lock(mMutex);
    return mSecrets.get(mStorageSecretRef);
}

void KXCloudConnectConfig::setStorageSecret(const QString& secret)
{
    const std::lock_guard lock(mMutex);
    mStorageSecretRef = mSecrets.put(secretName("storage"), secret);
}

QString KXCloudConnectConfig::getClientName()
{
    const std::lock_guard lock(mMutex);
    return mClientName;
}

void KXCloudConnectConfig::setClientName(const QString& name)
{
    {
        const std::lock_guard lock(mMutex);
        mClientName = name;
    }
    save();
}

bool KXCloudConnectConfig::isEnrolled()
{
    const std::lock_guard lock(mMutex);
    return mFlags & kFlagEnrolled;
}

void KXCloudConnectConfig::setEnrolled(bool enrolled)
{
    const std::lock_guard lock(mMutex);
    mFlags = enrolled ? (mFlags | kFlagEnrolled) : (mFlags & ~kFlagEnrolled);
}

bool KXCloudConnectConfig::aggregateJobs()
{
    const std::lock_guard lock(mMutex);
    return mAggregateJobs;
}

QDateTime KXCloudConnectConfig::getLastExtrasCheck()
{
    const std::lock_guard lock(mMutex);
    return mLastExtrasCheck;
}

void KXCloudConnectConfig::setLastExtrasCheck(const QDateTime& time)
{
    const std::lock_guard lock(mMutex);
    mLastExtrasCheck = time;
}

KXQtPath KXCloudConnectConfig::getLoggingPath()
{
    const std::lock_guard lock(mMutex);
    return mLoggingPath;
}

void KXCloudConnectConfig::setLoggingPath(const KXQtPath& path)
{
    const std::lock_guard lock(mMutex);
    mLoggingPath = path;
}

QJsonObject KXCloudConnectConfig::toJson()
{
    const std::lock_guard lock(mMutex);
    QJsonObject json;
    if (!mStorageId.isEmpty() || !mStorageSecretRef.isEmpty()) {
        json["CurrentAuthorization"] = kStorageAuthorizationKey;
        json[kStorageAuthorizationKey]
            = QJsonObject {{"type", 4}, {"client_id", mStorageId}, {"client_secret", mStorageSecretRef}};
    }
    if (!mUserId.isEmpty())
        json["UserID"] = mUserId;
    if (!mSecretRef.isEmpty())
        json["Secret"] = mSecretRef;
    if (!mServer.isEmpty())
        json["Server"] = mServer;
    json["MachineName"] = mClientName;
    json["ClientGuid"] = mClientGuid;
    json["AggregateJobs"] = mAggregateJobs;
    if (!mStorageBucket.isEmpty())
        json["StorageBucket"] = mStorageBucket;
    json["Flags"] = qint64(mFlags);
    json["LastAssetCheck"] = KXCloudConnectUtils::dateToJson(mLastExtrasCheck);
    return json;
}

bool KXCloudConnectConfig::fromJson(const QJsonObject& json)
{
    const std::lock_guard lock(mMutex);
    mClientGuid = json["ClientGuid"].toString();
    bool moved = false;
    // A value that is no reference is a secret written in the clear: it moves into the store once.
    const auto takeSecret = [&](const QString& stored, const char* which) {
        if (stored.isEmpty() || KXCloudConnectSecretStore::isReference(stored))
            return stored;
        moved = true;
        return mSecrets.put(secretName(which), stored);
    };
    if (const QString key = json["CurrentAuthorization"].toString(); !key.isEmpty()) {
        const QJsonObject authorization = json[key].toObject();
        mStorageId = authorization["client_id"].toString();
        mStorageSecretRef = takeSecret(authorization["client_secret"].toString(), "storage");
    }
    mSecretRef = takeSecret(json["Secret"].toString(), "secret");
    mUserId = json["UserID"].toString();
    mClientName = json["MachineName"].toString();
    mStorageBucket = json["StorageBucket"].toString();
    mServer = json["Server"].toString();
    mAggregateJobs = json["AggregateJobs"].toBool(true);
    mFlags = unsigned(json["Flags"].toVariant().toLongLong());
    mLastExtrasCheck = KXCloudConnectUtils::dateFromJson(json["LastAssetCheck"].toString());
    return moved;
}

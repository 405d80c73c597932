/*
 * Holds the sync's settings in memory, converts them to and from JSON, and builds storage
 * authorizations from them on request. The fields keep only the references that `mSecrets`
 * returns; a secret itself is looked up when a getter or `resolvedAuthorization` needs it. Each
 * authorization is rebuilt from the stored JSON and then given the one shared session, which is
 * acquired when its token is empty. `mMutex` guards the settings and `mSessionMutex` the session,
 * and the first is released before the second is taken. `save()` is called with neither held,
 * because `toJson` locks `mMutex` itself.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The key under which older versions stored every storage authorization.
/// The fields of an authorization's JSON that hold secrets besides its client secret, which is the storage key.
constexpr const char* kAuthorizationTokens[]
    = {"access_token", "access_token_secret", "refresh_token", "authorization_code", "id_token"};

} // namespace

KXCloudConnectConfig::KXCloudConnectConfig(const QString& secretFile)
    : mSecrets(secretFile)
{
}

// Reads `mClientGuid` without locking: the callers already hold `mMutex`, which isn't recursive.
// With the GUID "abc", "storage" gives "abc.storage"; before a GUID is set it gives
// "default.storage". References made earlier aren't renamed when the GUID changes.
QString KXCloudConnectConfig::secretName(const char* which)
{
    // One installation's secrets stay apart from another's that shares the store.
    return QString("%1.%2").arg(mClientGuid.isEmpty() ? QString("default") : mClientGuid, which);
}

// Forgets the account, its credentials and the client's identity. The server, the job aggregation
// setting, the last extras check and the logging path stay as they are.
int KXCloudConnectConfig::clear()
{
    {
        const std::lock_guard lock(mMutex);
        // The store's entries go first, while the references that name them are still held; once
        // the fields are cleared nothing here could find them.
        mSecrets.remove(mSecretRef);
        mSecrets.remove(mStorageSecretRef);
        for (const char* token : kAuthorizationTokens)
            mSecrets.remove(mAuthorization.value(token).toString());
        mAuthorizationKey.clear();
        mAuthorization = {};
        mUserId.clear();
        mSecretRef.clear();
        mClientName.clear();
        mImageSize.clear();
        mClientGuid.clear();
        mStorageBucket.clear();
        mStorageId.clear();
        mStorageSecretRef.clear();
        mFlags = 0;
    }
    // Runs after the lock's scope has ended: a `save()` that calls `toJson` would otherwise
    // deadlock on `mMutex`.
    if (const int error = save(); error != kKXNoError)
        return KX_LOGGED(error);
    return kKXNoError;
}

// Defines a getter and setter pair that copies the value under the lock. These setters don't save,
// unlike `setClientName` and `setImageSize`, so a change lasts only once the caller saves.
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

// The entry's name is built from the GUID of this moment, so the GUID has to be set first for the
// secret to be filed under it.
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

// Only the reference field changes. The `client_secret` inside `mAuthorization` may lag behind,
// which does no harm: `toJson` and `resolvedAuthorization` both write the field's value over it.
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

QString KXCloudConnectConfig::getImageSize()
{
    const std::lock_guard lock(mMutex);
    return mImageSize;
}

void KXCloudConnectConfig::setImageSize(const QString& size)
{
    {
        const std::lock_guard lock(mMutex);
        mImageSize = size;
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
    // Touches the enrolled bit alone and keeps the others: flags of 3 become 7 on enrolling and 3
    // again on leaving.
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
    // Without a key there is no name to store the authorization under, so it is left out even if
    // `mAuthorization` still holds one.
    if (!mAuthorizationKey.isEmpty()) {
        // The storage credentials are the authorization's client ID and secret; the secret goes as its reference.
        QJsonObject authorization = mAuthorization;
        authorization["client_id"] = mStorageId;
        authorization["client_secret"] = mStorageSecretRef;
        // The authorization sits at the top level under its own key, and this entry says which one
        // to read. A key "K" gives "CurrentAuthorization": "K" next to "K": {...}.
        json["CurrentAuthorization"] = mAuthorizationKey;
        json[mAuthorizationKey] = authorization;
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
    // `QJsonValue` has no unsigned form; the wider signed type keeps a high flag bit from turning
    // the number negative.
    json["Flags"] = qint64(mFlags);
    json["LastAssetCheck"] = KXCloudConnectUtils::dateToJson(mLastExtrasCheck);
    return json;
}

// Can be run repeatedly: tokens that are absent or already references are skipped, so a second
// pass over the same object changes nothing and returns false.
bool KXCloudConnectConfig::storeAuthorizationSecrets(QJsonObject& authorization)
{
    bool moved = false;
    for (const char* token : kAuthorizationTokens) {
        const QString stored = authorization.value(token).toString();
        if (stored.isEmpty() || KXCloudConnectSecretStore::isReference(stored))
            continue;
        // The name carries a further part, such as "abc.storage.access_token", which keeps it
        // apart from the storage key's "abc.storage".
        authorization[token] = mSecrets.put(secretName("storage.") + token, stored);
        moved = true;
    }
    return moved;
}

bool KXCloudConnectConfig::fromJson(const QJsonObject& json)
{
    const std::lock_guard lock(mMutex);
    // Must be read before any secret is moved, as `secretName` uses it; otherwise the secrets
    // would be filed under the previous GUID or "default".
    mClientGuid = json["ClientGuid"].toString();
    bool moved = false;
    // A value that is no reference is a secret written in the clear: it moves into the store once.
    const auto takeSecret = [&](const QString& stored, const char* which) {
        if (stored.isEmpty() || KXCloudConnectSecretStore::isReference(stored))
            return stored;
        moved = true;
        return mSecrets.put(secretName(which), stored);
    };
    // An empty key keeps the authorization and its pair, but no longer names them.
    mAuthorizationKey = json["CurrentAuthorization"].toString();
    if (const QString key = mAuthorizationKey; !key.isEmpty()) {
        mAuthorization = json[key].toObject();
        mStorageId = mAuthorization.value("client_id").toString();
        mStorageSecretRef = takeSecret(mAuthorization.value("client_secret").toString(), "storage");
        // Puts the reference back into the object, so that a secret read in the clear doesn't stay
        // in `mAuthorization`.
        mAuthorization["client_secret"] = mStorageSecretRef;
        // The call stands left of the `||` on purpose: the other way round, a moved client secret
        // would short-circuit it and leave the tokens in the clear.
        moved = storeAuthorizationSecrets(mAuthorization) || moved;
    }
    mSecretRef = takeSecret(json["Secret"].toString(), "secret");
    mUserId = json["UserID"].toString();
    mClientName = json["MachineName"].toString();
    mStorageBucket = json["StorageBucket"].toString();
    mServer = json["Server"].toString();
    // A missing or non-boolean entry counts as on.
    mAggregateJobs = json["AggregateJobs"].toBool(true);
    mFlags = unsigned(json["Flags"].toInteger(0));
    mLastExtrasCheck = KXCloudConnectUtils::dateFromJson(json["LastAssetCheck"].toString());
    return moved;
}

// The storage's authorization.

QJsonObject KXCloudConnectConfig::resolvedAuthorization()
{
    // Works on a copy, so the resolved secrets never get into `mAuthorization`, which `toJson`
    // writes out.
    QJsonObject authorization = mAuthorization;
    authorization["client_id"] = mStorageId;
    authorization["client_secret"] = mSecrets.get(mStorageSecretRef);
    for (const char* token : kAuthorizationTokens) {
        if (const QString stored = authorization.value(token).toString();
            KXCloudConnectSecretStore::isReference(stored))
            authorization[token] = mSecrets.get(stored);
    }
    return authorization;
}

KXAuthorize* KXCloudConnectConfig::authorizationCopy(const QString&)
{
    QJsonObject stored;
    {
        const std::lock_guard lock(mMutex);
        if (mAuthorization.isEmpty())
            return nullptr;
        stored = resolvedAuthorization();
    }
    // The smart pointer takes over the new object's reference, so the early returns release it;
    // `detach` passes it to the caller on success.
    auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(KXAuthorize::createFromJson(stored));
    if (!auth)
        return nullptr;
    // The cast to `KXAuthorizeBackblaze` further down relies on this check.
    if (auth->remoteService() != kKXRemoteServiceBackblaze) {
        // Another remote service than the sync's storage: handed out as it is, with no session.
        KXLog("KXCloudConnectConfig: wrong remote service configured.\n");
        return auth.detach();
    }
    // Held while access is acquired: callers that arrive together wait, then find the token and
    // reuse the session instead of each acquiring one.
    const std::lock_guard lock(mSessionMutex);
    auto* storage = static_cast<KXAuthorizeBackblaze*>(auth.get());
    if (mSession.authorizationToken.isEmpty()) {
        if (!storage->acquireAccess()) {
            KXLog("KXCloudConnectConfig: Could not acquire storage access.\n");
            return nullptr;
        }
        storage->getSessionParams(mSession);
    } else {
        storage->setSessionParams(mSession);
    }
    return auth.detach();
}

int KXCloudConnectConfig::createStorageAuth(KXAuthorize*& auth)
{
    auth = nullptr;
    const std::lock_guard lock(mStorageAuthMutex);
    {
        // Released before `authorizationCopy`, which locks `mMutex` again.
        const std::lock_guard fields(mMutex);
        if (mAuthorizationKey.isEmpty())
            return kKXErrFailed;
    }
    auth = authorizationCopy();
    return auth ? kKXNoError : kErrNoStorageAccess;
}

int KXCloudConnectConfig::createRemoteService(KXRemoteService*& service)
{
    service = nullptr;
    {
        const std::lock_guard lock(mMutex);
        // Having no authorization is not an error here: the caller gets success with a null
        // service and must check for it.
        if (mAuthorizationKey.isEmpty())
            return kKXNoError;
    }
    // Made only to prove that the storage grants access, and released on return. It also fills the
    // shared session if that was empty.
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(authorizationCopy());
    KXRemoteService* found = KXRemoteServiceMgr::sharedInstance()->remoteServiceWithType(kKXRemoteServiceBackblaze);
    if (!auth || !auth->isAuthorized() || !found)
        return KX_LOGGED(kErrNoStorageAccess);
    found->AddRef();
    service = found;
    return kKXNoError;
}

void KXCloudConnectConfig::setBackblazeSession(const KXAuthorizeBackblazeSession& session)
{
    const std::lock_guard lock(mSessionMutex);
    mSession = session;
}

// Clearing the token is enough, because `authorizationCopy` looks at nothing else to decide
// whether to acquire access.
void KXCloudConnectConfig::setStoreAuthExpired()
{
    const std::lock_guard lock(mSessionMutex);
    mSession.authorizationToken.clear();
}

// Not a plain query: with no cached session it acquires access, and it returns false when that
// fails.
bool KXCloudConnectConfig::isAuthorized()
{
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(authorizationCopy());
    return auth && auth->isAuthorized();
}

KXAuthorize* KXCloudConnectConfig::createNewAuthorizationForService(KXRemoteServiceType type)
{
    KXRemoteService* service = KXRemoteServiceMgr::sharedInstance()->remoteServiceWithType(type);
    if (!service)
        return nullptr;
    const bool storage = type == kKXRemoteServiceBackblaze;
    KXAuthorize* auth = service->createAuthorize();
    // The getters lock `mMutex` one after the other, so this method must not be called with it
    // held.
    if (auth)
        auth->initialize(storage ? getStorageID() : QString(), storage ? getStorageSecret() : QString(),
                         KXQtStringUtils::createUniqueID(), {});
    return auth;
}

bool KXCloudConnectConfig::saveBackblazeUserAuthorization()
{
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(createNewAuthorizationForService(kKXRemoteServiceBackblaze));
    if (auth) {
        auth->initialize(getStorageID(), getStorageSecret(), KXQtStringUtils::createUniqueID(), {});
        QJsonObject authorization = auth->toJson();
        const std::lock_guard lock(mMutex);
        for (const char* token : kAuthorizationTokens)
            mSecrets.remove(mAuthorization.value(token).toString());
        // `storeAuthorizationSecrets` handles the tokens but not the client secret, so the
        // reference replaces it here before the object is kept.
        authorization["client_secret"] = mStorageSecretRef;
        storeAuthorizationSecrets(authorization);
        mAuthorization = authorization;
        mAuthorizationKey = auth->uniqueID();
    }
    // New credentials make a new session: the old one's token belongs to the old key.
    setStoreAuthExpired();
    // A cancelled save isn't logged, but it still makes the method return false.
    const int saved = save();
    if (saved != kKXNoError && saved != kKXErrCancelled)
        KX_LOGGED(saved);
    // Runs even after a failed save, so the storage can use the new credentials in this session.
    // Its own failure is logged and doesn't change the result.
    if (KXCloudConnect* facade = KXCloudConnect::sharedInstance()) {
        if (const int error = facade->initializeStorage(); error != kKXNoError && error != kKXErrCancelled)
            KX_LOGGED(error);
    }
    // A save that failed is no success: the credentials would be lost at the next start.
    return saved == kKXNoError;
}

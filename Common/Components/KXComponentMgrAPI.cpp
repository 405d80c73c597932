/*
 * Asks the component server for its manifest and turns the JSON reply into groups of assets.
 * endpointUrl() has to run before getManifest(), since it sets both the URL and the local flag
 * that each try hands to KXHttp. getManifest() starts from makeRequestObject(), adds the product
 * fields, and sorts the outcome of each try into retry, return or success. Only a reply with the
 * expected interface version adds to the caller's groups.
 */
#include "Common/Components/KXComponentMgrAPI.h"

#include "Common/Components/KXComponentMgrErrors.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Config/KXConfig.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXSecretStore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <unordered_map>

namespace {

const QString kConfigBundle = QStringLiteral("cman");
constexpr int kApiVersion = 1;
constexpr int kTries = 3;

QString setting(const char* key)
{
    // Starts empty, so a setting that valueString() doesn't write reads as an empty string.
    QString value;
    KXConfig::sharedInstance()->valueString(kConfigBundle, QLatin1String(key), value);
    return value;
}

struct GroupKey {
    KXComponentAssetType type;
    QString path;
    bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
    // The type seeds the hash of the path, so equal paths of different types tend to hash apart.
    size_t operator()(const GroupKey& key) const { return qHash(key.path, size_t(key.type)); }
};

} // namespace

void KXComponentMgrAPI::endpointUrl(bool local)
{
    mLocal = local;
    QString base = setting(local ? "cman_local_server_url" : "cman_server_url");
    // The part appended below begins with a slash, so trailing ones go first: a base ending in
    // "//" loses both and the URL gets one.
    while (base.endsWith(u'/'))
        base.chop(1);
    mManifestUrl = base + QStringLiteral("/api/manifest");
}

QString KXComponentMgrAPI::secretFile()
{
    return QDir(KXQtPathUtils::getUserAppDataPath()).filePath(QStringLiteral("secrets.json"));
}

QJsonObject KXComponentMgrAPI::makeRequestObject() const
{
    // The setting names the token in the secret store; text that names nothing there is no token.
    return {{"api_version", kApiVersion}, {"auth_token", KXSecretStore(secretFile()).get(setting("cman_auth_token"))}};
}

int KXComponentMgrAPI::getManifest(const KXComponentMgrConfig& product,
                                   std::vector<std::vector<KXComponentMgrAsset>>& groups, int& httpCode,
                                   __KXProgress* progress)
{
    QJsonObject request = makeRequestObject();
    KXHttp http;
    int timeout = mConnectTimeoutMS;
    KX_REQUIRE(!product.productName.isEmpty() && !product.productBranch.isEmpty() && !product.productVersion.isEmpty(),
               kKXErrBadParam);
    request.insert(u"product_name", product.productName);
    request.insert(u"product_branch", product.productBranch);
    request.insert(u"product_version", product.productVersion);
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);

    QJsonObject reply;
    int result = kKXNoError;
    // Another try follows only a time-out, or a status other than kKXHttpOK and kKXHttpNotFound
    // that came without an error. With the default 2000 ms and time-outs throughout, the tries
    // allow 2000, 4000 and 8000 ms to connect.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (KXProgressGetCancel(progress)) {
            KXLogUTF8("CMAN: Getting Manifest canceled, your hosed!\n");
            return kKXErrCancelled;
        }
        httpCode = 0;
        if (progress)
            http.setProgress(progress);
        http.setIgnoreSSLErrors(mLocal);
        http.setUrl(QUrl(mManifestUrl));
        http.setConnectTimeout(timeout);
        http.getBytes(body);
        httpCode = http.httpResultCode();

        if (httpCode == kKXHttpNotFound) {
            result = kKXErrManifestNotFound;
        } else {
            KXHttpOp op;
            if (op.processReply(http) && httpCode == kKXHttpOK)
                reply = op.topObject();
            // Cancellation, time-out and an unresolved host keep their own codes, which the checks
            // below and the caller can tell apart; other errors share one.
            switch (http.error()) {
            case kKXNoError: result = kKXNoError; break;
            case kKXErrCancelled:
            case kKXErrTimeout:
            case kKXErrHostNotResolved: result = http.error(); break;
            default: result = kKXErrServerUnreachable;
            }
        }
        if (result == kKXErrTimeout) {
            KXLogUTF8("CMAN: Getting Manifest failed with timeout %d ms trying %d\n", timeout, timeout * 2);
            timeout *= 2;
            continue;
        }
        if (result == kKXErrCancelled)
            return kKXErrCancelled;
        if (result != kKXNoError)
            return KX_LOGGED(result);
        if (httpCode == kKXHttpOK)
            break;
    }

    if (httpCode == kKXHttpOK && result == kKXNoError) {
        // A missing or non-numeric api_version reads as 0, which differs from 1, so an empty reply
        // ends here too.
        if (reply.value(u"api_version").toInteger() != kApiVersion)
            return kKXErrManifestVersion;
        std::unordered_map<GroupKey, std::vector<KXComponentMgrAsset>, GroupKeyHash> byComponent;
        for (const QJsonValue& entry : reply.value(u"assets").toArray()) {
            KXComponentMgrAsset asset;
            KXComponentMgrUtils::jsonToAsset(entry.toObject(), asset);
            // A bad entry is logged and left out; it doesn't fail the manifest.
            if (!asset.isValid()) {
                KXLogUTF8("CMAN: Asset %s is not valid.\n", asset.uuid.toUtf8().constData());
                continue;
            }
            // Keyed by the "path" as the reply gives it.
            byComponent[{asset.type, entry.toObject().value(u"path").toString()}].push_back(std::move(asset));
        }
        // The map has no fixed order, so neither do the groups; within a group the assets keep the
        // order of the reply.
        for (auto& [key, group] : byComponent)
            groups.push_back(std::move(group));
        return kKXNoError;
    }
    // Reached when the tries have run out. The last status decides first, and result matters only
    // when that status is none of these.
    switch (httpCode) {
    case kKXHttpServerError: return KX_LOGGED(kKXErrServerError);
    case kKXHttpBadRequest: return KX_LOGGED(kKXErrManifestRequest);
    case kKXHttpTooManyRequests: return KX_LOGGED(kKXErrTooManyRequests);
    default: return KX_LOGGED(result == kKXErrTimeout ? kKXErrTimeout : kKXErrNotReady);
    }
}

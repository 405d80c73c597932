/*
 * Runs the manifest client against a loopback HTTPS or HTTP server to check what it sends, how it
 * groups the answer and which failures it tries again. The fixture writes the server's address and
 * a reference to the token into the settings before the client picks its endpoint. Each test then
 * queues replies, calls `getManifest` and compares the error code, the groups and the number of
 * requests that arrived.
 */
#include "Common/Components/KXComponentMgrAPI.h"
#include "Common/Components/KXComponentMgrErrors.h"
#include "Common/Config/KXConfig.h"
#include "Common/Utilities/KXSecretStore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using testing::HasSubstr;

namespace {

constexpr auto kToken = "Kp4Wm8Vz2Lx6Qc9Hb3Nt7Rj5Dy1Fs0";

/// A component server that answers only what the real one would: a GET of its manifest path whose body names the
/// interface version, the access token and a product. Anything else is a 400.
class ComponentServerAPI : public testing::Test {
protected:
    // The order matters: the settings must exist before values are set, and the address must be in
    // them before `endpointUrl(true)` selects the local server. `server` is a member, so it
    // already has its URL here.
    ComponentServerAPI()
    {
        startDefaultConfig();
        setConfigString("cman", "cman_local_server_url", server.url("/").toString());
        // `put` stores the token and returns the reference that goes into the settings in its
        // place.
        setConfigString("cman", "cman_auth_token",
                        KXSecretStore(KXComponentMgrAPI::secretFile()).put("component-server-token", kToken));
        api.endpointUrl(true);
        product.productName = "PriskLayers";
        product.productBranch = "main";
        product.productVersion = "2027";
    }

    // The whole body is compared, so a missing, extra or mistyped key is answered 400 just as a
    // wrong path is.
    HttpReply serve(const HttpRequest& request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonObject expected {{"api_version", 1},
                                    {"auth_token", kToken},
                                    {"product_name", "PriskLayers"},
                                    {"product_branch", "main"},
                                    {"product_version", "2027"}};
        if (request.method != "GET" || request.path() != "/api/manifest" || body != expected)
            return {.status = 400};
        // With nothing queued, the answer is a valid manifest without assets.
        if (replies.empty())
            return HttpReply::json({{"api_version", 1}, {"assets", QJsonArray {}}});
        HttpReply reply = replies.front();
        // The last reply stays in the queue and answers all further requests, so a single 500 is
        // enough to fail every try.
        if (replies.size() > 1)
            replies.erase(replies.begin());
        return reply;
    }

    static QJsonObject asset(const QString& uuid, const QString& type, const QString& path)
    {
        return {{"uuid", uuid}, {"type", type}, {"path", path}};
    }

    // Declared before `server`, whose handler reads it: members are destroyed in reverse order, so
    // the replies outlive the server.
    std::vector<HttpReply> replies;
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
    KXComponentMgrAPI api;
    KXComponentMgrConfig product;
    std::vector<std::vector<KXComponentMgrAsset>> groups;
    // No HTTP status, so a test can see that the call has written one.
    int httpCode = -1;
};

} // namespace

// The settings hold only a reference to the access token; the request carries the value that the secret store keeps
// under it, owner-only where no Secret Service runs. A token typed into the settings in the clear is not sent.
TEST_F(ComponentServerAPI, TheAccessTokenLivesInTheSecretStore)
{
    QString stored;
    ASSERT_OK(KXConfig::sharedInstance()->valueString("cman", "cman_auth_token", stored));
    EXPECT_TRUE(KXSecretStore::isReference(stored));
    EXPECT_FALSE(stored.contains(kToken));
    EXPECT_EQ(api.makeRequestObject()["auth_token"].toString(), kToken);
    KXSecretStore store(KXComponentMgrAPI::secretFile());
    // The file and its permissions matter only where the store falls back to a file.
    if (!store.usesSecretService()) {
        const QFileDevice::Permissions others
            = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        EXPECT_TRUE(QFileInfo::exists(store.fallbackFile()));
        EXPECT_FALSE(QFileInfo(store.fallbackFile()).permissions() & others);
    }
    setConfigString("cman", "cman_auth_token", kToken);
    EXPECT_EQ(api.makeRequestObject()["auth_token"].toString(), QString());
}

TEST_F(ComponentServerAPI, GroupsValidAssetsByTypeAndPath)
{
    // "t1" and "t2" share type and path and form one group; "b1" has the same path but another
    // type. The last two are invalid: one has no uuid, the other a type in the wrong case.
    replies = {HttpReply::json(
        {{"api_version", 1},
         {"assets",
          QJsonArray {asset("t1", "texture", "paper/a.jpg"), asset("t2", "texture", "paper/a.jpg"),
                      asset("b1", "border", "paper/a.jpg"), asset("", "texture", "x"), asset("n1", "Texture", "y")}}})};
    LogCapture log;
    ASSERT_OK(api.getManifest(product, groups, httpCode, nullptr));
    EXPECT_EQ(httpCode, 200);
    ASSERT_EQ(groups.size(), 2u);
    // Sorting by size makes the checks independent of the order of the groups: the single border
    // first, then the two textures.
    std::ranges::sort(groups, {}, [](const auto& group) { return group.size(); });
    EXPECT_EQ(groups[0][0].uuid, "b1");
    ASSERT_EQ(groups[1].size(), 2u);
    EXPECT_EQ(groups[1][0].uuid, "t1");
    EXPECT_EQ(groups[1][1].uuid, "t2");
    // The two spaces surround the empty uuid.
    EXPECT_THAT(log.text(), HasSubstr("CMAN: Asset  is not valid."));
    EXPECT_THAT(log.text(), HasSubstr("CMAN: Asset n1 is not valid."));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr(kToken)));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ComponentServerAPI, StatusesEndOrRepeatTheTries)
{
    // `requests` is the number of tries expected. A 404 or an unusable manifest ends at once,
    // while 429, 500 and 503 are tried three times in all. In the mixed case, a 500 is followed by
    // a manifest without "assets", which counts as success on the second try.
    const struct {
        std::vector<HttpReply> replies;
        int expected;
        size_t requests;
    } cases[] {
        {{{.status = 404}}, kKXErrManifestNotFound, 1},
        {{{.status = 500}}, kKXErrServerError, 3},
        {{{.status = 429}}, kKXErrTooManyRequests, 3},
        {{{.status = 503}}, kKXErrNotReady, 3},
        {{{.status = 500}, HttpReply::json({{"api_version", 1}})}, kKXNoError, 2},
        {{HttpReply::json({{"api_version", 2}, {"assets", QJsonArray {asset("t", "texture", "p")}}})},
         kKXErrManifestVersion,
         1},
        {{{.status = 200, .body = "not json"}}, kKXErrManifestVersion, 1},
    };
    // The server's record grows over all cases, so each one counts only the requests since the one
    // before.
    size_t seen = 0;
    for (const auto& test : cases) {
        replies = test.replies;
        groups.clear();
        EXPECT_EQ(api.getManifest(product, groups, httpCode, nullptr), test.expected) << test.replies[0].status;
        EXPECT_EQ(server.requests().size() - seen, test.requests) << test.replies[0].status;
        // This holds for the version 2 manifest too, although it lists a valid asset.
        EXPECT_TRUE(groups.empty());
        seen = server.requests().size();
    }
}

TEST_F(ComponentServerAPI, RefusesIncompleteProductsAndStopsWhenCancelled)
{
    KXComponentMgrConfig unnamed = product;
    unnamed.productBranch.clear();
    EXPECT_EQ(api.getManifest(unnamed, groups, httpCode, nullptr), kKXErrBadParam);

    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress.get(), true);
    EXPECT_EQ(api.getManifest(product, groups, httpCode, progress.get()), kKXErrCancelled);
    // Covers both calls above: the missing branch and the cancelled progress are each noticed
    // before anything is sent.
    EXPECT_TRUE(server.requests().empty());

    // A server that is gone is no time-out: one try.
    KXComponentMgrAPI production;
    setConfigString("cman", "cman_server_url", "http://127.0.0.1:1");
    // Selects the other address setting, which must be written first. No server is expected to
    // listen on that port, so the connection fails and the status becomes 0.
    production.endpointUrl(false);
    EXPECT_EQ(production.getManifest(product, groups, httpCode, nullptr), kKXErrServerUnreachable);
    EXPECT_EQ(httpCode, 0);
}

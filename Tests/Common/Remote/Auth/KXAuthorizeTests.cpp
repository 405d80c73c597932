#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Auth/KXAuthorizeDropbox.h"
#include "Common/Remote/Auth/KXAuthorizeGoogle.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QUrlQuery>

using testing::HasSubstr;
using testing::Not;

namespace {

template <class Authorize>
KXSharedPtrCpp<Authorize> restore(const QJsonObject& json)
{
    return KXDynamicCast<Authorize>(KXAdopt(KXAuthorize::createFromJson(json)));
}

HttpReply unauthorized()
{
    return HttpReply::json({{"error", "invalid_grant"}}, 401);
}

TEST(Authorize, TokensLastTheirLifetimeLessFiveMinutes)
{
    KXAuthorizeDropbox authorize;
    EXPECT_FALSE(authorize.hasAccess());
    for (const auto& [lifetime, valid] : {std::pair {3600, true}, {301, true}, {300, false}, {200, false}, {0, true}}) {
        authorize.setAccessToken("token", {}, lifetime);
        EXPECT_EQ(authorize.hasAccess(), valid) << lifetime;
    }
    EXPECT_EQ(authorize.accessHeader(), "Bearer token");

    authorize.setRefreshToken("refresh");
    authorize.setEmail("me@example.com");
    authorize.resetAccess();
    EXPECT_FALSE(authorize.hasAccess());
    EXPECT_EQ(authorize.email(), "");
    EXPECT_EQ(authorize.refreshToken(), "refresh");
}

TEST(Authorize, TheStoredFormRestoresTheServiceAndItsFields)
{
    EXPECT_EQ(KXAuthorize::createFromJson({}), nullptr);
    EXPECT_EQ(KXAuthorize::createFromJson({{"type", 6}}), nullptr);
    EXPECT_EQ(KXAuthorize::createFromJson({{"type", 0}}), nullptr);

    const auto dropbox = restore<KXAuthorizeDropbox>({{"type", 2}, {"access_token", "tok"}});
    ASSERT_TRUE(dropbox);
    EXPECT_TRUE(dropbox->hasAccess());
    EXPECT_EQ(dropbox->accessHeader(), "Bearer tok");

    KXAuthorizeGoogle google;
    google.initialize("id", "secret", "", "idtoken");
    google.setAccessToken("live", "", 3600);
    google.setRefreshToken("refresh");
    google.setAuthorizationCode("code");
    google.setEmail("me@example.com");
    const QJsonObject json = google.toJson();
    EXPECT_FALSE(json.contains("access_token")) << "only the refresh token is kept";
    EXPECT_FALSE(json.contains("unique_id"));
    EXPECT_EQ(json["type"].toInt(), 1);
    EXPECT_EQ(json["access_token_expiration"].toInt(), 3600);

    const auto restored = restore<KXAuthorizeGoogle>(json);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->toJson(), json);
    EXPECT_FALSE(restored->hasAccess());
    EXPECT_TRUE(restored->isAuthorized());

    dropbox->initialize("key", "secret", "unique", "");
    const QJsonObject stored = dropbox->toJson();
    EXPECT_EQ(stored["access_token"].toString(), "tok");
    EXPECT_EQ(stored["unique_id"].toString(), "unique");
    EXPECT_EQ(restore<KXAuthorize>(stored)->toJson(), stored);
}

/// The account authorization of B2: it answers only the key that it was made with.
class Backblaze : public testing::Test {
protected:
    Backblaze()
    {
        KXRemoteSetHostUrl(KXRemoteHost::BackblazeApi, server.url());
        authorize.initialize("keyid", "applicationkey", "", "");
    }

    HttpReply serve(const HttpRequest& request)
    {
        if (request.method != "GET" || request.path() != "/b2api/v2/b2_authorize_account")
            return {404};

        if (request.header("Authorization") != "Basic " + QByteArray("keyid:applicationkey").toBase64())
            return HttpReply::json({{"status", 401}, {"code", "unauthorized"}}, 401);
        QJsonObject allowed {{"capabilities", QJsonArray {"readFiles"}}};
        if (!bucket.isEmpty())
            allowed["bucketId"] = bucket;
        return HttpReply::json({{"accountId", "account"},
                                {"apiUrl", "https://api.example"},
                                {"downloadUrl", "https://download.example"},
                                {"recommendedPartSize", 100000000},
                                {"authorizationToken", "SECRETTOKEN"},
                                {"allowed", allowed}});
    }

    QString bucket = "bucket";
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
    KXAuthorizeBackblaze authorize;
};

TEST_F(Backblaze, AuthorizesTheKeyAndKeepsTheSessionApart)
{
    ASSERT_TRUE(authorize.isAuthorized());
    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessToken(), "SECRETTOKEN");
    EXPECT_EQ(authorize.apiUrl(), "https://api.example");
    EXPECT_EQ(authorize.downloadUrl(), "https://download.example");
    EXPECT_EQ(authorize.bucket(), "bucket");
    EXPECT_EQ(authorize.recommendedPartSize(), 100000000);
    EXPECT_EQ(server.requests().front().header("User-Agent"), "Vyn");

    const QJsonObject json = authorize.toJson();
    EXPECT_EQ(json["id_token"].toString(), "account");
    EXPECT_EQ(json["client_id"].toString(), "keyid");
    EXPECT_FALSE(json.contains("access_token"));

    KXAuthorizeBackblazeSession session;
    authorize.getSessionParams(session);
    KXAuthorizeBackblaze restored;
    restored.setSessionParams(session);
    ASSERT_TRUE(restored.acquireAccess());
    EXPECT_EQ(restored.bucket(), "bucket");
    EXPECT_EQ(server.requests().size(), 1u) << "a held token needs no request";
}

TEST_F(Backblaze, RefusalsAndUnrestrictedKeysFail)
{
    const LogCapture log;
    bucket.clear();
    EXPECT_FALSE(authorize.acquireAccess());
    EXPECT_THAT(log.text(), HasSubstr("Backblaze: {"));
    EXPECT_THAT(log.text(), Not(HasSubstr("SECRETTOKEN")));

    KXAuthorizeBackblaze wrong;
    wrong.initialize("keyid", "otherkey", "", "");
    EXPECT_FALSE(wrong.acquireAccess());
    EXPECT_THAT(log.text(), HasSubstr("Backblaze: Failed to authorize account."));

    KXRemoteSetHostUrl(KXRemoteHost::BackblazeApi, QUrl("http://127.0.0.1:1"));
    EXPECT_FALSE(wrong.acquireAccess());
    EXPECT_THAT(log.text(), HasSubstr("Backblaze: No response to authorize."));
}

TEST_F(Backblaze, AStorageThatNeverAnswersEndsTheAuthorizationWithinItsTimeOut)
{
    // The kernel takes the connection into the listener's backlog, and nothing ever reads or answers it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    KXRemoteSetHostUrl(KXRemoteHost::BackblazeApi, QUrl(QString("http://127.0.0.1:%1").arg(silent.serverPort())));
    const LogCapture log;
    authorize.setTimeouts(1000, 1500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(authorize.acquireAccess());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_THAT(log.text(), HasSubstr("Backblaze: No response to authorize."));
    EXPECT_TRUE(authorize.accessToken().isEmpty());
}

/// Dropbox's OAuth: the token endpoint checks the code, the application's credentials and the redirect target; the
/// account endpoint checks the token.
class Dropbox : public testing::Test {
protected:
    Dropbox()
    {
        KXRemoteSetHostUrl(KXRemoteHost::DropboxWeb, QUrl("https://web.example"));
        KXRemoteSetHostUrl(KXRemoteHost::DropboxApi, server.url());
        authorize.initialize("appkey", "app+secret&%41", "", "");
    }

    HttpReply serve(const HttpRequest& request)
    {
        if (request.path() == "/oauth2/token") {
            const QMap<QString, QString> form = request.form();
            if (form["code"] != "the code" || form["client_id"] != "appkey" || form["client_secret"] != "app+secret&%41"
                || form["grant_type"] != "authorization_code"
                || form["redirect_uri"] != "https://web.example/1/oauth2/redirect_receiver")
                return HttpReply::json({{"error", "invalid_grant"}}, 400);
            QJsonObject reply {{"access_token", "TOKEN"}, {"token_type", "bearer"}};
            if (withUid)
                reply["uid"] = "12345";
            return HttpReply::json(reply);
        }
        if (request.path() == "/2/users/get_current_account") {
            if (request.header("Authorization") != "Bearer TOKEN" || request.body != "null")
                return unauthorized();
            return HttpReply::json({{"email", "me@example.com"}});
        }
        return {404};
    }

    bool withUid = true;
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
    KXAuthorizeDropbox authorize;
};

TEST_F(Dropbox, OnlyTheLatestStateIsAccepted)
{
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse("https://web.example/redirect?code=x"))
        << "no consent page, no state";
    const QUrlQuery first(authorize.createAuthorizeUrl().query());
    const QUrlQuery second(authorize.createAuthorizeUrl().query());
    const QString state = second.queryItemValue("state");
    EXPECT_NE(first.queryItemValue("state"), state);
    EXPECT_EQ(second.queryItemValue("client_id"), "appkey");
    EXPECT_EQ(second.queryItemValue("response_type"), "code");

    const QString redirect = "https://web.example/1/oauth2/redirect_receiver?";
    EXPECT_FALSE(
        authorize.setAuthorizationCodeFromResponse(redirect + "state=" + first.queryItemValue("state") + "&code=old"));
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse(redirect + "state=" + state + "&error=access_denied"));
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse(redirect + "code=x"));
    EXPECT_EQ(authorize.authorizationCode(), "");
    EXPECT_TRUE(authorize.setAuthorizationCodeFromResponse(redirect + "state=" + state + "&code=the%20code"));
    EXPECT_EQ(authorize.authorizationCode(), "the code");
}

TEST_F(Dropbox, TheCodeBecomesATokenAndAnEmail)
{
    authorize.setAuthorizationCode("the code");
    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessHeader(), "Bearer TOKEN");
    EXPECT_EQ(authorize.emailID(), "me@example.com-dbox");

    const auto restored = restore<KXAuthorizeDropbox>(authorize.toJson());
    const size_t requests = server.requests().size();
    EXPECT_TRUE(restored->acquireAccess());
    EXPECT_EQ(server.requests().size(), requests) << "token and e-mail were stored";
}

TEST_F(Dropbox, IncompleteOrRefusedExchangesFail)
{
    authorize.setAuthorizationCode("wrong code");
    EXPECT_FALSE(authorize.acquireAccess());

    withUid = false;
    authorize.setAuthorizationCode("the code");
    EXPECT_FALSE(authorize.acquireAccess());

    // A token that the account endpoint refuses with a JSON error is no access.
    KXAuthorizeDropbox stale;
    stale.setAccessToken("STALE", {}, 0);
    EXPECT_FALSE(stale.acquireAccess());
    EXPECT_EQ(stale.emailID(), "-dbox");
}

/// Google's OAuth for installed applications, and its profile endpoint.
class Google : public testing::Test {
protected:
    Google()
    {
        KXRemoteSetHostUrl(KXRemoteHost::GoogleAccounts, server.url());
        KXRemoteSetHostUrl(KXRemoteHost::GoogleApi, server.url());
        authorize.initialize("client", "secret", "", "");
    }

    HttpReply serve(const HttpRequest& request)
    {
        const QMap<QString, QString> form = request.form();
        if (request.path() == "/o/oauth2/token") {
            if (form["client_id"] != "client" || form["client_secret"] != "secret")
                return HttpReply::json({{"error", "invalid_client"}}, 401);
            if (form["grant_type"] == "authorization_code" && form["code"] == "4/code"
                && form["redirect_uri"] == "urn:ietf:wg:oauth:2.0:oob")
                return HttpReply::json({{"access_token", "FIRST"},
                                        {"expires_in", 3600},
                                        {"refresh_token", "REFRESH"},
                                        {"id_token", "ID"}});
            if (form["grant_type"] == "refresh_token" && form["refresh_token"] == "REFRESH")
                return HttpReply::json({{"access_token", "RENEWED"}, {"expires_in", 3600}});
            return HttpReply::json({{"error", "invalid_grant"}, {"error_description", "Bad Request"}}, 400);
        }
        if (request.path() == "/plus/v1/people/me") {
            const QString token = request.query()["access_token"];
            if (token != "FIRST" && token != "RENEWED")
                return unauthorized();
            return HttpReply::json(
                {{"emails", QJsonArray {QJsonObject {{"type", "home"}, {"value", "home@example"}},
                                        QJsonObject {{"type", emailType}, {"value", "me@example"}}}}});
        }
        return {404};
    }

    QString emailType = "ACCOUNT";
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
    KXAuthorizeGoogle authorize;
};

TEST_F(Google, TheCodeComesFromThePageTitle)
{
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse("Denied error=access_denied"));
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse("success code=4/code"));
    EXPECT_TRUE(authorize.setAuthorizationCodeFromResponse("Success code=4/code"));
    EXPECT_EQ(authorize.authorizationCode(), "4/code");

    const QUrlQuery query(authorize.createAuthorizeUrl().query());
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/drive.appdata "
              "https://www.googleapis.com/auth/userinfo.email");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "urn:ietf:wg:oauth:2.0:oob");
}

TEST_F(Google, TheFirstAuthorizationAndLaterRenewals)
{
    authorize.setAuthorizationCode("4/code");
    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessToken(), "FIRST");
    EXPECT_EQ(authorize.email(), "me@example");
    EXPECT_EQ(authorize.idToken(), "ID");

    const auto restored = restore<KXAuthorizeGoogle>(authorize.toJson());
    const size_t before = server.requests().size();
    ASSERT_TRUE(restored->acquireAccess());
    EXPECT_EQ(restored->accessToken(), "RENEWED");
    EXPECT_EQ(server.requests().size(), before + 2) << "one renewal and one profile";
    ASSERT_TRUE(restored->acquireAccess());
    EXPECT_EQ(server.requests().size(), before + 2) << "a fresh token is kept";

    // Without an account e-mail the renewal still stands on the e-mail already known.
    emailType = "work";
    restored->setAccessToken("old", {}, 200);
    EXPECT_TRUE(restored->acquireAccess());
    EXPECT_EQ(restored->email(), "me@example");
    restored->resetAccess();
    EXPECT_FALSE(restored->acquireAccess());
    EXPECT_EQ(restored->refreshToken(), "REFRESH");
}

TEST_F(Google, ErrorRepliesAreLoggedWithoutTheirSecrets)
{
    const LogCapture log;
    KXQtLog::LogParams params;
    params.level = 1;
    authorize.setLogParams(params);
    authorize.setAuthorizationCode("4/other");
    EXPECT_FALSE(authorize.acquireAccess());
    EXPECT_THAT(log.text(), HasSubstr("invalid_grant Bad Request - "));
    EXPECT_EQ(authorize.refreshToken(), "");
}

} // namespace

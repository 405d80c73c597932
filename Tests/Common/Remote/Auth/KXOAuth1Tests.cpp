/*
 * Checks OAuth 1.0a signing first on its own, against fixed digests and base strings, and then as
 * the SmugMug and Flickr authorizers use it over HTTP. Each fixture points the authorizer's hosts
 * at a loopback server whose handler rebuilds or compares the signature before it grants a token.
 * The path tested is createAuthorizeUrl, which fetches a request token, then for Flickr a verifier
 * taken from the browser's response, then acquireAccess, which exchanges the token and asks who
 * the user is. The handlers count the tokens issued and remember the spent ones, so a repeated or
 * skipped exchange shows up as a refusal or a wrong count.
 */
#include "Common/Remote/Auth/KXAuthorizeFlickr.h"
#include "Common/Remote/Auth/KXAuthorizeSmugMug.h"
#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/OAuthReference.h"
#include "Tests/Support/TestSupport.h"

#include <QMessageAuthenticationCode>
#include <QUrlQuery>

namespace {

/// The names of a query or form, in the order sent.
QStringList names(const QByteArray& query)
{
    QStringList result;
    // The list keeps order, repeated names and empty items, which the QMap of a parsed form loses.
    // A doubled parameter or a stray "&" therefore makes the comparisons with this list fail.
    for (const QByteArray& item : query.split('&'))
        result.append(QString::fromUtf8(item.left(item.indexOf('='))));
    return result;
}

TEST(OAuth1, SignaturesMatchThePublishedVectors)
{
    // A key longer than a block is hashed first; Python's hmac module gives the digest.
    const QByteArray digest
        = QByteArray::fromBase64(KXOAuth1::hmacSha1(QString(100, 'k'), "what do ya want for nothing?").toLatin1());
    // hmacSha1 answers in Base64, so the digest is decoded to its raw 20 bytes before it is
    // compared as hex. The key of 100 characters is past SHA-1's block of 64 bytes.
    EXPECT_EQ(digest.toHex(), "9f4fc09c7dc6aa761a5bc28a7fbdf6336c25655f");

    // The photo request of RFC 5849's introduction.
    const QMap<QString, QString> parameters {
        {"file", "vacation.jpg"},
        {"size", "original"},
        {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
        {"oauth_token", "nnpp935s01sl7vtp"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1191242096"},
        {"oauth_nonce", "kllo9940pd9333jh"},
        {"oauth_version", "1.0"},
    };
    // The pairs come sorted by name, whatever their order above: "file" leads and "size" ends the
    // string. They are joined with "=" and "&" and the whole is then encoded once more, so these
    // two appear as %3D and %26, and the only bare "&" are the two that separate method, URL and
    // parameters.
    const QString base = KXOAuth1::signatureBase("GET", "http://photos.example.net/photos", parameters);
    EXPECT_EQ(base, "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                    "dpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26"
                    "oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3D"
                    "original");
    // The key is the consumer secret and the token secret joined by "&".
    EXPECT_EQ(KXOAuth1::hmacSha1("kd94hf93k423kf44&pfkkdhi9sl3r4s00", base), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // A space becomes %20 and not the "+" of form encoding, a real plus becomes %2B, "~" is
    // unreserved and stays, and "é" is encoded as its two UTF-8 bytes. Any other choice would give
    // a base string that the service can't reproduce.
    EXPECT_EQ(KXOAuth1::percentEncode("a b+c&d~é"), "a%20b%2Bc%26d~%C3%A9");
}

// The PLAINTEXT signature encodes each secret, so that a "&" or "%" in one can't be read as the separator.
TEST(OAuth1, PlainTextSignaturesEncodeEachSecret)
{
    EXPECT_EQ(KXOAuth1::plainText("djr9rjt0jd78jf88", "jjd99$tj88uiths3"), "djr9rjt0jd78jf88&jjd99%24tj88uiths3");
    // An empty token secret still leaves the "&" at the end. That is the shape of a signature made
    // before any token is held, as the request token calls below send it.
    EXPECT_EQ(KXOAuth1::plainText("a&b", ""), "a%26b&");
    EXPECT_EQ(KXOAuth1::plainText("ké", "100%"), "k%C3%A9&100%25");
    // Keys and texts beyond ASCII are signed as UTF-8.
    EXPECT_EQ(KXOAuth1::hmacSha1("clé", "données"),
              QString::fromLatin1(QMessageAuthenticationCode::hash(QString("données").toUtf8(), QString("clé").toUtf8(),
                                                                   QCryptographicHash::Sha1)
                                      .toBase64()));
}

/// SmugMug's OAuth with PLAINTEXT signatures: it checks the forms and the signatures as the service does.
class SmugMug : public testing::Test {
protected:
    // The server is a member, so it already has its URL when this body runs. The consumer secret
    // holds a "&" on purpose: a signature that joins the secrets without encoding them would read
    // "consumer&secret&" and be refused.
    SmugMug()
    {
        KXRemoteSetHostUrl(KXRemoteHost::SmugMugApi, server.url());
        KXRemoteSetCredential(KXRemoteCredential::SmugMugKey, "consumerkey");
        KXRemoteSetCredential(KXRemoteCredential::SmugMugSecret, "consumer&secret");
    }

    // Answers the three calls of the flow by path: request token, exchange, user. The first two
    // carry their OAuth values in a form body, the last in the Authorization header. What is
    // granted depends on the tokens handed out so far, so the order of the calls matters.
    HttpReply serve(const HttpRequest& request)
    {
        const QMap<QString, QString> form = request.form();
        const auto refuse = [] { return HttpReply {401, "oauth_problem=signature_invalid"}; };
        if (request.path() == "/services/oauth/1.0a/getRequestToken") {
            // The names must come in exactly this order. The timestamp needs at least 13
            // characters, more than the ten digits of today's time in seconds. No token secret
            // exists yet, so the signature ends at its "&".
            if (names(request.body)
                    != QStringList {"oauth_consumer_key", "oauth_token_secret", "oauth_callback",
                                    "oauth_signature_method", "oauth_nonce", "oauth_timestamp", "oauth_signature"}
                || form["oauth_signature"] != "consumer%26secret&" || form["oauth_consumer_key"] != "consumerkey"
                || form["oauth_timestamp"].size() < 13)
                return refuse();
            // A reply with status 200 that names no token. It returns before the counter is
            // raised, so the next full reply is still RT1.
            if (tokenless)
                return {200, "oauth_token_secret=LONE%26S"};
            ++requestTokens;
            // The number tells a fresh token from a reused one. The secret decodes to "RT&S",
            // which has to be encoded again when it goes into the next signature.
            return {200, "oauth_token=RT" + QByteArray::number(requestTokens) + "&oauth_token_secret=RT%26S"};
        }
        if (request.path() == "/services/oauth/1.0a/getAccessToken") {
            // Noted before the checks, so that a test can also read the signature of an exchange
            // that is refused.
            exchangeSignatures.append(form["oauth_signature"]);
            // Only the newest request token is taken, and only once. The signature matches if the
            // client decoded RT%26S from the reply and encoded it once; a secret kept undecoded
            // would arrive as RT%2526S.
            if (names(request.body).size() != 6 || form.contains("oauth_verifier")
                || form["oauth_token"] != "RT" + QString::number(requestTokens) || spent.contains(form["oauth_token"])
                || form["oauth_signature"] != "consumer%26secret&RT%26S")
                return refuse();
            spent.append(form["oauth_token"]);
            return {200, "oauth_token=AT&oauth_token_secret=AT%2BS"};
        }
        if (request.path() == "/api/v2!authuser") {
            // A refusal here has a JSON body as well as its status 401, so a client that merely
            // looks for JSON would take it for an answer.
            const QMap<QString, QString> oauth = oauthHeaderEntries(request.header("Authorization"));
            if (oauth["oauth_token"] != "AT" || oauth["oauth_signature"] != "consumer%26secret&AT%2BS"
                || oauth.size() != 7 || request.header("Accept") != "application/json")
                return HttpReply::json({{"Code", 401}, {"Message", "invalid signature"}}, 401);
            return HttpReply::json({{"Response", QJsonObject {{"User", QJsonObject {{"NickName", "nick"}}}}}});
        }
        return {404};
    }

    // Counts the tokens granted, not the calls made; the newest token is "RT" followed by this
    // number.
    int requestTokens = 0;
    bool tokenless = false;
    QStringList spent;
    QStringList exchangeSignatures;
    // Declared last, so it is built after the members its handler reads and destroyed before them.
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
};

TEST_F(SmugMug, TheRequestTokenIsExchangedOnce)
{
    KXAuthorizeSmugMug authorize;
    const QUrlQuery page(authorize.createAuthorizeUrl().query());
    EXPECT_EQ(page.queryItemValue("oauth_token"), "RT1");
    EXPECT_EQ(page.queryItemValue("Access"), "Full");
    EXPECT_EQ(page.queryItemValue("Permissions"), "Modify");
    // The token already held is used for the second page too, so the count stays at 1.
    authorize.createAuthorizeUrl();
    EXPECT_EQ(requestTokens, 1);

    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessToken(), "AT");
    // The reply carried AT%2BS: the secret is kept decoded, with a real plus in it and no space.
    EXPECT_EQ(authorize.accessTokenSecret(), "AT+S");
    EXPECT_TRUE(authorize.toJson().contains("access_token_secret"));

    // Without an e-mail every call asks for the user again, but never for a token.
    const size_t before = server.requests().size();
    EXPECT_TRUE(authorize.acquireAccess());
    // The single request is the user call. A second exchange would have added another one, and the
    // server would have refused it because RT1 is spent.
    EXPECT_EQ(server.requests().size(), before + 1);

    // A new consent asks for a new request token instead of the spent one.
    authorize.resetAccess();
    EXPECT_EQ(QUrlQuery(authorize.createAuthorizeUrl().query()).queryItemValue("oauth_token"), "RT2");
    // RT2 is now the newest token, so this exchange passes the same check that would refuse RT1.
    EXPECT_TRUE(authorize.acquireAccess());
}

TEST_F(SmugMug, ATokenlessReplyGivesNoTokenButItsSecret)
{
    tokenless = true;
    KXAuthorizeSmugMug authorize;
    // The address is still built, but its token is empty; queryItemValue also gives an empty
    // string when the item is missing.
    EXPECT_EQ(QUrlQuery(authorize.createAuthorizeUrl().query()).queryItemValue("oauth_token"), "");
    EXPECT_FALSE(authorize.acquireAccess());
    // acquireAccess sends the exchange even though it holds no token, and the server refuses it
    // since "" isn't "RT0". The list of one entry shows that the refused exchange isn't repeated,
    // and its signature that the secret of the incomplete reply was kept.
    EXPECT_EQ(exchangeSignatures, QStringList {"consumer%26secret&LONE%26S"}) << "signed with the reply's secret";

    // With no token held, the next page asks again.
    tokenless = false;
    EXPECT_EQ(QUrlQuery(authorize.createAuthorizeUrl().query()).queryItemValue("oauth_token"), "RT1");
    EXPECT_TRUE(authorize.acquireAccess());
}

TEST_F(SmugMug, RefusedAccessFails)
{
    KXAuthorizeSmugMug authorize;
    // No page was created first, so the exchange goes out without a request token and is refused.
    EXPECT_FALSE(authorize.acquireAccess()) << "no request token";

    // With an access token set by hand the exchange is skipped and acquireAccess goes straight to
    // the user call, which the server refuses for its token.
    authorize.setAccessToken("forged", "x", 0);
    EXPECT_FALSE(authorize.acquireAccess()) << "a JSON 401 is no user";
    EXPECT_EQ(server.requests().size(), 4u) << "one exchange and three user attempts";

    // Asked for by itself, the header has no signature yet, although a token and its secret are
    // set.
    const QMap<QString, QString> entries = oauthHeaderEntries(authorize.makeOAuthHeader().toUtf8());
    EXPECT_EQ(entries.size(), 7);
    EXPECT_FALSE(entries.contains("oauth_signature"));
    EXPECT_EQ(entries["realm"], server.url().toString() + '/');
}

/// Flickr's OAuth with HMAC-SHA1: it recomputes every signature.
class Flickr : public testing::Test {
protected:
    // The web and API hosts share one server, so the handler tells the calls apart by path alone.
    // The product's address serves as the callback, which these tests compare as text.
    Flickr()
    {
        KXRemoteSetHostUrl(KXRemoteHost::FlickrWeb, server.url());
        KXRemoteSetHostUrl(KXRemoteHost::FlickrApi, server.url());
        KXRemoteSetHostUrl(KXRemoteHost::ProductWeb, QUrl("https://product.example"));
        KXRemoteSetCredential(KXRemoteCredential::FlickrKey, "0123456789abcdef0123456789abcdef");
        KXRemoteSetCredential(KXRemoteCredential::FlickrSecret, "fedcba9876543210");
    }

    // Answers the request token, exchange and login calls. The first two carry their parameters in
    // the URL's query; the login call splits them between the query and the Authorization header,
    // and its signature covers both.
    HttpReply serve(const HttpRequest& request)
    {
        const QString secret = "fedcba9876543210";
        // Kept encoded, because names() splits at "&": in a decoded query, a "&" inside a value
        // would look like a separator.
        const QByteArray query = request.url.query(QUrl::FullyEncoded).toUtf8();
        const QMap<QString, QString> items = request.query();
        // Recomputes the signature from the items that arrived, so a parameter changed or lost on
        // the way is refused too. An empty token secret gives the key "secret&" form used before a
        // token exists.
        const auto signedWith = [&](const QString& tokenSecret) {
            return items["oauth_signature"]
                == oauthReferenceSignature("GET", request.url, items, secret + '&' + tokenSecret);
        };
        const HttpReply refuse {401, "oauth_problem=signature_invalid"};
        if (request.path() == "/services/oauth/request_token") {
            // Unlike SmugMug's form, the names are sorted, with the signature in its alphabetical
            // place. The timestamp is in seconds and may be off by a minute either way.
            if (names(query)
                    != QStringList {"oauth_callback", "oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                    "oauth_signature_method", "oauth_timestamp", "oauth_version"}
                || items["oauth_callback"] != "https://product.example/flickr-auth-callback"
                || std::abs(items["oauth_timestamp"].toLongLong() - QDateTime::currentSecsSinceEpoch()) > 60
                || !signedWith({}))
                return refuse;
            ++requestTokens;
            return {200, "oauth_callback_confirmed=true&oauth_token=RT" + QByteArray::number(requestTokens)
                             + "&oauth_token_secret=rts"};
        }
        if (request.path() == "/services/oauth/access_token") {
            // A success status whose body names no token. The signature still has to match;
            // otherwise the call falls through to the 401 below.
            if (items["oauth_verifier"] == "REFUSED" && signedWith("rts"))
                return {200, "oauth_problem=verifier_invalid"};
            // Any unspent request token will do here, not just the newest one.
            if (names(query).size() != 8 || items["oauth_verifier"] != "VERIFIER"
                || spent.contains(items["oauth_token"]) || !items["oauth_token"].startsWith("RT") || !signedWith("rts"))
                return refuse;
            spent.append(items["oauth_token"]);
            // The token isn't the first item, so the client has to find it by name, and the user's
            // ID decodes to "1@N0".
            return {200, "fullname=Me&oauth_token=AT&oauth_token_secret=ats&user_nsid=1%40N0&username=me"};
        }
        if (request.path() == "/services/rest/") {
            QMap<QString, QString> oauth = oauthHeaderEntries(request.header("Authorization"));
            // The header entries and the query items are merged before signing, since a signature
            // over either part alone would not match.
            QMap<QString, QString> all = oauth;
            all.insert(items);
            if (oauth.size() != 7 || oauth["oauth_token"] != "AT"
                || oauth["oauth_signature"] != oauthReferenceSignature("GET", request.url, all, secret + "&ats"))
                return HttpReply::json({{"stat", "fail"}, {"code", 98}, {"message", "Invalid auth token"}}, 401);
            return HttpReply::json(
                {{"stat", "ok"},
                 {"user", QJsonObject {{"id", "1@N0"}, {"username", QJsonObject {{"_content", "me"}}}}}});
        }
        return {404};
    }

    int requestTokens = 0;
    bool tokenless = false;
    // Holds tokens that were exchanged with success. A refused verifier leaves its token usable,
    // which lets a test try one token twice.
    QStringList spent;
    QStringList exchangeSignatures;
    LoopbackServer server {[this](const HttpRequest& request) { return serve(request); }};
};

TEST_F(Flickr, TheVerifierIsFoundWhereverTheBrowserEnded)
{
    KXAuthorizeFlickr authorize;
    EXPECT_EQ(authorize.authorizationRedirectInterceptPattern(), "https://product.example/flickr-auth-callback");
    const QString responses[] = {
        "https://product.example/flickr-auth-callback?oauth_token=RT1&oauth_verifier=VERIFIER",
        R"(https:\/\/product.example\/flickr-auth-callback?oauth_token\u003DRT1\u0026oauth_verifier\u003DVERIFIER)",
        "oauth_token=RT1&amp;oauth_verifier=VERIFIER",
        R"(<a href="x">go</a> oauth_verifier=VERIFIER"><p>)",
    };
    for (const QString& response : responses) {
        // Cleared each time, as the code found in the previous response would otherwise satisfy
        // the check.
        authorize.setAuthorizationCode({});
        EXPECT_TRUE(authorize.setAuthorizationCodeFromResponse(response)) << response.toStdString();
        EXPECT_EQ(authorize.authorizationCode(), "VERIFIER") << response.toStdString();
    }
    // A response without a verifier is reported as such and leaves the earlier code in place.
    EXPECT_FALSE(authorize.setAuthorizationCodeFromResponse("<p>You declined.</p>"));
    EXPECT_EQ(authorize.authorizationCode(), "VERIFIER");
}

TEST_F(Flickr, SignedExchangeAndLoginCheck)
{
    KXAuthorizeFlickr authorize;
    const QUrlQuery page(authorize.createAuthorizeUrl().query());
    EXPECT_EQ(page.queryItemValue("oauth_token"), "RT1");
    EXPECT_EQ(page.queryItemValue("perms"), "write");
    authorize.createAuthorizeUrl();
    EXPECT_EQ(requestTokens, 1);

    // The verifier is accepted from any address, not just from the callback.
    ASSERT_TRUE(authorize.setAuthorizationCodeFromResponse("https://x/?oauth_verifier=VERIFIER"));
    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.emailID(), "me");
    EXPECT_EQ(authorize.nsid(), "1@N0");
    // Unlike SmugMug above, a login that is already known needs no request at all, so the count
    // must not move.
    const size_t before = server.requests().size();
    EXPECT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(server.requests().size(), before) << "the user name is known";

    // The spent request token isn't offered again.
    authorize.resetAccess();
    EXPECT_EQ(QUrlQuery(authorize.createAuthorizeUrl().query()).queryItemValue("oauth_token"), "RT2");

    // The title's spaces and "&" need encoding inside the base string; unencoded, they would give
    // another signature. The upload address is signed, not contacted.
    const QMap<QString, QString> upload {{"title", "a & b"}, {"oauth_token", "AT"}};
    const QUrl uploadUrl("https://up.example/services/upload/");
    // A second authorizer given its token directly, because the first one was reset.
    KXAuthorizeFlickr holder;
    holder.setAccessToken("AT", "ats", 0);
    EXPECT_EQ(holder.computeSignatureForUpload(uploadUrl.toString(), upload),
              QString(oauthReferenceSignature("POST", uploadUrl, upload, "fedcba9876543210&ats")));
}

// The exchange writes its reply into the access token and its secret: a reply that names no token leaves them
// empty, while a request that fails leaves them alone.
TEST_F(Flickr, AnExchangeWithoutATokenFails)
{
    KXAuthorizeFlickr authorize;
    authorize.createAuthorizeUrl();
    ASSERT_TRUE(authorize.setAuthorizationCodeFromResponse("https://x/?oauth_verifier=VERIFIER"));
    ASSERT_TRUE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessTokenSecret(), "ats");

    authorize.resetAccess();
    authorize.createAuthorizeUrl();
    // The new page fetched RT2. The server answers this verifier with 401, so "ats" below can only
    // be the secret of the first exchange, which the reset also left alone.
    ASSERT_TRUE(authorize.setAuthorizationCodeFromResponse("https://x/?oauth_verifier=WRONG"));
    EXPECT_FALSE(authorize.acquireAccess()) << "refused with 401";
    EXPECT_EQ(authorize.accessTokenSecret(), "ats");

    // RT2 wasn't spent by the refused attempt, so the same token can be tried with another
    // verifier without opening a new page.
    ASSERT_TRUE(authorize.setAuthorizationCodeFromResponse("https://x/?oauth_verifier=REFUSED"));
    EXPECT_FALSE(authorize.acquireAccess()) << "answered without a token";
    EXPECT_FALSE(authorize.hasAccess());
    EXPECT_EQ(authorize.accessTokenSecret(), "");
    // The default "absent" tells a key that was written empty from one that isn't in the JSON at
    // all.
    EXPECT_EQ(authorize.toJson()["access_token_secret"].toString("absent"), "");
    EXPECT_EQ(authorize.nsid(), "");
}

TEST_F(Flickr, AFailedLoginKeepsTheTokenButFails)
{
    KXAuthorizeFlickr authorize;
    // The token is right but its secret isn't, so the login call's signature doesn't match and the
    // server answers 401. The token survives that refusal, and no user name is set.
    authorize.setAccessToken("AT", "wrong", 0);
    EXPECT_FALSE(authorize.acquireAccess());
    EXPECT_EQ(authorize.accessToken(), "AT");
    EXPECT_EQ(authorize.emailID(), "");
}

} // namespace

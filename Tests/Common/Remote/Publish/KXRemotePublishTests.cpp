#include "Common/Remote/Auth/KXAuthorizeFlickr.h"
#include "Common/Remote/Auth/KXAuthorizeSmugMug.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Publish/KXRemotePublishFlickr.h"
#include "Common/Remote/Publish/KXRemotePublishSmugMug.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFString.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/OAuthReference.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

using testing::HasSubstr;
using testing::Not;

namespace {

// An empty title or description is left out of the metadata, not stored as empty text, while the
// keyword list is always set. So metadataWith({}, {}, {""}) holds no title, no description and a
// list of one empty keyword. Tests that need a title which is present but empty set it themselves.
KXMetaDataPtr metadataWith(const QString& title, const QString& description, const QStringList& keywords)
{
    KXMetaDataPtr metadata = KXMetaDataCreate();
    if (!title.isEmpty())
        KXMetaDataSetTitle(metadata.get(), CFString::make(title).get());
    if (!description.isEmpty())
        KXMetaDataSetDescription(metadata.get(), CFString::make(description).get());
    const auto list = CFArray::make();
    for (const QString& keyword : keywords)
        list->append(CFString::make(keyword));
    KXMetaDataSetKeywords(metadata.get(), list.get());
    return metadata;
}

// Holds the records that a get...Copy call hands out and releases each one when the scope ends,
// also when a failed ASSERT leaves the test early. Don't copy it: each copy would release the same
// records again.
template <class Record>
struct Owned {
    ~Owned()
    {
        for (Record* record : records)
            record->Release();
    }
    std::vector<Record*> records;
};

/// SmugMug's API and upload hosts: the PLAINTEXT signature of the access on every request, albums in pages of 100,
/// folder listings that name a next page which the publisher doesn't ask for, and uploads only into albums that
/// exist.
class SmugMugStandIn {
public:
    SmugMugStandIn()
        : server([this](const HttpRequest& request) { return serve(request); })
    {
    }

    // The order of the steps matters to the tests: the request is counted first, then a queued
    // reply may answer it, then the signature is checked, and the routes come last. Refused
    // requests therefore show up in counts too.
    HttpReply serve(const HttpRequest& request)
    {
        const QString path = request.path();
        ++counts[path];
        // Queued replies are used up one per request, oldest first, and go ahead of the signature
        // check. One with status 0 is consumed but lets the request through to the normal
        // handling, which puts off the next queued reply by one request.
        if (auto& queued = injected[path]; !queued.empty()) {
            // Copied before the erase, which would leave a reference to the front element
            // dangling.
            const HttpReply reply = queued.front();
            queued.erase(queued.begin());
            if (reply.status != 0)
                return reply;
        }
        // With PLAINTEXT the signature is the consumer secret and the token secret joined by "&":
        // the fixture's "secret" and "ATS" give "secret&ATS".
        const QMap<QString, QString> oauth = oauthHeaderEntries(request.header("Authorization"));
        if (oauth["oauth_token"] != "AT" || oauth["oauth_signature"] != "secret&ATS"
            || oauth["oauth_consumer_key"] != "key")
            return HttpReply::json({{"Code", 401}, {"Message", "oauth_problem=signature_invalid"}}, 401);
        // Uploads are routed before the Accept check, so they need not ask for JSON.
        if (path == "/" && request.method == "POST")
            return upload(request);
        if (request.header("Accept") != "application/json")
            return {406, "not acceptable"};
        if (path == "/api/v2!authuser")
            return HttpReply::json(
                {{"Response", QJsonObject {{"User", QJsonObject {{"NickName", "nick"}, {"Name", "Nick"}}}}}});
        if (path == "/api/v2/user/nick!albums") {
            // Counts from 0, and a request without the parameter reads as 0. With 250 albums,
            // starts of 0, 100 and 200 give pages of 100, 100 and 50; a start past the end gives
            // an empty page.
            const int start = request.query().value("start").toInt();
            QJsonArray page;
            for (int i = start; i < std::min<int>(start + 100, albums.size()); ++i)
                page.append(QJsonObject {
                    {"Title", albums[i]},
                    {"AlbumKey", "key" + QString::number(i)},
                    {"Uris", QJsonObject {{"AlbumImages", QJsonObject {{"Uri", "/images/" + QString::number(i)}}}}}});
            // Total is the number of all albums, not of those on this page, so a reader can tell
            // that more pages follow.
            return HttpReply::json(
                {{"Response", QJsonObject {{"Album", page}, {"Pages", QJsonObject {{"Total", int(albums.size())}}}}}});
        }
        // The top level holds A alone; everything else is reached through the node listings below.
        if (path == "/api/v2/folder/user/nick!folders")
            return HttpReply::json({{"Response", QJsonObject {{"Folder", QJsonArray {folder("A", true)}}}}});
        static const QRegularExpression kChildren("^/api/v2/node/(\\w+)!children$");
        if (const QRegularExpressionMatch match = kChildren.match(path); match.hasMatch()) {
            const QString node = match.captured(1);
            // The path carries no query, so both pages of A's children are counted under one key
            // and the count tells whether the second was asked for.
            const bool second = request.query().value("start") == "2";
            QJsonArray nodes;
            // The tree is A with B, an album and D; B holds C and D holds E. The album sits
            // between the folders so that a reader has to skip nodes of another type.
            if (node == "nodeA" && !second)
                nodes = {folder("B", true), QJsonObject {{"Type", "Album"}, {"NodeID", "album1"}}, folder("D", true)};
            else if (node == "nodeA")
                nodes = {folder("F", false)};
            else if (node == "nodeB" && cyclic)
                nodes = {folder("C", false), folder("A", true)};
            else if (node == "nodeB")
                nodes = {folder("C", false)};
            else if (node == "nodeD")
                nodes = {folder("E", false)};
            QJsonObject pages;
            if (node == "nodeA" && !second)
                pages["NextPage"] = "/api/v2/node/nodeA!children?start=2";
            return HttpReply::json({{"Response", QJsonObject {{"Node", nodes}, {"Pages", pages}}}});
        }
        // The capture is the folder's URL path between the user and "!albums": "/Travel" for an
        // album in that folder, empty for one at the top.
        static const QRegularExpression kCreate("^/api/v2/folder/user/nick(.*)!albums$");
        if (const QRegularExpressionMatch match = kCreate.match(path); match.hasMatch() && request.method == "POST") {
            const QJsonObject body = request.json();
            // Titles are unique over all folders here; a second album of the same title is a
            // conflict.
            if (albums.contains(body["Title"].toString()))
                return HttpReply::json({{"Code", 409}, {"Message", "Conflict"}}, 409);
            albums.append(body["Title"].toString());
            createdIn.append(match.captured(1));
            // The key is the album's index in the list, the same numbering that the listing and
            // the upload check use: the first album becomes "key0".
            return HttpReply::json(
                {{"Response",
                  QJsonObject {{"Album", QJsonObject {{"Title", body["Title"]},
                                                      {"AlbumKey", "key" + QString::number(albums.size() - 1)},
                                                      {"NiceName", body["NiceName"]}}}}}},
                201);
        }
        return {404, "not found"};
    }

    // HasChildren is written only when it is false. A folder with children leaves the entry out,
    // so the publisher has to treat its absence as "may have children".
    static QJsonObject folder(const QString& name, bool hasChildren)
    {
        QJsonObject object {{"Type", "Folder"}, {"Name", name}, {"NodeID", "node" + name}, {"UrlPath", "/" + name}};
        if (!hasChildren)
            object["HasChildren"] = false;
        return object;
    }

    // Refusals are sent as JSON with "stat" set to "fail" and without an error status, so the
    // publisher can't go by the HTTP status.
    HttpReply upload(const HttpRequest& request)
    {
        // The album is the last segment of the URI, and the digits after "key" are its index. With
        // one album, "key0" passes and "key9" is refused, since 9 is not below 1.
        const QString album = QString::fromUtf8(request.header("X-Smug-AlbumUri")).section('/', -1);
        if (!album.startsWith("key") || album.mid(3).toInt() >= albums.size())
            return HttpReply::json({{"stat", "fail"}, {"code", 5}, {"message", "Album not found"}});
        if (request.header("Content-Length").toLongLong() != request.body.size())
            return HttpReply::json({{"stat", "fail"}, {"code", 71}, {"message", "Size mismatch"}});
        uploads.push_back(request);
        return HttpReply::json(
            {{"stat", "ok"}, {"Image", QJsonObject {{"Key", "image1"}, {"URL", "https://x/image1"}}}});
    }

    /// B names its own parent A, with its children, among its children.
    bool cyclic = false;
    // The position in this list is the number in the album's key, so tests may append titles but
    // shouldn't reorder them.
    QStringList albums;
    QStringList createdIn;
    std::vector<HttpRequest> uploads;
    std::map<QString, int> counts;
    std::map<QString, std::vector<HttpReply>> injected;
    // Declared last: it is built after the members its handler reads and writes, and destroyed
    // before them.
    LoopbackServer server;
};

class SmugMug : public testing::Test {
protected:
    // The server member is already running by the time this body asks for its URL. API and upload
    // share one server, which tells them apart by path and method.
    SmugMug()
    {
        KXRemoteSetHostUrl(KXRemoteHost::SmugMugApi, smugmug.server.url());
        KXRemoteSetHostUrl(KXRemoteHost::SmugMugUpload, smugmug.server.url());
        KXRemoteSetCredential(KXRemoteCredential::SmugMugKey, "key");
        KXRemoteSetCredential(KXRemoteCredential::SmugMugSecret, "secret");
        auth->setAccessToken("AT", "ATS", 0);
        publisher->setAuth(auth.get());
    }

    // Declared before the authorization and the publisher, so the server outlives both; the
    // publisher in turn goes before the authorization it was given.
    SmugMugStandIn smugmug;
    KXSharedPtrCpp<KXAuthorizeSmugMug> auth = KXMakeShared<KXAuthorizeSmugMug>();
    KXSharedPtrCpp<KXRemotePublishSmugMug> publisher = KXMakeShared<KXRemotePublishSmugMug>();
};

// 250 albums need three requests, and the last record shows that the pages were joined in order
// without gaps or repeats.
TEST_F(SmugMug, AlbumsAreReadOverEveryPage)
{
    for (int i = 0; i < 250; ++i)
        smugmug.albums.append("Album " + QString::number(i));
    Owned<KXRemoteAlbum> albums;
    ASSERT_EQ(publisher->getAlbumsCopy(albums.records), kKXNoError);
    ASSERT_EQ(albums.records.size(), 250u);
    EXPECT_EQ(albums.records[249]->name(), "Album 249");
    EXPECT_EQ(albums.records[3]->endpoint("AlbumImages"), "/images/3");
    EXPECT_EQ(smugmug.counts["/api/v2/user/nick!albums"], 3);
    EXPECT_EQ(publisher->userName(), "nick");
    EXPECT_EQ(smugmug.counts["/api/v2!authuser"], 1) << "the user is read once";

    const LogCapture log;
    // Just one failure is queued, so a second try would get the real listing. The expected error
    // thus also shows that a 404 is not tried again.
    smugmug.injected["/api/v2/user/nick!albums"].push_back(HttpReply::json({{"Code", 404}}, 404));
    Owned<KXRemoteAlbum> none;
    EXPECT_EQ(publisher->getAlbumsCopy(none.records), kKXErrStorageRejected);
    EXPECT_TRUE(none.records.empty());
    const std::string text = log.text();
    // Each log line ends in a newline, so one newline means the failure was logged once.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(SmugMug, TheFolderTreeIsWalkedWithItsPaths)
{
    Owned<KXRemoteContainer> folders;
    ASSERT_EQ(publisher->getContainersCopy(folders.records), kKXNoError);
    QMap<QString, QString> paths;
    QMap<QString, QString> parents;
    for (const KXRemoteContainer* folder : folders.records) {
        paths[folder->name()] = folder->displayPath();
        parents[folder->name()] = folder->parent();
    }
    // Paths join the names from the top with " : ". Neither the album nor F from the unread second
    // page may appear, and the map comparison would catch either.
    EXPECT_EQ(paths, (QMap<QString, QString> {
                         {"A", "A"}, {"B", "A : B"}, {"C", "A : B : C"}, {"D", "A : D"}, {"E", "A : D : E"}}));
    // The parent is the node ID of the folder above, not its name.
    EXPECT_EQ(parents["C"], "nodeB");
    EXPECT_EQ(smugmug.counts["/api/v2/node/nodeC!children"], 0) << "C says it has no children";
    // The second page would be counted under the same path and make this 2.
    EXPECT_EQ(smugmug.counts["/api/v2/node/nodeA!children"], 1) << "A's listing is one request";

    // A folder whose children can't be read leaves the tree incomplete, which is no success, though listings read
    // after it succeed.
    smugmug.injected["/api/v2/node/nodeA!children"].push_back({500, "busy"});
    Owned<KXRemoteContainer> partial;
    EXPECT_EQ(publisher->getContainersCopy(partial.records), kKXErrWrite);
    // The failure queued for A has been used up, so this run gets past A and fails one level
    // further down, while B and C can still be read.
    smugmug.injected["/api/v2/node/nodeD!children"].push_back({500, "busy"});
    Owned<KXRemoteContainer> later;
    EXPECT_EQ(publisher->getContainersCopy(later.records), kKXErrWrite);
}

// In this mode B lists A among its children, and A doesn't say that it has none. A walk that
// didn't remember the nodes it has read would go round A and B without end.
TEST_F(SmugMug, AFolderTreeThatLoopsBackStillEnds)
{
    smugmug.cyclic = true;
    Owned<KXRemoteContainer> folders;
    ASSERT_EQ(publisher->getContainersCopy(folders.records), kKXNoError);
    EXPECT_EQ(smugmug.counts["/api/v2/node/nodeB!children"], 1);
    EXPECT_EQ(smugmug.counts["/api/v2/node/nodeA!children"], 1) << "A is read once, not again below B";
    // Whatever the loop does to the records, each path still has to end in the folder's own name.
    for (const KXRemoteContainer* folder : folders.records)
        EXPECT_TRUE(folder->displayPath().endsWith(folder->name())) << folder->displayPath().toStdString();
}

TEST_F(SmugMug, AlbumsAreCreatedAndPhotosUploaded)
{
    const auto folder = KXMakeShared<KXRemoteContainer>();
    folder->setUrlPath("/Travel");
    const auto album = KXMakeShared<KXRemoteAlbum>();
    // The small first letter and the space are there for the NiceName, which is expected as
    // "Summer-2024".
    album->setName("summer 2024");
    album->setContainer(folder.get());
    ASSERT_EQ(publisher->createAlbum(album.get()), kKXNoError);
    // The key from the reply is written back into the album record, which is what lets the uploads
    // below name the album.
    EXPECT_EQ(album->id(), "key0");
    EXPECT_EQ(smugmug.createdIn, QStringList {"/Travel"});
    EXPECT_EQ(smugmug.server.requests().back().json()["NiceName"], "Summer-2024");
    EXPECT_EQ(publisher->createAlbum(album.get()), kKXErrNameTaken);
    EXPECT_EQ(publisher->createAlbum(nullptr), kKXErrBadParam);

    // The length is given because of the zero byte in the middle: without it the array would end
    // after 6 of the 12 bytes, and the test could not show that binary data arrives whole.
    const QByteArray photo("\xff\xd8jpeg\0bytes", 12);
    const KXMetaDataPtr metadata = metadataWith("Sunset", "Over the bay", {"sky", "blue sea"});
    KXRemotePublishResult result;
    ASSERT_EQ(publisher->publishPhoto(photo, "IMG_1.jpg", metadata.get(), album.get(), result), kKXNoError);
    EXPECT_EQ(result.photoId, "image1");
    // Good only until the next upload, which may move the vector's elements.
    const HttpRequest& upload = smugmug.uploads.back();
    EXPECT_EQ(upload.body, photo);
    EXPECT_EQ(upload.header("X-Smug-Title"), "Sunset");
    EXPECT_EQ(upload.header("X-Smug-FileName"), "IMG_1.jpg");
    EXPECT_EQ(upload.header("X-Smug-Caption"), "Over the bay");
    EXPECT_EQ(upload.header("X-Smug-Keywords"), "sky, blue sea");

    // Refusals arrive with status 200.
    const auto missing = KXMakeShared<KXRemoteAlbum>();
    missing->setID("key9");
    EXPECT_EQ(publisher->publishPhoto(photo, {}, nullptr, missing.get(), result), kKXErrWrite);
    // This refusal does name an image. It gets a different code from the one above, and the
    // image's key and URL still reach the result.
    smugmug.injected["/"].push_back(HttpReply::json(
        {{"stat", "fail"}, {"code", 71}, {"Image", QJsonObject {{"Key", "image2"}, {"URL", "https://x/image2"}}}}));
    EXPECT_EQ(publisher->publishPhoto(photo, {}, nullptr, album.get(), result), kKXErrPublishRejected);
    EXPECT_EQ(result.photoId, "image2");
    EXPECT_EQ(result.photoUrl, "https://x/image2");
    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(publisher->publishPhoto(photo, {}, nullptr, album.get(), result), kKXNoError);
    // Without metadata the title header is left out altogether; the keys of the header map are in
    // lower case.
    EXPECT_FALSE(smugmug.uploads.back().headers.contains("x-smug-title"));

    // A title that the metadata holds replaces the file name even when it is empty.
    const KXMetaDataPtr untitled = KXMetaDataCreate();
    KXMetaDataSetTitle(untitled.get(), CFSTR(""));
    ASSERT_EQ(publisher->publishPhoto(photo, "IMG_2.jpg", untitled.get(), album.get(), result), kKXNoError);
    EXPECT_EQ(smugmug.uploads.back().header("X-Smug-FileName"), "IMG_2.jpg");
    EXPECT_EQ(smugmug.uploads.back().header("X-Smug-Title"), "");
}

// What the publisher can't work on is refused with a code: no album to create or to upload into, and an album page
// that claims more albums than it gives, which would be asked for again and again.
TEST_F(SmugMug, RefusesWhatItCannotTake)
{
    KXRemotePublishResult result;
    EXPECT_EQ(publisher->createAlbum(nullptr), kKXErrBadParam);
    EXPECT_EQ(publisher->publishPhoto("jpeg", "a.jpg", nullptr, nullptr, result), kKXErrBadParam);
    EXPECT_TRUE(smugmug.uploads.empty());

    const HttpReply empty = HttpReply::json(
        {{"Response", QJsonObject {{"Album", QJsonArray {}}, {"Pages", QJsonObject {{"Total", 5}}}}}});
    const HttpReply one = HttpReply::json(
        {{"Response", QJsonObject {{"Album", QJsonArray {QJsonObject {{"Title", "Only"}, {"AlbumKey", "k1"}}}},
                                   {"Pages", QJsonObject {{"Total", 5}}}}}});
    // The first reply gives 1 of 5 claimed albums, so the publisher asks again; the second adds
    // nothing and must end the loop. The two spare replies are there for a publisher that goes on
    // asking, which the count of 2 would expose.
    smugmug.injected["/api/v2/user/nick!albums"] = {one, empty, empty, empty};
    Owned<KXRemoteAlbum> albums;
    EXPECT_EQ(publisher->getAlbumsCopy(albums.records), kKXNoError);
    ASSERT_EQ(albums.records.size(), 1u);
    EXPECT_EQ(albums.records[0]->name(), "Only");
    EXPECT_EQ(smugmug.counts["/api/v2/user/nick!albums"], 2) << "a page that adds nothing ends the listing";
}

// The token "forged" draws a 401 for every signed request. The album listing needs the user's
// nickname for its URL, so it fails before any album is asked for.
TEST_F(SmugMug, AFailedUserIsNoUser)
{
    const auto stranger = KXMakeShared<KXAuthorizeSmugMug>();
    stranger->setAccessToken("forged", "x", 0);
    const auto other = KXMakeShared<KXRemotePublishSmugMug>();
    other->setAuth(stranger.get());
    Owned<KXRemoteAlbum> albums;
    EXPECT_EQ(other->getAlbumsCopy(albums.records), kKXErrFailed);
    // The user is asked for three times before the listing gives up.
    EXPECT_EQ(smugmug.counts["/api/v2!authuser"], 3);
    EXPECT_EQ(other->userName(), "");

    const auto lonely = KXMakeShared<KXRemotePublishSmugMug>();
    EXPECT_EQ(lonely->userName(), "");
    // The two userName calls above add three requests between them, and both return an empty name.
    EXPECT_EQ(smugmug.counts["/api/v2!authuser"], 6);
    // The authorization's own check reads the user through a publisher.
    EXPECT_FALSE(stranger->acquireAccess());
    EXPECT_TRUE(auth->acquireAccess());
}

/// Flickr's REST and upload hosts: every request's HMAC-SHA1 signature is recomputed.
class FlickrStandIn {
public:
    FlickrStandIn()
        : server([this](const HttpRequest& request) { return serve(request); })
    {
    }

    // Uploads are split off first because their OAuth values travel as form fields in the body,
    // not in the Authorization header that the other calls are checked by.
    HttpReply serve(const HttpRequest& request)
    {
        const QString base = server.url().toString();
        if (request.path() == "/services/upload/")
            return upload(request, base + "/services/upload/");
        QMap<QString, QString> oauth = oauthHeaderEntries(request.header("Authorization"));
        // The signature covers the OAuth entries together with the call's own parameters, taken
        // from the form for a POST and from the query otherwise.
        QMap<QString, QString> all = oauth;
        all.insert(request.method == "POST" ? request.form() : request.query());
        // Exactly seven OAuth entries are accepted, so one left out or added fails even when the
        // signature fits.
        if (oauth.size() != 7 || oauth["oauth_token"] != "AT"
            || oauth["oauth_signature"]
                   != oauthReferenceSignature(request.method, base + "/services/rest/", all, "secret&ats"))
            return HttpReply::json({{"stat", "fail"}, {"code", 98}, {"message", "Invalid signature"}});
        const QString method = all["method"];
        ++calls[method];
        // A method listed here fails on every call until the test changes the list; nothing is
        // used up.
        if (failing.contains(method))
            return HttpReply::json({{"stat", "fail"}, {"code", 1}, {"message", "failed"}});
        if (method == "flickr.test.login")
            return HttpReply::json(
                {{"stat", "ok"}, {"user", QJsonObject {{"username", QJsonObject {{"_content", "me"}}}}}});
        if (method == "flickr.photosets.getList") {
            // Asked without a page, the service lists every set; asked for one, it gives pages of two.
            const bool paged = all.contains("page");
            const int page = all.value("page", "1").toInt();
            // For five sets, page 3 runs from index 4 to min(6, 5) = 5 and holds the last set, and
            // the number of pages is (5 + 1) / 2 = 3. Without a page the range is 0 to 5.
            const int first = paged ? (page - 1) * 2 : 0;
            const int end = paged ? std::min<int>(page * 2, photosets.size()) : photosets.size();
            QJsonArray sets;
            for (int i = first; i < end; ++i)
                sets.append(QJsonObject {{"id", "set" + QString::number(i)},
                                         {"owner", "1@N0"},
                                         {"title", QJsonObject {{"_content", photosets[i]}}}});
            return HttpReply::json({{"stat", "ok"},
                                    {"photosets", QJsonObject {{"page", page},
                                                               {"pages", paged ? int(photosets.size() + 1) / 2 : 1},
                                                               {"photoset", sets}}}});
        }
        if (method == "flickr.photosets.create") {
            photosets.append(all["title"]);
            // Grows in step with photosets, so "set0" is index 0 in both; the primary photo is the
            // set's first member.
            members.push_back({all["primary_photo_id"]});
            const QString id = "set" + QString::number(photosets.size() - 1);
            return HttpReply::json(
                {{"stat", "ok"}, {"photoset", QJsonObject {{"id", id}, {"url", "https://web/sets/" + id}}}});
        }
        if (method == "flickr.photosets.addPhoto") {
            // The digits after "set" are the index. at() throws for a set without an entry in
            // members, as when a test fills photosets directly.
            members.at(all["photoset_id"].mid(3).toInt()).append(all["photo_id"]);
            return HttpReply::json({{"stat", "ok"}});
        }
        return HttpReply::json({{"stat", "fail"}, {"code", 112}, {"message", "Method not found"}});
    }

    // Takes the multipart body apart by hand, recomputes the signature over the text fields and
    // answers in XML. A refusal has status 200 as well.
    HttpReply upload(const HttpRequest& request, const QString& url)
    {
        const QString type = QString::fromUtf8(request.header("Content-Type"));
        const QByteArray boundary = type.section("boundary=", 1).toUtf8();
        QMap<QString, QString> fields;
        QStringList order;
        QByteArray photo;
        QList<QByteArray> parts;
        const QByteArray delimiter = "--" + boundary;
        // Each part is what lies between one delimiter and the next. After the last delimiter the
        // rest of the body is taken, and the next position of -1 ends the loop.
        for (qsizetype at = request.body.indexOf(delimiter); at >= 0;) {
            const qsizetype next = request.body.indexOf(delimiter, at + delimiter.size());
            parts.append(request.body.mid(at + delimiter.size(), next < 0 ? -1 : next - at - delimiter.size()));
            at = next;
        }
        for (const QByteArray& part : parts) {
            const qsizetype split = part.indexOf("\r\n\r\n");
            // The piece after the closing delimiter has no blank line between head and value, so
            // it is dropped here.
            if (split < 0)
                continue;
            const QByteArray head = part.left(split);
            QByteArray value = part.mid(split + 4);
            // Removes the line break that belongs to the following delimiter; left in, it would
            // spoil both the signature and the comparison of the photo's bytes.
            value.chop(2);
            // The raw string needs its own delimiter because the pattern itself contains a
            // parenthesis followed by a quote. The first match is taken, so the field's name has
            // to stand before the file name, whose entry also ends in "name=".
            static const QRegularExpression kName(R"re(name="([^"]+)")re");
            const QString name = kName.match(QString::fromUtf8(head)).captured(1);
            order.append(name);
            if (name == "photo") {
                // The photo stays out of the fields, because the signature is computed over the
                // text fields alone.
                photo = value;
                photoFileName
                    = QRegularExpression(R"re(filename="([^"]+)")re").match(QString::fromUtf8(head)).captured(1);
            } else {
                fields[name] = QString::fromUtf8(value);
            }
        }
        // Recorded before the signature check, so a refused upload changes the order and the file
        // name too, while the fields and photos below are those of accepted uploads.
        uploadOrder = order;
        if (fields["oauth_signature"] != oauthReferenceSignature("POST", url, fields, "secret&ats"))
            return {200,
                    "<rsp stat=\"fail\"><err code=\"96\" msg=\"Invalid signature\"/></rsp>",
                    {{"Content-Type", "text/xml"}}};
        uploadedFields = fields;
        // Appended before the reply is built, so photo IDs start at 1 and equal the number of
        // accepted uploads.
        uploaded.append(photo);
        return {200,
                "<rsp stat=\"ok\"><photoid>" + QByteArray::number(uploaded.size()) + "</photoid></rsp>",
                {{"Content-Type", "text/xml"}}};
    }

    QStringList photosets;
    std::vector<QStringList> members;
    QStringList failing;
    QList<QByteArray> uploaded;
    QMap<QString, QString> uploadedFields;
    QStringList uploadOrder;
    QString photoFileName;
    std::map<QString, int> calls;
    LoopbackServer server;
};

class Flickr : public testing::Test {
protected:
    Flickr()
    {
        for (const KXRemoteHost host : {KXRemoteHost::FlickrApi, KXRemoteHost::FlickrUpload, KXRemoteHost::FlickrWeb})
            KXRemoteSetHostUrl(host, flickr.server.url());
        KXRemoteSetCredential(KXRemoteCredential::FlickrKey, "key");
        KXRemoteSetCredential(KXRemoteCredential::FlickrSecret, "secret");
        // Made once the hosts and credentials are set, whereas the publisher's initializer has
        // already run by then.
        auth = KXMakeShared<KXAuthorizeFlickr>();
        auth->setAccessToken("AT", "ats", 0);
        publisher->setAuth(auth.get());
    }

    FlickrStandIn flickr;
    KXSharedPtrCpp<KXAuthorizeFlickr> auth;
    KXSharedPtrCpp<KXRemotePublishFlickr> publisher = KXMakeShared<KXRemotePublishFlickr>();
};

TEST_F(Flickr, PhotosetsAreListedInOneCall)
{
    flickr.photosets = {"one", "two", "three", "four", "five"};
    Owned<KXRemoteAlbum> albums;
    ASSERT_EQ(publisher->getAlbumsCopy(albums.records), kKXNoError);
    ASSERT_EQ(albums.records.size(), 5u);
    EXPECT_EQ(flickr.calls["flickr.photosets.getList"], 1);
    EXPECT_EQ(albums.records[4]->name(), "five");
    EXPECT_EQ(albums.records[4]->id(), "set4");
    // Built from the web host, the set's owner and its ID, which is why the fixture redirects the
    // web host as well.
    EXPECT_EQ(albums.records[4]->webUri(), flickr.server.url().toString() + "/photos/1@N0/sets/set4");
    EXPECT_EQ(publisher->userName(), "me");
    EXPECT_EQ(publisher->userName(), "me");
    EXPECT_EQ(flickr.calls["flickr.test.login"], 1);

    flickr.failing = {"flickr.photosets.getList"};
    Owned<KXRemoteAlbum> none;
    EXPECT_EQ(publisher->getAlbumsCopy(none.records), kKXErrFailed);
    EXPECT_TRUE(none.records.empty());
}

TEST_F(Flickr, UploadsAreSignedAndFiledIntoPhotosets)
{
    // The photo contains a line break followed by two dashes, much like the start of a delimiter,
    // and must still arrive byte for byte.
    const QByteArray photo("\xff\xd8 a photo \r\n--not a boundary", 30);
    const KXMetaDataPtr metadata = metadataWith("Sunset & sea", "Over the bay", {"sky", "blue sea"});
    const auto album = KXMakeShared<KXRemoteAlbum>();
    album->setName("  Trip  ");
    KXRemotePublishResult result;
    // The album has no ID yet, so publishing creates a photoset with the new photo as its primary
    // one, under the trimmed name "Trip", and stores the ID in the record.
    ASSERT_EQ(publisher->publishPhoto(photo, "IMG_1", metadata.get(), album.get(), result), kKXNoError);
    EXPECT_EQ(result.photoId, "1");
    EXPECT_EQ(flickr.uploaded.back(), photo);
    EXPECT_EQ(flickr.uploadOrder, (QStringList {"oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                                "oauth_signature_method", "oauth_timestamp", "oauth_token",
                                                "oauth_version", "description", "tags", "title", "photo"}));
    // Tags are separated by spaces, so a keyword that contains one is put in quotes.
    EXPECT_EQ(flickr.uploadedFields["tags"], "sky \"blue sea\"");
    EXPECT_EQ(flickr.photoFileName, "IMG_1.jpg");
    EXPECT_EQ(flickr.photosets, QStringList {"Trip"});
    EXPECT_EQ(album->id(), "set0");

    ASSERT_EQ(publisher->publishPhoto(photo, {}, nullptr, album.get(), result), kKXNoError);
    // The album now has its ID, so the second photo joins the same set: "1" came with its
    // creation, "2" was added.
    EXPECT_EQ(flickr.members[0], (QStringList {"1", "2"}));
    EXPECT_FALSE(flickr.uploadedFields.contains("title"));
    EXPECT_EQ(flickr.photoFileName, "photo.jpg");

    // A title that the metadata holds is the photo's title even when it is empty: then it has none.
    const KXMetaDataPtr untitled = KXMetaDataCreate();
    KXMetaDataSetTitle(untitled.get(), CFSTR(""));
    ASSERT_EQ(publisher->publishPhoto(photo, "IMG_2", untitled.get(), nullptr, result), kKXNoError);
    EXPECT_FALSE(flickr.uploadedFields.contains("title"));
    EXPECT_EQ(flickr.photoFileName, "IMG_2.jpg");

    // Texts that come out empty are not sent at all: a keyword list of one empty keyword has no tags.
    const KXMetaDataPtr blank = metadataWith({}, {}, {""});
    ASSERT_EQ(publisher->publishPhoto(photo, "IMG_3", blank.get(), nullptr, result), kKXNoError);
    // The title field is there because this metadata holds no title at all, unlike the one above
    // whose title is present but empty.
    EXPECT_EQ(flickr.uploadOrder,
              (QStringList {"oauth_consumer_key", "oauth_nonce", "oauth_signature", "oauth_signature_method",
                            "oauth_timestamp", "oauth_token", "oauth_version", "title", "photo"}));

    flickr.failing = {"flickr.photosets.addPhoto"};
    // The photo itself is taken before the set refuses it. The code reports the album failure, and
    // the result still gives the photo's ID so that the caller can find it.
    EXPECT_EQ(publisher->publishPhoto(photo, {}, nullptr, album.get(), result), kKXErrPublishAlbumFailed);
    EXPECT_EQ(result.photoId, "5");

    const auto smugmug = KXMakeShared<KXAuthorizeSmugMug>();
    const auto wrong = KXMakeShared<KXRemotePublishFlickr>();
    // An authorization for the other service counts as a bad parameter, and the unchanged number
    // of uploads shows that no photo was accepted.
    wrong->setAuth(smugmug.get());
    EXPECT_EQ(wrong->publishPhoto(photo, {}, nullptr, album.get(), result), kKXErrBadParam);
    EXPECT_EQ(flickr.uploaded.size(), 5);

    // Only the token secret changes, so the token is still the expected one and the upload fails
    // on its recomputed signature.
    auth->setAccessToken("AT", "forged", 0);
    // A fresh result, since the one used above still holds an ID from earlier uploads.
    KXRemotePublishResult untouched;
    EXPECT_EQ(publisher->publishPhoto(photo, {}, nullptr, nullptr, untouched), kKXErrWrite);
    EXPECT_TRUE(untouched.photoId.isEmpty());
}

// A publisher without a Flickr authorization, or a photoset without a title, photo or album, is refused with a code
// and sends nothing the service could take.
TEST_F(Flickr, RefusesWhatItCannotTake)
{
    const auto bare = KXMakeShared<KXRemotePublishFlickr>();
    const auto album = KXMakeShared<KXRemoteAlbum>();
    const QByteArray photo("jpeg");
    // The lambdas capture by reference and run in the loop below, while all they refer to is still
    // in scope. The text names the row when a check fails.
    const struct {
        const char* what;
        std::function<int()> run;
        int expected;
    } rows[] = {
        {"albums without an authorization",
         [&] {
             Owned<KXRemoteAlbum> albums;
             const int status = bare->getAlbumsCopy(albums.records);
             EXPECT_TRUE(albums.records.empty());
             return status;
         },
         kKXErrFailed},
        {"a photoset without an authorization", [&] { return bare->createPhotoset("Trip", "1", album.get()); },
         kKXErrFailed},
        {"a photo into a set without an authorization", [&] { return bare->addPhotoToPhotoset("set0", "1"); },
         kKXErrFailed},
        {"an upload without an authorization",
         [&] {
             KXRemotePublishResult result;
             return bare->publishPhoto(photo, "a", nullptr, album.get(), result);
         },
         kKXErrBadParam},
        {"a photoset without a title", [&] { return publisher->createPhotoset({}, "1", album.get()); }, kKXErrBadParam},
        {"a photoset without a photo", [&] { return publisher->createPhotoset("Trip", {}, album.get()); },
         kKXErrBadParam},
        {"a photoset without an album", [&] { return publisher->createPhotoset("Trip", "1", nullptr); },
         kKXErrBadParam},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.run(), row.expected) << row.what;
    EXPECT_EQ(bare->userName(), "");
    EXPECT_TRUE(flickr.photosets.isEmpty());
    EXPECT_TRUE(flickr.uploaded.isEmpty());
    EXPECT_TRUE(flickr.calls.empty()) << "no unsigned call was taken";
}

TEST(Publish, RecordsAndTheBaseOperations)
{
    const auto container = KXMakeShared<KXRemoteContainer>();
    // A new container counts as having children until told otherwise, which fits listings that
    // mention HasChildren only to deny it.
    EXPECT_TRUE(container->hasChildren());
    const auto album = KXMakeShared<KXRemoteAlbum>();
    album->setEndpoint("a", "1");
    // Setting the same name again replaces the value, and an unknown name reads as empty.
    album->setEndpoint("a", "2");
    EXPECT_EQ(album->endpoint("a"), "2");
    EXPECT_EQ(album->endpoint("b"), "");

    const auto flickr = KXMakeShared<KXRemotePublishFlickr>();
    // A plain vector is enough here, because the call is expected to add no records that would
    // need releasing.
    std::vector<KXRemoteContainer*> containers;
    EXPECT_EQ(flickr->getContainersCopy(containers), kKXErrNotImplemented);
    EXPECT_EQ(flickr->createAlbum(album.get()), kKXErrNotImplemented);
    EXPECT_TRUE(containers.empty());
}

} // namespace

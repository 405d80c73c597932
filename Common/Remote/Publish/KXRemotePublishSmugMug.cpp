/*
 * Lists a SmugMug user's folders and albums, creates albums and uploads photos, over the version 2
 * web API and a separate upload host. The listing and creating calls first make sure that the user
 * is known: the nickname, read once into mUser, goes into the request paths. Replies are parsed
 * into new album and container objects, which are appended to the caller's vector and stay there
 * even when a later request fails. An upload names its album by ID, so the album has to come from
 * a listing or from createAlbum first.
 */
#include "Common/Remote/Publish/KXRemotePublishSmugMug.h"

#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Remote/Publish/KXRemotePublishTexts.h"

#include <QJsonArray>
#include <QSet>

namespace {

constexpr int kUserAttempts = 3;

QUrl apiUrl(const QString& pathAndQuery)
{
    // "/api/v2/user/nick!albums?start=20" becomes the path up to "!albums" and the query
    // "start=20". Without a question mark the index is -1, for which left() returns the whole
    // string.
    const qsizetype question = pathAndQuery.indexOf('?');
    QUrl url = KXRemoteHostUrl(KXRemoteHost::SmugMugApi, pathAndQuery.left(question));
    if (question >= 0)
        url.setQuery(pathAndQuery.mid(question + 1));
    return url;
}

QJsonObject response(const QByteArray& body)
{
    // Text that isn't JSON, or that lacks a "Response" object, gives an empty object. Callers then
    // read empty strings, zeros and empty arrays from it, not an error.
    return QJsonDocument::fromJson(body).object()["Response"].toObject();
}

} // namespace

QString KXRemotePublishSmugMug::authorization() const
{
    // Without an attached authorization the header is empty. Each request calls this again, so no
    // header is reused.
    return mAuth ? mAuth->makeOAuthHeader({}, {}, {}) : QString();
}

bool KXRemotePublishSmugMug::fetchAuthUser(KXSmugMugUser& user)
{
    // Any status but 200 leads straight to the next attempt, without a pause. The user is written
    // on success alone, so a failed call leaves the caller's struct as it was.
    for (int attempt = 0; attempt < kUserAttempts; ++attempt) {
        KXHttp http;
        http.setUrl(apiUrl("/api/v2!authuser"));
        http.setHeader("Accept", "application/json");
        http.setHeader("Authorization", authorization());
        http.get();
        KXHttpOp op;
        op.processReply(http);
        if (op.httpResult().httpCode == kKXHttpOK) {
            const QJsonObject read = response(http.readAllBytes())["User"].toObject();
            user.name = read["Name"].toString();
            user.nickName = read["NickName"].toString();
            user.imageCount = read["ImageCount"].toInt();
            user.webUri = read["WebUri"].toString();
            user.accountStatus = read["AccountStatus"].toString();
            return true;
        }
    }
    // A JSON error reply is processed, but it names no user: that is a failure.
    return false;
}

QString KXRemotePublishSmugMug::userName()
{
    // An empty nickname means that the user hasn't been read yet. A failure is logged and shows to
    // the caller as an empty name.
    if (mUser.nickName.isEmpty() && mAuth && !fetchAuthUser(mUser))
        KX_LOGGED(kKXErrFailed);
    return mUser.nickName;
}

int KXRemotePublishSmugMug::checkUser()
{
    // Costs a request until a nickname is known, and nothing after that.
    if (mUser.nickName.isEmpty() && !fetchAuthUser(mUser))
        return KX_LOGGED(kKXErrFailed);
    return kKXNoError;
}

// Serves both the album listing and the reply to a creation, which describe an album in the same
// form. A missing field comes out as an empty string.
void KXRemotePublishSmugMug::readAlbum(const QJsonObject& object, KXRemoteAlbum* album)
{
    album->setName(object["Title"].toString());
    album->setID(object["AlbumKey"].toString());
    album->setNodeID(object["NodeID"].toString());
    album->setPrivacy(object["Privacy"].toString());
    album->setWebUri(object["WebUri"].toString());
    const QJsonObject uris = object["Uris"].toObject();
    for (auto it = uris.begin(); it != uris.end(); ++it)
        album->setEndpoint(it.key(), it.value().toObject()["Uri"].toString());
}

void KXRemotePublishSmugMug::readContainer(const QJsonObject& object, KXRemoteContainer* container)
{
    container->setID(object["NodeID"].toString());
    container->setWebUri(object["WebUri"].toString());
    container->setUri(object["Uri"].toString());
    container->setName(object["Name"].toString());
    container->setUrlName(object["UrlName"].toString());
    container->setUrlPath(object["UrlPath"].toString());
    // An absent "HasChildren" must not be read as false: getContainersCopy would then skip the
    // folder's whole subtree. The container keeps its own default instead.
    if (object.contains("HasChildren"))
        container->setHasChildren(object["HasChildren"].toBool());
}

int KXRemotePublishSmugMug::fetchAlbumPage(int start, int& total, std::vector<KXRemoteAlbum*>& albums)
{
    KXHttp http;
    http.setUrl(apiUrl(QString("/api/v2/user/%1!albums?start=%2").arg(mUser.nickName).arg(start)));
    http.setHeader("Accept", "application/json");
    http.setHeader("Authorization", authorization());
    http.get();
    KXHttpOp op;
    const bool processed = op.processReply(http);
    // A processed 404 means that there is no album list, which gets a status of its own so that
    // callers can tell it from a failed request.
    if (processed && op.httpResult().httpCode == kKXHttpNotFound)
        return kKXErrStorageRejected;
    if (!processed || op.httpResult().httpCode != kKXHttpOK)
        return KX_LOGGED(kKXErrFailed);

    const QJsonObject reply = response(http.readAllBytes());
    // The total covers all pages, not this one; fetchAllAlbums compares it with what it holds.
    total = reply["Pages"].toObject()["Total"].toInt();
    for (const QJsonValue value : reply["Album"].toArray()) {
        auto* album = new KXRemoteAlbum;
        readAlbum(value.toObject(), album);
        albums.push_back(album);
    }
    return kKXNoError;
}

int KXRemotePublishSmugMug::fetchAllAlbums(std::vector<KXRemoteAlbum*>& albums)
{
    int total = 0;
    int status = fetchAlbumPage(0, total, albums);
    // The number of albums held is also the start of the next page. With a total of 45 and pages
    // of 20, say, the requests start at 0, 20 and 40. The vector should come in empty, as albums
    // already in it would count too. A negative total is taken as zero.
    while (status == kKXNoError && albums.size() < size_t(std::max(total, 0))) {
        const size_t count = albums.size();
        status = fetchAlbumPage(int(count), total, albums);
        // A page that adds nothing would be asked for again and again.
        if (status == kKXNoError && albums.size() == count)
            break;
    }
    return KX_LOGGED(status);
}

int KXRemotePublishSmugMug::getAlbumsCopy(std::vector<KXRemoteAlbum*>& albums)
{
    KX_TRY(checkUser());
    // A missing album list was logged where it was found.
    const int status = fetchAllAlbums(albums);
    return status == kKXErrStorageRejected ? status : KX_LOGGED(status);
}

int KXRemotePublishSmugMug::fetchFolderListing(const QString& path, const char* key, bool foldersOnly,
                                               std::vector<KXRemoteContainer*>& containers)
{
    KXHttp http;
    http.setUrl(apiUrl(path));
    http.setHeader("Accept", "application/json");
    http.setHeader("Authorization", authorization());
    http.get();
    KXHttpOp op;
    op.processReply(http);
    if (op.httpResult().httpCode != kKXHttpOK)
        return KX_LOGGED(kKXErrWrite);
    for (const QJsonValue value : response(http.readAllBytes())[key].toArray()) {
        // A node's children can be of other types than folders, and those don't belong in the
        // folder tree.
        if (foldersOnly && value["Type"].toString() != "Folder")
            continue;
        auto* container = new KXRemoteContainer;
        readContainer(value.toObject(), container);
        containers.push_back(container);
    }
    return kKXNoError;
}

int KXRemotePublishSmugMug::fetchRootFolders(std::vector<KXRemoteContainer*>& containers)
{
    KX_TRY(checkUser());
    return fetchFolderListing(QString("/api/v2/folder/user/%1!folders").arg(mUser.nickName), "Folder", false,
                              containers);
}

int KXRemotePublishSmugMug::fetchFolderChildren(const QString& nodeID, std::vector<KXRemoteContainer*>& children)
{
    return fetchFolderListing(QString("/api/v2/node/%1!children").arg(nodeID), "Node", true, children);
}

QString KXRemotePublishSmugMug::displayPathFor(const KXRemoteContainer* container,
                                               const QMap<QString, KXRemoteContainer*>& byID)
{
    // Climbs from the folder to its root and puts each ancestor in front: Rome, inside Italy,
    // inside Travel, gives "Travel : Italy : Rome". A parent that isn't in the map ends the climb.
    QStringList parts {container->name()};
    QString current = container->parent();
    // A service that names a folder as its own ancestor would make the walk endless.
    for (qsizetype steps = 0; !current.isEmpty() && byID.contains(current) && steps <= byID.size(); ++steps) {
        const KXRemoteContainer* parent = byID[current];
        parts.prepend(parent->name());
        current = parent->parent();
    }
    return parts.join(" : ");
}

int KXRemotePublishSmugMug::getContainersCopy(std::vector<KXRemoteContainer*>& containers)
{
    KX_TRY(fetchRootFolders(containers));

    // Works as a stack: children found go on top, so one branch is walked to its end before the
    // next.
    std::vector<KXRemoteContainer*> pending(containers.begin(), containers.end());
    // A service that lists a folder among its own descendants would make the walk endless: each folder's children
    // are asked for once.
    QSet<QString> walked;
    int status = kKXNoError;
    while (!pending.empty()) {
        KXRemoteContainer* folder = pending.back();
        pending.pop_back();
        if (!folder->hasChildren() || walked.contains(folder->id()))
            continue;
        walked.insert(folder->id());
        std::vector<KXRemoteContainer*> children;
        // A folder whose children can't be read leaves the tree incomplete, which the caller must learn.
        if (const int childStatus = fetchFolderChildren(folder->id(), children); childStatus != kKXNoError) {
            // One unreadable folder doesn't stop the walk. The first failure is what the caller
            // gets, along with the folders that could be read.
            KX_LOGGED(childStatus);
            if (status == kKXNoError)
                status = childStatus;
        }
        for (KXRemoteContainer* child : children) {
            // The listing doesn't supply the parent, so it is set here; root folders keep an empty
            // one, by which the last loop knows them.
            child->setParent(folder->id());
            containers.push_back(child);
            pending.push_back(child);
        }
    }

    // Display paths are made after the walk, when every ancestor can be looked up by its ID.
    QMap<QString, KXRemoteContainer*> byID;
    for (size_t i = 0; i < containers.size(); ++i)
        byID.insert(containers[i]->id(), containers[i]);
    for (size_t i = 0; i < containers.size(); ++i) {
        KXRemoteContainer* container = containers[i];
        container->setDisplayPath(container->parent().isEmpty() ? container->name() : displayPathFor(container, byID));
    }
    return status;
}

QString KXRemotePublishSmugMug::niceNameFor(const QString& name)
{
    // "summer trip" becomes "Summer-trip". Spaces and the first letter are all that changes; other
    // characters go to the service as they are.
    QString nice = name;
    nice.replace(' ', '-');
    if (!nice.isEmpty())
        nice[0] = nice[0].toUpper();
    return nice;
}

int KXRemotePublishSmugMug::createAlbum(KXRemoteAlbum* album)
{
    KX_REQUIRE(album, kKXErrBadParam);
    KX_TRY(checkUser());
    // An album without a container goes into the user's root folder, as the path then ends right
    // after the nickname.
    const QString folderPath = album->container() ? album->container()->urlPath() : QString();

    KXHttp http;
    http.setUrl(apiUrl(QString("/api/v2/folder/user/%1%2!albums").arg(mUser.nickName, folderPath)));
    http.setHeader("Accept", "application/json");
    http.setHeader("Content-Type", "application/json");
    http.setHeader("Authorization", authorization());
    const QJsonObject body {
        {"NiceName", niceNameFor(album->name())}, {"Title", album->name()}, {"Privacy", album->privacy()}};
    http.post(QJsonDocument(body).toJson(QJsonDocument::Indented));
    KXHttpOp op;
    op.processReply(http);
    // 201 alone counts as success. The reply then fills in the caller's album, including the ID
    // that publishPhoto needs; on failure the album is left unchanged.
    switch (op.httpResult().httpCode) {
    case kKXHttpConflict: return KX_LOGGED(kKXErrNameTaken);
    case kKXHttpCreated: readAlbum(response(http.readAllBytes())["Album"].toObject(), album); return kKXNoError;
    default: return KX_LOGGED(kKXErrWrite);
    }
}

int KXRemotePublishSmugMug::publishPhoto(const QByteArray& data, const QString& fileName, __KXMetaData* metadata,
                                         KXRemoteAlbum* album, KXRemotePublishResult& result)
{
    KX_REQUIRE(album, kKXErrBadParam);
    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::SmugMugUpload, "/"));
    http.setHeader("X-Smug-ResponseType", "JSON");
    // The upload address is the same for all albums; this header says where the photo goes, by the
    // AlbumKey that readAlbum stored as the ID.
    http.setHeader("X-Smug-AlbumUri", "/api/v2/album/" + album->id());
    http.setHeader("Content-Length", QString::number(data.size()));
    // The file name serves as the title too, until the metadata below offers one.
    if (!fileName.isEmpty()) {
        http.setHeader("X-Smug-FileName", fileName);
        http.setHeader("X-Smug-Title", fileName);
    }
    if (metadata) {
        const KXRemotePublishTexts texts = KXRemotePublishTexts::read(metadata);
        if (texts.hasTitle)
            http.setHeader("X-Smug-Title", texts.title);
        if (texts.hasDescription)
            http.setHeader("X-Smug-Caption", texts.description);
        if (texts.hasKeywords)
            http.setHeader("X-Smug-Keywords", texts.keywords.join(", "));
    }
    http.setHeader("Authorization", authorization());
    http.post(data);

    KXHttpOp op;
    op.processReply(http);
    // Stored before the check, so the caller can see the HTTP status of a failed upload as well.
    result.status = op.httpResult().httpCode;
    if (result.status != kKXHttpOK)
        return KX_LOGGED(kKXErrWrite);

    // The upload reply has no "Response" wrapper, so response() would find nothing in it.
    const QJsonObject reply = QJsonDocument::fromJson(http.readAllBytes()).object();
    // A refusal arrives with status 200: only the reply says that the photo wasn't taken.
    int status = kKXNoError;
    if (reply["stat"].toString() == "fail")
        status = reply["code"].toInt() == 71 ? int(kKXErrPublishRejected) : int(kKXErrWrite);
    // A refused photo has no "Image" object to read, which leaves both fields empty.
    result.photoId = reply["Image"].toObject()["Key"].toString();
    result.photoUrl = reply["Image"].toObject()["URL"].toString();
    return status == kKXNoError ? status : KX_LOGGED(status);
}

/*
 * Runs the Dropbox drive against a local service that holds files and folders by path and records
 * each request. The fixture sends both the API and the content host there and hands the
 * authorization a ready token, so no login flow takes part. Uploads are followed through a session
 * of start, append and finish calls, whose body sizes and offsets must add up to the device's
 * content. The other tests cover listings, moves, deletions and downloads, often after queueing a
 * reply with failNext, and check both the drive's result and what the service holds afterwards.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Remote/Auth/KXAuthorizeDropbox.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Drives/KXRemoteDriveDropbox.h"
#include "Platform/Core/KXProduct.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>

using testing::HasSubstr;
using testing::Not;

namespace {

/// A device that hands out at most a few bytes per read, as pipes and sockets do.
class TrickleDevice : public QIODevice {
public:
    explicit TrickleDevice(QByteArray content)
        : mContent(std::move(content))
    {
        open(ReadOnly);
    }
    qint64 size() const override { return mContent.size(); }

protected:
    // Hands out the least of what was asked for, 1000 bytes and what is left, so a large read
    // comes back short long before the end. The position is the one QIODevice keeps. At or past
    // the end the remainder is zero or negative, and the clamp turns it into a read of 0 bytes.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>({maxSize, 1000, mContent.size() - pos()});
        memcpy(data, mContent.constData() + pos(), size_t(std::max<qint64>(count, 0)));
        return std::max<qint64>(count, 0);
    }
    // The base class requires this method; -1 reports an error, as the device is read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray mContent;
};

// The seed is fixed, so a second call with the same size gives the same bytes. The trickle upload
// below relies on this when it builds its expected content anew.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

class Dropbox : public testing::Test {
protected:
    // The authorization is given its token before the drive gets the pointer, but a token set
    // later is used too, as the "revoked" case shows.
    Dropbox()
    {
        KXRemoteSetHostUrl(KXRemoteHost::DropboxApi, dropbox.url());
        KXRemoteSetHostUrl(KXRemoteHost::DropboxContent, dropbox.url());
        auth->setAccessToken(dropbox.token, {}, 0);
        drive->setAuth(auth.get());
    }

    // Returns copies in the order the requests arrived, so at(0) is the first and back() the
    // latest. The path must match in full: "/2/files/list_folder" doesn't include its "/continue"
    // calls.
    std::vector<HttpRequest> requestsTo(const QString& path) const
    {
        std::vector<HttpRequest> found;
        for (const HttpRequest& request : dropbox.requests()) {
            if (request.path() == path)
                found.push_back(request);
        }
        return found;
    }

    DropboxStandIn dropbox;
    KXSharedPtrCpp<KXAuthorizeDropbox> auth = KXMakeShared<KXAuthorizeDropbox>();
    KXSharedPtrCpp<KXRemoteDriveDropbox> drive = KXMakeShared<KXRemoteDriveDropbox>();
};

TEST_F(Dropbox, UploadsGoInChunksAtTheSessionsOffset)
{
    // Ten million bytes split into 4096000 with the start call, 4096000 with the first append and
    // 1808000 with the second. That puts the second append at offset 8192000.
    const QByteArray content = randomBytes(10000000);
    QBuffer device;
    device.setData(content);
    device.open(QIODevice::ReadOnly);
    device.seek(1234); // The whole content goes up all the same.

    KXRemoteDriveResult result;
    // The "é" has to survive the trip: the result and the later download both name the file
    // unchanged.
    ASSERT_EQ(drive->uploadFile("/Photos", {}, "big é.jpg", &device, result), kKXNoError);
    EXPECT_EQ(result.fileInfo().driveID(), "/Photos/big é.jpg");
    EXPECT_EQ(result.fileInfo().title(), "big é.jpg");
    EXPECT_EQ(requestsTo("/2/files/upload_session/start").at(0).body.size(), 4096000);
    const auto appends = requestsTo("/2/files/upload_session/append_v2");
    ASSERT_EQ(appends.size(), 2u);
    EXPECT_EQ(appends[1].body.size(), 1808000);
    EXPECT_THAT(appends[1].header("Dropbox-API-Arg").toStdString(), HasSubstr("\"offset\":8192000"));
    const auto finish = requestsTo("/2/files/upload_session/finish");
    // The finish call carries no content. It just states the full length as its offset, by which
    // the service can tell that nothing is missing.
    EXPECT_TRUE(finish.at(0).body.isEmpty());
    EXPECT_THAT(finish.at(0).header("Dropbox-API-Arg").toStdString(), HasSubstr("\"offset\":10000000"));

    QByteArray data;
    ASSERT_EQ(drive->getFile("/Photos", "big é.jpg", data, result), kKXNoError);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both arrays on a mismatch.
    EXPECT_TRUE(data == content);

    // Short reads are read on, and an empty device still makes a file.
    TrickleDevice trickle(randomBytes(5000000));
    ASSERT_EQ(drive->uploadFile("/Photos", {}, "trickle", &trickle, result), kKXNoError);
    EXPECT_TRUE(dropbox.files["/Photos/trickle"] == randomBytes(5000000));
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // The folder is given without its leading slash, and the file still lands under "/Photos".
    ASSERT_EQ(drive->uploadFile("Photos", {}, "empty", &empty, result), kKXNoError);
    // at() throws if the file was never made, whereas operator[] would add an empty entry and let
    // the check pass.
    EXPECT_TRUE(dropbox.files.at("/Photos/empty").isEmpty());
}

/// A device that claims more than it holds, as a file cut short while it is read does.
class ShortDevice : public QBuffer {
public:
    explicit ShortDevice(const QByteArray& content)
    {
        setData(content);
        open(ReadOnly);
    }
    // Reads still end at the real data; only the size lies, by five million bytes.
    qint64 size() const override { return QBuffer::size() + 5000000; }
};

TEST_F(Dropbox, ADeviceThatEndsBeforeItsSizeFailsTheUpload)
{
    // The device claims ten million bytes and holds five, so the first chunk is full and the data
    // runs out 904000 bytes into the second.
    ShortDevice device(randomBytes(5000000));
    KXRemoteDriveResult result;
    EXPECT_EQ(drive->uploadFile("/Photos", {}, "cut", &device, result), kKXErrFailed);
    EXPECT_FALSE(dropbox.files.contains("/Photos/cut"));
}

TEST_F(Dropbox, AFailedChunkFailsTheUpload)
{
    QBuffer device;
    // The size makes one start call of 4096000 bytes and one append of 904000, and it is this
    // append that is refused.
    device.setData(randomBytes(5000000));
    device.open(QIODevice::ReadOnly);
    KXRemoteDriveResult result;
    dropbox.failNext(
        "/2/files/upload_session/append_v2",
        HttpReply::json(
            {{"error_summary", "too_many_write_operations/"}, {"error", QJsonObject {}}, {"retry_after", 5}}, 429));
    EXPECT_EQ(drive->uploadFile("/Photos", {}, "f", &device, result), kKXErrFailed);
    // The upload's own code is a general failure; the status and the wait time, taken here from
    // the JSON body, are found in the HTTP result.
    EXPECT_EQ(result.httpResult().httpCode, 429);
    EXPECT_EQ(result.httpResult().retryAfter, 5);
    EXPECT_EQ(dropbox.files.count("/Photos/f"), 0u);

    // The drive holds a pointer to the authorization, so it sends the new token without another
    // setAuth. The device was already read by the first try, which doesn't matter because an
    // upload starts from the beginning.
    auth->setAccessToken("revoked", {}, 0);
    EXPECT_EQ(drive->uploadFile("/Photos", {}, "f", &device, result), kKXErrFailed);
    EXPECT_EQ(result.httpResult().httpCode, 401);
}

TEST_F(Dropbox, ListingsFollowEveryPage)
{
    // "/A" has five direct entries, two folders and three files. At two to a page that is one
    // list_folder call and two that continue it.
    dropbox.pageLimit = 2;
    dropbox.folders = {"/A", "/A/sub", "/A/sub2"};
    // The file "/A/sub/deep" lies a level further down and must not be listed.
    for (const char* name : {"/A/1", "/A/2", "/A/3", "/A/sub/deep"})
        dropbox.files[name] = "x";

    KXRemoteDriveResult result;
    ASSERT_TRUE(drive->children("/A", KXRemoteDrive::kChildrenFolderIDs | KXRemoteDrive::kChildrenAllIDs, result));
    EXPECT_EQ(result.folderIDs(), (QStringList {"/A/sub", "/A/sub2"}));
    EXPECT_EQ(result.allIDs(), (QStringList {"/A/sub", "/A/sub2", "/A/1", "/A/2", "/A/3"}));
    EXPECT_EQ(dropbox.count("/2/files/list_folder/continue"), 2);

    KXRemoteDriveResult root;
    // The root is written "/" by the caller but sent as an empty path. With no flags set the
    // listing still succeeds and counts as loaded, but it collects no IDs.
    ASSERT_TRUE(drive->children("/", 0, root));
    EXPECT_TRUE(root.infoLoaded());
    EXPECT_TRUE(root.allIDs().isEmpty());
    EXPECT_EQ(requestsTo("/2/files/list_folder").back().json()["path"], "");

    // The first page arrives and the second is refused: the listing as a whole fails, and the
    // service's error summary becomes the message.
    dropbox.failNext("/2/files/list_folder/continue", DropboxStandIn::error(409, "reset/"));
    KXRemoteDriveResult failed;
    EXPECT_FALSE(drive->children("/A", 0, failed));
    EXPECT_EQ(failed.httpResult().message, "reset/");
}

TEST_F(Dropbox, ItemsAreFoundMovedAndDeleted)
{
    dropbox.folders = {"/A"};
    dropbox.files["/A/f.jpg"] = "photo";
    KXRemoteDriveResult result;
    ASSERT_TRUE(drive->findOneFile("/A", "f.jpg", result));
    EXPECT_FALSE(result.fileInfo().folder());
    EXPECT_FALSE(result.fileInfo().remoteID().isEmpty());
    EXPECT_FALSE(drive->fileInfo("/A/missing", result));
    EXPECT_EQ(result.httpResult().httpCode, 409);

    ASSERT_TRUE(drive->createFolder("/A", "B", result));
    EXPECT_EQ(result.fileInfo().driveID(), "/A/B");
    // A folder that already exists is a failure here and not a silent success.
    EXPECT_FALSE(drive->createFolder("/A", "B", result));

    QString moved;
    KXHttpResult http;
    // The new path comes back in "moved", which callers need because the path serves as the item's
    // ID.
    ASSERT_TRUE(drive->rename("/A/f.jpg", "g.jpg", moved, http));
    EXPECT_EQ(moved, "/A/g.jpg");
    EXPECT_EQ(dropbox.files.count("/A/g.jpg"), 1u);

    // The path that never existed doesn't fail the deletion, and the items before and after it are
    // still removed, files and folders alike.
    EXPECT_EQ(drive->deleteItems({{"/A/g.jpg", {}}, {"/A/never", {}}, {"/A/B", {}}}, result), kKXNoError);
    EXPECT_TRUE(dropbox.files.empty());
    EXPECT_EQ(dropbox.folders, std::set<QString> {"/A"});
    // An empty list is an error here, while the Backblaze drive above treats it as a success.
    EXPECT_EQ(drive->deleteItems({}, result), kKXErrGeneric);
    dropbox.failNext("/2/files/delete_v2", DropboxStandIn::error(409, "path_lookup/locked/"));
    // An item that is locked is still there, so unlike the missing path this refusal has to fail
    // the deletion.
    EXPECT_EQ(drive->deleteItems({{"/A", {}}}, result), kKXErrGeneric);
}

TEST_F(Dropbox, DownloadsTellMissingFilesFromOtherFailures)
{
    dropbox.files["/A/f"] = "bytes";
    QByteArray data;
    KXRemoteDriveResult result;
    EXPECT_EQ(drive->getFile("/A", "missing", data, result), kKXErrFileNotFound);
    dropbox.failNext("/2/files/download", DropboxStandIn::error(409, "unsupported_file/"));
    // A 409 alone doesn't mean that the file is missing: with another error summary it is an
    // unexpected reply.
    EXPECT_EQ(drive->getFile("/A", "f", data, result), kKXErrRemoteUnexpectedReply);
    dropbox.failNext("/2/files/download", {200, "{}", {{"Content-Type", "application/json"}}});
    // The status is 200, but a JSON body isn't the file's content and must not be returned as
    // such.
    EXPECT_EQ(drive->getFile("/A", "f", data, result), kKXErrGeneric);
    dropbox.failNext("/2/files/download", {503, "busy"});
    EXPECT_EQ(drive->getFile("/A", "f", data, result), kKXErrRemoteUnexpectedReply);
    EXPECT_TRUE(data.isEmpty());
    // Each queued reply is used up by one request, so this download reaches the real file after
    // the four failures.
    ASSERT_EQ(drive->getFile("/A", "f", data, result), kKXNoError);
    EXPECT_EQ(data, "bytes");
}

TEST_F(Dropbox, ConflictsAreLoggedOnlyWhenAskedTo)
{
    const LogCapture log;
    KXQtLog::LogParams params;
    params.level = 1;
    drive->setLogParams(params);
    dropbox.failNext("/2/files/get_metadata", HttpReply::json({{"error_summary", "x/"}, {"error", "conflicted"}}, 409));
    KXRemoteDriveResult result;
    EXPECT_FALSE(drive->fileInfo("/x", result));
    // The log level is the same for both halves of this test. What differs is the status: the 409
    // stays out of the log, and the 400 below is written with its error, status and address.
    EXPECT_THAT(log.text(), Not(HasSubstr("conflicted")));

    dropbox.failNext("/2/files/get_metadata", HttpReply::json({{"error_summary", "x/"}, {"error", "refused"}}, 400));
    EXPECT_FALSE(drive->fileInfo("/x", result));
    EXPECT_THAT(log.text(),
                HasSubstr(("refused 400 - " + dropbox.url().toString() + "/2/files/get_metadata").toStdString()));
}

// The drive's progress object is not given to its requests: a cancel set on it doesn't reach them.
TEST_F(Dropbox, RequestsRunWithoutTheDrivesProgress)
{
    dropbox.files["/A/f"] = "bytes";
    const auto progress = KXProgressCreate();
    drive->setProgress(progress.get());
    // Set before the first request, so each of the three operations below would end as cancelled
    // if it looked at this object.
    KXProgressSetCancel(progress.get());
    QByteArray data;
    KXRemoteDriveResult result;
    EXPECT_OK(drive->getFile("/A", "f", data, result));
    EXPECT_EQ(data, "bytes");
    QBuffer device;
    device.setData("content");
    device.open(QIODevice::ReadOnly);
    EXPECT_OK(drive->uploadFile("/A", {}, "g", &device, result));
    EXPECT_EQ(dropbox.files["/A/g"], "content");
    EXPECT_OK(drive->deleteItems({{"/A/f", {}}}, result));
    EXPECT_FALSE(dropbox.files.count("/A/f"));
}

// A drive that was given no authorization sends its requests without a token, which the service refuses, rather
// than reading a missing one; a drive given no configuration to read reads its logging switch as absent, so off.
TEST_F(Dropbox, RefusesWhatItCannotTake)
{
    dropbox.files["/A/f"] = "bytes";
    startDefaultConfig();
    const auto config = KXMakeShared<KXConfig>();
    ASSERT_OK(config->initialize(kKXProductPriskLayers));
    // Switched on in the configuration, so that the last row can tell a switch read as absent from
    // one that was merely never set.
    ASSERT_OK(config->setValueBool("lensway_remote_drive", "remote_drive_dropbox_logging", true));
    const LogCapture log;
    // Never given an authorization through setAuth; the rows from listing to delete use it.
    const auto bare = KXMakeShared<KXRemoteDriveDropbox>();
    KXRemoteDriveResult result;
    QByteArray data;
    QBuffer device;
    device.setData("content");
    device.open(QIODevice::ReadOnly);
    QString moved;
    KXHttpResult renamed;
    // Each row returns true if the drive did what it should have refused, so every row is expected
    // to give false. The lambdas refer to the locals above by reference, and these outlive the
    // table.
    const std::pair<const char*, std::function<bool()>> rows[] = {
        {"listing", [&] { return bare->children("/A", KXRemoteDrive::kChildrenAllIDs, result); }},
        {"a listing whose cursor does not move",
         [&] {
             // Both pages promise more and name the same cursor "still". Following that would
             // never end, so the listing has to fail after exactly one continue call; any other
             // count makes the row true.
             const HttpReply page
                 = HttpReply::json({{"entries", QJsonArray {QJsonObject {{".tag", "file"}, {"path_display", "/A/f"}}}},
                                    {"has_more", true},
                                    {"cursor", "still"}});
             dropbox.failNext("/2/files/list_folder", page);
             dropbox.failNext("/2/files/list_folder/continue", page);
             const int before = dropbox.count("/2/files/list_folder/continue");
             KXRemoteDriveResult listed;
             return drive->children("/A", KXRemoteDrive::kChildrenAllIDs, listed)
                 || dropbox.count("/2/files/list_folder/continue") != before + 1;
         }},
        {"metadata", [&] { return bare->fileInfo("/A/f", result); }},
        {"rename", [&] { return bare->rename("/A/f", "g", moved, renamed); }},
        {"download", [&] { return bare->getFile("/A", "f", data, result) == kKXNoError; }},
        {"upload", [&] { return bare->uploadFile("/A", {}, "g", &device, result) == kKXNoError; }},
        {"delete",
         [&] {
             return bare->deleteItems({{"/A/f", {}}}, result) == kKXNoError;
         }},
        {"no configuration",
         [&] {
             // The first load turns logging on and the second has to turn it off again. If the
             // null load kept the earlier setting, the refused download would leave "Dropbox
             // error" in the log.
             drive->loadConfig(config.get());
             drive->loadConfig(nullptr);
             dropbox.failNext("/2/files/download", DropboxStandIn::error(409, "unsupported_file/"));
             drive->getFile("/A", "f", data, result);
             return log.text().find("Dropbox error") != std::string::npos;
         }},
    };
    for (const auto& [what, run] : rows)
        EXPECT_FALSE(run()) << what;
    EXPECT_TRUE(data.isEmpty());
    // The refused rename and delete left the file under its old path with its content, and neither
    // the rename nor the upload created "/A/g".
    EXPECT_EQ(dropbox.files["/A/f"], "bytes");
    EXPECT_FALSE(dropbox.files.count("/A/g"));
}

} // namespace

/*
 * Runs the Google drive client against a local imitation of the service and judges each call
 * twice: by the result it returns, and by the requests and files that the service holds
 * afterwards. The fixture points the API host at that service and gives the drive a matching
 * token, so a test only has to add files, limit pages or queue failing replies before it calls the
 * drive. Queued replies are used up in order, which is why the order of the failNext calls
 * matters. Request counts run on through a test, so later checks compare against a count taken
 * earlier.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Remote/Auth/KXAuthorizeGoogle.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Drives/KXRemoteDriveGoogle.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXProduct.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>

using testing::HasSubstr;
using testing::Not;

namespace {

// Drive has no separate folder object: a folder is a file with this MIME type.
const QString kFolder = "application/vnd.google-apps.folder";

// Each test gets a new fixture, so it starts with no files, no recorded requests and no queued
// failures.
class GoogleDrive : public testing::Test {
protected:
    // The host is redirected before the first request. The token is the service's own; a drive
    // with another token, or with none, is refused, which later tests rely on.
    GoogleDrive()
    {
        KXRemoteSetHostUrl(KXRemoteHost::GoogleApi, google.url());
        auth->setAccessToken(google.token, {}, 0);
        drive->setAuth(auth.get());
    }

    GoogleDriveStandIn google;
    // The drive is handed a plain pointer to this object. Members are destroyed in reverse order,
    // so declaring it before the drive keeps it alive until the drive member has been released.
    KXSharedPtrCpp<KXAuthorizeGoogle> auth = KXMakeShared<KXAuthorizeGoogle>();
    KXSharedPtrCpp<KXRemoteDriveGoogle> drive = KXMakeShared<KXRemoteDriveGoogle>();
};

// The fixed seed gives the same bytes on every run. It also makes a shorter result the beginning
// of a longer one: the first 250000 of 300000 bytes equal those of a call for 250000.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(3);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// An empty file ID creates a file and a known ID replaces its content. The test uses both forms on
// the same file, then breaks the replacement part-way.
TEST_F(GoogleDrive, UploadsRoundTripAndResumeAfterAServerError)
{
    const QString folder = google.add({"Photos", "root", kFolder, {}, false});
    const QByteArray content = randomBytes(250000);
    QBuffer device;
    device.setData(content);
    device.open(QIODevice::ReadOnly);
    device.seek(1000); // The session counts from the first byte all the same.

    KXRemoteDriveResult created;
    ASSERT_EQ(drive->uploadFile(folder, {}, "new.jpg", &device, created), kKXNoError);
    const QString id = created.fileInfo().remoteID();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(google.files[id].mimeType, "image/jpeg");
    EXPECT_EQ(google.files[id].parent, folder);

    QByteArray data;
    KXRemoteDriveResult ignored;
    ASSERT_EQ(drive->getFile({}, id, data, ignored), kKXNoError);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both arrays of 250000 bytes.
    EXPECT_TRUE(data == content);

    // The content of an existing file is replaced, resuming after the bytes that the service kept.
    const QByteArray replacement = randomBytes(300000);
    // QBuffer refuses new data while it is open, so it is closed first. Opening it again also puts
    // the position back to 0.
    device.close();
    device.setData(replacement);
    device.open(QIODevice::ReadOnly);
    // The service keeps the first 100000 of 300000 bytes and then fails. The drive has to ask how
    // much arrived and send the rest: bytes 100000 to 299999, as the last index is inclusive,
    // which makes 200000.
    google.breakUploadAfter = 100000;
    KXRemoteDriveResult replaced;
    ASSERT_EQ(drive->uploadFile(folder, id, "new.jpg", &device, replaced), kKXNoError);
    EXPECT_EQ(replaced.fileInfo().remoteID(), id);
    EXPECT_TRUE(google.files[id].content == replacement);
    const HttpRequest resumed = google.requests().back();
    EXPECT_EQ(resumed.header("Content-Range"), "bytes 100000-299999/300000");
    EXPECT_EQ(resumed.body.size(), 200000);

    // A status answer of 308 without a body is a failure, and is recorded.
    google.breakUploadAfter = 0;
    EXPECT_EQ(drive->uploadFile(folder, id, "new.jpg", &device, replaced), kKXErrGeneric);
    EXPECT_EQ(replaced.httpResult().httpCode, 308);
    EXPECT_TRUE(google.files[id].content == replacement);

    // A PNG is no download of this drive; neither is an empty ID.
    const QString png = google.add({"p.png", folder, "image/png", "png", false});
    EXPECT_EQ(drive->getFile({}, png, data, ignored), kKXErrGeneric);
    EXPECT_EQ(drive->getFile({}, {}, data, ignored), kKXErrGeneric);
    // Both refusals leave the output array alone, so it still holds the first download.
    EXPECT_TRUE(data == content);
}

TEST_F(GoogleDrive, UploadFailuresAreReported)
{
    QBuffer device;
    device.setData("bytes");
    device.open(QIODevice::ReadOnly);
    KXRemoteDriveResult result;
    // Status 200 with no headers: without a Location there is no session address to send the
    // content to.
    google.failNext("/upload", {200, {}, {}});
    EXPECT_EQ(drive->uploadFile("root", {}, "a.jpg", &device, result), kKXErrGeneric) << "no session";

    // A start refused with status 200 and an "error" member opens no session, so nothing is uploaded. Its recorded
    // HTTP result reads as a success all the same: judged by that alone, the upload would report success.
    HttpReply refused = HttpReply::json({{"error", "userRateLimitExceeded"}}, 200);
    // The refusal carries a usable session address on purpose. A drive that looked only for this
    // header would go on to upload, and the count below would rise by 2 instead of 1.
    refused.headers["Location"] = (google.url().toString() + "/upload/drive/v2/files?upload_id=never").toUtf8();
    google.failNext("/upload", refused);
    const int starts = google.count("/upload");
    EXPECT_EQ(drive->uploadFile("root", {}, "a.jpg", &device, result), kKXErrGeneric) << "a refused start";
    EXPECT_EQ(google.count("/upload"), starts + 1) << "no content was sent";
    EXPECT_EQ(result.httpResult().httpCode, 200);
    EXPECT_EQ(result.httpResult().message, "userRateLimitExceeded");
    EXPECT_TRUE(google.files.empty());

    google.failNext("/upload", {0});
    google.failNext("/upload", HttpReply::json({{"error", QJsonObject {{"code", 403}}}}, 403));
    EXPECT_EQ(drive->uploadFile("root", {}, "a.jpg", &device, result), kKXErrGeneric);
    // The recorded status is that of the second queued reply, so the result describes the request
    // that ended the upload.
    EXPECT_EQ(result.httpResult().httpCode, 403);

    // A service that keeps failing ends the status queries.
    for (int i = 0; i < 20; ++i) {
        google.failNext("/upload", {0});
        google.failNext("/upload", HttpReply::json({{"error", "backend"}}, 503));
    }
    EXPECT_EQ(drive->uploadFile("root", {}, "a.jpg", &device, result), kKXErrGeneric);
    // The count includes the requests of the earlier uploads in this test. Forty replies are
    // queued, so staying below 20 shows that the drive gave up by itself and did not merely run
    // out of failures.
    EXPECT_LT(google.count("/upload"), 20);
}

TEST_F(GoogleDrive, ListingsFollowEveryPage)
{
    // The five children below come in pages of 2, 2 and 1, so a listing that stopped at the first
    // page would miss three of them.
    google.pageLimit = 2;
    const QString folder = google.add({"F", "root", kFolder, {}, false});
    QStringList folders;
    QStringList all;
    for (int i = 0; i < 5; ++i) {
        // Items 0, 2 and 4 are folders, so the folder list has to be gathered across all three
        // pages.
        const bool isFolder = i % 2 == 0;
        const QString id = google.add({QString::number(i), folder, isFolder ? kFolder : "image/jpeg", {}, false});
        all.append(id);
        if (isFolder)
            folders.append(id);
    }
    // A trashed child must appear in neither list.
    google.add({"gone", folder, "image/jpeg", {}, true});

    KXRemoteDriveResult result;
    // With no flag set nothing is asked for: the call fails before it sends a request.
    EXPECT_FALSE(drive->children(folder, 0, result));
    EXPECT_EQ(google.requests().size(), 0u);
    ASSERT_TRUE(drive->children(folder, KXRemoteDrive::kChildrenAllIDs | KXRemoteDrive::kChildrenFolderIDs, result));
    EXPECT_EQ(result.allIDs(), all);
    EXPECT_EQ(result.folderIDs(), folders);

    // Only one failure is queued. The two flags need two listings, and a second one would succeed,
    // so the request count is what shows that the drive stopped at the first.
    google.failNext("/drive/v2/files/" + folder + "/children", HttpReply::json({{"error", "rateLimitExceeded"}}, 403));
    const size_t before = google.requests().size();
    KXRemoteDriveResult failed;
    EXPECT_FALSE(drive->children(folder, KXRemoteDrive::kChildrenAllIDs | KXRemoteDrive::kChildrenFolderIDs, failed));
    EXPECT_EQ(google.requests().size(), before + 1) << "the folder listing is skipped";
}

TEST_F(GoogleDrive, TitlesWithQuotesAreFoundExactly)
{
    const QString folder = google.add({"F", "root", kFolder, {}, false});
    // Drive queries put titles between single quotes, so quotes and backslashes must be escaped.
    // Unescaped, the third title would close its quote early and add "or title contains '.jpg'",
    // which matches the other files too.
    const QString titles[] = {"plain.jpg", "it's \"mine\" é.jpg", "back\\slash' or title contains '.jpg"};
    for (const QString& title : titles)
        google.add({title, folder, "image/jpeg", {}, false});
    for (const QString& title : titles) {
        KXRemoteDriveResult result;
        ASSERT_TRUE(drive->findOneFile(folder, title, result)) << title.toStdString();
        EXPECT_EQ(result.fileInfo().title(), title);
    }
    KXRemoteDriveResult none;
    // Finding nothing is a successful search; callers must ask exists() to tell it from a hit.
    EXPECT_TRUE(drive->findOneFile(folder, "missing", none));
    EXPECT_FALSE(none.fileInfo().exists());

    KXRemoteDriveResult created;
    ASSERT_TRUE(drive->createFolder(folder, "Sub", created));
    EXPECT_TRUE(created.fileInfo().folder());
    QString newID;
    KXHttpResult http;
    ASSERT_TRUE(drive->rename(created.fileInfo().driveID(), "Renamed", newID, http));
    // Renaming keeps the file's ID, but callers get it through newID and should go on with that
    // one.
    EXPECT_EQ(newID, created.fileInfo().driveID());
    KXRemoteDriveResult info;
    ASSERT_TRUE(drive->fileInfo(newID, info));
    EXPECT_EQ(info.fileInfo().title(), "Renamed");
    EXPECT_FALSE(drive->fileInfo("nothing", info));
    EXPECT_EQ(info.httpResult().httpCode, 404);
}

TEST_F(GoogleDrive, TrashBatchesFailWhenAnItemFails)
{
    const QString a = google.add({"a", "root", "image/jpeg", {}, false});
    const QString b = google.add({"b", "root", "image/jpeg", {}, false});
    KXRemoteDriveResult result;
    // An empty batch succeeds without a request.
    EXPECT_EQ(drive->deleteItems({}, result), kKXNoError);
    EXPECT_TRUE(drive->fileInfos({}, result));
    EXPECT_EQ(google.requests().size(), 0u);

    ASSERT_EQ(drive->deleteItems({{a, {}}, {b, {}}}, result), kKXNoError);
    EXPECT_TRUE(google.files[a].trashed && google.files[b].trashed);
    // One missing item fails the whole batch, even though the other item is known to the service.
    EXPECT_EQ(drive->deleteItems({{a, {}}, {"missing", {}}}, result), kKXErrGeneric);
    // Trashed files can still be looked up by ID.
    EXPECT_TRUE(drive->fileInfos({a, b}, result));
}

TEST_F(GoogleDrive, TheTokenStaysOutOfTheLog)
{
    const LogCapture log;
    // This is not the service's token, so the listing is refused; the address is logged all the
    // same.
    auth->setAccessToken("SECRET", {}, 0);
    KXRemoteDriveResult result;
    KXHttp::setLog(true);
    const bool listed = drive->children("root", KXRemoteDrive::kChildrenAllIDs, result);
    // Switched off before the checks, so that logging does not stay on for later tests.
    KXHttp::setLog(false);
    EXPECT_FALSE(listed);
    // The parameter's name has to be there: it proves that the address was logged, without which
    // the absence of the token would prove nothing.
    EXPECT_THAT(log.text(), HasSubstr("/children?access_token="));
    EXPECT_THAT(log.text(), Not(HasSubstr("SECRET")));
}

// With its logging switched on the drive logs each request's address without the access token; an upload session's
// ID, which lets anyone send content into the session, is hidden too. Page tokens and file IDs are shown.
TEST_F(GoogleDrive, ItsLogShowsRequestsWithoutTheirCredentials)
{
    startDefaultConfig();
    const auto config = KXMakeShared<KXConfig>();
    ASSERT_OK(config->initialize(kKXProductPriskLayers));
    ASSERT_OK(config->setValueBool("lensway_remote_drive", "remote_drive_googledrive_logging", true));
    // The logging switch is set in the configuration first, because the drive takes it over from
    // there in this call.
    drive->loadConfig(config.get());
    KXQtLog::LogParams params;
    params.level = 4;
    drive->setLogParams(params);
    const LogCapture log;

    // With one item a page, the two files need a second request, which carries pageToken=1.
    google.pageLimit = 1;
    const QString folder = google.add({"F", "root", kFolder, {}, false});
    google.add({"a.jpg", folder, "image/jpeg", {}, false});
    google.add({"b.jpg", folder, "image/jpeg", {}, false});
    KXRemoteDriveResult result;
    ASSERT_TRUE(drive->children(folder, KXRemoteDrive::kChildrenAllIDs, result));
    KXRemoteDriveResult missing;
    EXPECT_FALSE(drive->fileInfo("nothing", missing));

    QBuffer device;
    device.setData(randomBytes(1000));
    device.open(QIODevice::ReadOnly);
    // Breaking after 400 of 1000 bytes makes the drive log both a failed upload and the status
    // query that follows it.
    google.breakUploadAfter = 400;
    KXRemoteDriveResult uploaded;
    ASSERT_EQ(drive->uploadFile(folder, {}, "c.jpg", &device, uploaded), kKXNoError);

    const std::string text = log.text();
    const std::string base = google.url().toDisplayString().toStdString();
    EXPECT_THAT(text, HasSubstr(" - " + base + "/drive/v2/files/" + folder.toStdString() + "/children?q="));
    // The line break right after the page token shows that nothing follows it in the logged
    // address.
    EXPECT_THAT(text, HasSubstr("&pageToken=1\n"));
    EXPECT_THAT(text, HasSubstr("Error Unknown  - " + base + "/drive/v2/files/nothing\n"));
    const std::string session = base + "/upload/drive/v2/files?uploadType=resumable&upload_id=********";
    EXPECT_THAT(text, HasSubstr("Error Unknown  - " + session + "\n"));
    EXPECT_THAT(text, HasSubstr("Upload Status - " + session + "\n"));
    EXPECT_THAT(text, Not(HasSubstr("upload_id=upload")));
    // Here even the parameter's name is gone, while the log of KXHttp keeps the name and hides the
    // value.
    EXPECT_THAT(text, Not(HasSubstr("access_token")));
    EXPECT_THAT(text, Not(HasSubstr(google.token.toStdString())));
}

TEST_F(GoogleDrive, TheDriveKeepsItsProgressButCannotBeCancelled)
{
    const QString id = google.add({"a.jpg", "root", "image/jpeg", "jpeg", false});
    const auto progress = KXProgressCreate();
    drive->setProgress(progress.get());
    // Cancelled before the first call, so a download, upload or deletion that heeded the progress
    // would fail below.
    KXProgressSetCancel(progress.get());
    QByteArray data;
    KXRemoteDriveResult result;
    EXPECT_OK(drive->getFile({}, id, data, result));
    QBuffer device;
    device.setData("content");
    device.open(QIODevice::ReadOnly);
    EXPECT_OK(drive->uploadFile("root", {}, "b.jpg", &device, result));
    EXPECT_EQ(google.files.size(), 2u);
    EXPECT_OK(drive->deleteItems({{id, {}}}, result));
    EXPECT_TRUE(google.files[id].trashed);
}

// A drive that was given no authorization sends its requests without a token, which the service refuses, rather
// than reading a missing one.
TEST_F(GoogleDrive, RefusesWhatItCannotTake)
{
    const QString id = google.add({"a.jpg", "root", "image/jpeg", "jpeg", false});
    // This drive is never given an authorization; the rows use it except where a row needs
    // requests that are accepted.
    const auto bare = KXMakeShared<KXRemoteDriveGoogle>();
    KXRemoteDriveResult result;
    QByteArray data;
    QBuffer device;
    device.setData("content");
    device.open(QIODevice::ReadOnly);
    QString renamed;
    KXHttpResult http;
    // Each row returns true if the call got through when it should not have, so a single
    // EXPECT_FALSE serves them all.
    const std::pair<const char*, std::function<bool()>> rows[] = {
        {"listing", [&] { return bare->children("root", KXRemoteDrive::kChildrenAllIDs, result); }},
        {"a listing whose pages repeat their token",
         [&] {
             // Both pages name "again" as the next one. Following it would never end, so the drive
             // must fail after exactly two requests; the row also counts any other number as
             // wrong.
             const HttpReply page
                 = HttpReply::json({{"items", QJsonArray {QJsonObject {{"id", id}}}}, {"nextPageToken", "again"}});
             google.failNext("/drive/v2/files/root/children", page);
             google.failNext("/drive/v2/files/root/children", page);
             const int before = google.count("/drive/v2/files/root/children");
             KXRemoteDriveResult listed;
             return drive->children("root", KXRemoteDrive::kChildrenAllIDs, listed)
                 || google.count("/drive/v2/files/root/children") != before + 2;
         }},
        {"search", [&] { return bare->findOneFile("root", "a.jpg", result); }},
        {"file", [&] { return bare->fileInfo(id, result); }},
        {"folder", [&] { return bare->createFolder("root", "Sub", result); }},
        {"rename", [&] { return bare->rename(id, "b.jpg", renamed, http); }},
        {"download", [&] { return bare->getFile({}, id, data, result) == kKXNoError; }},
        {"upload", [&] { return bare->uploadFile("root", {}, "c.jpg", &device, result) == kKXNoError; }},
        {"trash",
         [&] {
             return bare->deleteItems({{id, {}}}, result) == kKXNoError;
         }},
    };
    for (const auto& [what, run] : rows)
        EXPECT_FALSE(run()) << what;
    // After all refusals the output is still empty and the service's one file is neither renamed
    // nor trashed, with nothing added beside it.
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(google.files.size(), 1u);
    EXPECT_FALSE(google.files[id].trashed);
    EXPECT_EQ(google.files[id].title, "a.jpg");
}

} // namespace

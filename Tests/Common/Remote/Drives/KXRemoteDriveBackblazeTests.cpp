/*
 * Runs the Backblaze drive against a local service that keeps a bucket, counts the calls by name
 * and can be told to answer the next one differently through failNext. The fixture points the API
 * host at that service and authorizes before each test, and its upload and download helpers carry
 * most of the traffic. Tests then compare three views of the same operation: the code the drive
 * returns, the files the service holds, and the number and content of the requests. The counts run
 * on through a test, so several tests take a reading first and check the difference.
 */
#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>

using testing::HasSubstr;
using testing::Not;

namespace {

// The size is also the seed, so a given size yields the same bytes on each run while another size
// yields other bytes. The array starts uninitialized and the loop fills every byte.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

/// A drive on the stand-in's bucket, authorized as the cloud sync does it.
class Backblaze : public testing::Test {
protected:
    // The order counts: the host must be set and the keys given before acquireAccess contacts the
    // service. A constructor can't use ASSERT, so a failed authorization is reported and the test
    // still runs on.
    Backblaze()
    {
        KXRemoteSetHostUrl(KXRemoteHost::BackblazeApi, b2.url());
        auth->initialize(b2.keyId, b2.key, "", "");
        drive->setAuth(auth.get());
        EXPECT_TRUE(auth->acquireAccess());
    }

    // The folder arguments stay empty and the name carries the whole path, such as
    // "photos/one.jpg". The buffer lives only for this call.
    int upload(const QString& name, const QByteArray& content, KXRemoteDriveResult& result)
    {
        QBuffer device;
        device.setData(content);
        device.open(QIODevice::ReadOnly);
        device.seek(content.size() / 2); // The upload reads from the start all the same.
        return drive->uploadFile({}, {}, name, &device, result);
    }

    // Checks the code itself and returns whatever data was filled in, so a caller that expects a
    // failure can ignore the return value.
    QByteArray download(const QString& name, int expected = kKXNoError)
    {
        QByteArray data;
        KXRemoteDriveResult result;
        EXPECT_EQ(drive->getFile(b2.bucketName, name, data, result), expected) << name.toStdString();
        return data;
    }

    // Members are destroyed in reverse, so the drive goes before the authorization it was handed
    // as a raw pointer, and both go before the service.
    BackblazeStandIn b2;
    KXSharedPtrCpp<KXAuthorizeBackblaze> auth = KXMakeShared<KXAuthorizeBackblaze>();
    KXSharedPtrCpp<KXRemoteDriveBackblaze> drive = KXMakeShared<KXRemoteDriveBackblaze>();
};

TEST_F(Backblaze, FilesRoundTripByteForByte)
{
    const int part = b2.recommendedPartSize;
    // One request up to the part size; one byte more makes a large file, sent in parts.
    const std::tuple<QString, qsizetype, int> cases[] = {
        {"photos/one.jpg", part, 0},
        {"photos/two.jpg", part + 1, 2},
        {"photos/three.jpg", 3 * part + part / 2, 4},
        {"photos/tiny.xmp", 1, 0},
    };
    // For three.jpg, three and a half part sizes make four parts, the last one half full; for
    // two.jpg the second part is a single byte. Files that fit into one request add no parts.
    for (const auto& [name, size, parts] : cases) {
        const int partsBefore = b2.count("part");
        const QByteArray content = randomBytes(size);
        KXRemoteDriveResult result;
        ASSERT_EQ(upload(name, content, result), kKXNoError) << name.toStdString();
        EXPECT_EQ(result.fileInfo().remoteID(), b2.fileIds[name]);
        EXPECT_EQ(b2.count("part") - partsBefore, parts) << name.toStdString();
        EXPECT_EQ(download(name), content) << name.toStdString();

        KXRemoteDriveResult info;
        // The lookup goes by the service's file ID, while the drive ID it returns is the file's
        // name in the bucket.
        ASSERT_TRUE(drive->fileInfo(result.fileInfo().remoteID(), info));
        EXPECT_EQ(info.fileInfo().driveID(), name);
        EXPECT_EQ(info.fileInfo().size(), quint64(size));
    }
}

/// Claims more bytes than it holds, as a file cut short while it is read.
class CutShortDevice final : public QBuffer {
public:
    // Only the claimed size grows; reads still end where the data ends. With nothing missing it
    // behaves as a plain QBuffer.
    qint64 size() const override { return QBuffer::size() + missing; }
    qint64 missing = 0;
};

TEST_F(Backblaze, ADeviceThatEndsBeforeItsSizeCancelsTheLargeFile)
{
    // It holds one part and 10 bytes but claims three parts and 10 bytes, which would make four
    // parts. The first is full, the second has the 10 bytes and the third finds nothing left to
    // read, so the count stops at 3.
    CutShortDevice device;
    device.setData(randomBytes(b2.recommendedPartSize + 10));
    device.missing = 2 * b2.recommendedPartSize;
    device.open(QIODevice::ReadOnly);
    KXRemoteDriveResult result;
    // The part after the device's end is empty, which the service refuses.
    EXPECT_EQ(drive->uploadFile({}, {}, "cut", &device, result), kKXErrRemoteUnexpectedReply);
    EXPECT_EQ(b2.count("part"), 3);
    // A large file that was started has to be cancelled once and never finished; finishing it
    // would store a truncated file.
    EXPECT_EQ(b2.count("b2_cancel_large_file"), 1);
    EXPECT_EQ(b2.count("b2_finish_large_file"), 0);
}

TEST_F(Backblaze, AFileOverTwoGigabytesKeepsItsSize)
{
    // Above 2147483647, the largest signed 32-bit value. Cut to 32 bits, this size would turn into
    // -1294967296.
    const qint64 size = 3'000'000'000;
    // failNext also serves to plant a successful answer, which spares the test from uploading
    // three gigabytes.
    b2.failNext("b2_get_file_info",
                HttpReply::json({{"fileId", "big"}, {"fileName", "big.tif"}, {"contentLength", size}}));
    KXRemoteDriveResult result;
    ASSERT_TRUE(drive->fileInfo("big", result));
    EXPECT_EQ(result.fileInfo().size(), quint64(size));
}

TEST_F(Backblaze, ListingsFollowEveryPage)
{
    // Five names at two to a page take three requests, of 2, 2 and 1.
    b2.pageLimit = 2;
    for (int i = 0; i < 5; ++i)
        b2.files["a/" + QString::number(i)] = "x";
    // In the same bucket but outside the prefix "a/", so it must not show up in the listing.
    b2.files["b/0"] = "y";

    KXRemoteDriveResult result;
    ASSERT_TRUE(drive->children("a/", 0, result));
    QStringList names;
    for (const KXRemoteDriveFileResult& file : result.fileIDs())
        names.append(file.fileName);
    EXPECT_EQ(names, (QStringList {"a/0", "a/1", "a/2", "a/3", "a/4"}));
    EXPECT_EQ(b2.count("b2_list_file_names"), 3);
    const HttpRequest last = b2.requests().back();
    // Each further request starts at the first name not yet delivered. The drive asks for 1000
    // names although the service gives at most two, so a short page doesn't mean that the listing
    // is complete.
    EXPECT_EQ(last.json()["startFileName"], "a/4");
    EXPECT_EQ(last.json()["maxFileCount"], 1000);

    // A page that fails leaves the listing empty.
    b2.failNext("b2_list_file_names", {0});
    b2.failNext("b2_list_file_names", BackblazeStandIn::error(429, "too_many_requests"));
    KXRemoteDriveResult failed;
    EXPECT_FALSE(drive->children("a/", 0, failed));
    EXPECT_TRUE(failed.fileIDs().isEmpty());
}

TEST_F(Backblaze, DeletedVersionsAreGoneAndGoneOnesCountAsDeleted)
{
    KXRemoteDriveResult result;
    ASSERT_EQ(upload("x/a", "aaa", result), kKXNoError);
    ASSERT_EQ(upload("x/b", "bbb", result), kKXNoError);
    // The IDs are read while the files still exist, so the same list can be sent a second time
    // after they are gone.
    const QList<KXRemoteDriveDeleteParam> items {{"x/a", b2.fileIds["x/a"]}, {"x/b", b2.fileIds["x/b"]}};
    EXPECT_EQ(drive->deleteItems(items, result), kKXNoError);
    EXPECT_TRUE(b2.files.empty());
    download("x/a", kKXErrFileNotFound);
    EXPECT_EQ(drive->deleteItems(items, result), kKXNoError) << "already gone";
    // An item without a version ID is refused as a bad parameter, whereas an empty list is a
    // success with nothing to do.
    EXPECT_EQ(drive->deleteItems({{"x/a", ""}}, result), kKXErrBadParam);
    EXPECT_EQ(drive->deleteItems({}, result), kKXNoError);

    KXHttp http;
    b2.failNext("b2_delete_file_version", BackblazeStandIn::error(400, "invalid_request"));
    // A 400 means that the service rejected the deletion; the 503 below is reported as an
    // unexpected reply, so a caller can tell the two apart.
    EXPECT_EQ(drive->deleteItem(items[0], &http, result), kKXErrRemoteRejected);
    b2.failNext("b2_delete_file_version", BackblazeStandIn::error(503, "service_unavailable"));
    EXPECT_EQ(drive->deleteItem(items[0], &http, result), kKXErrRemoteUnexpectedReply);
}

TEST_F(Backblaze, ServiceRefusalsBecomeTheirCodes)
{
    KXRemoteDriveResult result;
    b2.failNext("b2_get_upload_url", BackblazeStandIn::error(401, "expired_auth_token"));
    EXPECT_EQ(upload("f", "content", result), kKXErrRemoteUnauthorized);
    EXPECT_EQ(b2.count("upload"), 0) << "no content without an upload URL";

    // Of these, only 429 has a code of its own. The 502 has an HTML body, so its code must not
    // depend on parsing JSON. The file "f" was never stored: a code other than "not found" shows
    // that the queued reply was the one answered.
    const std::pair<HttpReply, int> downloads[] = {
        {BackblazeStandIn::error(403, "access_denied"), kKXErrRemoteUnexpectedReply},
        {BackblazeStandIn::error(429, "too_many_requests"), kKXErrTooManyRequests},
        {BackblazeStandIn::error(500, "internal_error"), kKXErrRemoteUnexpectedReply},
        {HttpReply {502, "<html>Bad gateway</html>", {{"Content-Type", "text/html"}}}, kKXErrRemoteUnexpectedReply},
    };
    for (const auto& [reply, code] : downloads) {
        b2.failNext("download", reply);
        download("f", code);
    }
    b2.failNext("b2_get_file_info", HttpReply {502, "<html>Bad gateway</html>", {{"Content-Type", "text/html"}}});
    EXPECT_FALSE(drive->fileInfo(b2.fileIds["f"], result));

    // From here on the token acquired in the fixture is refused. Both calls return that refusal,
    // so getting new access is left to the caller.
    b2.expireTokens();
    download("f", kKXErrRemoteUnauthorized);
    EXPECT_EQ(upload("g", "content", result), kKXErrRemoteUnauthorized);
}

TEST_F(Backblaze, BusyStorageIsTriedAgainWithTheSameBytes)
{
    KXRemoteDriveResult result;
    const QByteArray content = randomBytes(2 * b2.recommendedPartSize + 10);
    // The content makes three parts. Three busy replies, the fourth try of part 1 and then parts 2
    // and 3 make the six requests counted below.
    for (int i = 0; i < 3; ++i)
        b2.failNext("part", BackblazeStandIn::error(503, "service_unavailable"));
    ASSERT_EQ(upload("large", content, result), kKXNoError);
    EXPECT_EQ(download("large"), content);
    std::vector<HttpRequest> parts;
    for (const HttpRequest& request : b2.requests()) {
        if (request.path().startsWith("/part/"))
            parts.push_back(request);
    }
    // An ASSERT, because the loop below indexes into the vector.
    ASSERT_EQ(parts.size(), 6u);
    // The three repeats must carry the same number and bytes as the first try. A retry that read
    // on in the device would send part 2's bytes as part 1.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(parts[i].body, parts[0].body);
        EXPECT_EQ(parts[i].header("X-Bz-Part-Number"), "1");
    }

    // A one-request upload asks for a new upload URL each time.
    b2.failNext("upload", BackblazeStandIn::error(503, "service_unavailable"));
    b2.failNext("upload", BackblazeStandIn::error(503, "service_unavailable"));
    const int urls = b2.count("b2_get_upload_url");
    ASSERT_EQ(upload("small", "small", result), kKXNoError);
    // Two busy replies and the success make three tries, each with its own URL.
    EXPECT_EQ(b2.count("b2_get_upload_url") - urls, 3);
    EXPECT_EQ(download("small"), "small");

    // A part that keeps failing cancels the large file.
    for (int i = 0; i < 4; ++i)
        b2.failNext("part", BackblazeStandIn::error(400, "bad_request"));
    EXPECT_EQ(upload("doomed", content, result), kKXErrRemoteUnexpectedReply);
    // The earlier large upload succeeded, so the one cancel belongs to this file.
    EXPECT_EQ(b2.count("b2_cancel_large_file"), 1);
    EXPECT_EQ(b2.files.count("doomed"), 0u);
}

TEST_F(Backblaze, ACancelEndsTheOperationUnlogged)
{
    const LogCapture log;
    // The drive gets the raw pointer, so this owner has to live through the calls. The cancel is
    // set before any of them starts.
    const auto progress = KXProgressCreate();
    drive->setProgress(progress.get());
    KXProgressSetCancel(progress.get());
    KXRemoteDriveResult result;
    EXPECT_EQ(upload("f", "content", result), kKXErrCancelled);
    download("f", kKXErrCancelled);
    EXPECT_FALSE(drive->children({}, 0, result));
    EXPECT_THAT(log.text(), Not(HasSubstr("Event 1007")));
}

TEST_F(Backblaze, TokensStayOutOfTheLog)
{
    const LogCapture log;
    // A drive of its own, so the fixture's drive keeps its log settings.
    const auto verbose = KXMakeShared<KXRemoteDriveBackblaze>();
    verbose->setAuth(auth.get());
    KXQtLog::LogParams params;
    params.level = 3;
    verbose->setLogParams(params);

    KXRemoteDriveResult result;
    QBuffer device;
    // Twice the part size makes a large file, so the URLs and tokens for parts come into play as
    // well.
    device.setData(randomBytes(b2.recommendedPartSize * 2));
    device.open(QIODevice::ReadOnly);
    KXHttp::setLog(true);
    const int status = verbose->uploadFile({}, {}, "f", &device, result);
    // The switch is static and shared by all requests. It goes off before the ASSERT, which on a
    // failure leaves the test at once and would keep logging on for the tests after it.
    KXHttp::setLog(false);
    ASSERT_EQ(status, kKXNoError);
    // Proves that the requests were logged at all; with an empty log the two checks below would
    // pass without testing anything.
    EXPECT_THAT(log.text(), HasSubstr("Begin Curl"));
    EXPECT_THAT(log.text(), Not(HasSubstr("account-0")));
    EXPECT_THAT(log.text(), Not(HasSubstr("part4_")));
}

} // namespace

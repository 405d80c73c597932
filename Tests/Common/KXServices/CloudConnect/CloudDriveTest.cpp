/*
 * Checks how cloud files are named in the storage and how a throttled storage slows requests. The
 * names come from static calls; the throttling test hands the cloud drive a folder drive that
 * answers a set number of 429s, then times the look-ups. The back-off is kept in the one cloud
 * drive object that both timed requests share, so their order matters: the throttled request, the
 * quiet spell, then the fast one.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>

namespace {

/// A folder drive whose look-ups answer 429 as often as it is told, then find every folder.
class ThrottlingDrive final : public KXRemoteDrive {
public:
    bool findOneFile(const QString&, const QString& title, KXRemoteDriveResult& result) override
    {
        ++lookups;
        // A throttled look-up returns false like a failed one; the 429 in the result tells them
        // apart. With `throttles` at 1, the first look-up fails and the second finds its folder.
        if (throttles > 0) {
            --throttles;
            result.httpResult().httpCode = 429;
            return false;
        }
        result.fileInfo().setRemoteID("id-" + title);
        return true;
    }
    bool fileInfo(const QString&, KXRemoteDriveResult&) override { return false; }
    bool createFolder(const QString&, const QString&, KXRemoteDriveResult&) override { return false; }
    int deleteItems(const QList<KXRemoteDriveDeleteParam>&, KXRemoteDriveResult&) override { return kKXNoError; }
    int uploadFile(const QString&, const QString&, const QString&, QIODevice*, KXRemoteDriveResult&) override
    {
        return kKXErrNotImplemented;
    }
    bool children(const QString&, int, KXRemoteDriveResult&) override { return true; }
    int getFile(const QString&, const QString&, QByteArray&, KXRemoteDriveResult&) override
    {
        return kKXErrFileNotFound;
    }
    bool rename(const QString&, const QString&, QString&, KXHttpResult&) override { return false; }

    int throttles = 0;
    int lookups = 0;
};

TEST(CloudDrive, NamesFollowTheStorageLayout)
{
    EXPECT_EQ(KXCloudConnectDrive::fileSuffix(4), "_op");
    EXPECT_EQ(KXCloudConnectDrive::fileSuffix(32), "_unknown");
    QString name;
    ASSERT_OK(KXCloudConnectDrive::backblazeFileName("u", "g", 16, name));
    EXPECT_EQ(name, "u/g_original");
    ASSERT_OK(KXCloudConnectDrive::backblazeFileName("u", "g", 8, name));
    EXPECT_EQ(name, "u/g_proxy.kxphoto");
    ASSERT_OK(KXCloudConnectDrive::backblazeFileName("u", "g", 2, name));
    EXPECT_EQ(name, "u/g_preview.jpg");
}

TEST(CloudDrive, AThrottledStorageSlowsLaterRequestsOnlyForAWhile)
{
    auto cloudDrive = KXMakeShared<KXCloudConnectDrive>(nullptr);
    auto drive = KXMakeShared<ThrottlingDrive>();
    drive->throttles = 1;
    QString folder;
    QElapsedTimer timer;
    timer.start();
    ASSERT_OK(cloudDrive->photoFolderId(drive.get(), "abcdef", folder));
    // The folder is named by the first three characters of the GUID: "abcdef" looks up "abc",
    // which the drive answers with "id-abc".
    EXPECT_EQ(folder, "id-abc");
    EXPECT_EQ(cloudDrive->throttleCount(), 1);
    // A 429 without a Retry-After waits a second, before the next try and after the request's tries.
    EXPECT_GE(timer.elapsed(), 2000);

    // The back-off ends once the storage has answered no 429 for a while.
    QThread::msleep(KXCloudConnectDrive::kThrottleInterval + 1100);
    timer.restart();
    ASSERT_OK(cloudDrive->photoFolderId(drive.get(), "xyz123", folder));
    // Less than the one second that a single throttled wait takes, so a back-off still in force
    // would fail here.
    EXPECT_LT(timer.elapsed(), 900);
    EXPECT_EQ(cloudDrive->resetBackoff(), 0);
}

} // namespace

// What a catalog receives through the sync and what it keeps, as kxhost runs it against the stand-in server.
#include "Tests/Host/Sync/HostSyncFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"

namespace {

/// Catalogs synced by kxhost processes of their own through one stand-in server.
class HostSyncReceive : public HostSyncFixture {
protected:
    HostRun sync(const QString& catalog, const QStringList& extra = {})
    {
        return kxhost(QStringList {"sync", path(catalog), "https://" + mServer.serverName(), "--ca", path("ca.pem"),
                                   "--wait", "30000"}
                      + extra);
    }

    /// Writes a photo of two colour bands far from grey, so that an edit's colours are told from the photo's at once.
    void writePhoto(const QString& name, const char* format = nullptr)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 40));
        for (int y = 32; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                image.setPixelColor(x, y, QColor(40, 80, 180));
        ASSERT_TRUE(image.save(path(name), format, 95));
    }
};

/// The mean of the three channels over the whole image.
double meanLevel(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y));
    return sum / (3.0 * image.width() * image.height());
}

/// The largest spread between the channels of one pixel.
int largestSpread(const QImage& image)
{
    int spread = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            spread = std::max(spread, std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)})
                                          - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
        }
    }
    return spread;
}

TEST_F(HostSyncReceive, TheFirstSyncsPreviewsServeTheCatalogsPreview)
{
    writePhoto("A30/photo_03.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("A30")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("A30")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    ASSERT_EQ(joined.out.split('\n', Qt::SkipEmptyParts), QStringList({"folder A30", "photo A30/photo_03.png"}));

    // Nothing of the photo is on this computer but what the sync downloaded.
    ASSERT_TRUE(QDir(path("A30")).removeRecursively());
    const HostRun shown = kxhost({"catalog", path("B"), "preview", "A30/photo_03.png", path("p.png")});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, path("p.png") + " 96x64 from the cache\n");
    const QImage preview(path("p.png"));
    ASSERT_EQ(preview.size(), QSize(96, 64));
    // The photo's two bands, as a JPEG preview keeps them.
    const QColor top = preview.pixelColor(48, 8);
    const QColor bottom = preview.pixelColor(48, 56);
    EXPECT_NEAR(top.red(), 200, 12);
    EXPECT_NEAR(top.blue(), 40, 12);
    EXPECT_NEAR(bottom.red(), 40, 12);
    EXPECT_NEAR(bottom.blue(), 180, 12);
    // At a smaller size it is scaled to fit.
    const HostRun small = kxhost({"catalog", path("B"), "preview", "A30/photo_03.png", path("s.png"), "--size", "48"});
    ASSERT_EQ(small.exitCode, 0) << small.err.toStdString();
    EXPECT_EQ(QImage(path("s.png")).size(), QSize(48, 32));
}

TEST_F(HostSyncReceive, OnePhotoInTwoCatalogsHasAPathOfItsOwnAndKeepsItsEdit)
{
    writePhoto("A/trip/same.jpg", "JPG");
    // The same file, byte for byte, in the folders of two catalogs.
    ASSERT_TRUE(QDir().mkpath(path("B/trip")));
    ASSERT_TRUE(QFile::copy(path("A/trip/same.jpg"), path("B/trip/same.jpg")));
    ASSERT_EQ(kxhost({"catalog", path("a.db"), "add", path("A/trip")}).exitCode, 0);
    ASSERT_EQ(kxhost({"catalog", path("b.db"), "add", path("B/trip")}).exitCode, 0);
    ASSERT_EQ(
        kxhost({"edit", path("A/trip/same.jpg"), path("a.png"), "bundle_adjustment:ToneEnhancerExposure=1"}).exitCode,
        0);
    ASSERT_EQ(kxhost({"edit", path("B/trip/same.jpg"), path("b.png"), "bundle_black_and_white"}).exitCode, 0);
    const HostRun first = sync("a.db", enrol + QStringList {"--publish", path("A/trip")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const HostRun second = sync("b.db", enrol + QStringList {"--publish", path("B/trip")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    // Each catalog that lists both tells them apart, the publishing ones as well.
    const QStringList both {"folder A/trip", "folder B/trip", "photo A/trip/same.jpg edited",
                            "photo B/trip/same.jpg edited"};
    EXPECT_EQ(second.out.split('\n', Qt::SkipEmptyParts), both) << second.out.toStdString();
    const HostRun third = sync("c.db", enrol);
    ASSERT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_EQ(third.out.split('\n', Qt::SkipEmptyParts), both) << third.out.toStdString();
    const HostRun found = kxhost({"catalog", path("c.db"), "search"});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.out.split('\n', Qt::SkipEmptyParts), QStringList({"A/trip/same.jpg", "B/trip/same.jpg"}));

    // Each path reaches its own photo, with its own edit.
    const QImage photo(path("A/trip/same.jpg"));
    const auto previewOf = [&](const QString& name, const QString& out) {
        const HostRun shown = kxhost({"catalog", path("c.db"), "preview", name, path(out)});
        EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        return QImage(path(out));
    };
    const QImage brighter = previewOf("A/trip/same.jpg", "ca.png");
    const QImage grey = previewOf("B/trip/same.jpg", "cb.png");
    ASSERT_EQ(brighter.size(), photo.size());
    ASSERT_EQ(grey.size(), photo.size());
    EXPECT_GT(meanLevel(brighter), meanLevel(photo) + 20);
    EXPECT_GT(largestSpread(brighter), 60);
    EXPECT_LE(largestSpread(grey), 6);
}

TEST_F(HostSyncReceive, WithOriginalsAnotherCatalogsOriginalsArriveByteForByte)
{
    writePhoto("shots/one.jpg", "JPG");
    writePhoto("shots/two.png");
    // One published without its original: nothing of it is fetched.
    writePhoto("proxies/three.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("shots")}).exitCode, 0);
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("proxies")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("shots"), "--originals"});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const HostRun proxies = sync("A", {"--publish", path("proxies")});
    ASSERT_EQ(proxies.exitCode, 0) << proxies.err.toStdString();
    // The publishing catalog fetches none of its own.
    EXPECT_FALSE(QFileInfo::exists(path("A/Originals")));

    const HostRun fetched = sync("B", enrol + QStringList {"--originals"});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.err.toStdString();
    for (const QString& name : {"shots/one.jpg", "shots/two.png"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(readFile(path("B/Originals/" + name)) == readFile(path(name)));
    }
    EXPECT_FALSE(QFileInfo::exists(path("B/Originals/proxies")));
    // A second run finds them there and leaves them.
    const QDateTime written = QFileInfo(path("B/Originals/shots/one.jpg")).lastModified();
    const HostRun again = sync("B", {"--originals"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(QFileInfo(path("B/Originals/shots/one.jpg")).lastModified(), written);
}

TEST_F(HostSyncReceive, WhatARunTakesOutOfTheCloudIsSaid)
{
    writePhoto("photos/p0.png");
    writePhoto("photos/p1.png");
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("photos")}).exitCode, 0);
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    ASSERT_EQ(joined.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png", "photo photos/p1.png"}));

    // Another client takes p1.png out of the cloud, as the server records a removal that is to be told to the others.
    QString guid;
    {
        const std::lock_guard lock(mServer.lock());
        auto& photos = mServer.account("user@example.com")->photos;
        for (auto found = photos.begin(); found != photos.end(); ++found) {
            if (found->second["name"].toString() == "p1.png") {
                guid = found->first;
                photos.erase(found);
                break;
            }
        }
    }
    ASSERT_FALSE(guid.isEmpty());
    mServer.postMessage("user@example.com", {{"guid", guid},
                                             {"client_guid", "another-client"},
                                             {"type", kCloudChangeRemove},
                                             {"object_type", kExploreItemTypePhoto},
                                             {"change_hint", 0}});
    const HostRun lost = sync("B");
    ASSERT_EQ(lost.exitCode, 0) << lost.err.toStdString();
    EXPECT_EQ(lost.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png", "removed photo photos/p1.png"}));
    // It is said once.
    const HostRun again = sync("B");
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.split('\n', Qt::SkipEmptyParts), QStringList({"folder photos", "photo photos/p0.png"}));
}

} // namespace

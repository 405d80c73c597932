#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

constexpr QSize kPhotoSize(640, 480);
constexpr QSize kWindow(400, 300);

/// No two neighbours alike, so that any shift or flip shows; with `alpha` the left half is transparent.
QImage photo(bool alpha = false)
{
    QImage image(kPhotoSize, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgba((x * 7 + y) % 256, (y * 5 + x / 3) % 256, (x + y) / 5 % 256,
                                 alpha && x < image.width() / 2 ? 0 : 255));
    }
    return image;
}

QProcessEnvironment windowEnvironment(const char* scale = nullptr)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    if (scale)
        environment.insert("QT_SCALE_FACTOR", scale);
    return environment;
}

int differingShare(const QImage& a, const QImage& b, QRect region, QPoint offset = {})
{
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x + offset.x(), y + offset.y());
            count += std::max({qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))}) > 1;
        }
    }
    return count;
}

/// Smooth ramps in every channel, so that any way of scaling gives the same picture within a level; 0 to 1.
_KXVec3F ramp(int x, int y)
{
    const float u = float(x) / float(kPhotoSize.width() - 1), v = float(y) / float(kPhotoSize.height() - 1);
    return {0.1f + 0.8f * u, 0.15f + 0.7f * v, 0.9f - 0.4f * u - 0.3f * v};
}

/// The ramps as an 8-bit RGB picture.
QImage rampsImage()
{
    QImage ramps(kPhotoSize, QImage::Format_RGB32);
    for (int y = 0; y < ramps.height(); ++y) {
        for (int x = 0; x < ramps.width(); ++x) {
            const _KXVec3F c = ramp(x, y);
            ramps.setPixel(x, y,
                           qRgb(int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))));
        }
    }
    return ramps;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/// The ramps as a 16-bit RGB TIFF.
void writeDeepTIFF(const QString& path)
{
    const KXImagePtr image = KXImageMake({0, 0, kPhotoSize.width(), kPhotoSize.height()}, 16, 3);
    ASSERT_TRUE(image);
    for (int y = 0; y < kPhotoSize.height(); ++y) {
        uint16_t* row = image->row<uint16_t>(y);
        for (int x = 0; x < kPhotoSize.width(); ++x) {
            const _KXVec3F c = ramp(x, y);
            for (int plane = 0; plane < 3; ++plane)
                row[3 * x + plane] = uint16_t(std::lround((&c.x)[plane] * 65535));
        }
    }
    CFDataRef data = nullptr;
    ASSERT_EQ(KXImageFormatSaveImageToData(image.get(), kKXImageFormatTIFF, &data), 0);
    const auto held = KXSharedPtrC<CFDataRef>::adopt(data);
    writeBytes(path, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
}

/// The canvas converts to the display through the provider's colour cube of 65 points an axis, which misses the exact
/// conversion of an export by a few levels where the colours near the gamut's edge bend within a cell: `shown` is
/// `expected`'s picture within that, no channel more than 8 levels off and at most a tenth of the pixels beyond one.
void expectWithinTheCube(const QImage& expected, const QImage& shown, QRect region, QPoint offset)
{
    int largest = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = expected.pixel(x, y), q = shown.pixel(x + offset.x(), y + offset.y());
            largest
                = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    EXPECT_LE(largest, 8);
    EXPECT_LE(double(differingShare(expected, shown, region, offset)) / double(region.width() * region.height()), 0.1);
}

class HostView : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs a window system; ctest provides one";
        in = folder.filePath("photo.png");
        ASSERT_TRUE(photo().save(in));
    }

    QImage screenshot(QStringList options, const char* scale = nullptr)
    {
        const QString out = folder.filePath(QString("shot%1.png").arg(++mShots));
        const HostRun run = kxhost(QStringList {"view", in, "--size", "400x300", "--screenshot", out} + options, 120000,
                                   windowEnvironment(scale));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir folder;
    QString in;

private:
    int mShots = 0;
};

} // namespace

TEST_F(HostView, PanningMovesTheContentByThatManyPixelsAndZoomTwoDoublesEachTexel)
{
    const QImage one = screenshot({"--zoom", "1"});
    ASSERT_EQ(one.size(), kWindow);
    const QImage panned = screenshot({"--zoom", "1", "--pan", "30,-20"});
    ASSERT_EQ(panned.size(), kWindow);
    EXPECT_EQ(differingShare(one, panned, one.rect().adjusted(0, 20, -30, 0), {30, -20}), 0);

    // Both views are centred on the photo's centre, so the middle half of the first is the second, doubled.
    const QImage two = screenshot({"--zoom", "2"});
    ASSERT_EQ(two.size(), kWindow);
    int differing = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x)
            differing += differingShare(two, one, QRect(x, y, 1, 1), {100 + x / 2 - x, 75 + y / 2 - y}) != 0;
    }
    EXPECT_LE(differing, 400 * 300 / 200);
}

TEST_F(HostView, AtFitThePhotoIsCentredUprightInTheBackground)
{
    const QImage fit = screenshot({});
    ASSERT_EQ(fit.size(), kWindow);
    // 0.99 of the view, less 2 %, in whole hundredths: 400 x 0.99 / 640 x 0.98 = 0.60.
    const QSize shown(384, 288);
    const QRect place(QPoint((400 - shown.width()) / 2, (300 - shown.height()) / 2), shown);
    const QRgb background = fit.pixel(1, 1);
    for (QPoint outside : {QPoint(398, 298), QPoint(place.left() - 2, 150), QPoint(place.right() + 2, 150),
                           QPoint(200, place.top() - 2), QPoint(200, place.bottom() + 2)})
        EXPECT_EQ(fit.pixel(outside), background) << outside.x() << "," << outside.y();
    for (QPoint inside : {QPoint(place.left() + 2, 150), QPoint(place.right() - 2, 150), QPoint(200, place.top() + 2),
                          QPoint(200, place.bottom() - 2)})
        EXPECT_NE(fit.pixel(inside), background) << inside.x() << "," << inside.y();
    // Upright and not mirrored: the photo's blue grows from the top left to the bottom right.
    const auto blue = [&](int x, int y) {
        int sum = 0;
        for (int dy = 0; dy < 20; ++dy) {
            for (int dx = 0; dx < 20; ++dx)
                sum += qBlue(fit.pixel(place.left() + x + dx, place.top() + y + dy));
        }
        return sum;
    };
    EXPECT_LT(blue(10, 10), blue(shown.width() - 30, 10));
    EXPECT_LT(blue(10, 10), blue(10, shown.height() - 30));
}

TEST_F(HostView, TransparencyShowsTheCheckerboardAndAScaleFactorOfTwoDoublesTheFrame)
{
    ASSERT_TRUE(photo(true).save(in));
    const QImage shot = screenshot({"--zoom", "1"});
    std::set<QRgb> left;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 150; ++x)
            left.insert(shot.pixel(x, y));
    }
    EXPECT_EQ(left.size(), 2u) << "the transparent half shows the checkerboard's two greys";
    EXPECT_TRUE(left.count(qRgb(255, 255, 255)));

    EXPECT_EQ(screenshot({}, "2").size(), kWindow * 2);
}

TEST_F(HostView, BadArgumentsFailWithOneLineAndNoOutput)
{
    const QString out = folder.filePath("none.png");
    for (const QStringList& arguments : {QStringList {"view", in, "--size", "0x9", "--screenshot", out},
                                         {"view", in, "--zoom", "big"},
                                         {"view", folder.filePath("missing.png"), "--screenshot", out},
                                         {"view", in, "--pan", "3"}}) {
        const HostRun run = kxhost(arguments, 60000, windowEnvironment());
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// The view opens the photo with the settings that `kxhost edit` saved beside it: a crop to a tall strip narrows the
// picture at fit, and an exposure brightens the same part of the photo.
TEST_F(HostView, ShowsTheSettingsThatAnEditSaved)
{
    const QImage before = screenshot({});
    ASSERT_EQ(before.size(), kWindow);
    const HostRun edit
        = kxhost({"edit", in, folder.filePath("edited.png"), "KXCoreStackBundleCrop:CropRect=200;0;240;480",
                  "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err.toStdString();
    ASSERT_TRUE(QFile::exists(folder.filePath("photo.vyn")));

    const QImage after = screenshot({});
    ASSERT_EQ(after.size(), kWindow);
    const QRgb background = after.pixel(1, 1);
    // At fit, 240 x 480 shows as 144 x 288 around the centre: 128 to 271 across.
    for (int x : {30, 120, 280, 370})
        EXPECT_EQ(after.pixel(x, 150), background) << x;
    for (int x : {132, 200, 267})
        EXPECT_NE(after.pixel(x, 150), background) << x;
    EXPECT_NE(before.pixel(30, 150), before.pixel(1, 1)) << "the unedited photo fills the width";

    // The crop keeps the photo's centre in the middle, so the middle shows the same part of it, brighter.
    const auto level = [](const QImage& image) {
        double sum = 0;
        for (int y = 130; y < 170; ++y) {
            for (int x = 180; x < 220; ++x)
                sum += qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y));
        }
        return sum / (3 * 40 * 40);
    };
    EXPECT_GT(level(after), level(before) + 20);
}

// A crop away from the photo's centre fills the view as the picture that `kxhost edit` renders, scaled, and not at its
// place in the uncropped frame.
TEST_F(HostView, AnOffCentreCropFillsTheViewAsTheEditRendersIt)
{
    const QImage ramps = rampsImage();
    in = folder.filePath("ramps.png");
    ASSERT_TRUE(ramps.save(in));
    const QString edited = folder.filePath("edited.png");
    const HostRun edit = kxhost({"edit", in, edited, "bundle_crop:CropRect=400;240;200;150"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err.toStdString();
    ASSERT_EQ(QImage(edited).size(), QSize(200, 150));

    const QImage fit = screenshot({});
    ASSERT_EQ(fit.size(), kWindow);
    // 200 x 150 fits 400 x 300 at the clamp, 0.98: 196 x 147 around the centre, from (102, 76).
    const QRect place(QPoint(102, 76), QSize(196, 147));
    const QRgb background = fit.pixel(1, 1);
    for (QPoint outside : {QPoint(place.left() - 2, 150), QPoint(place.right() + 2, 150), QPoint(200, place.top() - 2),
                           QPoint(200, place.bottom() + 2)})
        EXPECT_EQ(fit.pixel(outside), background) << outside.x() << "," << outside.y();
    const QImage scaled = QImage(edited)
                              .convertToFormat(QImage::Format_RGB32)
                              .scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    expectWithinTheCube(scaled, fit, QRect(QPoint(0, 0), place.size()).adjusted(2, 2, -2, -2), place.topLeft());
}

// At fit the canvas shows what `kxhost edit` renders, scaled, within the display cube's precision: a RAW file, a JPEG
// and a 16-bit TIFF alike.
TEST_F(HostView, AtFitTheCanvasShowsTheEditsPictureScaled)
{
    SyntheticDNG dng;
    dng.width = kPhotoSize.width();
    dng.height = kPhotoSize.height();
    dng.scene = [](int x, int y) {
        const _KXVec3F c = ramp(x, y);
        return _KXVec3F {c.x * 0.5f, c.y * 0.5f, c.z * 0.5f};
    };
    const QString raw = folder.filePath("ramps.dng");
    ASSERT_TRUE(dng.write(raw));
    const QImage ramps = rampsImage();
    const QString jpeg = folder.filePath("plain.jpg");
    ASSERT_TRUE(ramps.save(jpeg, "JPG", 95));
    const QString deep = folder.filePath("deep.tif");
    writeDeepTIFF(deep);

    // 640 x 480 at fit in 400 x 300 shows at 0.60 (see above): 384 x 288 from (8, 6).
    const QRect place(QPoint(8, 6), QSize(384, 288));
    for (const QString& photo : {raw, jpeg, deep}) {
        SCOPED_TRACE(photo.toStdString());
        const QString edited = photo + "-edit.png";
        // The canvas draws on the GPU, and so does the edit that it is held to.
        const HostRun edit = kxhost({"edit", photo, edited, "--gpu"});
        ASSERT_EQ(edit.exitCode, 0) << edit.err.toStdString();
        const QImage scaled = QImage(edited)
                                  .convertToFormat(QImage::Format_RGB32)
                                  .scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        in = photo;
        const QImage fit = screenshot({});
        ASSERT_EQ(fit.size(), kWindow);
        // The outermost pixels blend with the background.
        const QRect inner = QRect(QPoint(0, 0), place.size()).adjusted(1, 1, -1, -1);
        SCOPED_TRACE(QString("centre: edit %1, canvas %2")
                         .arg(scaled.pixel(192, 144), 0, 16)
                         .arg(fit.pixel(200, 150), 0, 16)
                         .toStdString());
        expectWithinTheCube(scaled, fit, inner, place.topLeft());
        if (photo != jpeg)
            continue;
        // At 100 % a texel is a pixel: the middle 400 x 300 of the picture, as it is; at 200 % the middle 200 x 150,
        // each pixel doubled on the CPU.
        const QImage picture = QImage(edited).convertToFormat(QImage::Format_RGB32);
        const QImage one = screenshot({"--zoom", "1"});
        expectWithinTheCube(picture, one, QRect(120, 90, 400, 300), {-120, -90});
        QImage doubled(kWindow, QImage::Format_RGB32);
        for (int y = 0; y < doubled.height(); ++y) {
            for (int x = 0; x < doubled.width(); ++x)
                doubled.setPixel(x, y, picture.pixel(220 + x / 2, 165 + y / 2));
        }
        const QImage two = screenshot({"--zoom", "2"});
        expectWithinTheCube(doubled, two, QRect(0, 0, 400, 300), {0, 0});
    }
}

// Without a display that answers, the window can't open: the command says so in one line and exits with 1, where the
// window system's plugin would end the process with an abort and lines of its own.
TEST(HostViewWithoutADisplay, SaysInOneLineThatNoDisplayAnswers)
{
    QTemporaryDir folder;
    const QString in = folder.filePath("photo.png");
    ASSERT_TRUE(photo().save(in));
    const QString out = folder.filePath("shot.png");
    struct Row {
        const char* display;
        QString line;
    };
    for (const Row& row : {Row {"", "kxhost: cannot open a window: no display is set (DISPLAY is empty); view needs a "
                                    "desktop, or a virtual display such as xvfb-run -a gives"},
                           Row {":7391", "kxhost: cannot open a window: the display :7391 doesn't answer; view needs a "
                                         "desktop, or a virtual display such as xvfb-run -a gives"}}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("DISPLAY", row.display);
        const HostRun run = kxhost({"view", in, "--screenshot", out}, 60000, environment);
        EXPECT_EQ(run.exitCode, 1) << row.display;
        EXPECT_EQ(run.err.trimmed(), row.line) << row.display;
        EXPECT_FALSE(QFile::exists(out));
    }
}

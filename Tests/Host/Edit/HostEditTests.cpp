#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

KXImagePtr readPicture(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    if (!doc || doc->layers.empty())
        return nullptr;
    return KXRetainC(KXLayerGetImage(doc->layers.front().get()));
}

double meanLevel(const __KXImage* image)
{
    double sum = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            sum += pixel.x + pixel.y + pixel.z;
        }
    return sum / (3.0 * image->width() * image->height());
}

double meanDifference(const __KXImage* a, const __KXImage* b)
{
    EXPECT_EQ(a->bounds(), b->bounds());
    double sum = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) {
            const _KXVec4F p = KXImageGetPixel(a, x, y);
            const _KXVec4F q = KXImageGetPixel(b, x, y);
            sum += std::abs(p.x - q.x) + std::abs(p.y - q.y) + std::abs(p.z - q.z);
        }
    return sum / (3.0 * a->width() * a->height());
}

class HostEdit : public testing::Test {
protected:
    /// A test picture of 96 x 64 in the format, as a file of the folder.
    QString writePhoto(const QString& name, KXImageFormatType format, int depth)
    {
        const KXImagePtr picture = makeTestPicture({0, 0, 96, 64}, {.depth = depth});
        CFDataRef data = nullptr;
        EXPECT_OK(KXImageFormatSaveImageToData(picture, format, &data));
        const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
        const QString path = mFolder.filePath(name);
        writeFile(path, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
        return path;
    }

    QTemporaryDir mFolder;
};

} // namespace

// An unedited photo comes out as it went in; a tone bundle brightens it, a crop sets the size, and a masked local
// adjustment changes only part of it. JPEG and 16-bit TIFF alike.
TEST_F(HostEdit, BundlesMasksAndCropsChangeThePicture)
{
    for (const auto& [name, format, depth] :
         {std::tuple {"plain.jpg", kKXImageFormatJPEG, 8}, std::tuple {"deep.tif", kKXImageFormatTIFF, 16}}) {
        SCOPED_TRACE(name);
        const QString in = writePhoto(name, format, depth);
        const KXImagePtr original = readPicture(in);
        ASSERT_TRUE(original);

        const QString plain = mFolder.filePath(QString(name) + "-plain.png");
        const HostRun unedited = kxhost({"edit", in, plain, "--depth", "16"});
        ASSERT_EQ(unedited.exitCode, 0) << unedited.err.toStdString();
        const KXImagePtr same = readPicture(plain);
        ASSERT_TRUE(same);
        EXPECT_LT(meanDifference(same, original), 0.01) << "an unedited photo keeps its colours";

        const QString tone = mFolder.filePath(QString(name) + "-tone.png");
        const HostRun toned
            = kxhost({"edit", in, tone, "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1", "--depth", "16"});
        ASSERT_EQ(toned.exitCode, 0) << toned.err.toStdString();
        const KXImagePtr brighter = readPicture(tone);
        ASSERT_TRUE(brighter);
        EXPECT_GT(meanLevel(brighter), meanLevel(original) + 0.05);

        const QString crop = mFolder.filePath(QString(name) + "-crop.png");
        const HostRun cropped = kxhost({"edit", in, crop, "KXCoreStackBundleCrop:CropRect=8;4;40;30"});
        ASSERT_EQ(cropped.exitCode, 0) << cropped.err.toStdString();
        const KXImagePtr small = readPicture(crop);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->width(), 40);
        EXPECT_EQ(small->height(), 30);
    }
}

// A mask on a local adjustment lets it through where the mask is white and holds it back where it is black: a radial
// gradient brightens inside its circle and leaves the far side alone, and an empty brush over the black base changes
// nothing.
TEST_F(HostEdit, AMaskedExposureBrightensOnlyWhereTheMaskIsWhite)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 16);
    const auto edit = [&](const QString& name, QStringList bundles) {
        const QString out = mFolder.filePath(name + ".png");
        const HostRun run = kxhost(QStringList {"edit", in, out, "--reset", "--depth", "16"} + bundles);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return readPicture(out);
    };
    const KXImagePtr plain = edit("plain", {});
    const KXImagePtr radial = edit("radial", {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial "
                                              "Gradient:bugCenterRIx=0.3,bugHorzRadiusPercent=0.2"});
    const KXImagePtr brush = edit("brush", {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Brush"});
    ASSERT_TRUE(plain && radial && brush);
    ASSERT_EQ(radial->bounds(), plain->bounds());
    const auto gain = [&](const __KXImage* picture, float rx, float ry) {
        const int x = int(rx * float(plain->width())), y = int(ry * float(plain->height()));
        const _KXVec4F p = KXImageGetPixel(picture, x, y), q = KXImageGetPixel(plain, x, y);
        return (p.x + p.y + p.z - q.x - q.y - q.z) / 3;
    };
    EXPECT_GT(gain(radial, 0.3f, 0.5f), 0.05f) << "inside the circle the mask is white";
    EXPECT_NEAR(gain(radial, 0.9f, 0.1f), 0, 0.01f) << "far outside it the mask is black";
    EXPECT_NEAR(gain(radial, 0.9f, 0.9f), 0, 0.01f);
    EXPECT_LT(meanDifference(brush, plain), 0.01) << "an empty brush adds nothing to the black base";
}

// A masked exposure on a RAW photo brightens inside its radial gradient and leaves the far side alone, on the GPU and
// on the CPU alike, whether the edit adds the bundle or changes the one that the photo's saved settings already hold.
TEST_F(HostEdit, AMaskedExposureOnARawPhotoBrightensOnlyInsideTheMask)
{
    SyntheticDNG dng;
    dng.scene = [](int, int) { return _KXVec3F {0.18f, 0.18f, 0.18f}; };
    const QString in = mFolder.filePath("raw.dng");
    ASSERT_TRUE(dng.write(in));
    const QString masked = "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial "
                           "Gradient:bugCenterRIx=0.3,bugHorzRadiusPercent=0.2";
    for (const QStringList& road : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
        SCOPED_TRACE(road.contains("--gpu") ? "GPU" : "CPU");
        const auto edit = [&](const QString& name, const QStringList& words) {
            const QString out = mFolder.filePath(name + ".png");
            const HostRun run = kxhost(QStringList {"edit", in, out, "--depth", "16"} + road + words);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            return readPicture(out);
        };
        const KXImagePtr plain = edit("plain", {"--reset"});
        const KXImagePtr added = edit("added", {"--reset", masked});
        ASSERT_TRUE(edit("everywhere", {"--reset", "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"}));
        const KXImagePtr changed = edit("changed", {masked});
        ASSERT_TRUE(plain && added && changed);
        for (const auto& [what, picture] : {std::pair {"added", added.get()}, std::pair {"changed", changed.get()}}) {
            SCOPED_TRACE(what);
            ASSERT_EQ(picture->bounds(), plain->bounds());
            // The mean gain over a small square around a point given in parts of the picture's size.
            const auto gain = [&](float rx, float ry) {
                const int cx = int(rx * float(plain->width())), cy = int(ry * float(plain->height()));
                double sum = 0;
                for (int y = cy - 2; y <= cy + 2; ++y)
                    for (int x = cx - 2; x <= cx + 2; ++x) {
                        const _KXVec4F p = KXImageGetPixel(picture, x, y), q = KXImageGetPixel(plain, x, y);
                        sum += (p.x + p.y + p.z - q.x - q.y - q.z) / 3;
                    }
                return sum / 25;
            };
            EXPECT_GT(gain(0.3f, 0.5f), 0.1) << "inside the circle the exposure shows";
            EXPECT_NEAR(gain(0.9f, 0.1f), 0, 0.01) << "far outside it the photo stays as it was";
            EXPECT_NEAR(gain(0.9f, 0.9f), 0, 0.01);
        }
    }
}

// A luminosity mask takes its values from the photo itself, so a local adjustment under it changes the picture, but
// less than the same adjustment without a mask.
TEST_F(HostEdit, ALuminosityMaskedAdjustmentRenders)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 16);
    const auto edit = [&](const QString& name, QStringList bundles) {
        const QString out = mFolder.filePath(name + ".png");
        const HostRun run = kxhost(QStringList {"edit", in, out, "--reset", "--depth", "16"} + bundles);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return readPicture(out);
    };
    const KXImagePtr plain = edit("plain", {});
    const KXImagePtr everywhere = edit("everywhere", {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
    const KXImagePtr masked = edit("masked", {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Luminosity"});
    ASSERT_TRUE(plain && everywhere && masked);
    ASSERT_EQ(masked->bounds(), plain->bounds());
    const double change = meanLevel(masked) - meanLevel(plain);
    EXPECT_GT(change, 0.005) << "the mask lets the adjustment through where the photo is bright";
    EXPECT_LT(change, meanLevel(everywhere) - meanLevel(plain) - 0.005) << "and holds it back elsewhere";
}

// Bad input gives one line and exit 1, and writes nothing.
TEST_F(HostEdit, BadInputWritesNothing)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString out = mFolder.filePath("out.png");
    for (const QStringList& words :
         {QStringList {"edit", mFolder.filePath("missing.jpg"), out},
          QStringList {"edit", in, out, "KXCoreStackBundleNothing"},
          QStringList {"edit", in, out, "KXCoreStackBundleAdjustment:NoSuchKey=1"},
          QStringList {"edit", in, out, "KXCoreStackBundleAdjustment:ToneEnhancerExposure"},
          QStringList {"edit", in, out, "KXCoreStackBundleAdjustment@NoSuchMask"},
          QStringList {"edit", in, out, "KXCoreStackBundleAdjustment@Radial Gradient:NoSuchKey=1"},
          QStringList {"edit", in, out, "--depth", "12"},
          QStringList {"edit", in, out, "KXCoreStackBundleWatermark", "--watermark", mFolder.filePath("none.png")},
          QStringList {"edit", in, out, "--reset", "--watermark", in}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const HostRun run = kxhost(words);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        EXPECT_FALSE(QFile::exists(out));
    }
}

// `--watermark` gives the watermark bundle its picture, read as any photo is: a red square placed at the top left
// covers that corner and leaves the rest of the photo as it was. The picture isn't saved with the settings, so a
// second run without it draws the photo alone.
TEST_F(HostEdit, AWatermarkDrawsThePictureItIsGiven)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 16);
    const KXImagePtr red = KXImageMake({0, 0, 32, 32}, 8, 3);
    ASSERT_OK(KXImageFillColor(red, {1, 0, 0, 1}, 0, 2));
    const QString mark = mFolder.filePath("mark.png");
    ASSERT_OK(KXImageFormatSaveDoc(KXDocCreateWithImage(red, nullptr).get(), CFURL::fromPath(mark).get(),
                                   kKXImageFormatUnknown));
    const auto edit = [&](const QString& name, QStringList words) {
        const QString out = mFolder.filePath(name + ".png");
        const HostRun run = kxhost(QStringList {"edit", in, out, "--depth", "16"} + words);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return readPicture(out);
    };
    const KXImagePtr plain = edit("plain", {"--reset"});
    const KXImagePtr marked = edit(
        "marked", {"--reset", "--watermark", mark, "KXCoreStackBundleWatermark:WatermarkPosition=0,WatermarkSize=0.3"});
    const KXImagePtr unmarked = edit("unmarked", {});
    ASSERT_TRUE(plain && marked && unmarked);
    ASSERT_EQ(marked->bounds(), plain->bounds());
    const _KXVec4F corner = KXImageGetPixel(marked, 2, 2);
    EXPECT_GT(corner.x, 0.9f);
    EXPECT_LT(corner.y, 0.1f);
    EXPECT_LT(corner.z, 0.1f);
    const _KXVec4F far = KXImageGetPixel(marked, 90, 60), before = KXImageGetPixel(plain, 90, 60);
    EXPECT_NEAR(far.x, before.x, 0.01f);
    EXPECT_NEAR(far.y, before.y, 0.01f);
    EXPECT_LT(meanDifference(unmarked, plain), 0.01) << "the picture is given again at each run";
    // A run that gives no picture to the saved watermark says that it draws nothing.
    const HostRun again = kxhost({"edit", in, mFolder.filePath("again.png")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err.trimmed(),
              "kxhost: the photo's saved watermark (KXCoreStackBundleWatermark) leaves the picture "
              "as it is: its picture isn't saved with the settings, so --watermark PICTURE gives "
              "it");
}

// An OUT of PSD keeps the document's layers: a layered photo edited and saved comes back with each layer's name, place,
// visibility, blend mode, opacity and mask, and the edited picture as its composite.
TEST_F(HostEdit, ALayeredDocumentIsSavedWithItsLayers)
{
    const KXImagePtr base = makeTestPicture({0, 0, 96, 64}, {.depth = 8});
    KXImagePtr background;
    ASSERT_OK(KXImageCreateConverted(base, 8, 4, background.out()));
    KXImagePtr patch = KXImageMake({0, 0, 30, 20}, 8, 4);
    ASSERT_OK(KXImageFillColor(patch, {0.9f, 0.2f, 0.1f, 1}, 0, 3));
    KXImagePtr spot = KXImageMake({0, 0, 16, 16}, 8, 4);
    ASSERT_OK(KXImageFillColor(spot, {0.1f, 0.3f, 0.9f, 1}, 0, 3));
    KXImagePtr half = KXImageMake({0, 0, 30, 20}, 8, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            half->row(y)[x] = x < 15 ? 0 : 255;

    const KXDocPtr layered
        = KXDocCreateWithParams({0, 0, 96, 64}, kKXColorSpaceTypeRGB, 8, 4, kKXDensityUnitsPerInch, 72, 72);
    KXDocSetCompositeImage(layered, base);
    KXDocSetColorProfile(layered, KXColorProfileCreateStandard(kKXColorProfileSRGB).get());
    const auto add = [&](const char* name, _KXRect bounds, __KXImage* pixels) {
        __KXLayer* layer = KXDocAddLayerParams(layered, CFString::make(name).get(), bounds, true);
        KXLayerSetImage(layer, pixels);
        return layer;
    };
    add("Background", {0, 0, 96, 64}, background);
    __KXLayer* masked = add("Patch", {40, 30, 30, 20}, patch);
    KXLayerSetBlend(masked, 'mul ');
    KXLayerSetOpacity(masked, 128);
    const KXMaskPtr mask = KXMaskCreate({40, 30, 30, 20}, 8);
    KXMaskSetImage(mask, half);
    KXMaskSetMaskType(mask, kKXMaskTypeLayer);
    KXLayerAddMask(masked, mask);
    KXLayerSetVisible(add("Spot", {4, 6, 16, 16}, spot), false);
    const QString in = mFolder.filePath("layers.psd");
    ASSERT_OK(KXImageFormatSaveDoc(layered, CFURL::fromPath(in).get(), kKXImageFormatUnknown));

    // The layers compose from the bottom up: the patch multiplies the photo where its mask is white and leaves it
    // where the mask is black, and the hidden spot draws nothing. On the GPU and on the CPU alike.
    for (const QStringList& engine : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
        SCOPED_TRACE(engine.join(' ').toStdString());
        const QString flat = mFolder.filePath("flat.png");
        const HostRun rendered = kxhost(QStringList {"edit", in, flat, "--depth", "16"} + engine);
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
        const KXImagePtr picture = readPicture(flat);
        ASSERT_TRUE(picture);
        const auto change = [&](int x, int y) {
            const _KXVec4F p = KXImageGetPixel(picture, x, y), q = KXImageGetPixel(base, x, y);
            return std::abs(p.x - q.x) + std::abs(p.y - q.y) + std::abs(p.z - q.z);
        };
        EXPECT_GT(change(65, 40), 0.1f) << "the patch multiplies where its mask is white";
        EXPECT_LT(change(45, 40), 0.03f) << "and not where it is black";
        EXPECT_LT(change(12, 14), 0.03f) << "a hidden layer draws nothing";
    }

    const QString out = mFolder.filePath("edited.psd");
    const HostRun run = kxhost({"edit", in, out, "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    KXDocPtr saved;
    ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(out).get(), nullptr, nullptr, saved.out()));
    ASSERT_EQ(KXDocGetLayerCount(saved), 3);
    const auto layer = [&](int index) { return KXDocGetLayerAtIndex(saved, index); };
    EXPECT_EQ(CFStringToQString(layer(0)->name), "Background");
    EXPECT_EQ(CFStringToQString(layer(1)->name), "Patch");
    EXPECT_EQ(CFStringToQString(layer(2)->name), "Spot");
    EXPECT_EQ(KXLayerGetBounds(layer(1)), (_KXRect {40, 30, 30, 20}));
    EXPECT_EQ(KXLayerGetBounds(layer(2)), (_KXRect {4, 6, 16, 16}));
    EXPECT_TRUE(KXLayerGetVisible(layer(0)));
    EXPECT_FALSE(KXLayerGetVisible(layer(2)));
    EXPECT_EQ(KXLayerGetBlend(layer(0)), uint32_t('norm'));
    EXPECT_EQ(KXLayerGetBlend(layer(1)), uint32_t('mul '));
    EXPECT_NEAR(KXLayerGetOpacity(layer(1)), 128, 1);
    EXPECT_EQ(KXLayerGetOpacity(layer(0)), 255);
    const __KXMask* kept = KXLayerGetLayerMask(layer(1));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->image, nullptr);
    EXPECT_EQ(KXMaskGetBounds(kept).size(), (_KXSize {30, 20}));
    EXPECT_LT(KXImageGetPixel(kept->image, 5, 10).x, 0.05f);
    EXPECT_GT(KXImageGetPixel(kept->image, 25, 10).x, 0.95f);
    EXPECT_EQ(KXLayerGetLayerMask(layer(0)), nullptr);
    // The patch's own colour, in the file's working space, is untouched by the edit, which lives in the composite.
    const __KXImage* composite = KXDocGetCompositeImage(saved);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->bounds().size(), (_KXSize {96, 64}));
    const _KXVec4F red = KXImageGetPixel(KXLayerGetImage(layer(1)), 20, 10);
    EXPECT_GT(red.x, red.z + 0.3f);
}

// A layer mask whose rectangle is not its layer's acts where it lies, and its outside colour holds beyond it: a red
// layer at x 10..39 with a white mask at x 20..29 shows only there when the mask's outside is black, and whole when it
// is white. On the GPU and on the CPU alike.
TEST_F(HostEdit, ALayerMaskActsWhereItLiesWithItsOutsideColour)
{
    const KXImagePtr base = KXImageMake({0, 0, 64, 48}, 8, 3);
    ASSERT_OK(KXImageFillColor(base, {0.5f, 0.5f, 0.5f, 1}, 0, 2));
    KXImagePtr background;
    ASSERT_OK(KXImageCreateConverted(base, 8, 4, background.out()));
    const KXImagePtr red = KXImageMake({0, 0, 30, 20}, 8, 4);
    ASSERT_OK(KXImageFillColor(red, {1, 0, 0, 1}, 0, 3));
    const KXImagePtr white = KXImageMake({0, 0, 10, 20}, 8, 1);
    ASSERT_OK(KXImageFillColor(white, {1, 1, 1, 1}, 0, 0));
    const KXDocPtr layered
        = KXDocCreateWithParams({0, 0, 64, 48}, kKXColorSpaceTypeRGB, 8, 4, kKXDensityUnitsPerInch, 72, 72);
    KXDocSetCompositeImage(layered, base);
    KXDocSetColorProfile(layered, KXColorProfileCreateStandard(kKXColorProfileSRGB).get());
    KXLayerSetImage(KXDocAddLayerParams(layered, CFString::make("Background").get(), {0, 0, 64, 48}, true), background);
    __KXLayer* top = KXDocAddLayerParams(layered, CFString::make("Red").get(), {10, 10, 30, 20}, true);
    KXLayerSetImage(top, red);
    const KXMaskPtr mask = KXMaskCreate({20, 10, 10, 20}, 8);
    KXMaskSetImage(mask, white);
    KXMaskSetMaskType(mask, kKXMaskTypeLayer);
    KXLayerAddMask(top, mask);
    const QString in = mFolder.filePath("masked.psd");
    ASSERT_OK(KXImageFormatSaveDoc(layered, CFURL::fromPath(in).get(), kKXImageFormatUnknown));
    QFile stored(in);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray written = stored.readAll();
    stored.close();
    // The mask record: its length (20), its rectangle (top, left, bottom, right), then its outside colour.
    const QByteArray record = QByteArray::fromHex("000000140000000a000000140000001e0000001e");
    const qsizetype at = written.indexOf(record);
    ASSERT_GE(at, 0);

    for (const uint8_t outside : {uint8_t(0), uint8_t(255)}) {
        QByteArray file = written;
        file[at + 20] = char(outside);
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(stored.write(file), file.size());
        stored.close();
        for (const QStringList& engine : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
            SCOPED_TRACE(testing::Message() << "outside " << int(outside) << " " << engine.join(' ').toStdString());
            const QString flat = mFolder.filePath("masked.png");
            const HostRun rendered = kxhost(QStringList {"edit", in, flat, "--reset"} + engine);
            ASSERT_EQ(rendered.exitCode, 0) << rendered.err.toStdString();
            const KXImagePtr picture = readPicture(flat);
            ASSERT_TRUE(picture);
            const auto isRed = [&](int x) {
                const _KXVec4F p = KXImageGetPixel(picture, x, 20);
                return p.x > 0.9f && p.y < 0.1f && p.z < 0.1f;
            };
            const auto isGrey = [&](int x) {
                const _KXVec4F p = KXImageGetPixel(picture, x, 20);
                return std::abs(p.x - 0.5f) < 0.05f && std::abs(p.y - 0.5f) < 0.05f;
            };
            EXPECT_TRUE(isGrey(5)) << "beside the layer";
            EXPECT_TRUE(isRed(25)) << "within the mask";
            for (const int x : {15, 35}) {
                EXPECT_EQ(isRed(x), outside == 255) << x;
                EXPECT_EQ(isGrey(x), outside == 0) << x;
            }
        }
    }
}

// The photo's settings live in the sidecar beside it: a run without bundles renders what was saved, byte for byte,
// `--reset` brings the unedited picture back (and saves that), and bad input leaves the sidecar as it was. A RAW file,
// a JPEG and a 16-bit TIFF alike.
TEST_F(HostEdit, SavedSettingsComeBackFromTheSidecar)
{
    SyntheticDNG dng;
    ASSERT_TRUE(dng.write(mFolder.filePath("raw.dng")));
    for (const QString& in : {mFolder.filePath("raw.dng"), writePhoto("plain.jpg", kKXImageFormatJPEG, 8),
                              writePhoto("deep.tif", kKXImageFormatTIFF, 16)}) {
        SCOPED_TRACE(in.toStdString());
        const QString sidecar = QFileInfo(in).path() + "/" + QFileInfo(in).completeBaseName() + ".vyn";
        const auto out = [&](const QString& name) { return in + "-" + name + ".png"; };
        const auto edit = [&](QStringList words) {
            const HostRun run = kxhost(QStringList {"edit"} + words);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        };
        edit({in, out("plain")});
        edit({in, out("edited"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1",
              "KXCoreStackBundleCrop:CropRect=8;4;40;30",
              "KXCoreStackBundleAdjustment:ToneEnhancerExposure=0.5@Radial "
              "Gradient:bugCenterRIx=0.3,bugHorzRadiusPercent=0.25"});
        ASSERT_TRUE(QFile::exists(sidecar));
        edit({in, out("again")});
        EXPECT_EQ(readFile(out("again")), readFile(out("edited"))) << "what was saved renders the same";
        // Each run saves again: what it read must come back in the same order of groups, run after run.
        edit({in, out("third")});
        EXPECT_EQ(readFile(out("third")), readFile(out("edited"))) << "a second save and read changes nothing";
        const KXImagePtr again = readPicture(out("again"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width(), 40);

        const QByteArray saved = readFile(sidecar);
        const HostRun bad = kxhost({"edit", in, out("bad"), "KXCoreStackBundleAdjustment:NoSuchKey=1"});
        EXPECT_EQ(bad.exitCode, 1);
        EXPECT_EQ(readFile(sidecar), saved) << "bad input leaves the sidecar untouched";
        EXPECT_FALSE(QFile::exists(out("bad")));

        edit({in, out("reset"), "--reset"});
        EXPECT_EQ(readFile(out("reset")), readFile(out("plain")));
        edit({in, out("after")});
        EXPECT_EQ(readFile(out("after")), readFile(out("plain"))) << "the reset was saved";
    }
}

// A RAW file and a JPEG of one name share one sidecar: each is edited and keeps its own settings there, an edit of one
// leaves the other's entry and record as they were, and each renders as the same edit of it alone would. Either first.
TEST_F(HostEdit, APhotoPairSharingASidecarKeepsEachOnesSettings)
{
    SyntheticDNG dng;
    const QString alone = mFolder.filePath("alone");
    ASSERT_TRUE(QDir().mkpath(alone));
    ASSERT_TRUE(dng.write(mFolder.filePath("x.dng")) && dng.write(alone + "/x.dng"));
    const QString jpeg = writePhoto("x.jpg", kKXImageFormatJPEG, 8);
    ASSERT_TRUE(QFile::copy(jpeg, alone + "/x.jpg"));
    const QString sidecar = mFolder.filePath("x.vyn");
    const std::map<QString, QString> edits {{"x.jpg", "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"},
                                            {"x.dng", "KXCoreStackBundleCrop:CropRect=8;4;40;30"}};
    const auto edit = [&](const QString& folder, const QString& name, const QString& out, QStringList words) {
        const HostRun run = kxhost(QStringList {"edit", folder + "/" + name, out} + words);
        EXPECT_EQ(run.exitCode, 0) << name.toStdString() << ": " << run.err.toStdString();
    };
    // The photo's entry and the settings record it links, as the sidecar holds them; a record's metadata without
    // "visibleToUser" reads as visible.
    const auto saved = [&](const QString& name) {
        const QJsonObject top = QJsonDocument::fromJson(readFile(sidecar)).object();
        for (const QJsonValue entry : top.value("photos").toObject()) {
            if (entry.toObject().value("name").toString() != name)
                continue;
            const QString uuid = entry.toObject().value("settings").toObject().begin().value().toString();
            QJsonObject record = top.value("settings").toObject().value(uuid).toObject();
            QJsonObject metadata = record.value("metadata").toObject();
            metadata.insert("visibleToUser", metadata.value("visibleToUser").toBool(true));
            record.insert("metadata", metadata);
            return std::pair {entry.toObject(), record};
        }
        return std::pair {QJsonObject {}, QJsonObject {}};
    };
    for (const auto& [name, edited] : edits)
        edit(alone, name, alone + "/" + name + ".png", {edited});

    for (const auto& [first, second] : {std::pair {"x.jpg", "x.dng"}, std::pair {"x.dng", "x.jpg"}}) {
        SCOPED_TRACE(first);
        QFile::remove(sidecar);
        edit(mFolder.path(), first, mFolder.filePath("first.png"), {edits.at(first)});
        const auto before = saved(first);
        ASSERT_FALSE(before.second.isEmpty()) << "the first photo's settings are saved";
        edit(mFolder.path(), second, mFolder.filePath("second.png"), {edits.at(second)});
        EXPECT_EQ(saved(first), before) << "an edit of one photo leaves the other's settings as they were";
        EXPECT_FALSE(saved(second).second.isEmpty()) << "the second photo's settings are saved beside them";
        for (const QString name : {first, second}) {
            SCOPED_TRACE(name.toStdString());
            edit(mFolder.path(), name, mFolder.filePath("reopened.png"), {});
            EXPECT_TRUE(readFile(mFolder.filePath("reopened.png")) == readFile(alone + "/" + name + ".png"))
                << "each photo renders with its own settings";
        }
    }
}

// A run killed at any moment leaves the sidecar as it was before or as the run would have written it: whole, and
// giving either picture.
TEST_F(HostEdit, AKilledSaveLeavesTheSidecarWhole)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString sidecar = mFolder.filePath("photo.vyn");
    const QString out = mFolder.filePath("out.png");
    const QStringList dim {"edit", in, mFolder.filePath("dim.png"),
                           "KXCoreStackBundleAdjustment:ToneEnhancerExposure=-1"};
    const QStringList bright {"edit", in, out, "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"};
    ASSERT_EQ(kxhost(bright).exitCode, 0);
    const QByteArray brightPicture = readFile(out);
    ASSERT_EQ(kxhost(dim).exitCode, 0);
    const QByteArray dimPicture = readFile(mFolder.filePath("dim.png"));
    ASSERT_NE(brightPicture, dimPicture);

    // What a killed run keeps in the temporary folder stays there; that folder is the test's own, and goes with it.
    ASSERT_TRUE(QDir().mkpath(mFolder.filePath("tmp")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", mFolder.filePath("tmp"));
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(kxhost(dim).exitCode, 0);
        const QByteArray before = readFile(sidecar);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(buildPath("bin/kxhost"), bright);
        ASSERT_TRUE(process.waitForStarted());
        QThread::msleep(std::uniform_int_distribution<int>(300, 1200)(random));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        const QByteArray now = readFile(sidecar);
        ASSERT_FALSE(now.isEmpty());
        const HostRun reopened = kxhost({"edit", in, mFolder.filePath("reopened.png")});
        ASSERT_EQ(reopened.exitCode, 0) << reopened.err.toStdString();
        const QByteArray picture = readFile(mFolder.filePath("reopened.png"));
        EXPECT_TRUE(picture == dimPicture || picture == brightPicture);
        if (now == before)
            EXPECT_EQ(picture, dimPicture);
    }
}

// An unedited RAW document develops as `kxhost develop` develops the file: its stacks give the working space, which
// is what the picture is converted from.
TEST_F(HostEdit, AnUneditedRawFileComesOutAsItsDevelopment)
{
    SyntheticDNG dng;
    const QString in = mFolder.filePath("raw.dng");
    ASSERT_TRUE(dng.write(in));
    const QString developed = mFolder.filePath("developed.png");
    const QString edited = mFolder.filePath("edited.png");
    ASSERT_EQ(kxhost({"develop", in, developed, "--gpu"}).exitCode, 0);
    const QString onCPU = mFolder.filePath("edited-cpu.png");
    for (const QStringList& words : {QStringList {"edit", in, edited, "--gpu"}, {"edit", in, onCPU, "--cpu"}}) {
        const HostRun run = kxhost(words);
        ASSERT_EQ(run.exitCode, 0) << words.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    const KXImagePtr a = readPicture(developed);
    const KXImagePtr b = readPicture(edited);
    const KXImagePtr c = readPicture(onCPU);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(meanDifference(a.get(), b.get()), 1.0 / 255);
    EXPECT_LT(meanDifference(b.get(), c.get()), 1.0 / 255) << "the CPU renders it as the GPU does";
}

// An edit whose output can't be written (no such folder, a folder that takes no file, no picture format) fails before
// it renders, and saves nothing: the photo's settings stay as they were.
TEST_F(HostEdit, AnEditThatFailsSavesNoSettings)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString sidecar = mFolder.filePath("photo.vyn");
    ASSERT_EQ(kxhost({"edit", in, mFolder.filePath("first.png"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"})
                  .exitCode,
              0);
    const QByteArray saved = readFile(sidecar);
    ASSERT_FALSE(saved.isEmpty());
    for (const QString& out :
         {mFolder.filePath("missing/out.png"), QString("/proc/x.png"), mFolder.filePath("out.xyz"), mFolder.path()}) {
        SCOPED_TRACE(out.toStdString());
        const HostRun run = kxhost({"edit", in, out, "KXCoreStackBundleAdjustment:ToneEnhancerExposure=-1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("kxhost: cannot write OUT")) << run.err.toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_TRUE(readFile(sidecar) == saved) << "a failed edit saves no settings";
        EXPECT_FALSE(QFileInfo(out).isFile());
    }
    EXPECT_EQ(QDir(mFolder.path()).entryList(QDir::Files | QDir::Hidden).filter(".kxhost").size(), 0)
        << "nothing is left beside the output";
}

// Two edits of one photo at once, by two processes: each one's bundle is in the saved settings afterwards, whichever
// saves first, and the picture of the second is that of both edits.
TEST_F(HostEdit, TwoProcessesEditingOnePhotoAtOnceLoseNoEdit)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 8);
    const QString sidecar = mFolder.filePath("photo.vyn");
    const QString exposure = "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1";
    const QString crop = "KXCoreStackBundleCrop:CropRect=8;4;40;30";
    const QString both = mFolder.filePath("both.png");
    ASSERT_EQ(kxhost({"edit", in, both, exposure, crop}).exitCode, 0);
    QFile::remove(sidecar);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess first, second;
        first.start(buildPath("bin/kxhost"), {"edit", in, mFolder.filePath("first.png"), exposure});
        second.start(buildPath("bin/kxhost"), {"edit", in, mFolder.filePath("second.png"), crop});
        ASSERT_TRUE(first.waitForFinished(120000) && second.waitForFinished(120000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        const HostRun reopened = kxhost({"edit", in, mFolder.filePath("reopened.png")});
        ASSERT_EQ(reopened.exitCode, 0) << reopened.err.toStdString();
        EXPECT_TRUE(readFile(mFolder.filePath("reopened.png")) == readFile(both)) << "both edits were kept";
        const bool firstLast = QFileInfo(mFolder.filePath("first.png")).lastModified()
                             > QFileInfo(mFolder.filePath("second.png")).lastModified();
        EXPECT_TRUE(readFile(mFolder.filePath(firstLast ? "first.png" : "second.png")) == readFile(both))
            << "the later edit renders both";
        QFile::remove(sidecar);
    }
}

// Saved settings whose archive can't be read, in a sidecar that reads well, are marked corrupt, the run says so, and
// the edit goes on from the photo itself. Bytes that are no archive, and an archive whose summary reads but whose
// compressed settings are damaged, alike. The sidecar is kept beside as it was before the edit's save replaces it, and
// the other photo of its name keeps its own settings in it.
TEST_F(HostEdit, SettingsThatCannotBeReadAreMarkedAndTheRunSaysSo)
{
    const QString in = writePhoto("a.jpg", kKXImageFormatJPEG, 8);
    const QString other = writePhoto("a.png", kKXImageFormatPNG, 8);
    const QString sidecar = mFolder.filePath("a.vyn");
    const auto recordOf = [](const QJsonObject& top, const QString& photo) {
        for (const QJsonValue& entry : top.value("photos").toObject())
            if (entry.toObject().value("name").toString() == photo)
                return entry.toObject().value("settings").toObject().value("KXPluginDevelop").toString();
        return QString();
    };
    for (const auto& [what, damage] :
         {std::pair<const char*, std::function<QByteArray(const QByteArray&)>> {
              "no archive", [](const QByteArray&) { return QByteArray("no settings archive at all"); }},
          {"compressed data flipped", flipCompressedSettings}}) {
        SCOPED_TRACE(what);
        for (const QString& name : QDir(mFolder.path()).entryList({"a.vyn*"}, QDir::Files))
            QFile::remove(mFolder.filePath(name));
        const HostRun otherEdit = kxhost(
            {"edit", other, mFolder.filePath("other.png"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=-1"});
        ASSERT_EQ(otherEdit.exitCode, 0) << otherEdit.err.toStdString();
        const HostRun first
            = kxhost({"edit", in, mFolder.filePath("first.png"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"});
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
        QJsonObject top = QJsonDocument::fromJson(readFile(sidecar)).object();
        QJsonObject settings = top.value("settings").toObject();
        ASSERT_EQ(settings.size(), 2);
        const QString uuid = recordOf(top, "a.jpg");
        const QJsonValue otherSettings = settings.value(recordOf(top, "a.png")).toObject().value("data");
        ASSERT_TRUE(settings.contains(uuid) && otherSettings.isString());
        QJsonObject record = settings.value(uuid).toObject();
        const QByteArray archive
            = damage(QByteArray::fromBase64(record.value("data").toString().toLatin1())).toBase64();
        ASSERT_FALSE(archive.isEmpty());
        record.insert("data", QString::fromLatin1(archive));
        settings.insert(uuid, record);
        top.insert("settings", settings);
        const QByteArray damaged = QJsonDocument(top).toJson(QJsonDocument::Compact);
        writeFile(sidecar, damaged);

        const HostRun edited = kxhost(
            {"edit", in, mFolder.filePath("second.png"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=0.5"});
        ASSERT_EQ(edited.exitCode, 0) << edited.err.toStdString();
        const QStringList kept = QDir(mFolder.path()).entryList({"a.vyn*damaged*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << edited.err.toStdString();
        const QString aside = mFolder.filePath(kept.front());
        EXPECT_EQ(readFile(aside), damaged) << "the sidecar is kept as it was";
        EXPECT_TRUE(edited.err.contains("can't be read")) << edited.err.toStdString();
        EXPECT_TRUE(edited.err.contains(QString("the sidecar %1 is kept as it was in %2").arg(sidecar, aside)))
            << edited.err.toStdString();
        EXPECT_EQ(edited.err.trimmed().count('\n'), 0) << edited.err.toStdString();
        EXPECT_NE(readFile(sidecar), damaged) << "the new edit is saved";
        const QJsonObject saved = QJsonDocument::fromJson(readFile(sidecar)).object();
        EXPECT_EQ(saved.value("settings").toObject().value(recordOf(saved, "a.png")).toObject().value("data"),
                  otherSettings)
            << "the other photo of the name keeps its settings";
        const HostRun again = kxhost({"edit", in, mFolder.filePath("third.png")});
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_FALSE(again.err.contains("can't be read")) << "the new settings read well";
        EXPECT_EQ(readFile(mFolder.filePath("third.png")), readFile(mFolder.filePath("second.png")));
        const HostRun otherAgain = kxhost({"edit", other, mFolder.filePath("other again.png")});
        ASSERT_EQ(otherAgain.exitCode, 0) << otherAgain.err.toStdString();
        EXPECT_EQ(readFile(mFolder.filePath("other again.png")), readFile(mFolder.filePath("other.png")));
    }
}

// A sidecar that can't be read at all (no JSON, or larger than any that is written) is moved aside by an edit, and by a
// catalog scan that reads the photos' settings; either run says in one line which sidecar it kept aside and where.
TEST_F(HostEdit, ASidecarMovedAsideIsNamedWithWhereItIsKept)
{
    const QString in = writePhoto("p.jpg", kKXImageFormatJPEG, 8);
    const QString sidecar = mFolder.filePath("p.vyn");
    const QByteArray junk = "{\"photos\": no sidecar at all";
    for (const QStringList& words :
         {QStringList {"edit", in, mFolder.filePath("out.png")},
          QStringList {"catalog", mFolder.filePath("catalog"), "add", mFolder.path(), "--previews"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        writeFile(sidecar, junk);
        const HostRun run = kxhost(words);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList kept = QDir(mFolder.path()).entryList({"p.vyn*damaged*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << run.err.toStdString();
        const QString aside = mFolder.filePath(kept.front());
        EXPECT_EQ(readFile(aside), junk);
        EXPECT_TRUE(
            run.err.contains(QString("the sidecar %1 can't be read and is kept aside as %2").arg(sidecar, aside)))
            << run.err.toStdString();
        EXPECT_EQ(run.err.count("kept aside"), 1) << run.err.toStdString();
        QFile::remove(aside);
    }
}

// An edit killed while it writes leaves nothing of its own beside OUT for good: the next edit into the folder removes
// what the killed one left, and leaves alone what a live run holds and what a link points to.
TEST_F(HostEdit, AKilledEditLeavesNothingBesideOutForGood)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString outFolder = mFolder.filePath("out");
    ASSERT_TRUE(QDir().mkpath(outFolder + "/.kxhost-Live00") && QDir().mkpath(mFolder.filePath("elsewhere")));
    const QString elsewhere = mFolder.filePath("elsewhere/keep.png");
    writeFile(elsewhere, "the user's");
    ASSERT_TRUE(QFile::link(mFolder.filePath("elsewhere"), outFolder + "/.kxhost-Link00"));
    // A live run's folder: held locked, as the run holds it.
    const int live = ::open(QFile::encodeName(outFolder + "/.kxhost-Live00").constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    const auto own = [&] {
        QStringList found = QDir(outFolder).entryList({".kxhost-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        found.removeAll(".kxhost-Live00");
        found.removeAll(".kxhost-Link00");
        return found;
    };
    // What a killed run keeps in the temporary folder stays there; that folder is the test's own, and goes with it.
    ASSERT_TRUE(QDir().mkpath(mFolder.filePath("tmp")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", mFolder.filePath("tmp"));
    bool killedWriting = false;
    for (int attempt = 0; attempt < 20 && !killedWriting; ++attempt) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(buildPath("bin/kxhost"), {"edit", in, outFolder + "/out.png",
                                                "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1", "--reset"});
        ASSERT_TRUE(process.waitForStarted());
        // Killed once the picture is being written beside OUT, past the try of the folder at the start.
        const auto writing = [&] {
            for (const QString& name : own())
                if (name.size() > QString(".kxhost-XXXXXX").size() || QFileInfo(outFolder + "/" + name).isDir())
                    return true;
            return false;
        };
        while (!killedWriting && !process.waitForFinished(1)) {
            if (writing()) {
                ::kill(pid_t(process.processId()), SIGKILL);
                killedWriting = true;
            }
        }
        process.waitForFinished();
    }
    ASSERT_TRUE(killedWriting) << "no run was caught writing";
    const HostRun next = kxhost({"edit", in, outFolder + "/next.png"});
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_EQ(own(), QStringList {}) << "what the killed run left is gone";
    EXPECT_TRUE(QFileInfo(outFolder + "/.kxhost-Live00").isDir()) << "a live run's folder stays";
    EXPECT_TRUE(QFileInfo(outFolder + "/.kxhost-Link00").isSymLink());
    EXPECT_EQ(readFile(elsewhere), "the user's");
    ::close(live);
}

// A run that a file size limit (ulimit -f) stops fails in one line that names the write that failed and the limit, and
// leaves no OUT: whether the settings store of the run, or the sidecar beside the photo, can't be written.
TEST_F(HostEdit, AWriteStoppedByTheFileSizeLimitIsNamed)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString sidecar = mFolder.filePath("photo.vyn");
    const QString out = mFolder.filePath("out.png");
    const QStringList edit {"edit", in, out, "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"};
    ASSERT_EQ(kxhost(edit).exitCode, 0);
    const qint64 sidecarSize = QFileInfo(sidecar).size();
    ASSERT_GT(sidecarSize, 8192);
    QFile::remove(out);
    const QByteArray saved = readFile(sidecar);
    // The limit's signal ends the process unless it is ignored, as a shell's `trap '' XFSZ` ignores it: either way the
    // write fails and says so.
    const auto limited = [&](qint64 bytes, bool ignored) {
        QProcess process;
        process.setChildProcessModifier([bytes, ignored] {
            const struct rlimit limit {
                rlim_t(bytes), rlim_t(bytes)
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
        });
        process.start(buildPath("bin/kxhost"), edit);
        EXPECT_TRUE(process.waitForFinished(120000));
        return HostRun {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                        process.readAllStandardOutput(), process.readAllStandardError()};
    };
    // With a sidecar to take in, the store's first record is too large for 4 KB; without one, the store takes the new
    // record, and the sidecar, which holds it in Base64, is too large.
    for (const bool ignored : {false, true}) {
        for (const auto& [withSidecar, bytes, named] :
             {std::tuple {true, qint64(4096), QString("the settings store in")},
              std::tuple {false, sidecarSize - 256, QString("the sidecar %1 can't be written").arg(sidecar)}}) {
            SCOPED_TRACE(QString("%1 bytes, signal %2").arg(bytes).arg(ignored ? "ignored" : "taken").toStdString());
            if (withSidecar)
                writeFile(sidecar, saved);
            else
                QFile::remove(sidecar);
            const QByteArray before = readFile(sidecar);
            const HostRun run = limited(bytes, ignored);
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(named)) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString("file size limit of %1 bytes").arg(bytes))) << run.err.toStdString();
            EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
            EXPECT_FALSE(QFile::exists(out));
            EXPECT_EQ(readFile(sidecar), before) << "the sidecar stays as it was";
            EXPECT_EQ(QDir(mFolder.path()).entryList({".kxhost-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
        }
    }
}

// A value that is no number, isn't finite, lies outside the range that `kxhost bundles` lists or is not of the
// setting's type is refused with a line that names the setting, before anything is read or written: a filter's
// parameter, a bundle's own setting and a gradient mask's setting alike.
TEST_F(HostEdit, AValueOutsideItsRangeOrNoNumberIsRefused)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString out = mFolder.filePath("out.png");
    for (const auto& [setting, message] :
         {std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=abc", "\"abc\" is not a number"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=nan", "\"nan\" is not a finite number"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=inf", "\"inf\" is not a finite number"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1e30", "outside its range -5 to 5"},
          std::pair {"bundle_blur:GaussianBlurRadius=-5", "GaussianBlurRadius is -5, outside its range 1 to 100"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugCenterRIx=nan",
                     "bugCenterRIx: \"nan\" is not a finite number"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugCenterRIx=abc",
                     "bugCenterRIx: \"abc\" is not a number"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugCenterRIx=1e30",
                     "bugCenterRIx is 1e30, outside its range 0 to 1"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugHorzRadiusPercent=-5",
                     "bugHorzRadiusPercent is -5, outside its range 0.01 to 2"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Linear Gradient:bugShape=bsXX",
                     "bugShape is one of bsNO, bsRO, bsRI, bsGR, bsGI, bsPL, bsPI, not \"bsXX\""},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Linear Gradient:bugIsInverted=2",
                     "bugIsInverted is true or false, not \"2\""},
          std::pair {"bundle_vignette:auto_fit_to_canvas=abc", "auto_fit_to_canvas is true or false, not \"abc\""},
          std::pair {"bundle_crop:crop_mode=1.5", "crop_mode: \"1.5\" is no whole number"},
          std::pair {"bundle_layer:layer_origin=0.2", "layer_origin needs 2 numbers separated by ';'"},
          std::pair {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=1,ToneEnhancerExposure=2",
                     "KXCoreStackBundleAdjustment: ToneEnhancerExposure is given twice"},
          std::pair {
              "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugCenterRIx=0.2,bugCenterRIx=0.4",
              "Radial Gradient: bugCenterRIx is given twice"},
          std::pair {"bundle_retouch_clone:kCloneFilterOffset=1e30;0",
                     "kCloneFilterOffset=1e30;0 reaches past the photo (96 x 64 pixels)"},
          std::pair {"bundle_retouch_clone:kCloneFilterOffset=0;-64",
                     "kCloneFilterOffset=0;-64 reaches past the photo (96 x 64 pixels)"}}) {
        SCOPED_TRACE(setting);
        const HostRun run = kxhost({"edit", in, out, setting});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_FALSE(QFile::exists(mFolder.filePath("photo.vyn")));
    }
    for (const char* edge : {"KXCoreStackBundleAdjustment:ToneEnhancerExposure=5",
                             "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1@Radial Gradient:bugCenterRIx=1,"
                             "bugHorzRadiusPercent=0.01,bugShape=bsRI,bugIsInverted=true",
                             "bundle_retouch_clone:kCloneFilterOffset=-95;63"}) {
        const HostRun run = kxhost({"edit", in, out, edge});
        EXPECT_EQ(run.exitCode, 0) << "the ends of the range are in it: " << run.err.toStdString();
    }
}

// A bundle that draws nothing here, for want of what kxhost can't give it (a picture, a model, a stroke, an effect to
// fade, an editor's canvas), says so in a line and keeps its setting; a bundle that draws says nothing.
TEST_F(HostEdit, ABundleThatCantDrawHereSaysWhyAndKeepsItsSetting)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QString out = mFolder.filePath("out.png");
    ASSERT_EQ(kxhost({"edit", in, mFolder.filePath("plain.png"), "--reset"}).exitCode, 0);
    for (const auto& [edit, reason] :
         {std::pair {"bundle_match_color:MatchColorContrast=0.4", "it needs a reference picture"},
          std::pair {"bundle_denoise_ai:LumaAmount=0.3", "it needs a denoise model"},
          std::pair {"bundle_retouch_clone:kCloneFilterOffset=50;50", "it needs a stroke painted on the photo"},
          std::pair {"bundle_retouch_blemish", "it needs a stroke painted on the photo"},
          std::pair {"bundle_liquify", "it needs a stroke painted on the photo"},
          std::pair {"bundle_overall_settings:BlendingOptionsOpacity=0.1",
                     "it blends the layer's effects (the bundles of group_effects) with the picture below them, and "
                     "the document has no effect"},
          std::pair {"bundle_visualize_dust_doc:DynamicContrastMedium=0.9",
                     "it is a view of the photo's dust on an editor's canvas, which no rendered picture shows (and no "
                     "settings keep it)"}}) {
        SCOPED_TRACE(edit);
        const HostRun run = kxhost({"edit", in, out, edit, "--reset"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString bundle = QString(edit).section(':', 0, 0);
        EXPECT_TRUE(run.err.contains(bundle + " leaves the picture as it is: " + reason)) << run.err.toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        const KXImagePtr before = readPicture(mFolder.filePath("plain.png")), after = readPicture(out);
        ASSERT_TRUE(before && after);
        EXPECT_LT(meanDifference(before, after), 0.002) << "as the GPU draws one picture twice";
        EXPECT_TRUE(QFile::exists(mFolder.filePath("photo.vyn"))) << "the settings are saved";
    }
    const HostRun drawn = kxhost({"edit", in, out, "bundle_blur:GaussianBlurRadius=20", "--reset"});
    ASSERT_EQ(drawn.exitCode, 0);
    EXPECT_TRUE(drawn.err.isEmpty()) << drawn.err.toStdString();

    // Without its grain tile a black and white conversion still converts, and says only what it lacks.
    const QTemporaryDir noContent;
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.insert("XDG_DATA_HOME", noContent.path());
    const HostRun grey = kxhost({"edit", in, out, "bundle_black_and_white", "--reset"}, 120000, bare);
    ASSERT_EQ(grey.exitCode, 0) << grey.err.toStdString();
    EXPECT_TRUE(grey.err.contains("bundle_black_and_white draws without part of itself: it lacks its grain tile"))
        << grey.err.toStdString();
    EXPECT_FALSE(grey.err.contains("leaves the picture as it is")) << grey.err.toStdString();
    EXPECT_FALSE(readFile(out) == readFile(mFolder.filePath("plain.png")));
}

// A positive noise is film grain: without its grain tile the setting says, in its line, that it draws nothing and
// where the tile was looked for, and the picture is the one without it; with the tile there, the grain is drawn and
// nothing is said. A negative noise smooths, which needs no tile.
TEST_F(HostEdit, GrainWithoutItsTileSaysWhereTheTileWasLookedFor)
{
    SyntheticDNG dng;
    ASSERT_TRUE(dng.write(mFolder.filePath("raw.dng")));
    const QString photo = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    const QTemporaryDir shared;
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.insert("XDG_DATA_DIRS", shared.path());
    const QString out = mFolder.filePath("out.png");
    QString tile;
    for (const auto& [in, bundle, key] :
         {std::tuple {photo, "KXCoreStackBundleAdjustment", "ToneEnhancerNoise"},
          std::tuple {mFolder.filePath("raw.dng"), "bundle_adjustment_raw", "AdjustmentRawNoise"}}) {
        for (const bool cpu : {false, true}) {
            SCOPED_TRACE(std::string(key) + (cpu ? " on the CPU" : " on the GPU"));
            const QStringList how = cpu ? QStringList {"--cpu", "--reset"} : QStringList {"--reset"};
            const QString plain = mFolder.filePath("plain.png");
            ASSERT_EQ(kxhost(QStringList {"edit", in, plain, QString("%1:%2=0").arg(bundle, key)} + how, 120000, bare)
                          .exitCode,
                      0);
            const HostRun run
                = kxhost(QStringList {"edit", in, out, QString("%1:%2=0.5").arg(bundle, key)} + how, 120000, bare);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const QString says = QString("kxhost: %1 %2 draws nothing here: a positive value is film grain, drawn from "
                                         "the grain tile Kodak® T-Max 100.tif, which isn't installed (looked for at ")
                                     .arg(bundle, key);
            ASSERT_TRUE(run.err.startsWith(says)) << run.err.toStdString();
            EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
            tile = run.err.mid(says.size()).section(") (it is saved)", 0, 0);
            EXPECT_TRUE(tile.startsWith(shared.path())) << tile.toStdString();
            EXPECT_TRUE(readFile(out) == readFile(plain)) << "the picture is the one without grain";

            const HostRun smooth
                = kxhost(QStringList {"edit", in, out, QString("%1:%2=-0.5").arg(bundle, key)} + how, 120000, bare);
            ASSERT_EQ(smooth.exitCode, 0);
            EXPECT_TRUE(smooth.err.isEmpty()) << smooth.err.toStdString();
        }
    }

    // With the tile where it was looked for, the grain draws and nothing is said.
    CFDataRef data = nullptr;
    const KXImagePtr grain = makeSkyPicture(16, 12, 0.5f);
    ASSERT_OK(KXImageFormatSaveImageToData(grain.get(), kKXImageFormatTIFF, &data));
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tile).path()));
    writeFile(tile, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
    const QString plain = mFolder.filePath("plain.png");
    ASSERT_EQ(kxhost({"edit", photo, plain, "KXCoreStackBundleAdjustment:ToneEnhancerNoise=0", "--reset"}, 120000, bare)
                  .exitCode,
              0);
    const HostRun grained
        = kxhost({"edit", photo, out, "KXCoreStackBundleAdjustment:ToneEnhancerNoise=0.5", "--reset"}, 120000, bare);
    ASSERT_EQ(grained.exitCode, 0) << grained.err.toStdString();
    EXPECT_TRUE(grained.err.isEmpty()) << grained.err.toStdString();
    EXPECT_FALSE(readFile(out) == readFile(plain)) << "the grain is drawn";
}

// The parts of the development bundle (details, lens correction, automatic development) are edited in it, on a RAW
// file and on a photo alike, and come back on a reopen.
TEST_F(HostEdit, ThePartsOfTheDevelopmentBundleAreEdited)
{
    SyntheticDNG dng;
    ASSERT_TRUE(dng.write(mFolder.filePath("raw.dng")));
    for (const QString& in : {mFolder.filePath("raw.dng"), writePhoto("plain.jpg", kKXImageFormatJPEG, 8)}) {
        for (const char* kind : {"bundle_details", "bundle_lens_correction", "bundle_auto_develop"}) {
            SCOPED_TRACE(in.toStdString() + " " + kind);
            const HostRun made = kxhost({"edit", in, in + "-made.png", kind, "--reset"});
            ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
            const HostRun reopened = kxhost({"edit", in, in + "-reopened.png"});
            ASSERT_EQ(reopened.exitCode, 0) << reopened.err.toStdString();
            EXPECT_TRUE(readFile(in + "-made.png") == readFile(in + "-reopened.png"));
        }
    }
}

// A pipe in the sidecar's place is never read, so the run can't wait on it: it ends, saving nothing over it.
TEST_F(HostEdit, APipeInTheSidecarsPlaceEndsTheRunAndStaysAsItIs)
{
    const QString in = writePhoto("a.jpg", kKXImageFormatJPEG, 8);
    const QString sidecar = mFolder.filePath("a.vyn");
    ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
    const HostRun run = kxhost(
        {"edit", in, mFolder.filePath("out.png"), "KXCoreStackBundleAdjustment:ToneEnhancerExposure=1"}, 60000);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("a named pipe (FIFO) stands where its sidecar " + sidecar + " goes"))
        << run.err.toStdString();
    struct ::stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(sidecar).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A transform bundle draws its legacy chain for a setting of a legacy item (a turn, a perspective, a scale), as a
// document of older versions does, and its parametric keystone for one of the keystone's, four marked corners fitted
// into its sliders; its barrel distortion is kept but drawn in neither mode, which the run says. On the CPU and the GPU
// alike, where what the turn uncovers is white.
TEST_F(HostEdit, ATransformDrawsItsSettingsInTheModeTheyBelongTo)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 16);
    for (const bool cpu : {true, false}) {
        const QStringList how = cpu ? QStringList {"--cpu", "--reset"} : QStringList {"--gpu", "--reset"};
        const QString plain = mFolder.filePath(QString("plain-%1.png").arg(cpu));
        ASSERT_EQ(kxhost(QStringList {"edit", in, plain} + how).exitCode, 0);
        for (const char* setting : {"RotationAngle=30", "PerspectiveTransformVerticalAmount=0.8", "BilinearScale=0.5",
                                    "ParametricKeystoneRotation=20", "BarrelDistortionAmount=1",
                                    "ParametricKeystoneTopLeft=8;4,ParametricKeystoneTopRight=90;0,"
                                    "ParametricKeystoneBottomRight=96;64,ParametricKeystoneBottomLeft=0;64"}) {
            SCOPED_TRACE(std::string(setting) + (cpu ? " on the CPU" : " on the GPU"));
            const QString out = mFolder.filePath("out.png");
            const HostRun run = kxhost(QStringList {"edit", in, out, QString("bundle_transform:") + setting} + how);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const bool barrel = QString(setting).startsWith("Barrel");
            EXPECT_EQ(run.err.contains("bundle_transform leaves the picture as it is: its barrel distortion"), barrel)
                << run.err.toStdString();
            const KXImagePtr before = readPicture(plain), after = readPicture(out);
            ASSERT_TRUE(before && after);
            if (barrel)
                EXPECT_LT(meanDifference(before, after), 0.002) << "as the GPU draws one picture twice";
            else
                EXPECT_TRUE(before->bounds() != after->bounds() || meanDifference(before, after) > 0.02);
        }
    }
    // On a photo of three planes as on the GPU's textures of four, what a turn or a perspective uncovers is white.
    const QString jpeg = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    for (const char* setting : {"RotationAngle=30", "PerspectiveTransformVerticalAmount=0.8"}) {
        SCOPED_TRACE(setting);
        const QString cpu = mFolder.filePath("cpu.png"), gpu = mFolder.filePath("gpu.png");
        ASSERT_EQ(kxhost({"edit", jpeg, cpu, QString("bundle_transform:") + setting, "--cpu", "--reset"}).exitCode, 0);
        ASSERT_EQ(kxhost({"edit", jpeg, gpu, QString("bundle_transform:") + setting, "--reset", "--gpu"}).exitCode, 0);
        const KXImagePtr onCPU = readPicture(cpu), onGPU = readPicture(gpu);
        ASSERT_TRUE(onCPU && onGPU);
        EXPECT_LT(meanDifference(onCPU, onGPU), 0.01);
        const _KXVec4F corner = KXImageGetPixel(onCPU, 0, 0);
        EXPECT_GT(corner.x + corner.y + corner.z, 2.9f) << "the uncovered corner is white";
    }
    const HostRun mixed = kxhost({"edit", in, mFolder.filePath("mixed.png"),
                                  "bundle_transform:RotationAngle=30,ParametricKeystoneRotation=20", "--cpu"});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_TRUE(mixed.err.contains("give one or the other")) << mixed.err.toStdString();
    EXPECT_FALSE(QFile::exists(mFolder.filePath("mixed.png")));
}

// A kind named by one of its class IDs is edited as that ID, in the module that offers it: a tone enhancer of the
// effects is an effect, which the layer's overall opacity fades towards the picture below it.
TEST_F(HostEdit, TheOverallOpacityFadesTheEffects)
{
    const QString in = writePhoto("photo.png", kKXImageFormatPNG, 16);
    const auto edit = [&](const QString& name, const QStringList& bundles) {
        const HostRun run = kxhost(QStringList {"edit", in, mFolder.filePath(name), "--cpu", "--reset"} + bundles);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        return readPicture(mFolder.filePath(name));
    };
    const KXImagePtr plain = edit("plain.png", {});
    const KXImagePtr effect = edit("effect.png", {"bundle_tone_enhancer:ToneEnhancerExposure=2"});
    const KXImagePtr faded = edit("faded.png", {"bundle_tone_enhancer:ToneEnhancerExposure=2",
                                                "bundle_overall_settings:BlendingOptionsOpacity=0.1"});
    ASSERT_TRUE(plain && effect && faded);
    const double whole = meanDifference(plain, effect);
    EXPECT_GT(whole, 0.1);
    EXPECT_NEAR(meanDifference(plain, faded), 0.1 * whole, 0.05 * whole);
}

// A white balance mode given to the colour bundle takes the temperature of its light, as a mode chosen in an editor
// does: tungsten cools the photo, and the photo opened again draws the same.
TEST_F(HostEdit, AWhiteBalanceModeOfTheColourBundleTakesItsLight)
{
    const QString in = writePhoto("photo.jpg", kKXImageFormatJPEG, 8);
    ASSERT_EQ(kxhost({"edit", in, mFolder.filePath("plain.png"), "--cpu", "--reset"}).exitCode, 0);
    const HostRun run = kxhost({"edit", in, mFolder.filePath("tungsten.png"), "bundle_color:white_balance=5", "--cpu"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(kxhost({"edit", in, mFolder.filePath("reopened.png"), "--cpu"}).exitCode, 0);
    const KXImagePtr plain = readPicture(mFolder.filePath("plain.png"));
    const KXImagePtr tungsten = readPicture(mFolder.filePath("tungsten.png"));
    ASSERT_TRUE(plain && tungsten);
    const auto blueOverRed = [](const __KXImage* image) {
        double blue = 0, red = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const _KXVec4F pixel = KXImageGetPixel(image, x, y);
                blue += pixel.z;
                red += pixel.x;
            }
        return blue / red;
    };
    EXPECT_GT(blueOverRed(tungsten), 1.2 * blueOverRed(plain)) << "cooler";
    EXPECT_TRUE(readFile(mFolder.filePath("tungsten.png")) == readFile(mFolder.filePath("reopened.png")));
}

// The development's hot-pixel setting redraws the photo in the run that changes it: a site far brighter than its
// neighbours shows once it is turned off, and is repaired again once it is turned back on.
TEST_F(HostEdit, TheHotPixelSettingChangesThePictureInTheRunThatChangesIt)
{
    SyntheticDNG dng;
    dng.width = 96;
    dng.height = 64;
    constexpr int kHotX = 48, kHotY = 32;
    dng.scene = [](int x, int y) {
        return x == kHotX && y == kHotY ? _KXVec3F {0.95f, 0.95f, 0.95f} : _KXVec3F {0.18f, 0.18f, 0.18f};
    };
    const QString in = mFolder.filePath("hot.dng");
    ASSERT_TRUE(dng.write(in));
    for (const QStringList& how : {QStringList {"--reset"}, QStringList {"--reset", "--cpu"}}) {
        SCOPED_TRACE(how.join(' ').toStdString());
        const auto edit = [&](const QString& name, const QStringList& edits) {
            const QString out = mFolder.filePath(name);
            const HostRun run = kxhost(QStringList {"edit", in, out} + edits + how);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            return readPicture(out);
        };
        const KXImagePtr repaired = edit("repaired.png", {});
        const KXImagePtr kept = edit("kept.png", {"bundle_color_tone:RAWDecodeRemoveHotPixelsKey=0"});
        const KXImagePtr again = edit("again.png", {"bundle_color_tone:RAWDecodeRemoveHotPixelsKey=1"});
        ASSERT_TRUE(repaired && kept && again);
        KXImagePtr hotThere, repairedThere;
        const _KXRect around {kHotX - 1, kHotY - 1, 3, 3};
        ASSERT_OK(KXImageCreateSubImageFromImage(kept.get(), around, hotThere.out()));
        ASSERT_OK(KXImageCreateSubImageFromImage(repaired.get(), around, repairedThere.out()));
        EXPECT_GT(meanLevel(hotThere) - meanLevel(repairedThere), 10.0 / 255);
        EXPECT_EQ(meanDifference(again, repaired), 0.0);
    }
}

// The relative adjustment's dehaze on a camera photo: the develop's CPU path hands it the picture before its tables in
// its own 16-bit encoding, the tables and maps being in scene light. Dehaze darkens the picture step by step, keeps its
// brightest part, and both paths draw one picture.
TEST_F(HostEdit, DehazeOfTheRelativeAdjustmentDarkensACameraPhotoOnBothPaths)
{
    SKIP_WITHOUT_SAMPLES();
    const QString in = mFolder.filePath("chart.dng");
    ASSERT_TRUE(QFile::copy(samplePath("raw/canon_kiss_x4_chart.dng"), in));
    const auto meanOf = [](const KXImagePtr& picture, _KXRect rect) {
        KXImagePtr part;
        EXPECT_OK(KXImageCreateSubImageFromImage(picture.get(), rect, part.out()));
        return part ? meanLevel(part) : 0.0;
    };
    const auto brightestBlock = [&](const KXImagePtr& picture) {
        constexpr int kSide = 40;
        _KXRect brightest {0, 0, kSide, kSide};
        double level = -1;
        for (int y = 0; y + kSide <= picture->height(); y += kSide) {
            for (int x = 0; x + kSide <= picture->width(); x += kSide) {
                const double here = meanOf(picture, {x, y, kSide, kSide});
                if (here > level)
                    std::tie(level, brightest) = std::pair(here, _KXRect {x, y, kSide, kSide});
            }
        }
        return brightest;
    };
    std::map<QString, KXImagePtr> pictures;
    for (const QString path : {"--gpu", "--cpu"}) {
        for (const QString dehaze : {"0", "0.5", "1"}) {
            SCOPED_TRACE((path + " " + dehaze).toStdString());
            const QString out = mFolder.filePath("dehaze" + dehaze + path + ".png");
            const HostRun run = kxhost({"edit", in, out, "bundle_adjustment_new:AdjustmentRawDehaze=" + dehaze,
                                        "--reset", path, "--depth", "16"});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            pictures[path + dehaze] = readPicture(out);
            ASSERT_TRUE(pictures[path + dehaze]);
        }
        SCOPED_TRACE(path.toStdString());
        const KXImagePtr& plain = pictures[path + "0"];
        const KXImagePtr& half = pictures[path + "0.5"];
        const KXImagePtr& full = pictures[path + "1"];
        EXPECT_GT(meanLevel(plain), 0.15);
        EXPECT_GT(meanLevel(full), 0.6 * meanLevel(plain)) << "dehaze keeps the picture";
        EXPECT_LT(meanLevel(half), meanLevel(plain) - 0.01);
        EXPECT_LT(meanLevel(full), meanLevel(half) - 0.01);
        const _KXRect bright = brightestBlock(plain);
        EXPECT_NEAR(meanOf(full, bright), meanOf(plain, bright), 0.05) << "the brightest part stays";
    }
    for (const QString dehaze : {"0", "0.5", "1"})
        EXPECT_LT(meanDifference(pictures["--cpu" + dehaze], pictures["--gpu" + dehaze]), 0.01) << dehaze.toStdString();
}

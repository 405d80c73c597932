#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <tiffio.h>

namespace {

/// A deflated TIFF of the picture in one strip, which a band reader inflates whole for its first band.
bool writeOneStripTIFF(const QImage& picture, const QString& path)
{
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(picture.height()));
    bool written = true;
    for (int y = 0; y < picture.height() && written; ++y)
        written = TIFFWriteScanline(tiff, const_cast<uchar*>(picture.constScanLine(y)), uint32_t(y), 0) >= 0;
    TIFFClose(tiff);
    return written;
}

} // namespace

TEST(HostFilters, ListsEachRegisteredClassWithItsParameters)
{
    const HostRun run = kxhost({"filters"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains("KXCoreFilterBlend  \"Blend\"\n    BlendFilterAmount  float  default 1  range 0 to 1\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("KXCoreFilterMinMax  \"MinMax\"\n"));
    // The classes made directly, which archives never name, follow the registry's, marked.
    const qsizetype direct = run.out.indexOf("KXCoreFilterMesh  \"Mesh\"  (made directly, never archived)\n");
    EXPECT_GT(direct, run.out.indexOf("KXCoreFilterMinMax  \"MinMax\"\n")) << run.out.toStdString();
}

TEST(HostFilter, RefusesBadFiltersWithOneLine)
{
    for (const QStringList& arguments : {QStringList {"filter", "in.png", "out.png", "KXCoreFilterNone"},
                                         {"filter", "in.png", "out.png", "KXCoreFilterBlend:Missing=1"},
                                         {"filter", "in.png", "out.png", "KXCoreFilterBlend:BlendFilterAmount=high"},
                                         {"filter", "in.png"}}) {
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

namespace {

/// A picture with a ramp of grey from left to right.
QString writeRamp(const QTemporaryDir& folder)
{
    QImage ramp(64, 32, QImage::Format_RGB888);
    for (int y = 0; y < ramp.height(); ++y) {
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixelColor(x, y, QColor(x * 4, x * 4, x * 4));
    }
    const QString path = folder.filePath("ramp.png");
    EXPECT_TRUE(ramp.save(path));
    return path;
}

} // namespace

TEST(HostFilter, RunsFiltersOverAPictureOnTheGPUAndTheCPU)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const QString gpu = folder.filePath("gpu.png");
    const QString cpu = folder.filePath("cpu.png");
    for (const auto& [out, extra] :
         {std::pair(gpu, QStringList {"--gpu"}), {cpu, QStringList {"--cpu", "--depth", "16"}}}) {
        const HostRun run = kxhost(QStringList {"filter", in, out, "KXCoreFilterExposure:ExposureAmount=1"} + extra);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    const QImage fromGPU(gpu);
    const QImage fromCPU(cpu);
    ASSERT_EQ(fromGPU.size(), QSize(64, 32));
    ASSERT_EQ(fromCPU.size(), QSize(64, 32));
    EXPECT_EQ(fromGPU.depth(), 32);
    EXPECT_EQ(fromCPU.depth(), 64) << "16 bits";
    // One stop brighter: a quarter of white becomes more than a third, and the two paths agree.
    EXPECT_GT(fromGPU.pixelColor(16, 10).red(), 64 * 4 / 3);
    for (const int x : {0, 16, 40, 63})
        EXPECT_NEAR(fromGPU.pixelColor(x, 10).red(), fromCPU.pixelColor(x, 10).red(), 2);
}

TEST(HostFilter, LeavesNoOutputForBadInput)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const QString out = folder.filePath("out.png");
    for (const QStringList& arguments : {QStringList {"filter", folder.filePath("missing.png"), out},
                                         {"filter", in, folder.filePath("out.unknown")},
                                         {"filter", in, out, "KXCoreFilterExposure:ExposureAmount=1;2"}}) {
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("out.unknown")));
    }
}

TEST(HostFilter, KeepsThePicturesSizeUnlessAFilterChangesItsGeometry)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const QString out = folder.filePath("out.png");
    const std::pair<const char*, QSize> cases[] = {
        {"KXCoreFilterGaussianBlur:GaussianBlurRadius=7", {64, 32}}, // Reaches 21 pixels beyond every side.
        {"KXCoreFilterGlow:GlowAmount=1,GlowRadius=20", {64, 32}},
        {"KXCoreFilterCrop:CropRect=10;4;30;20", {30, 20}},
        {"KXCoreFilterBilinearScaleTransform:BilinearScale=0.5", {32, 16}},
    };
    for (const auto& [filter, size] : cases) {
        for (const QStringList& extra : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
            const HostRun run = kxhost(QStringList {"filter", in, out, filter} + extra);
            ASSERT_EQ(run.exitCode, 0) << filter << ' ' << run.err.toStdString();
            EXPECT_EQ(QImage(out).size(), size) << filter << ' ' << extra.join(' ').toStdString();
        }
    }
}

TEST(HostFilter, PrintsNothingBesideItsOutputWithoutAUserRuntimeFolder)
{
    // Services, ssh sessions and CI run without one; the GPU's start must not complain of it.
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("NODEVICE_SELECT");
    // Without one, Qt makes a runtime folder of the user's in the temporary folder: the test's own.
    environment.insert("TMPDIR", folder.path());
    const HostRun run = kxhost({"filter", in, folder.filePath("out.png"), "KXCoreFilterExposure:ExposureAmount=1"},
                               120000, environment);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

// Where no hardware GPU is, the commands that render take the CPU road unless --gpu asks for the device, and --log
// says which road they took. The Vulkan loader is given only the software renderer's driver, or no driver at all.
TEST(HostFilter, TakesTheCPURoadWithoutAHardwareGPUUnlessAskedAndSaysWhichUnderLog)
{
    const QString software = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (!QFileInfo::exists(software))
        GTEST_SKIP() << "no software Vulkan driver at " << software.toStdString();
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const QString exposure = "KXCoreFilterExposure:ExposureAmount=1";
    const QString onCPU = folder.filePath("cpu.png");
    ASSERT_EQ(kxhost({"filter", in, onCPU, exposure, "--cpu"}).exitCode, 0);
    const struct {
        QString driver;
        QStringList options;
        const char* line; ///< Empty where nothing is said.
        bool cpu;
    } cases[] {
        {software, {"--log"}, "kxhost: rendering on the CPU: the only Vulkan device, llvmpipe", true},
        {software, {}, "", true},
        {software, {"--log", "--gpu"}, "kxhost: rendering on the GPU, as --gpu asks\n", false},
        {software, {"--cpu", "--log"}, "kxhost: rendering on the CPU, as --cpu asks\n", true},
        {folder.filePath("none.json"), {"--log"}, "kxhost: rendering on the CPU: there is no Vulkan device", true},
    };
    for (const auto& [driver, options, line, cpu] : cases) {
        SCOPED_TRACE((QFileInfo(driver).fileName() + " " + options.join(' ')).toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VK_ICD_FILENAMES", driver);
        const QString out = folder.filePath("out.png");
        const HostRun run = kxhost(QStringList {"filter", in, out, exposure} + options, 120000, environment);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(*line ? run.err.startsWith(line) && run.err.count('\n') == 1 : run.err.isEmpty())
            << run.err.toStdString();
        if (cpu)
            EXPECT_EQ(readFile(out), readFile(onCPU)) << "the CPU road's picture";
    }
    const HostRun both = kxhost({"filter", in, folder.filePath("both.png"), "--cpu", "--gpu"});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "kxhost: --cpu and --gpu choose one road each; give one of them\n");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("both.png")));
}

// A rectangle that a filter holds without listing it is given as four numbers; the navigator frames it on both paths.
TEST(HostFilter, TakesAHeldRectangleAndFramesItOnBothPaths)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    for (const bool cpu : {false, true}) {
        const QString out = folder.filePath(cpu ? "cpu.png" : "gpu.png");
        QStringList arguments {"filter", in, out, "KXCoreFilterNavigatorOverlay:NavigatorOverlayRect=10;5;40;20"};
        arguments << (cpu ? "--cpu" : "--gpu");
        const HostRun run = kxhost(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QImage framed(out);
        // The white rule on the top edge, the translucent black one just inside it.
        EXPECT_EQ(framed.pixelColor(30, 4), QColor(Qt::white)) << (cpu ? "CPU" : "GPU");
        EXPECT_LT(framed.pixelColor(30, 5).red(), 60) << (cpu ? "CPU" : "GPU");
        EXPECT_EQ(framed.pixelColor(30, 15), QColor(120, 120, 120)) << "inside the frame, the ramp";
    }
}

// Colours whose channels meet a filter's threshold exactly in the file (red equal to blue, red equal to the mean of
// green and blue) are decided alike on both paths, although each converts them into the working space in its own
// precision.
TEST(HostFilter, ThresholdsDecideTiesAlikeOnBothPaths)
{
    const QTemporaryDir folder;
    const QColor ties[] = {{83, 71, 83},    {109, 100, 109}, {162, 100, 224}, {163, 103, 223},
                           {200, 150, 250}, {120, 90, 120},  {90, 60, 120},   {240, 200, 240}};
    QImage picture(8, 4, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, ties[x]);
    const QString in = folder.filePath("ties.png");
    ASSERT_TRUE(picture.save(in));
    for (const char* filter : {"KXCoreFilterLipBrightness", "KXCoreFilterLipVibrance", "KXCoreFilterRemoveEyeColor"}) {
        const QString gpu = folder.filePath("gpu.png");
        const QString cpu = folder.filePath("cpu.png");
        ASSERT_EQ(kxhost({"filter", in, gpu, filter, "--gpu"}).exitCode, 0) << filter;
        ASSERT_EQ(kxhost({"filter", in, cpu, filter, "--cpu"}).exitCode, 0) << filter;
        const QImage fromGPU(gpu);
        const QImage fromCPU(cpu);
        for (int x = 0; x < picture.width(); ++x) {
            const QColor a = fromGPU.pixelColor(x, 1);
            const QColor b = fromCPU.pixelColor(x, 1);
            EXPECT_LE(
                std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}),
                2)
                << filter << " at " << ties[x].name().toStdString();
        }
    }
}

// A filter that lacks what it draws from says what, in its one line, whether it gives no picture or its picture can't
// be drawn.
TEST(HostFilter, SaysWhatAFilterLacks)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const struct {
        const char* filter;
        const char* says;
    } cases[] = {{"KXCoreFilterBrushMask", "lacks brush strokes"},
                 {"KXCoreFilterProtectColors", "lacks the adjusted picture"},
                 {"KXCoreFilterRadialGradientStroke", "lacks brush strokes"},
                 {"KXCoreFilterMesh", "lacks the rectangle of its grid"},
                 {"KXCoreFilterBlend", "lacks the picture below (input 1): a picture that the filter draws from is "
                                       "missing (1127)"},
                 {"KXCoreFilterInpaint", "lacks the mask of what is filled (input 1)"},
                 // No textures are installed beside the tests: the photo would pass unchanged.
                 {"KXCoreFilterTexturizer", "lacks its texture, which isn't installed"},
                 {"KXCoreFilterSunFlare", "lacks its texture, which isn't installed"},
                 {"KXCoreFilterDoubleExposure", "lacks its texture, which isn't installed"},
                 {"KXCoreFilterSky", "lacks its sky texture, which isn't installed"},
                 {"KXCoreFilterBorders", "lacks its border picture, which isn't installed"},
                 {"KXCoreFilterWeather", "lacks its texture, which isn't installed"},
                 {"KXCoreFilterFilmGrain:FilmGrainAmount=1", "lacks its grain tile, which isn't installed"},
                 {"KXCoreFilterSplitField:SplitFieldBlur=50", "lacks the gradient that divides the field"},
                 {"KXCoreFilterLineMaskClassName:LineMaskOpacity=0.2,LineMaskFeather=0.2",
                  "lacks an outline or a rectangle to cover"},
                 // What face detection, a model, a reference picture or a second picture gives them.
                 {"KXCoreFilterDenoiseAI:LumaAmount=0.8", "lacks the picture that its denoise model makes"},
                 {"KXCoreFilterSegmentAnythingClassName", "lacks the mask that the segment-anything model makes"},
                 {"KXCoreFilterMatchColor:MatchColorContrast=0.8", "lacks a colour table"},
                 {"KXCoreFilterEyeEnhancer:EyeEnhancerEnabled=1,EyeEnhancerBrightness=0.8", "lacks a face"},
                 {"KXCoreFilterFaceEnhancer:FaceEnhancerEnabled=1,FaceEnhancerSlimFace=0.8", "lacks a face"},
                 {"KXCoreFilterMouthEnhancer:MouthEnhancerEnabled=1,MouthEnhancerVibrance=0.8", "lacks a face"},
                 {"KXCoreFilterSkinEnhancer:PortraitEnhancerAmount=0.8", "lacks a face"},
                 // Its blurs by a share of the face's width keep every pixel without one.
                 {"KXCoreFilterRemoveBlemishes:RemoveBlemishesAmount=0.2",
                  "KXCoreFilterRemoveBlemishes leaves the picture as it is: it lacks a face's width"},
                 {"KXCoreFilterWatermark:WatermarkOpacity=0.2", "lacks a watermark picture (input 1)"}};
    for (const auto& [filter, says] : cases) {
        for (const bool cpu : {false, true}) {
            QStringList arguments {"filter", in, folder.filePath("out.png"), filter};
            if (cpu)
                arguments << "--cpu";
            const HostRun run = kxhost(arguments);
            EXPECT_EQ(run.exitCode, 1) << filter;
            EXPECT_TRUE(run.err.contains(says)) << filter << ": " << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_FALSE(QFile::exists(folder.filePath("out.png")));
        }
    }
}

// Over a picture given alone a fit to the canvas, the fog's shape without fog, and what the double exposure's masks
// do draw nothing; each says why in a line, and the picture is the one drawn without it.
TEST(HostFilter, SaysWhyASettingDrawsNothingOverAPictureGivenAlone)
{
    const KXImagePtr texture = makeSkyPicture(48, 30, 0.3f);
    for (const KXProductSupportType type : {kKXProductSupportTextures, kKXProductSupportTexturesSmall}) {
        ASSERT_TRUE(writeEffectTexture(type, CFSTR("Walls"), CFSTR("Test Texture.png"), texture.get()));
        ASSERT_TRUE(writeEffectTexture(type, CFSTR("Weather"), CFSTR("Test Rain.png"), texture.get()));
    }
    for (const KXProductSupportType type : {kKXProductSupportDoubleExposures, kKXProductSupportDoubleExposuresSmall})
        ASSERT_TRUE(writeEffectTexture(type, CFSTR("Light"), CFSTR("Test Exposure.png"), texture.get()));
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    constexpr const char* kTexturizer
        = "KXCoreFilterTexturizer:TexturizerTextureName=Test Texture.png,TexturizerMode=4";
    constexpr const char* kWeather = "KXCoreFilterWeather:WeatherTextureName=Test Rain.png";
    constexpr const char* kExposure
        = "KXCoreFilterDoubleExposure:DoubleExposureTextureName=Test Exposure.png,DoubleExposureMaskingMode=0";
    const struct {
        const char* filter;
        const char* setting;
        const char* says;
    } cases[] = {
        {kTexturizer, "TexturizerFitToCanvas=true", "a picture given alone is its own canvas"},
        {kWeather, "WeatherFitToCanvas=true", "a picture given alone is its own canvas"},
        {kWeather, "WeatherFogDistance=0.5", "WeatherFogAmount is 0"},
        {kWeather, "WeatherFogTransition=0.6", "WeatherFogAmount is 0"},
        {kExposure, "DoubleExposureMaskingMode=1", "lacks the subject mask"},
        {kExposure, "DoubleExposureMaskingMode=3", "lacks the depth mask"},
        {kExposure, "DoubleExposureExposure=2", "lacks the depth mask"},
        {kExposure, "DoubleExposureDepthAdjustment=0.5", "lacks the depth mask"},
        {kExposure, "DoubleExposureDepthMaskAdjustment=0.5", "lacks the depth mask"},
        {"KXCoreFilterRadialBlur:RadialBlurZooming=0.2", "RadialBlurSmoothing=40", "draws without it"},
        // No grain tile is installed beside the tests.
        {"KXCoreFilterToneEnhancer:ToneEnhancerNoise=0", "ToneEnhancerNoise=0.5",
         "a positive value is film grain, drawn from the grain tile Kodak® T-Max 100.tif, which isn't installed "
         "(looked for at "},
    };
    for (const auto& [filter, setting, says] : cases) {
        for (const bool cpu : {false, true}) {
            QStringList without {"filter", in, folder.filePath("without.png"), filter};
            QStringList with {"filter", in, folder.filePath("with.png"), QString("%1,%2").arg(filter, setting)};
            if (cpu) {
                without << "--cpu";
                with << "--cpu";
            }
            const HostRun plain = kxhost(without);
            ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
            EXPECT_TRUE(plain.err.isEmpty()) << plain.err.toStdString();
            const HostRun run = kxhost(with);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString("%1 draws nothing here: ").arg(QString(setting).section('=', 0, 0))))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(says)) << setting << ": " << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_EQ(QImage(folder.filePath("with.png")), QImage(folder.filePath("without.png"))) << setting;
        }
    }
    // Where the fog is drawn its shape draws too, and says nothing.
    const HostRun fog = kxhost({"filter", in, folder.filePath("fog.png"),
                                QString("%1,WeatherFogAmount=0.5,WeatherFogDistance=0.5").arg(kWeather)});
    EXPECT_EQ(fog.exitCode, 0);
    EXPECT_TRUE(fog.err.isEmpty()) << fog.err.toStdString();
}

// The lip filters given a picture alone have no lips' mask, which only a face found in the photo gives: they still
// draw, over every reddish pixel, and say in a line what they lack, at any amount but none.
TEST(HostFilter, TheLipFiltersSayThatTheyLackAFace)
{
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    for (const char* filter : {"KXCoreFilterLipVibrance", "KXCoreFilterLipBrightness"}) {
        for (const char* amount : {"0.2", "0.8", "0"}) {
            const QString spec = QString("%1:EnhanceFeaturesAmount=%2").arg(filter, amount);
            const QString out = folder.filePath("lips.png");
            QFile::remove(out);
            const HostRun run = kxhost({"filter", in, out, spec, "--cpu"});
            ASSERT_EQ(run.exitCode, 0) << spec.toStdString() << ": " << run.err.toStdString();
            EXPECT_TRUE(QFile::exists(out)) << spec.toStdString();
            if (QString(amount) == "0") {
                EXPECT_TRUE(run.err.isEmpty()) << spec.toStdString() << ": " << run.err.toStdString();
                continue;
            }
            EXPECT_TRUE(run.err.contains(QString("%1 draws without the lips: it lacks a face").arg(filter)))
                << spec.toStdString() << ": " << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        }
    }
}

TEST(HostFilter, ReadsAJPEGOrATIFFInBandsAsTheWholeFileIsRead)
{
    // Tall enough for many bands, whose rows' pages later bands take over.
    const QTemporaryDir folder;
    QImage picture(3000, 1500, QImage::Format_RGB888);
    QRandomGenerator noise(7);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < 3 * picture.width(); ++x)
            line[x] = uchar((x / 7 + y / 3) % 200 + int(noise.bounded(56)));
    }
    const QString png = folder.filePath("in.png");
    const QString jpeg = folder.filePath("in.jpg");
    const QString tiff = folder.filePath("in.tif");
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(picture.save(jpeg, "JPEG", 90));
    ASSERT_EQ(kxhost({"filter", png, tiff, "--cpu"}).exitCode, 0);
    // One strip is decoded whole at the first band: the pages of rows let go must not land on its rows below.
    const QString oneStrip = folder.filePath("strip.tif");
    ASSERT_TRUE(writeOneStripTIFF(picture, oneStrip));

    // A PNG is read whole, and so is any file for the GPU.
    // Focus peaking reads two rows beyond each it marks, rows that a band above may have let go.
    for (const QStringList& chain :
         {QStringList {}, {"KXCoreFilterGaussianBlur:GaussianBlurRadius=12"}, {"KXCoreFilterFocusPeaking"}}) {
        for (const auto& [banded, whole, gpu] :
             {std::tuple {tiff, png, false}, {oneStrip, png, false}, {jpeg, jpeg, true}}) {
            if (gpu && !chain.isEmpty())
                continue;
            const QString fromBands = folder.filePath("bands.png");
            const QString fromWhole = folder.filePath("whole.png");
            const HostRun bands = kxhost(QStringList {"filter", banded, fromBands, "--cpu"} + chain);
            ASSERT_EQ(bands.exitCode, 0) << bands.err.toStdString();
            const HostRun run = kxhost(QStringList {"filter", whole, fromWhole} + chain
                                       + (gpu ? QStringList {"--gpu"} : QStringList {"--cpu"}));
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(QImage(fromBands) == QImage(fromWhole))
                << banded.toStdString() << " " << chain.join(' ').toStdString();
        }
    }
}

TEST(HostFilter, ShowsAndTakesAFourCharacterCodeByItsLetters)
{
    const HostRun list = kxhost({"filters"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    for (const char* line :
         {"    DoubleExposureMode  uint32_t  default norm\n", "    BlendingOptionsBlendMode  uint32_t  default norm\n",
          "    MinMaxBlendMode  uint32_t  default mMIN\n",
          "    SegmentAnythingBrushMode  uint32_t  default pOUT  range ptIN to pOUT\n",
          "    SplitToneBlendMode  KXBlendMode  default 0\n"})
        EXPECT_TRUE(list.out.contains(line)) << line;

    const KXImagePtr texture = makeSkyPicture(48, 30, 0.3f);
    for (const KXProductSupportType type : {kKXProductSupportDoubleExposures, kKXProductSupportDoubleExposuresSmall})
        ASSERT_TRUE(writeEffectTexture(type, CFSTR("Light"), CFSTR("Test Exposure.png"), texture.get()));
    const QTemporaryDir folder;
    const QString in = writeRamp(folder);
    const QString exposure
        = "KXCoreFilterDoubleExposure:DoubleExposureTextureName=Test Exposure.png,DoubleExposureMaskingMode=0,"
          "DoubleExposureMode=%1";
    const QString glow = "KXCoreFilterGlow:GlowAmount=1,GlowRadius=4,GlowMode=%1";
    // The letters and the number of a code draw alike, through the filter chain and the develop chain; another code
    // draws otherwise.
    for (const QString& command : {QString("filter"), QString("develop")}) {
        for (const QString& filter : {exposure, glow}) {
            const auto draw = [&](const QString& mode) {
                const QString out = folder.filePath(mode + ".png");
                const HostRun run = kxhost({command, in, out, filter.arg(mode)});
                EXPECT_EQ(run.exitCode, 0) << filter.arg(mode).toStdString() << ": " << run.err.toStdString();
                return QImage(out);
            };
            const QImage letters = draw("scrn");
            ASSERT_FALSE(letters.isNull()) << command.toStdString();
            EXPECT_EQ(letters, draw(QString::number(0x7363726E))) << filter.toStdString();
            EXPECT_NE(letters, draw("mul")) << filter.toStdString();
        }
    }
    const HostRun tooLong = kxhost({"filter", in, folder.filePath("out.png"), exposure.arg("screen")});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_EQ(tooLong.err.count('\n'), 1) << tooLong.err.toStdString();
}

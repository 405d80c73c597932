/*
 * Builds pictures in memory, sends them through the image format functions, and checks what comes
 * back from the file or the encoded bytes. The format table drives one parameterised round trip,
 * which saves a document by its extension, identifies the written bytes, reopens the file and
 * compares depth, alpha, profile and pixels. The other tests take one rule each, such as naming,
 * error codes, thumbnail sizes, dumps, density or grey profiles. No state passes from one test to
 * the next; those that need input files write them to a temporary folder of their own first.
 */
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <lcms2.h>

namespace {

struct FormatCase {
    KXImageFormatType format;
    // Does two jobs: it selects the encoder, since the save is given no explicit type, and it
    // names the test instance. It must therefore be unique in the table and hold only characters
    // that a test name may have.
    const char* extension;
    int keptDepth;   ///< What a 16-bit picture comes back as.
    bool keepsAlpha; ///< Whether alpha survives.
    float tolerance; ///< Of a picture's samples, where 1 is full scale.
};

// A tolerance of 0 marks the rows that must come back exactly. The lossy rows may be off by up to
// a quarter of full scale in a sample.
const FormatCase kFormats[] = {
    {kKXImageFormatPNG, "png", 16, true, 0},       {kKXImageFormatTIFF, "tif", 16, true, 0},
    {kKXImageFormatJPEG, "jpg", 8, false, 0.25f},  {kKXImageFormatWebP, "webp", 8, true, 0.25f},
    {kKXImageFormatHEIC, "heic", 16, true, 0.25f}, {kKXImageFormatJXL, "jxl", 16, true, 0.25f},
};

} // namespace

class FormatRoundTrip : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRoundTrip, KeepsPixelsDepthAlphaAndProfile)
{
    const FormatCase& c = GetParam();
    // The picture has four planes in each case, but its alpha varies only where the format can
    // keep it. For JPEG the alpha plane is opaque, so dropping it loses nothing that the
    // comparison below would miss.
    const KXImagePtr picture = makeTestPicture({0, 0, 96, 64}, {.depth = 16, .planes = 4, .translucent = c.keepsAlpha});
    // Adobe RGB rather than sRGB, because a file without a profile opens as sRGB. With sRGB here,
    // a lost profile would look like a kept one.
    const KXColorProfilePtr adobe = KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    const KXDocPtr doc = KXDocCreateWithImage(picture, adobe);
    ASSERT_TRUE(doc);

    QTemporaryDir folder;
    const QString path = folder.filePath(QString("saved.") + c.extension);
    // With the type given as unknown, the path's extension has to decide the format.
    ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(path).get(), kKXImageFormatUnknown));
    // Looks at the written bytes themselves, so a file that has the right name but another
    // format's content fails here.
    EXPECT_EQ(KXImageFormatTypeFromData(CFData::make(readFile(path)).get()), c.format);

    const KXDocPtr opened = openDoc(path);
    ASSERT_TRUE(opened);
    const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(opened);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth(), c.keptDepth);
    EXPECT_EQ(image->hasAlpha(), c.keepsAlpha);
    EXPECT_EQ(KXColorProfileGetStandard(KXDocGetColorProfile(opened)), kKXColorProfileAdobeRGB);

    // JPEG shows white behind what was transparent, so only the opaque pixels compare.
    KXImagePtr expected;
    // Brings the source to the layout that came back before comparing. For JPEG that turns 16 bits
    // and 4 planes into 8 bits and 3 planes.
    ASSERT_OK(KXImageCreateConverted(picture, image->depth(), image->planes(), expected.out()));
    // The document still owns its image, so this pointer takes a reference of its own to release
    // at the end.
    KXImagePtr actual = KXRetainC(const_cast<__KXImage*>(image));
    EXPECT_TRUE(picturesMatch(expected, actual, c.tolerance, c.tolerance > 0 ? 0.02f : 0));
}

// The extension becomes the instance's name, so a failure reads as "png" or "heic" rather than as
// an index.
INSTANTIATE_TEST_SUITE_P(Formats, FormatRoundTrip, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(ImageFormat, SavingReplacesTheFileInOneStep)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("photo.png");
    // Something must already stand at the path, and it must not be a picture, so that opening the
    // file afterwards proves that its content was replaced.
    writeFile(path, "not a picture");
    const KXImagePtr picture = makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(path).get(), kKXImageFormatUnknown));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // make the list differ.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"photo.png"});
    EXPECT_TRUE(openDoc(path));
}

TEST(ImageFormat, TellsFormatsByContentAndName)
{
    // Upper, lower and mixed case must all give the same type, and both a camera's own extension
    // and a missing one have a defined answer.
    EXPECT_EQ(KXImageFormatGetTypeFromName(CFSTR("A.JPEG")), kKXImageFormatJPEG);
    EXPECT_EQ(KXImageFormatGetTypeFromName(CFSTR("b.Heic")), kKXImageFormatHEIC);
    EXPECT_EQ(KXImageFormatGetTypeFromName(CFSTR("b.JXL")), kKXImageFormatJXL);
    EXPECT_EQ(KXImageFormatGetTypeFromName(CFSTR("c.cr2")), kKXImageFormatRAW);
    EXPECT_EQ(KXImageFormatGetTypeFromName(CFSTR("noextension")), kKXImageFormatUnknown);
    // The test puts no file at this path, so the answer has to come from the name alone.
    EXPECT_TRUE(KXImageFormatIsRawFile(CFURL::fromPath("/x/IMG_1.NEF").get()));
    EXPECT_FALSE(KXImageFormatIsRawFile(CFURL::fromPath("/x/IMG_1.jpg").get()));
    const CFArrayPtr raw = KXImageFormatDescGetExtensionsByType(kKXImageFormatRAW);
    EXPECT_NE(raw->indexOf(CFSTR("dng")), kCFNotFound);
    // A real signature of a format that isn't handled gives unknown, not the nearest match.
    EXPECT_EQ(KXImageFormatTypeFromData(CFData::make(QByteArray("GIF89a")).get()), kKXImageFormatUnknown);
}

TEST(ImageFormat, ReportsMissingAndForeignFiles)
{
    QTemporaryDir folder;
    // Starts as null and is checked after both failures, so neither call may leave a document
    // behind.
    __KXDoc* doc = nullptr;
    EXPECT_EQ(
        KXImageFormatCreateDocFromFile(CFURL::fromPath(folder.filePath("none.jpg")).get(), nullptr, nullptr, &doc),
        kKXErrFileNotFound);
    // The name promises a JPEG but the content is text. The error must be "unsupported", which
    // tells a foreign file from a missing one.
    writeFile(folder.filePath("text.jpg"), "hello, world");
    EXPECT_EQ(
        KXImageFormatCreateDocFromFile(CFURL::fromPath(folder.filePath("text.jpg")).get(), nullptr, nullptr, &doc),
        kKXErrUnsupported);
    EXPECT_EQ(doc, nullptr);
}

TEST(ImageFormat, ThumbnailsFitAndAreNeverEnlarged)
{
    const KXImagePtr picture = makeTestPicture({5, 7, 400, 300}, {.depth = 8, .planes = 3});
    KXImagePtr thumbnail;
    // The smaller ratio wins: 160/400 is 0.4 and 160/300 is 0.53, so 400 x 300 becomes 160 x 120.
    // The origin of 5, 7 is dropped.
    ASSERT_OK(KXImageFormatCreateThumbnailFromImage(picture, 160, 160, thumbnail.out()));
    EXPECT_EQ(thumbnail->bounds(), (_KXRect {0, 0, 160, 120}));
    // The ratio would be 10 here, but the size stays at 400 x 300.
    ASSERT_OK(KXImageFormatCreateThumbnailFromImage(picture, 4000, 4000, thumbnail.out()));
    EXPECT_EQ(thumbnail->bounds(), (_KXRect {0, 0, 400, 300}));
}

TEST(ImageFormat, OpeningGivesAnUprightRGBDocumentWithAProfileAndAThumbnail)
{
    // Grey with alpha, which a document widens to RGB.
    const KXImagePtr grey = makeTestPicture({0, 0, 30, 20}, {.depth = 8, .planes = 2});
    CFDataRef bytes = nullptr;
    // Saved without a profile, so the sRGB profile found after opening is the one that opening
    // assigns.
    ASSERT_OK(KXImageFormatSaveImageToData(grey, kKXImageFormatPNG, &bytes));
    const CFDataPtr data = KXAdoptC(bytes);
    QTemporaryDir folder;
    writeFile(folder.filePath("grey.png"), data->toQByteArray());

    const KXDocPtr doc = openDoc(folder.filePath("grey.png"));
    ASSERT_TRUE(doc);
    // Two planes, grey and alpha, become four: the grey widens to three colour planes and the
    // alpha stays.
    EXPECT_EQ(KXDocGetImagePlanes(doc), 4);
    EXPECT_EQ(KXDocGetColorSpaceType(doc), kKXColorSpaceTypeRGB);
    EXPECT_EQ(KXColorProfileGetStandard(KXDocGetColorProfile(doc)), kKXColorProfileSRGB);
    ASSERT_TRUE(KXDocGetThumbnail(doc));
    EXPECT_EQ(KXImageGetWidth(KXDocGetThumbnail(doc)), 30);

    // The data alone gives the pixels as they are stored.
    KXImagePtr stored;
    ASSERT_OK(KXImageFormatCreateImageFromData(data, kKXImageFormatUnknown, stored.out()));
    EXPECT_EQ(stored->planes(), 2);
    EXPECT_EQ(maxDifference(stored, grey), 0);
}

TEST(ImageFormat, JPEGShowsWhiteBehindTransparency)
{
    const KXImagePtr clear = KXImageMake({0, 0, 16, 16}, 8, 4);
    // Colour and alpha are both zero. If the encoder merely dropped the alpha, the JPEG would be
    // black, so white can only come from laying the picture over white.
    KXImageFillColor(clear, {0, 0, 0, 0}, 0, 3);
    CFDataRef bytes = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(clear, kKXImageFormatJPEG, &bytes));
    const CFDataPtr data = KXAdoptC(bytes);
    KXImagePtr decoded;
    ASSERT_OK(KXImageFormatCreateImageFromData(data, kKXImageFormatJPEG, decoded.out()));
    ASSERT_EQ(decoded->planes(), 3);
    // 250 instead of 255 leaves room for the loss of JPEG coding.
    EXPECT_GE(decoded->pixel(8, 8)[0], 250);
    EXPECT_GE(decoded->pixel(8, 8)[2], 250);
}

TEST(ImageFormat, SinglePhotoDocumentsKeepTheirPictureAndSettings)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 40, 30}, {.depth = 16, .planes = 4, .translucent = true});
    const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
    doc->photoSettings = KXAdoptC(new __KXDocPhotoSettings());
    // The length is given because the bytes hold a zero, at which a plain C string would end: 2
    // bytes, 8 letters and 2 bytes make 12.
    doc->photoSettings->data = CFData::make(QByteArray("\x01\x02settings\x00\xff", 12));
    QTemporaryDir folder;
    // The settings and the picture must survive in both rounds, even when the options leave the
    // metadata out.
    for (const bool noMetaData : {false, true}) {
        SCOPED_TRACE(noMetaData);
        const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetNoMetaData(options, noMetaData);
        const QString path = folder.filePath(QString("edit%1.kxphoto").arg(noMetaData));
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(path).get(), kKXImageFormatUnknown, options));
        // The content alone says what it is, whatever the name.
        const QString renamed = folder.filePath(QString("renamed%1.tif").arg(noMetaData));
        // QFile::copy refuses to overwrite, so the flag in the name keeps the second round from
        // failing on the first round's file.
        ASSERT_TRUE(QFile::copy(path, renamed));
        for (const QString& opened : {path, renamed}) {
            const KXDocPtr reopened = openDoc(opened);
            ASSERT_TRUE(reopened);
            EXPECT_TRUE(KXDocGetKXPhoto(reopened));
            EXPECT_EQ(KXDocGetImageFormat(reopened), kKXImageFormatKXPhoto);
            const CFDataRef settings = KXDocPhotoSettingsGetData(KXDocGetPhotoSettings(reopened));
            ASSERT_TRUE(settings);
            EXPECT_EQ(settings->toQByteArray(), doc->photoSettings->data->toQByteArray());
            EXPECT_EQ(maxDifference(KXDocGetCompositeOrFirstLayerImage(reopened), picture), 0);
        }
    }
}

TEST(ImageFormat, DumpsGoWhereTheyAreSent)
{
    const KXImagePtr picture = makeTestPicture({3, 4, 12, 10}, {.depth = 32, .planes = 3});
    QTemporaryDir folder;
    // The dot in "frame.1" belongs to the name and isn't taken for an extension, so the file
    // becomes frame.1.tif.
    ASSERT_OK(KXImageFormatDumpImageUTF8(picture, "frame.1", qPrintable(folder.path())));
    // The folder "sub" doesn't exist yet, so the dump has to create it, and it adds .tif as the
    // path has no extension.
    ASSERT_OK(KXImageDumpPathUTF8(picture, qPrintable(folder.filePath("sub/noextension"))));
    ASSERT_OK(KXImageDumpPathUTF8(picture, qPrintable(folder.filePath("as.png"))));
    // Without a folder the dump goes to KXImageDumps in the user's cache, which the last path
    // below looks for.
    ASSERT_OK(KXImageFormatDumpImage(picture, CFSTR("cached"), nullptr));
    for (const QString& path :
         {folder.filePath("frame.1.tif"), folder.filePath("sub/noextension.tif"), folder.filePath("as.png"),
          QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/KXImageDumps/cached.tif"}) {
        SCOPED_TRACE(qPrintable(path));
        const KXDocPtr doc = openDoc(path);
        ASSERT_TRUE(doc);
        EXPECT_EQ(KXDocGetBounds(doc).size(), (_KXSize {12, 10}));
    }
    // TIFF keeps floats as they are.
    KXImagePtr stored;
    ASSERT_OK(KXImageFormatCreateImageFromData(CFData::make(readFile(folder.filePath("frame.1.tif"))).get(),
                                               kKXImageFormatTIFF, stored.out()));
    EXPECT_EQ(stored->depth(), 32);
    // A file keeps no origin.
    stored->setOrigin({3, 4});
    EXPECT_EQ(maxDifference(stored, picture), 0);
}

TEST(ImageFormat, DensitySurvivesEveryFormatThatHasOne)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
    doc->densityUnit = kKXDensityUnitsPerInch;
    doc->densityX = 300;
    doc->densityY = 300;
    QTemporaryDir folder;
    for (const char* extension : {"jpg", "png", "tif", "webp", "heic"}) {
        SCOPED_TRACE(extension);
        const QString path = folder.filePath(QString("dense.") + extension);
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(path).get(), kKXImageFormatUnknown));
        const KXDocPtr reopened = openDoc(path);
        ASSERT_TRUE(reopened);
        // PNG keeps dots per metre.
        const double perInch = KXDocGetDensityUnit(reopened) == kKXDensityUnitsPerCentimeter ? 2.54 : 1;
        // 300 per inch is stored in PNG as 11811 per metre, which is 118.11 per centimetre and
        // 299.9994 per inch again. The tolerance of 0.5 covers such rounding.
        EXPECT_NEAR(KXDocGetDensityX(reopened) * perInch, 300, 0.5);
        EXPECT_NEAR(KXDocGetDensityY(reopened) * perInch, 300, 0.5);
    }
}

TEST(ImageFormat, GreyPicturesKeepTheirTonesThroughTheirProfile)
{
    // Mid-grey in a linear grey space is far lighter than mid-grey in sRGB.
    const KXImagePtr grey = KXImageMake({0, 0, 4, 4}, 8, 1);
    KXImageFill(grey, 128);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsUInt32Number length = 0;
    // The first call has no buffer and only reports the length; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(profile, nullptr, &length);
    QByteArray icc(qsizetype(length), '\0');
    cmsSaveProfileToMem(profile, icc.data(), &length);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(linear);
    const KXColorProfilePtr greyProfile
        = KXColorProfileCreateWithICCData({reinterpret_cast<const uint8_t*>(icc.constData()), size_t(icc.size())});
    ASSERT_TRUE(KXColorProfileIsValid(greyProfile));

    CFDataRef bytes = nullptr;
    // The profile is embedded with the pixels, so opening the file has what it needs to convert
    // 128 to its sRGB tone. Ignoring it would leave 128, far outside the check below.
    ASSERT_OK(KXImageFormatSaveImageToData4(grey, greyProfile, kKXImageFormatPNG, nullptr, &bytes));
    const CFDataPtr data = KXAdoptC(bytes);
    QTemporaryDir folder;
    writeFile(folder.filePath("linear.png"), data->toQByteArray());
    const KXDocPtr doc = openDoc(folder.filePath("linear.png"));
    ASSERT_TRUE(doc);
    const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
    ASSERT_EQ(image->planes(), 3);
    EXPECT_EQ(KXColorProfileGetStandard(KXDocGetColorProfile(doc)), kKXColorProfileSRGB);
    // Linear 0.502 is sRGB 0.737.
    EXPECT_NEAR(image->pixel(1, 1)[0], 188, 2);
    // Red and blue must be equal, or the conversion would have tinted the grey.
    EXPECT_EQ(image->pixel(1, 1)[0], image->pixel(1, 1)[2]);
}

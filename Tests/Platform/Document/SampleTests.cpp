/*
 * Opens photos and RAW files from the samples folder and checks the documents that come out:
 * picture, orientation, depth, colour profile, metadata and previews. Each test begins with
 * SKIP_WITHOUT_SAMPLES, ahead of the first file access. Files that must open go through openDoc,
 * while tests that look at a status, a stream or preview flags call the KXImageFormat functions
 * directly. Copies and damaged variants are written to temporary folders, so the samples
 * themselves are only read.
 */
#include "Tests/Platform/Document/DocumentTestSupport.h"

#include "Platform/Core/KXStream.h"

#include <QDirIterator>

#include <random>

// Real photos, which the repository doesn't hold.

TEST(Samples, EveryOrientationComesOutUpright)
{
    SKIP_WITHOUT_SAMPLES();
    const KXDocPtr reference = openDoc(samplePath("photos/orientation_1.jpg"));
    ASSERT_TRUE(reference);
    // Held as a plain pointer, with the reference document kept in scope for the whole loop that
    // uses it.
    const __KXImage* upright = KXDocGetCompositeOrFirstLayerImage(reference);
    // Orientation 1 is the reference, so the loop runs over the other seven values that EXIF
    // defines.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const KXDocPtr doc = openDoc(samplePath(QString("photos/orientation_%1.jpg").arg(orientation)));
        ASSERT_TRUE(doc);
        const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
        // Each file stores the same picture turned another way; JPEG's blocks differ a little after turning.
        EXPECT_TRUE(picturesMatch(upright, image, 0.15f, 0.02f));
        KXMetaDataOrientation recorded {};
        ASSERT_TRUE(KXMetaDataGetOrientation(KXDocGetMetaData(doc), &recorded));
        // The metadata still gives the orientation recorded in the file, although the pixels have
        // already been turned.
        EXPECT_EQ(int(recorded), orientation);
        _KXSize stored;
        ASSERT_TRUE(KXMetaDataGetDimensions(KXDocGetMetaData(doc), &stored));
        // The stored dimensions, turned by the recorded orientation, must give the size of the
        // upright picture. For orientation 6, a quarter turn, width and height change places; for
        // 3, a half turn, they stay.
        EXPECT_EQ(KXMetaDataOrientSize(recorded, stored), (_KXSize {image->width(), image->height()}));
    }
}

TEST(Samples, AnOrientationInTheOptionsOverridesTheFile)
{
    SKIP_WITHOUT_SAMPLES();
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // Asking for the normal orientation leaves the pixels as they are stored, whatever the file
    // records.
    KXImageFormatOptionsSetOrientation(options, kKXMetaDataOrientationNormal);
    const KXDocPtr asStored = openDoc(samplePath("photos/orientation_6.jpg"), options);
    const KXDocPtr upright = openDoc(samplePath("photos/orientation_6.jpg"));
    ASSERT_TRUE(asStored && upright);
    // Orientation 6 is a quarter turn, so the two documents have width and height exchanged.
    EXPECT_EQ(KXDocGetBounds(asStored).width, KXDocGetBounds(upright).height);
    EXPECT_EQ(KXDocGetBounds(asStored).height, KXDocGetBounds(upright).width);
}

TEST(Samples, DeepFilesKeepTheirDepth)
{
    SKIP_WITHOUT_SAMPLES();
    for (const char* name : {"photos/chart_16bit.tif", "photos/room_16bit.png"}) {
        SCOPED_TRACE(name);
        const KXDocPtr doc = openDoc(samplePath(name));
        ASSERT_TRUE(doc);
        // The document and its picture each report a depth, and neither may fall to 8 bits on
        // loading.
        EXPECT_EQ(KXDocGetDepth(doc), 16);
        EXPECT_EQ(KXImageGetDepth(KXDocGetCompositeOrFirstLayerImage(doc)), 16);
    }
}

TEST(Samples, EmbeddedProfilesCome)
{
    SKIP_WITHOUT_SAMPLES();
    // A null profile name means that only validity and the round trip through a copy are checked,
    // not the name.
    const struct {
        const char* name;
        const char* profile;
    } cases[] = {{"photos/adobe_rgb.jpg", "Adobe RGB (1998)"},
                 {"photos/iphone11_exif_at_end.heic", "Display P3"},
                 {"photos/paris_icc_exif_xmp.png", nullptr},
                 {"photos/nikon_p7000.webp", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KXDocPtr doc = openDoc(samplePath(c.name));
        ASSERT_TRUE(doc);
        const __KXColorProfile* profile = KXDocGetColorProfile(doc);
        ASSERT_TRUE(KXColorProfileIsValid(profile));
        if (c.profile)
            EXPECT_EQ(CFStringToQString(KXColorProfileGetICCName(profile)), c.profile);
        // What the file embeds is what a saved copy embeds.
        CFDataRef bytes = nullptr;
        // The small thumbnail is enough here, as only the profile that goes with it is of
        // interest.
        ASSERT_OK(KXImageFormatSaveImageToData4(KXDocGetThumbnail(doc), profile, kKXImageFormatPNG, nullptr, &bytes));
        // Takes over the reference returned through the out parameter, so it is released at the
        // end of the pass.
        const CFDataPtr data = KXAdoptC(bytes);
        QTemporaryDir folder;
        writeFile(folder.filePath("copy.png"), data->toQByteArray());
        // The copy is opened by its path, so the profile has to come from the PNG's own bytes. It
        // must equal the profile of the first document, not merely carry the same name.
        const KXDocPtr copy = openDoc(folder.filePath("copy.png"));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(KXColorProfileEqual(KXDocGetColorProfile(copy), profile));
    }
}

TEST(Samples, CMYKBecomesRGB)
{
    SKIP_WITHOUT_SAMPLES();
    const KXDocPtr doc = openDoc(samplePath("photos/flower_cmyk.jpg"));
    ASSERT_TRUE(doc);
    const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
    // CMYK has four planes, so three planes together with an RGB profile show that the pixels and
    // their description were both converted.
    EXPECT_EQ(image->planes(), 3);
    EXPECT_EQ(KXColorProfileGetColorSpaceType(KXDocGetColorProfile(doc)), kKXColorSpaceTypeRGB);
    // A flower is not grey: the channels differ somewhere.
    double spread = 0;
    // Every seventh pixel in both directions is enough. The spread is the largest channel less the
    // smallest: 200, 120, 90 gives 110. The greatest spread found has to pass 60, so slight colour
    // noise in a grey picture wouldn't do.
    for (int y = 0; y < image->height(); y += 7)
        for (int x = 0; x < image->width(); x += 7) {
            const uint8_t* p = image->pixel(x, y);
            spread = std::max(spread, double(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})));
        }
    EXPECT_GT(spread, 60);
}

TEST(Samples, HEICKeepsTheEXIFThatFollowsItsPixels)
{
    SKIP_WITHOUT_SAMPLES();
    const KXDocPtr doc = openDoc(samplePath("photos/iphone11_exif_at_end.heic"));
    ASSERT_TRUE(doc);
    // The make and the date are both EXIF fields, so finding them shows that the block behind the
    // pixels was reached.
    const CFStringPtr make = KXMetaDataGetMakeCopy(KXDocGetMetaData(doc));
    ASSERT_TRUE(make);
    EXPECT_EQ(CFStringToQString(make), "Apple");
    EXPECT_TRUE(KXMetaDataGetDateTimeCopy(KXDocGetMetaData(doc)));
}

TEST(Samples, DamagedFilesGiveAnErrorOrAPicture)
{
    SKIP_WITHOUT_SAMPLES();
    for (const char* name :
         {"photos/corrupt_truncated.jpg", "photos/corrupt_box_size.heic", "photos/corrupt_iccp.png"}) {
        SCOPED_TRACE(name);
        KXDocPtr doc;
        // Called directly because the status itself is needed. Either outcome is accepted, but
        // success must come with a picture and failure with one of the two listed codes.
        const int status
            = KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath(name)).get(), nullptr, nullptr, doc.out());
        if (status == kKXNoError)
            EXPECT_TRUE(KXDocGetCompositeOrFirstLayerImage(doc));
        else
            EXPECT_THAT(status, testing::AnyOf(kKXErrBadData, kKXErrUnsupported));
    }
}

TEST(Samples, ATruncatedJPEGIsAPartlyLoadedPicture)
{
    SKIP_WITHOUT_SAMPLES();
    const KXDocPtr doc = openDoc(samplePath("photos/corrupt_truncated.jpg"));
    ASSERT_TRUE(doc);
    // A cut-off JPEG still opens; the document's status is what sets it apart from a whole one.
    EXPECT_EQ(KXDocGetStatus(doc), kKXDocStatusPartiallyLoaded);
    const KXDocPtr whole = openDoc(samplePath("photos/orientation_1.jpg"));
    EXPECT_EQ(KXDocGetStatus(whole), kKXDocStatusComplete);
}

TEST(Samples, MutatedFilesNeverCrash)
{
    SKIP_WITHOUT_SAMPLES();
    // The fixed seed makes every run produce the same damage, so a failure can be repeated. All
    // files draw from one sequence, so a change to the list or to the number of trials alters the
    // damage in whatever follows.
    std::mt19937 random(2024);
    QTemporaryDir folder;
    const QStringList names {"orientation_6.jpg",         "portrait.png",    "nikon_p7000.webp",
                             "iphone11_exif_at_end.heic", "chart_16bit.tif", "snow_iptc_xmp_gps.jpg",
                             "paris_icc_exif_xmp.png"};
    for (const QString& name : names) {
        const QByteArray original = readFile(samplePath("photos/" + name));
        // An empty original would make the remainder below a division by zero.
        ASSERT_FALSE(original.isEmpty()) << qPrintable(name);
        // Trials 0, 3, 6 and 9 cut the file short, 1, 4, 7 and 10 damage its first 4096 bytes, and
        // 2, 5, 8 and 11 damage it anywhere.
        for (int trial = 0; trial < 12; ++trial) {
            QByteArray bytes = original;
            if (trial % 3 == 0) {
                // The new length runs from 0 to one less than the original, so an empty file can
                // occur too.
                bytes.truncate(qsizetype(random() % uint32_t(bytes.size())));
            } else {
                // Damage lands near the start, where the lengths and offsets lie, and anywhere.
                const int flips = 1 + int(random() % 8);
                for (int i = 0; i < flips; ++i) {
                    const uint32_t span
                        = trial % 3 == 1 ? std::min<uint32_t>(4096, uint32_t(bytes.size())) : uint32_t(bytes.size());
                    bytes[qsizetype(random() % span)] = char(random());
                }
            }
            // The trial number goes in front and the extension stays, as in "3.portrait.png".
            const QString path = folder.filePath(QString("%1.%2").arg(trial).arg(QFileInfo(name).fileName()));
            writeFile(path, bytes);
            KXDocPtr doc;
            const int status = KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out());
            // A damaged file may open or fail. If it opens, there must be a picture that agrees
            // with the document's width; if it fails, the out pointer must still be null.
            if (status == kKXNoError) {
                ASSERT_TRUE(doc);
                const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
                ASSERT_TRUE(image) << qPrintable(path);
                EXPECT_EQ(image->width(), KXDocGetBounds(doc).width);
            } else {
                EXPECT_EQ(doc, nullptr);
            }
        }
    }
}

TEST(Samples, RAWFilesGivePreviewsAndDevelop)
{
    SKIP_WITHOUT_SAMPLES();
    for (const char* name : {"raw/canon_eos_30d.cr2", "raw/nikon_d5000_ev0.dng"}) {
        SCOPED_TRACE(name);
        const CFURLPtr url = CFURL::fromPath(samplePath(name));
        const _KXSize size {512, 512};
        KXDocPtr doc;
        // Only previews are asked for, so the document comes back without layers. The size of 512
        // limits the intermediate preview, while the thumbnail keeps to its own limit of 160.
        ASSERT_OK(KXImageFormatGetPreviews(
            url, kKXImageFormatExtractFullSizePreview | kKXImageFormatExtractThumbnail | kKXImageFormatBySize, &size,
            nullptr, doc.out()));
        ASSERT_TRUE(doc);
        EXPECT_EQ(KXDocGetLayerCount(doc), 0);
        const __KXImage* thumbnail = KXDocGetThumbnail(doc);
        ASSERT_TRUE(thumbnail);
        EXPECT_LE(std::max(thumbnail->width(), thumbnail->height()), 160);
        const __KXImage* preview = KXDocGetIntermediatePreview(doc);
        ASSERT_TRUE(preview);
        EXPECT_LE(std::max(preview->width(), preview->height()), 512);
        // The previews are as upright as the document.
        const _KXRect bounds = KXDocGetBounds(doc);
        // Compares landscape with portrait only, as the previews are smaller than the document's
        // bounds.
        EXPECT_EQ(preview->width() > preview->height(), bounds.width > bounds.height);
        const CFStringPtr make = KXMetaDataGetMakeCopy(KXDocGetMetaData(doc));
        EXPECT_TRUE(make);
    }

    // Opening the same file in full, without preview flags, gives a developed picture with 16
    // bits.
    const KXDocPtr developed = openDoc(samplePath("raw/nikon_d5000_ev0.dng"));
    ASSERT_TRUE(developed);
    const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(developed);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth(), 16);
    EXPECT_EQ(KXDocGetBounds(developed).width, image->width());
}

TEST(Samples, RAWFilesGiveTheirSensorDataWhenAsked)
{
    SKIP_WITHOUT_SAMPLES();
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options, true);
    const KXDocPtr doc = openDoc(samplePath("raw/canon_eos_30d.cr2"), options);
    ASSERT_TRUE(doc);
    __KXDocRawData* raw = nullptr;
    ASSERT_OK(KXDocGetRawData(doc, &raw));
    EXPECT_TRUE(raw);
    ASSERT_EQ(KXDocGetLayerCount(doc), 1);
    // The layer and the document must share one raw data object, so the pointers are compared and
    // not the contents.
    EXPECT_EQ(KXDocGetLayerAtIndex(doc, 0)->rawData.get(), raw);
    EXPECT_EQ(KXDocGetImageFormat(doc), kKXImageFormatRAW);
}

TEST(Samples, TheRAWLibraryDevelopsWhenItIsChosen)
{
    SKIP_WITHOUT_SAMPLES();
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // Chooses the implementation by setting the field on the options; the rest of the options stay
    // as created.
    options->implementation = kKXImageFormatImplementationRawlix;
    const KXDocPtr doc = openDoc(samplePath("raw/canon_eos_30d.cr2"), options);
    ASSERT_TRUE(doc);
    const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(doc);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->depth(), 16);
    // The developed pixels are described by the ProPhoto profile, so code that takes this picture
    // for sRGB would show wrong colours.
    EXPECT_EQ(KXColorProfileGetStandard(KXDocGetColorProfile(doc)), kKXColorProfileProPhoto22);
    EXPECT_EQ((_KXSize {image->width(), image->height()}), KXDocGetBounds(doc).size());
}

TEST(Samples, TellsRAWAndJPEGFiles)
{
    SKIP_WITHOUT_SAMPLES();
    // One variable serves all the calls, so each has to write its answer, true or false, and not
    // rely on what was there before.
    bool answer = false;
    ASSERT_OK(KXImageFormatIsDNGRaw(CFURL::fromPath(samplePath("raw/nikon_d5000_ev0.dng")).get(), &answer));
    EXPECT_TRUE(answer);
    // DNG is built on TIFF, so an ordinary TIFF is the near miss that must be told apart by more
    // than its container.
    ASSERT_OK(KXImageFormatIsDNGRaw(CFURL::fromPath(samplePath("photos/chart_16bit.tif")).get(), &answer));
    EXPECT_FALSE(answer);
    ASSERT_OK(KXImageFormatIsJpeg(CFURL::fromPath(samplePath("photos/flower_progressive.jpg")).get(), &answer));
    EXPECT_TRUE(answer);
    // Decided from the make and model strings alone, without a file.
    ASSERT_OK(KXImageFormatIsTier1(CFSTR("Canon"), CFSTR("Canon EOS 30D"), &answer));
    EXPECT_TRUE(answer);
    ASSERT_OK(KXImageFormatIsTier1(CFSTR("Nobody"), CFSTR("Camera 1"), &answer));
    EXPECT_FALSE(answer);
    const QByteArray cr2 = readFile(samplePath("raw/canon_eos_30d.cr2"));
    // Only bytes are passed, with no name or extension to go by.
    EXPECT_EQ(KXImageFormatTypeFromData(CFData::make(cr2).get()), kKXImageFormatRAW);
}

TEST(Samples, AStreamOpensFromItsPosition)
{
    SKIP_WITHOUT_SAMPLES();
    const QByteArray photo = readFile(samplePath("photos/portrait.png"));
    // Four bytes that belong to no picture are put in front. Skipping them leaves the stream at
    // the PNG signature, and reading must begin there and not at the start of the stream.
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(CFData::make("skip" + photo).get()));
    ASSERT_OK(KXStreamSkip2(stream, 4));
    KXDocPtr doc;
    // JPEG is named as the format although the bytes are a PNG; the document reports PNG, so the
    // contents decide.
    ASSERT_OK(KXImageFormatCreateDocFromStream(stream, kKXImageFormatJPEG, nullptr, nullptr, doc.out()));
    EXPECT_EQ(KXDocGetImageFormat(doc), kKXImageFormatPNG);
    // A document from a stream has no file behind it, hence no path.
    EXPECT_EQ(KXDocGetPath(doc), nullptr);
}

TEST(Samples, PreviewsAreWhatTheFlagsAskFor)
{
    SKIP_WITHOUT_SAMPLES();
    constexpr int kEmbeddedBySize
        = kKXImageFormatBySize | kKXImageFormatIgnoreXMPSidecar | kKXImageFormatEmbeddedPreviewOnly;
    // Each row gives the flags, the size asked for, which of the four images must be present, and
    // the longest side. A thumbnail stays at 160 even when 384 is asked for, unless
    // kKXImageFormatHonorThumbnailSize is set, which gives 256. With kKXImageFormatNoImages even a
    // requested composite is left out.
    const struct {
        int flags;
        _KXSize size;
        bool composite, fullSize, intermediate, thumbnail;
        int largestSide; ///< Of the intermediate preview or the thumbnail, when either is asked for.
    } cases[] = {
        {kEmbeddedBySize, {384, 384}, false, false, true, false, 384},
        {kKXImageFormatExtractThumbnail, {384, 384}, false, false, false, true, 160},
        {kKXImageFormatExtractThumbnail | kKXImageFormatHonorThumbnailSize, {256, 256}, false, false, false, true, 256},
        {kKXImageFormatGetComposite | kKXImageFormatExtractFullSizePreview, {384, 384}, true, true, false, false, 0},
        {kKXImageFormatGetComposite | kKXImageFormatNoImages, {384, 384}, false, false, false, false, 0},
    };
    // The same table holds for a turned JPEG and for a RAW file.
    for (const char* name : {"photos/orientation_6.jpg", "raw/canon_eos_30d.cr2"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " flags " << c.flags);
            KXDocPtr doc;
            ASSERT_OK(KXImageFormatGetPreviews(CFURL::fromPath(samplePath(name)).get(), c.flags, &c.size, nullptr,
                                               doc.out()));
            EXPECT_EQ(bool(KXDocGetCompositeImage(doc)), c.composite);
            EXPECT_EQ(bool(KXDocGetFullSizePreview(doc)), c.fullSize);
            EXPECT_EQ(bool(KXDocGetIntermediatePreview(doc)), c.intermediate);
            EXPECT_EQ(bool(KXDocGetThumbnail(doc)), c.thumbnail);
            const _KXRect bounds = KXDocGetBounds(doc);
            _KXSize stored;
            // Dimensions and a colour profile are expected in every case, even when no image is
            // returned.
            EXPECT_TRUE(KXMetaDataGetDimensions(KXDocGetMetaData(doc), &stored));
            EXPECT_TRUE(KXDocGetColorProfile(doc));
            // The composite has the document's full size; the requested 384 doesn't shrink it.
            if (const __KXImage* composite = KXDocGetCompositeImage(doc))
                EXPECT_EQ((_KXSize {composite->width(), composite->height()}), bounds.size());
            // Either pointer may be null, depending on the flags. Those that are there must match
            // the longest side exactly and lie the same way round as the document.
            for (const __KXImage* small : {KXDocGetIntermediatePreview(doc), KXDocGetThumbnail(doc)})
                if (small) {
                    EXPECT_EQ(std::max(small->width(), small->height()), c.largestSide);
                    EXPECT_EQ(small->width() > small->height(), bounds.width > bounds.height);
                }
        }
    }
}

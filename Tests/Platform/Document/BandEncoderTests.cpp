/*
 * Checks that pictures encoded, saved or decoded in bands come out the same as when handled whole.
 * Synthetic pictures go through the JPEG and TIFF encoders twice, once whole and once in bands,
 * and both results are compared byte for byte with a file that libjpeg or libtiff writes directly.
 * PNG has no such reference, so its banded file is compared with the whole one and then decoded.
 * Later tests repeat this through documents whose bands come from a callback, and then read files
 * in bands against the whole reader or the source pixels.
 */
#include "Platform/Document/KXImageCodec.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>

// The band encoders write what the libraries write when left to themselves, whether the picture comes whole or in
// bands: JPEG's coefficients kept packed between libjpeg's two passes, and TIFF's strips deflated on several threads.

namespace {

// Converts a four-plane test picture of the wanted depth to the wanted number of planes, so the
// grey, RGB and alpha cases share one source. A failed conversion marks the test as failed but
// doesn't stop it here.
KXImagePtr makePicture(_KXSize size, int depth, int planes)
{
    const KXImagePtr rgba = makeTestPicture({0, 0, size.width, size.height}, {.depth = depth, .planes = 4});
    KXImagePtr picture;
    EXPECT_OK(KXImageCreateConverted(rgba, depth, planes, picture.out()));
    return picture;
}

/// Hands the encoder the picture in bands of uneven heights.
int encodeInBands(KXBandEncoder& encoder, const __KXImage* picture, QByteArray& file)
{
    // One round of these heights is 27 rows, so many bands start inside a JPEG block row or a TIFF
    // strip, and the encoder has to join rows from several calls. For 77 rows, two rounds reach
    // 54, then come 1 and 7, and the 16 is cut to the 15 rows that remain.
    const int heights[] = {1, 7, 16, 3};
    int top = 0;
    for (int i = 0; top < picture->height(); ++i) {
        const int rows = std::min(heights[i % 4], picture->height() - top);
        KXImagePtr band;
        KX_TRY(KXImageCreateSubImageFromImage(picture, {0, top, picture->width(), rows}, band.out()));
        KX_TRY(encoder.append(band));
        top += rows;
    }
    // The loop ends only when the bands add up to the picture's height, which finish needs: it
    // refuses a picture with rows missing.
    return encoder.finish(file);
}

/// The same settings as the encoder, through libjpeg alone, whose memory manager keeps the coefficients itself.
QByteArray libjpegFile(const __KXImage* picture, int quality)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    // The error manager goes in before jpeg_create_compress, which already reports a mismatched
    // library through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // Given a null buffer and a zero length, libjpeg allocates the memory itself and enlarges it
    // as the file grows. The final pointer and length are there to read only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(picture->width());
    info.image_height = JDIMENSION(picture->height());
    info.input_components = picture->planes();
    // This has to be set before jpeg_set_defaults, which derives the file's own colour space and
    // sampling from it.
    info.in_color_space = picture->planes() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults halve the colour planes of an RGB picture in both directions. From quality 90
    // on, equal factors keep them at full size: 92 gives blocks of 8 rows at a time, 75 gives 16.
    if (quality >= 90) {
        for (int i = 0; i < info.num_components; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    // Makes libjpeg gather statistics in a first pass and write with fitted Huffman tables in a
    // second. It comes after jpeg_set_defaults, which would switch it off again.
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < picture->height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(picture->row(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The array copies the bytes, so the buffer can be freed next. That is the caller's task,
    // since jpeg_destroy_compress leaves memory from jpeg_mem_dest alone.
    QByteArray file(reinterpret_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    return file;
}

/// The same tags as the encoder, through libtiff alone, row by row.
QByteArray libtiffFile(const __KXImage* picture, const QString& path, uint16_t predictor = PREDICTOR_HORIZONTAL,
                       uint16_t compression = COMPRESSION_ADOBE_DEFLATE)
{
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    EXPECT_TRUE(tiff);
    // The empty result stands for a file that couldn't be created; the encoding test checks for it
    // before comparing.
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture->width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture->height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(picture->depth()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture->planes()));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 uint16_t(picture->planes() <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    // Without this tag a reader knows only that there is one sample more than the colours need.
    // The value says that the colours are not multiplied by the alpha.
    if (picture->hasAlpha()) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    // The compression comes before the quality and the predictor, because libtiff knows those two
    // tags only once a codec that defines them is chosen. For an uncompressed file they are left
    // out, and the predictor argument has no effect.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE) {
        TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
    }
    // libtiff aims at strips of about 8 kB and never fewer than one row. It works from the size,
    // depth and planes, so those are set first. A row of 100 RGB pixels is 300 bytes, which gives
    // 8192 / 300 = 27 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    std::vector<uint8_t> row(size_t(picture->rowBytes()));
    for (int y = 0; y < picture->height(); ++y) {
        // libtiff may apply the horizontal predictor in the buffer it is given. Writing from a
        // copy keeps the picture intact for the comparisons that follow.
        std::memcpy(row.data(), picture->row(y), row.size());
        EXPECT_GE(TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0), 0);
    }
    // Closing writes the last strip and the directory, so the file can't be read back before this.
    TIFFClose(tiff);
    return readFile(path);
}

struct JPEGCase {
    // Becomes the end of the test's name, so within a table it must be unique and made of letters,
    // digits or underscores. The other case tables follow the same rule.
    const char* name;
    _KXSize size;
    int planes;
    int quality; ///< Below 90, the colour is subsampled and libjpeg asks for two rows of blocks at once.
};

// 203 by 77 is a multiple of neither 8 nor 16, so blocks at the right and bottom edges have to be
// padded just as libjpeg pads them. GreyInParts sits exactly at quality 90, where the full-size
// colour setting begins.
const JPEGCase kJPEGCases[] = {
    {"RGB", {203, 77}, 3, 92},
    {"RGBSubsampled", {203, 77}, 3, 75},
    {"Grey", {64, 9}, 1, 92},
    {"FinestQuality", {40, 24}, 3, 100},
    // Rows enough for the scan to be coded in parts on every core, and joined.
    {"RGBInParts", {1001, 203}, 3, 95},
    {"GreyInParts", {517, 150}, 1, 90},
};

/// Strips of one row are deflated by libdeflate, longer ones by zlib; a short last strip may have one row.
struct TIFFCase {
    const char* name;
    _KXSize size;
    int depth;
    int planes;
};

// With strips of about 8 kB, 3100 RGB pixels take 9300 bytes and 1600 deep RGBA pixels 12800, so
// each row is a strip. At 100 pixels wide, 57 rows split into 27, 27 and 3, and 55 rows into 27,
// 27 and 1. GreyAlpha has 280 bytes a row, hence strips of 29 and 11 rows.
const TIFFCase kTIFFCases[] = {
    {"OneRowStrips", {3100, 9}, 8, 3}, {"LongStrips", {100, 57}, 8, 3}, {"LastStripOneRow", {100, 55}, 8, 3},
    {"Deep", {1600, 11}, 16, 4},       {"GreyAlpha", {70, 40}, 16, 2},
};

} // namespace

class JPEGBands : public testing::TestWithParam<JPEGCase> {};

// Both roads are held to the same libjpeg file, so a failure tells whether the whole picture, the
// bands or both went astray.
TEST_P(JPEGBands, WriteWhatLibjpegWritesByItself)
{
    const JPEGCase& c = GetParam();
    const KXImagePtr picture = makePicture(c.size, 8, c.planes);
    const QByteArray expected = libjpegFile(picture, c.quality);
    KXEncodeRequest request;
    request.quality = c.quality;
    QByteArray whole;
    ASSERT_OK(KXEncodeJPEG(picture, request, whole));
    EXPECT_TRUE(whole == expected);

    std::unique_ptr<KXBandEncoder> encoder;
    // The encoder learns size, depth and planes before it sees a pixel, and later measures each
    // band against them.
    ASSERT_OK(KXCreateJPEGEncoder({c.size, 8, c.planes}, request, encoder));
    QByteArray banded;
    ASSERT_OK(encodeInBands(*encoder, picture, banded));
    EXPECT_TRUE(banded == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, JPEGBands, testing::ValuesIn(kJPEGCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TIFFBands : public testing::TestWithParam<TIFFCase> {};

TEST_P(TIFFBands, WriteWhatLibtiffWritesRowByRow)
{
    const TIFFCase& c = GetParam();
    const KXImagePtr picture = makePicture(c.size, c.depth, c.planes);
    QTemporaryDir folder;
    const QByteArray expected = libtiffFile(picture, folder.filePath("libtiff.tif"));
    // Stops here if libtiff wrote nothing, since the comparisons below would then say nothing
    // about the encoder.
    ASSERT_FALSE(expected.isEmpty());
    KXEncodeRequest request;
    QByteArray whole;
    ASSERT_OK(KXEncodeTIFF(picture, request, whole));
    EXPECT_TRUE(whole == expected);

    std::unique_ptr<KXBandEncoder> encoder;
    // No picture is at hand when the encoder is made, so whether the last plane is alpha has to be
    // said here.
    ASSERT_OK(KXCreateTIFFEncoder({c.size, c.depth, c.planes, picture->hasAlpha()}, request, encoder));
    QByteArray banded;
    ASSERT_OK(encodeInBands(*encoder, picture, banded));
    EXPECT_TRUE(banded == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TIFFBands, testing::ValuesIn(kTIFFCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TIFFBands, ReadWhatLibtiffReads)
{
    const TIFFCase& c = GetParam();
    const KXImagePtr picture = makePicture(c.size, c.depth, c.planes);
    QTemporaryDir folder;
    // Each pass overwrites the same file, once with rows stored as differences and once with rows
    // stored as they are, so both ways of undoing a strip are covered.
    for (const uint16_t predictor : {PREDICTOR_HORIZONTAL, PREDICTOR_NONE}) {
        const QByteArray file = libtiffFile(picture, folder.filePath("libtiff.tif"), predictor);
        KXDecodedFile decoded;
        ASSERT_OK(KXDecodeTIFF(KXBytesOf(file), {}, decoded));
        ASSERT_TRUE(decoded.image);
        for (int y = 0; y < c.size.height; ++y)
            ASSERT_EQ(std::memcmp(decoded.image->row(y), picture->row(y), size_t(picture->rowBytes())), 0) << y;

        // A strip cut short is libtiff's to judge, as before.
        QByteArray damaged = file;
        // The file on disk still equals the bytes in memory, so it can be asked where its first
        // strip lies. Only the copy in memory is then damaged.
        TIFF* tiff = TIFFOpen(folder.filePath("libtiff.tif").toLocal8Bit().constData(), "r");
        ASSERT_TRUE(tiff);
        const uint64_t offset = TIFFGetStrileOffset(tiff, 0);
        const uint64_t length = TIFFGetStrileByteCount(tiff, 0);
        TIFFClose(tiff);
        // Overwrites the second half of the strip and leaves the file's size alone. Subtracting
        // the rounded half covers odd lengths: of 7 bytes, the first 3 stay and the last 4 are
        // replaced.
        std::memset(damaged.data() + offset + length / 2, 0xff, size_t(length - length / 2));
        KXDecodedFile broken;
        EXPECT_EQ(KXDecodeTIFF(KXBytesOf(damaged), {}, broken), kKXErrBadData);
    }
}

struct PNGCase {
    const char* name;
    _KXSize size;
    int depth;
    int planes;
};

// One case for each number of planes from one to four, with 16 bits where there is alpha.
const PNGCase kPNGCases[] = {
    {"Grey", {90, 31}, 8, 1}, {"GreyAlpha", {33, 40}, 16, 2}, {"RGB", {120, 47}, 8, 3}, {"DeepRGBA", {64, 29}, 16, 4}};

class PNGBands : public testing::TestWithParam<PNGCase> {};

// However the rows come, they make one deflated stream: the file of the whole picture, which reads back as it.
TEST_P(PNGBands, WriteTheFileOfTheWholePicture)
{
    const PNGCase& c = GetParam();
    const KXImagePtr picture = makePicture(c.size, c.depth, c.planes);
    KXEncodeRequest request;
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const std::span<const uint8_t> icc = KXColorProfileGetICCData(sRGB);
    // The bytes are copied into the request, so it doesn't depend on the profile's own memory.
    if (c.planes >= 3) // libpng refuses an RGB profile for grey.
        request.icc = QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size()));
    QByteArray whole;
    ASSERT_OK(KXEncodePNG(picture, request, whole));
    std::unique_ptr<KXBandEncoder> encoder;
    ASSERT_OK(KXCreatePNGEncoder({c.size, c.depth, c.planes, picture->hasAlpha()}, request, encoder));
    QByteArray banded;
    ASSERT_OK(encodeInBands(*encoder, picture, banded));
    EXPECT_TRUE(banded == whole);

    // Equal files show only that the two roads agree. Decoding ties them to the source, and as PNG
    // loses nothing, the rows must match exactly.
    KXDecodedFile decoded;
    ASSERT_OK(KXDecodePNG(KXBytesOf(banded), {}, decoded));
    ASSERT_TRUE(decoded.image);
    for (int y = 0; y < c.size.height; ++y)
        ASSERT_EQ(std::memcmp(decoded.image->row(y), picture->row(y), size_t(picture->rowBytes())), 0) << y;
}

INSTANTIATE_TEST_SUITE_P(Cases, PNGBands, testing::ValuesIn(kPNGCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusals come in three kinds: a band of another depth, width or number of planes is a bad
// format, too many or too few rows are a bad parameter, and a depth that the file type can't take
// fails when the encoder is made.
TEST(BandEncoders, RefuseRowsOfAnotherLayoutOrBeyondThePicture)
{
    std::unique_ptr<KXBandEncoder> jpeg;
    ASSERT_OK(KXCreateJPEGEncoder({{16, 8}, 8, 3}, {}, jpeg));
    EXPECT_EQ(jpeg->append(makePicture({16, 8}, 16, 3).get()), kKXErrBadFormat);
    EXPECT_EQ(jpeg->append(makePicture({17, 8}, 8, 3).get()), kKXErrBadFormat);
    // A refused band leaves the encoder usable: 5 of the 8 rows are taken now. Five more would
    // make 10, so the next call fails.
    EXPECT_OK(jpeg->append(makePicture({16, 5}, 8, 3).get()));
    EXPECT_EQ(jpeg->append(makePicture({16, 5}, 8, 3).get()), kKXErrBadParam);
    QByteArray file;
    EXPECT_EQ(jpeg->finish(file), kKXErrBadParam); // Three rows are missing.

    std::unique_ptr<KXBandEncoder> tiff;
    ASSERT_OK(KXCreateTIFFEncoder({{16, 8}, 8, 3}, {}, tiff));
    EXPECT_EQ(tiff->append(makePicture({16, 8}, 8, 4).get()), kKXErrBadFormat);
    // Its only band was refused, so the encoder has no rows at all here.
    EXPECT_EQ(tiff->finish(file), kKXErrBadParam);
    EXPECT_EQ(KXCreateJPEGEncoder({{16, 8}, 16, 3}, {}, jpeg), kKXErrBadFormat);

    std::unique_ptr<KXBandEncoder> png;
    ASSERT_OK(KXCreatePNGEncoder({{16, 8}, 8, 3}, {}, png));
    EXPECT_EQ(png->append(makePicture({16, 8}, 16, 3).get()), kKXErrBadFormat);
    EXPECT_OK(png->append(makePicture({16, 5}, 8, 3).get()));
    EXPECT_EQ(png->append(makePicture({16, 5}, 8, 3).get()), kKXErrBadParam);
    EXPECT_EQ(png->finish(file), kKXErrBadParam);
    EXPECT_EQ(KXCreatePNGEncoder({{16, 8}, 32, 3}, {}, png), kKXErrBadFormat);
}

TEST(SaveDocInBands, WritesTheFileThatTheWholePictureMakes)
{
    const KXImagePtr picture = makePicture({150, 101}, 16, 4);
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXDocPtr doc = KXDocCreateWithImage(picture, sRGB);
    ASSERT_TRUE(doc);
    // Has the same bounds, colour space, depth and planes as the first document but is given no
    // image, so the pixels of the banded file can come only from the callback.
    const KXDocPtr bare
        = KXDocCreateWithParams(doc->bounds, doc->colorSpace, doc->depth, doc->planes, kKXDensityUnitsNone, 0, 0);
    bare->colorProfile = sRGB;
    QTemporaryDir folder;
    for (const char* extension : {"jpg", "tif", "png"}) {
        SCOPED_TRACE(extension);
        const QString whole = folder.filePath(QString("whole.") + extension);
        const QString banded = folder.filePath(QString("banded.") + extension);
        // The format is left unknown for all three, so the path's extension is what tells one pass
        // from the next.
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(whole).get(), kKXImageFormatUnknown));
        // The bands lie where a renderer would put them, below an origin that isn't the picture's.
        int calls = 0;
        ASSERT_OK(KXImageFormatSaveDocInBands(bare, CFURL::fromPath(banded).get(), kKXImageFormatUnknown, 12,
                                              [&](_KXRect band, KXImagePtr& pixels) -> int {
                                                  ++calls;
                                                  KX_TRY(KXImageCreateSubImageFromImage(picture, band, pixels.out()));
                                                  // The second band starts at row 12 and gets the
                                                  // origin (-5, 52). The files can match only if the
                                                  // saver places rows by the band it asked for and not
                                                  // by the origin that comes back.
                                                  pixels->setOrigin({-5, band.y + 40});
                                                  return kKXNoError;
                                              }));
        // 101 rows in bands of at most 12 make eight full bands and one of 5.
        EXPECT_EQ(calls, 9);
        EXPECT_TRUE(readFile(whole) == readFile(banded));
    }
}

// A TIFF is written beside its place as its bands are encoded; with a record, which moves its strips, or as a
// single-photo document, it is the same file as the whole picture's, and nothing is left beside it.
TEST(SaveDocInBands, WritesTheTIFFThatTheWholePictureMakesWithItsRecord)
{
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const KXMetaDataPtr record = KXMetaDataCreate();
    ASSERT_OK(KXMetaDataSetTitle(record, CFSTR("Über den Wolken")));
    KXMetaDataSetRating(record, 3);
    // The strips rarely agree with the bands of 12 rows. 150 RGB pixels give strips of 18 rows,
    // 151 deep RGBA pixels strips of 6, and the picture of 33 by 40 fits in a single strip that
    // takes four bands to fill.
    const struct {
        _KXSize size;
        int depth;
        int planes;
        const char* extension;
        bool withRecord;
    } cases[] = {{{150, 101}, 8, 3, "tif", true},
                 {{151, 64}, 16, 4, "tif", true},
                 {{33, 40}, 8, 3, "tif", false},
                 {{150, 101}, 8, 3, "kxphoto", false},
                 {{97, 30}, 8, 4, "kxphoto", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 x %2, %3 bits, %4 planes, %5, record %6")
                         .arg(c.size.width)
                         .arg(c.size.height)
                         .arg(c.depth)
                         .arg(c.planes)
                         .arg(c.extension)
                         .arg(c.withRecord)
                         .toStdString());
        const KXImagePtr picture = makePicture(c.size, c.depth, c.planes);
        const KXDocPtr doc = KXDocCreateWithImage(picture, sRGB);
        ASSERT_TRUE(doc);
        const KXDocPtr bare
            = KXDocCreateWithParams(doc->bounds, doc->colorSpace, doc->depth, doc->planes, kKXDensityUnitsNone, 0, 0);
        bare->colorProfile = sRGB;
        // Both documents get the same record, since the files can be equal only if their metadata
        // is.
        if (c.withRecord) {
            KXDocSetMetaData(doc.get(), record);
            KXDocSetMetaData(bare.get(), record);
        }
        QTemporaryDir folder;
        const QString whole = folder.filePath(QString("whole.") + c.extension);
        const QString banded = folder.filePath(QString("banded.") + c.extension);
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(whole).get(), kKXImageFormatUnknown));
        ASSERT_OK(KXImageFormatSaveDocInBands(bare, CFURL::fromPath(banded).get(), kKXImageFormatUnknown, 12,
                                              [&](_KXRect band, KXImagePtr& pixels) -> int {
                                                  return KXImageCreateSubImageFromImage(picture, band, pixels.out());
                                              }));
        const QByteArray expected = readFile(whole);
        // Two files that both failed to be read would also compare equal, so the reference must
        // hold something.
        EXPECT_GT(expected.size(), 0);
        // As hexadecimal text, a mismatch shows the differing bytes in a readable form.
        EXPECT_EQ(readFile(banded).toHex(), expected.toHex());
        // Just the two saved files may remain. Hidden files are counted too, so that a working
        // file left behind under such a name is noticed.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    EXPECT_TRUE(KXImageFormatSavesBandsAsTheyCome(kKXImageFormatTIFF));
    EXPECT_FALSE(KXImageFormatSavesBandsAsTheyCome(kKXImageFormatJPEG));
}

TEST(SaveDocInBands, PassesOnTheFailureOfItsSourceAndLeavesNoFile)
{
    const KXDocPtr doc = KXDocCreateWithParams({0, 0, 20, 30}, kKXColorSpaceTypeRGB, 8, 3, kKXDensityUnitsNone, 0, 0);
    QTemporaryDir folder;
    const QString path = folder.filePath("failed.jpg");
    // Three bands of 10 rows are due. The first succeeds and the second is cancelled, so the
    // failure comes after encoding has had pixels to work on, and the callback's own status must
    // reach the caller.
    EXPECT_EQ(KXImageFormatSaveDocInBands(doc, CFURL::fromPath(path).get(), kKXImageFormatUnknown, 10,
                                          [&](_KXRect band, KXImagePtr& pixels) -> int {
                                              if (band.y > 0)
                                                  return kKXErrCancelled;
                                              pixels = makePicture({20, 10}, 8, 3);
                                              return kKXNoError;
                                          }),
              kKXErrCancelled);
    EXPECT_FALSE(QFile::exists(path));
}

struct DecodeCase {
    const char* name;
    const char* extension;
    int depth;
    int planes;
};

const DecodeCase kDecodeCases[] = {
    {"JPEG", "jpg", 8, 3},
    {"TIFF", "tif", 8, 3},
    {"DeepTIFFWithAlpha", "tif", 16, 4},
};

class DecodeInBands : public testing::TestWithParam<DecodeCase> {};

// The reference is the document read whole, not the source picture, because JPEG doesn't return
// the pixels it was given.
TEST_P(DecodeInBands, GivesThePixelsOfTheWholeDocument)
{
    const DecodeCase& c = GetParam();
    const KXImagePtr picture = makePicture({90, 131}, c.depth, c.planes);
    // The other tests here use sRGB; a different profile lets the check below show that it was
    // read from the file.
    const KXColorProfilePtr adobe = KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    QTemporaryDir folder;
    const QString path = folder.filePath(QString("picture.") + c.extension);
    const KXDocPtr saved = KXDocCreateWithImage(picture, adobe);
    ASSERT_OK(KXImageFormatSaveDoc(saved, CFURL::fromPath(path).get(), kKXImageFormatUnknown));
    const KXDocPtr whole = openDoc(path);
    ASSERT_TRUE(whole);
    const __KXImage* expected = KXDocGetCompositeOrFirstLayerImage(whole);
    ASSERT_TRUE(expected);

    KXDocPtr doc;
    std::unique_ptr<KXBandDecoder> decoder;
    ASSERT_OK(KXImageFormatOpenInBands(CFURL::fromPath(path).get(), doc.out(), decoder));
    EXPECT_EQ(KXColorProfileGetStandard(KXDocGetColorProfile(doc)), kKXColorProfileAdobeRGB);
    // Opening in bands fills in the document's description but gives it no layers; the pixels come
    // from the decoder.
    EXPECT_TRUE(doc->layers.empty());
    const KXBandLayout layout = decoder->layout();
    EXPECT_EQ(layout.size.width, 90);
    EXPECT_EQ(layout.size.height, 131);
    // These two must agree before going on, as the buffer is made from the layout and compared by
    // the reference's row length.
    ASSERT_EQ(layout.depth, expected->depth());
    ASSERT_EQ(layout.planes, expected->planes());
    const KXImagePtr pixels = KXImageMake({0, 0, 90, 131}, layout.depth, layout.planes);
    // Each value is the row to read up to, not included. The steps cover a repeated request that
    // has nothing to add, a single row from 64 to 65, the exact end at 131, and a request beyond
    // it, which must succeed as well.
    for (const int bottom : {1, 1, 17, 64, 65, 130, 131, 200})
        ASSERT_OK(decoder->read(pixels, bottom));
    for (int y = 0; y < 131; ++y)
        ASSERT_EQ(std::memcmp(pixels->row(y), expected->row(y), size_t(expected->rowBytes())), 0) << y;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeInBands, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeInBands, LeavesToTheWholeReaderWhatMustBeTurnedOrConverted)
{
    QTemporaryDir folder;
    // Saves a small picture, turns it if asked and tells whether opening it in bands gives
    // kKXErrUnsupported. Any other status, success included, counts as not refused. The checks
    // inside are EXPECT ones because ASSERT can't be used where a value is returned.
    const auto refused = [&](int planes, const QString& name, bool turned) {
        const QString path = folder.filePath(name);
        const KXImagePtr picture = makePicture({20, 10}, 8, planes);
        const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        const KXDocPtr saved = KXDocCreateWithImage(picture, sRGB);
        EXPECT_OK(KXImageFormatSaveDoc(saved, CFURL::fromPath(path).get(), kKXImageFormatUnknown));
        // Orientation 6 asks for a quarter turn when the picture is shown. The -n option makes
        // exiftool take the 6 as the stored number.
        if (turned)
            exiftool({"-q", "-overwrite_original", "-n", "-Orientation=6", path});
        KXDocPtr doc;
        std::unique_ptr<KXBandDecoder> decoder;
        return KXImageFormatOpenInBands(CFURL::fromPath(path).get(), doc.out(), decoder) == kKXErrUnsupported;
    };
    EXPECT_TRUE(refused(3, "turned.jpg", true));
    EXPECT_TRUE(refused(3, "turned.tif", true));
    EXPECT_TRUE(refused(1, "grey.jpg", false));
    EXPECT_TRUE(refused(3, "picture.png", false));
    // The upright files differ from the turned ones only in the orientation tag, so it must be
    // what causes the refusals above.
    EXPECT_FALSE(refused(3, "upright.jpg", false));
    EXPECT_FALSE(refused(3, "upright.tif", false));
}

// An uncompressed picture is read in bands too, its rows copied from the file, so that a copy of one never holds the
// whole file beside the whole picture.
TEST(DecodeInBands, ReadsUncompressedStripsAsTheWholeReaderDoes)
{
    QTemporaryDir folder;
    for (const TIFFCase& c : kTIFFCases) {
        const KXImagePtr picture = makePicture(c.size, c.depth, c.planes);
        const QString path = folder.filePath(QString(c.name) + ".tif");
        // Only the file on disk is wanted here, so the returned bytes are dropped.
        libtiffFile(picture, path, PREDICTOR_NONE, COMPRESSION_NONE);
        KXDocPtr doc;
        std::unique_ptr<KXBandDecoder> decoder;
        if (c.planes == 2) {
            // A grey picture is the whole reader's, as a deflated one is.
            EXPECT_EQ(KXImageFormatOpenInBands(CFURL::fromPath(path).get(), doc.out(), decoder), kKXErrUnsupported);
            continue;
        }
        ASSERT_OK(KXImageFormatOpenInBands(CFURL::fromPath(path).get(), doc.out(), decoder)) << c.name;
        const KXImagePtr bands = KXImageMake({0, 0, c.size.width, c.size.height}, c.depth, c.planes);
        // Halving lands differently on the strips: row 27 of 55 is the end of the first strip,
        // while row 28 of 57 is one row into the second.
        for (const int bottom : {1, c.size.height / 2, c.size.height})
            ASSERT_OK(decoder->read(bands, bottom));
        for (int y = 0; y < c.size.height; ++y)
            ASSERT_EQ(std::memcmp(bands->row(y), picture->row(y), size_t(picture->rowBytes())), 0) << c.name << y;
    }
}

TEST(DecodeInBands, ADamagedStripGivesWhatTheWholeReaderGives)
{
    // A strip whose stream is damaged so that libtiff reads it but doesn't fill its last row: what that row holds
    // doesn't depend on the strip that the reader read before.
    const KXImagePtr picture = KXImageMake({0, 0, 64, 300}, 8, 3);
    // A fixed pattern makes the deflated bytes the same on each run. Wrapped to 8 bits, each
    // sample is 21 more than the same colour one pixel before, so the predictor leaves rows that
    // repeat.
    for (int y = 0; y < picture->height(); ++y) {
        uint8_t* row = picture->row(y);
        for (int x = 0; x < picture->rowBytes(); ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    }
    QByteArray file;
    ASSERT_OK(KXEncodeTIFF(picture, {}, file));
    QTemporaryDir folder;
    const QString path = folder.filePath("strips.tif");
    writeFile(path, file);
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    ASSERT_TRUE(tiff);
    // Counting from 0, strip 3 holds rows 126 to 167, as 3 x 42 = 126.
    const uint64_t strip = TIFFGetStrileOffset(tiff, 3);
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFClose(tiff);
    // 64 RGB pixels make 192 bytes, and 8192 / 192 gives 42 rows. The damage below fits only this
    // division, so another one must stop the test.
    ASSERT_EQ(rowsPerStrip, 42u);
    // Eight bytes replace eight, so the other strips stay where the directory says. The place
    // belongs to this exact stream: a change to the pattern, size or compression means finding a
    // new one.
    file.replace(qsizetype(strip) + 186, 8, QByteArray::fromHex("39001db2fc024041"));

    KXDecodedFile whole;
    ASSERT_OK(KXDecodeTIFF(KXBytesOf(file), {}, whole));
    std::unique_ptr<KXBandDecoder> decoder;
    ASSERT_OK(KXCreateTIFFDecoder(KXBytesOf(file), decoder));
    const KXImagePtr bands = KXImageMake({0, 0, 64, 300}, 8, 3);
    // The reads stop inside strip 2, at its end, after the damaged strip 3, and at the bottom. The
    // damaged strip is thus decoded in a call of its own, after others have been read.
    for (const int bottom : {100, 126, 168, 300})
        ASSERT_OK(decoder->read(bands, bottom));
    for (int y = 0; y < 300; ++y)
        ASSERT_EQ(std::memcmp(bands->row(y), whole.image->row(y), size_t(bands->rowBytes())), 0) << y;
}

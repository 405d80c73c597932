/*
 * Checks that metadata survives reading, editing and writing, with exiftool as an independent
 * witness beside the library's own reader. The main path tags a small JPEG with exiftool, opens it
 * as a document, saves it in another format, and reads the result both ways. Other tests feed
 * damaged TIFF, PNG and video-like bytes to the file writer and compare its output byte for byte
 * with that of the whole-file writer, or build an EXIF block by hand. The rest cover sidecars,
 * texts for display and single fields. Helpers come first, as most tests start from the same
 * tagged JPEG and its expected values.
 */
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <atomic>
#include <random>
#include <thread>

namespace {

/// exiftool's numeric reading of a file's tags, with their groups' families left out.
QJsonObject exiftoolTags(const QString& path)
{
    // With -j exiftool prints an array with one object per file, and with -n plain numbers such as
    // -33.8688. Output that isn't JSON gives an empty object, in which a missing tag and a failed
    // run look alike. Tests that expect a tag to be gone therefore also look for one that must be
    // there.
    const QJsonDocument json = QJsonDocument::fromJson(exiftool({"-j", "-n", "-a", path}).toUtf8());
    return json.array().at(0).toObject();
}

/// A small JPEG with what a photographer's tools write: a zoned capture time, a position in the south and the west,
/// keywords that aren't ASCII, and a property that no field of the record holds.
QString writeTaggedJPEG(const QString& folder)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 3});
    CFDataRef bytes = nullptr;
    // The ASSERT macros can't be used in a function that returns a value, so a failure is recorded
    // here and the function goes on.
    EXPECT_OK(KXImageFormatSaveImageToData(picture, kKXImageFormatJPEG, &bytes));
    const CFDataPtr data = KXAdoptC(bytes);
    const QString path = folder + "/tagged.jpg";
    writeFile(path, data->toQByteArray());
    // Without -overwrite_original exiftool would leave a backup beside the file. Repeating
    // -XMP-dc:Subject adds one keyword each time. The coordinates are given as positive numbers,
    // and only the S and W references make them negative. expectTaggedValues holds the library's
    // view of these values, so the two must change together.
    exiftool({"-overwrite_original",
              "-q",
              "-DateTimeOriginal=2023:07:14 18:30:05",
              "-OffsetTimeOriginal=-03:00",
              "-SubSecTimeOriginal=25",
              "-GPSLatitude=33.8688",
              "-GPSLatitudeRef=S",
              "-GPSLongitude=70.6693",
              "-GPSLongitudeRef=W",
              "-XMP-dc:Subject=Café",
              "-XMP-dc:Subject=Zürich",
              "-XMP-dc:Subject=東京",
              "-XMP-dc:Title=Über den Wolken",
              "-XMP-xmp:Rating=4",
              "-Make=NIKON CORPORATION",
              "-Model=NIKON D5000",
              "-ISO=400",
              "-ExposureTime=1/250",
              "-FNumber=2.8",
              "-FocalLength=50",
              "-ExposureCompensation=-0.67",
              "-XMP-xmp:Nickname=kept as it was",
              "-Software=Darkroom 7",
              path});
    return path;
}

/// Sets each case's field to its value, saves a small JPEG with that metadata as `name` in `folder`, and returns
/// the file's path.
template <typename Cases>
QString saveJPEGWithFields(const QTemporaryDir& folder, const QString& name, const Cases& cases)
{
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    // A template, because each caller's table has its own unnamed row type. All that is needed of
    // a row is a `field` and a `value`.
    for (const auto& c : cases)
        (*metadata)[c.field] = c.value;
    const KXImagePtr picture = makeTestPicture({0, 0, 16, 16}, {.depth = 8, .planes = 3});
    CFDataRef bytes = nullptr;
    EXPECT_OK(KXImageFormatSaveImageToData4(picture, nullptr, kKXImageFormatJPEG, nullptr, &bytes, metadata));
    const CFDataPtr data = KXAdoptC(bytes);
    const QString path = folder.filePath(name);
    // If encoding failed, there is nothing to write, but the path is returned all the same.
    // Callers therefore check HasFailure() before they open the file.
    if (data)
        writeFile(path, data->toQByteArray());
    return path;
}

QString text(CFStringPtr string)
{
    // A missing string becomes "(none)", so a comparison fails with a readable message instead of
    // converting a null string.
    return string ? CFStringToQString(string) : QStringLiteral("(none)");
}

QStringList list(CFArrayPtr array)
{
    // A missing array gives an empty list, which compares as unequal to any list of expected
    // keywords.
    QStringList items;
    if (array)
        for (const CFTypePtr& value : *array)
            items.append(CFStringToQString(CFCast<CFString>(value.get())));
    return items;
}

void expectTaggedValues(const __KXMetaData* metadata)
{
    // An ASSERT that fails in this function leaves only this function; the calling test goes on.
    const KXDatePtr taken = KXMetaDataGetDateTimeCopy(metadata);
    ASSERT_TRUE(taken);
    const KXDateComponents c = KXDateGetComponents(taken);
    // The clock time is expected as it was at the place of capture, 18:30:05, and not as 21:30:05
    // in UTC. The offset is checked on its own below.
    EXPECT_EQ((std::array {c.year, c.month, c.day, c.hour, c.minute, c.second}), (std::array {2023, 7, 14, 18, 30, 5}));
    // The sub-second tag holds decimal digits after the point, so "25" means 0.25 s, or 250000000
    // ns, and not 25 of some unit.
    EXPECT_EQ(c.nanosecond, 250000000);
    int32_t offset = 0;
    ASSERT_TRUE(KXMetaDataGetDateTimeOffset(metadata, &offset));
    EXPECT_EQ(offset, -3 * 3600);

    // South and west come out as minus signs, with six decimals.
    EXPECT_EQ(text(KXMetaDataGetGPSCopy(metadata, kKXMetaDataGPSDecimal)), "-33.868800, -70.669300");
    EXPECT_EQ(list(KXMetaDataGetKeywordsCopy(metadata)), (QStringList {"Café", "Zürich", "東京"}));
    EXPECT_EQ(text(KXMetaDataGetTitleCopy(metadata)), "Über den Wolken");
    int32_t rating = 0;
    EXPECT_TRUE(KXMetaDataGetRating(metadata, &rating));
    EXPECT_EQ(rating, 4);
    EXPECT_EQ(text(KXMetaDataGetModelCopy(metadata)), "NIKON D5000");
    EXPECT_EQ(text(KXMetaDataGetISOCopy(metadata)), "ISO 400");
    EXPECT_EQ(text(KXMetaDataGetShutterSpeedCopy(metadata)), "1/250");
    EXPECT_EQ(text(KXMetaDataGetApertureCopy(metadata)), "f/2.8");
    EXPECT_EQ(text(KXMetaDataGetFocalLengthCopy(metadata)), "50 mm");
    EXPECT_EQ(text(KXMetaDataGetExposureBiasCopy(metadata)), "EV -0.67");
}

/// A PNG chunk: its length, type, data and the CRC of the type and data.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    // Appends the highest byte first, as PNG wants it: 3000 is 0x0BB8 and becomes 00 00 0B B8.
    const auto bigEndian = [&chunk](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char(value >> shift));
    };
    bigEndian(uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    bigEndian(KXUtilsCRC32Std(0, body.constData(), size_t(body.size())));
    return chunk;
}

/// The data of a PNG file's iCCP chunk, or a null array.
QByteArray pngProfileChunk(const QByteArray& png)
{
    // Starts after the 8-byte signature. A chunk has 12 bytes around its data: 4 of length, 4 of
    // type and 4 of CRC. The header chunk with its 13 bytes of data thus leads from 8 to 33. A
    // rest of fewer than 12 bytes ends the walk.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "iCCP")
            return png.mid(at + 8, length);
        at += 12 + length;
    }
    return {};
}

/// Where a JPEG's first scan begins, walking its segments by their lengths.
qsizetype firstScanOf(const QByteArray& jpeg)
{
    // Starts after the two bytes of SOI. The casts matter, since a plain char may be signed and
    // would then never equal 0xFF.
    qsizetype at = 2;
    // A segment's length counts its own two bytes but not the marker's two. With length bytes 00
    // 10, which is 16, the next segment lies 18 bytes on. 0xDA marks the start of a scan, after
    // which coded data follows that has no such lengths.
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF && uint8_t(jpeg[at + 1]) != 0xDA)
        at += 2 + (qsizetype(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    // -1 says that the data ran out before a scan was found; callers need a value above 0.
    return at + 4 <= jpeg.size() ? at : -1;
}

} // namespace

// The parameter is the extension to save under, which also picks the format.
class MetaDataRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(MetaDataRoundTrip, TagsFromAnotherProgramSurviveOpeningSavingAndReopening)
{
    QTemporaryDir folder;
    const KXDocPtr doc = openDoc(writeTaggedJPEG(folder.path()));
    ASSERT_TRUE(doc);
    // Checked before anything is saved, so that a fault in reading the JPEG isn't mistaken for one
    // in writing the new format.
    expectTaggedValues(KXDocGetMetaData(doc));

    const QString saved = folder.filePath(QString("saved.") + GetParam());
    ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(saved).get(), kKXImageFormatUnknown));
    const QJsonObject tags = exiftoolTags(saved);
    EXPECT_EQ(tags["DateTimeOriginal"].toString(), "2023:07:14 18:30:05") << GetParam();
    EXPECT_EQ(tags["OffsetTimeOriginal"].toString(), "-03:00");
    // A hundred-thousandth of a degree is about a metre on the ground, which leaves room for the
    // file's rational numbers.
    EXPECT_NEAR(tags["GPSLatitude"].toDouble(), -33.8688, 1e-5);
    EXPECT_NEAR(tags["GPSLongitude"].toDouble(), -70.6693, 1e-5);
    EXPECT_EQ(tags["Subject"].toArray(), (QJsonArray {"Café", "Zürich", "東京"}));
    EXPECT_EQ(tags["Rating"].toInt(), 4);
    EXPECT_EQ(tags["ISO"].toInt(), 400);
    EXPECT_EQ(tags["Nickname"].toString(), "kept as it was");
    EXPECT_EQ(tags["Software"].toString(), "Darkroom 7");
    // A missing orientation counts as 1, upright, so the format may either write that value or
    // leave the tag out.
    EXPECT_EQ(tags["Orientation"].toInt(1), 1);

    const KXDocPtr reopened = openDoc(saved);
    ASSERT_TRUE(reopened);
    expectTaggedValues(KXDocGetMetaData(reopened));
    // Writing the metadata leaves the pixels alone.
    KXImagePtr eight;
    // Formats may come back at different depths, so the reopened picture is brought to the 8 bits
    // of the JPEG that it came from.
    ASSERT_OK(KXImageConvertToDepth(KXDocGetCompositeOrFirstLayerImage(reopened), 8, eight.out()));
    EXPECT_TRUE(picturesMatch(KXDocGetCompositeOrFirstLayerImage(doc), eight, 0.25f, 0.02f));
}

INSTANTIATE_TEST_SUITE_P(Formats, MetaDataRoundTrip, testing::Values("jpg", "png", "tif", "webp", "heic", "jxl"));

TEST(MetaData, ADamagedTIFFIsWrittenAsTheWholeFileWouldBeAndItsCopiesAreLeftAlone)
{
    // Damaged directories: one whose values Exiv2 rewrites in the bytes that it was given, one with an array of values
    // that runs on into the strip, one whose array lies over the header's offset of the directory, and one that gives
    // the strips' byte counts twice, the first of which Exiv2 reads as a file reader does.
    const QByteArray files[] = {
        QByteArray::fromBase64(
            "SUkqADwAAAB4AWMQ1bInBFSt/AkpsfeKLyGoJr9lJkE1U1buI6hm57nHBNXc+8xBUA2zhC5BNQDtw0sVDQAAAQMAAQAAAAwA"
            "AAABAQMAAQAAAAgAAAACAQMAAwAAAN4AAAADAQMAAQAAAAgAAAAGAQMAAwAAAAIAAAARAQQAAQAAAAgAAAASAQMAAQAAAAEA"
            "AAAVAQMAAQAAAAMAAAAWAQMAAQAAAOMAAAAXAQQAAQAAADQAAAAcAQMAAQAAAAEAAAA9AQMAAQAAAAIAAABTAQMAAwAAAOQA"
            "AAAAAAAACAAIAAgAAQABAAEA"),
        QByteArray::fromBase64(
            "SUkqADwAAAB4AWMQ1bInBFSt/AkpsfeKLyGoJr9lJkE1U1buI6hm57nHBNXc+8xBUA2zhC5BNQDtw0sVDQAAAQMAAQAAAAwA"
            "AAABAQMAAQAAAAgAAAACAQMAAwAAAN4AAAADAQMAAQAAAAgAAAAGAQMAAQAAAAIAAAARAQoAAQAAAAgAAAASAQMAAQAAAAEA"
            "AAAVAQMAAQAAAAMAAAAWAQMAAQAAAOMAAAAXAXYEAAElAAA0AAAAHAEDAAEAAAABAAAAPQEDAAEAAAACAAAAUwEDAAMAAADk"
            "AAAAAAAAAAgACAAIAAEAAQABAA=="),
        QByteArray::fromBase64(
            "SUkqADwAAAB4AWMQ1bInBFSt/AkpsfeKLyGoJr9lJkE1U1buI6hm57nHBNXc+8xBUA2zhC5BNQDtw0sVDQAAAQMAAQAAAAwA"
            "AAABAQMAAQAAAAgAAAACAQMAAwAAAN4AAAADAQMAAQAAAAgAAAAGAQMAAQAAAAIAAAARAQQAAQAAAAgAAAASAQMAAQAAAAEA"
            "AAAVAQMAAQAAAAMAAAAWAQMAAQAAAOMAAAAXAQQAAQAAADQAAAAcAQMAYAAAAAEAAAA9AQMAAQAAAAIAAABTAQMAAwAAAOQA"
            "AAAAAAAACAAIAAgAAQABAAEA"),
        QByteArray::fromBase64(
            "SUkqADwAAAB4AWMQ1bInBFSt/AkpsfeKLyGoJr9lJkE1U1buI6hm57nHBNXc+8xBUA2zhC5BNQDtw0sVDQAAAQMAAQAAAAwA"
            "AAABAQMAAQAAAAgAAAACAQMAAwAAAN4AAAADAQMAAQAAAAgAAAAGAQMAAQAAAAIAAAARAQQAAQAAAAgAAAASAQMAAQAAAAEA"
            "AAAVAQMAAQAAAAMAAAAXAQMAAQAAAOMAAAAXAQQAAQAAADQAAAAcAQMAAQAAAAEAAAA9AQMAAQAAAAIAAABTAQMAAwAAAOQA"
            "AAAAAAAACAAIAAgAASsAAQABAA=="),
    };
    for (const QByteArray& damaged : files) {
        // Copies the bytes for real. QByteArray shares its data between plain copies, so with
        // `original = damaged` a writer that changed the shared bytes in place would change both
        // sides, and the checks below would still pass.
        const QByteArray original(damaged.constData(), damaged.size());
        const KXMetaDataPtr metadata = KXMetaDataCreate();
        ASSERT_OK(KXMetaDataReadFile(KXBytesOf(damaged), {}, {}, metadata));
        // Gives the writer something new to store, in a number and in a text that isn't ASCII.
        KXMetaDataSetRating(metadata, 3);
        ASSERT_OK(KXMetaDataSetTitle(metadata, CFSTR("Über den Wolken")));
        // Shares its bytes with `damaged` until someone detaches it, which is the very case that
        // the next check is about.
        QByteArray file = damaged;
        ASSERT_OK(KXMetaDataWriteFile(metadata, file));
        EXPECT_EQ(damaged.toHex(), original.toHex());
        QByteArray whole = damaged;
        // The second route starts from the same damaged bytes, so any difference in the results
        // comes from the route and not from the input.
        ASSERT_OK(KXMetaDataWriteWholeFile(metadata, whole));
        EXPECT_EQ(damaged.toHex(), original.toHex());
        EXPECT_EQ(file.toHex(), whole.toHex());
    }
}

TEST(MetaData, AFileThatExiv2WouldReadAsAVideoIsLeftToItsDecoderAndNotWritten)
{
    // Exiv2's video readers walk what the boxes and chunks claim, on past the end of the bytes: the first file here
    // costs them ten seconds and 1.5 GB, and they never finish the RIFF and ASF heads. Exiv2 reads even the sound
    // ISO-media head as a video, which hides the blocks that the decoder found, and writes nothing into it while
    // calling that a success.
    const struct {
        const char* name;
        QByteArray head;
    } files[] = {
        {"an ISO-media file whose first box claims 64 MB",
         QByteArray::fromHex("04000018667479706d696631000000006669663168656963ffff7e16d8fdc32460da593abd153700951"
                             "31f9674d0da26c13f78222f916e47ad1a3c28e740d2281f32332a38935932fb8f1284f43c123e")},
        {"a sound ISO-media head", QByteArray::fromHex("000000186674797068656963000000006d69663168656963")},
        {"a RIFF video whose list claims 2 GB",
         QByteArray::fromHex("52494646f0ffff7f415649204c49535400ffff7f6864726c61766968")},
        {"an ASF video whose header claims 2 GB",
         QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6cffffff7f00000000")},
    };
    // What a decoder of the container found.
    const KXMetaDataPtr found = KXMetaDataCreate();
    // Stands for a title that came from the container's own decoder. Only its XMP block is passed
    // on below; the EXIF block is encoded but not used.
    ASSERT_OK(KXMetaDataSetTitle(found, CFSTR("Puerto")));
    QByteArray exif;
    QByteArray xmp;
    ASSERT_OK(KXMetaDataEncodeBlocks(found, exif, xmp));
    for (const auto& [name, head] : files) {
        // Exiv2 takes nothing shorter than 80 bytes for a video.
        const QByteArray file = head.leftJustified(80, '\0');
        const KXMetaDataPtr metadata = KXMetaDataCreate();
        // Reading must succeed although the file's bytes are of no use, because the XMP block that
        // is handed in has the title.
        ASSERT_OK(KXMetaDataReadFile(KXBytesOf(file), {}, xmp, metadata)) << name;
        EXPECT_EQ(text(KXMetaDataGetTitleCopy(metadata)), "Puerto") << name;
        QByteArray readExif;
        QByteArray readXmp;
        EXPECT_OK(KXMetaDataEncodeBlocks(metadata, readExif, readXmp)) << name;
        // Properties named after video would show that one of Exiv2's video readers had been at
        // the file after all.
        EXPECT_FALSE(readXmp.contains("video")) << name;
        KXMetaDataSetRating(metadata, 3);
        QByteArray written = file;
        // Refusing must be reported as an error and must leave the bytes untouched. That is also
        // why the same array can serve for the second writer below.
        EXPECT_EQ(KXMetaDataWriteFile(metadata, written), kKXErrBadData) << name;
        EXPECT_EQ(written.toHex(), file.toHex()) << name;
        EXPECT_EQ(KXMetaDataWriteWholeFile(metadata, written), kKXErrBadData) << name;
    }
}

TEST(MetaData, APNGWhoseProfileStreamIsDamagedKeepsWhatTheStreamGivesAndNothingElse)
{
    // A profile that doesn't compress, so that its stream is nearly as long as itself, with its size in its header.
    QByteArray profile(3000, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& byte : profile)
        byte = char(random());
    // An ICC header begins with the profile's size as a big-endian number, here 3000.
    qToBigEndian<quint32>(quint32(profile.size()), profile.data());
    // qCompress puts a 4-byte length in front of the zlib stream. PNG has no such length, so it is
    // cut off.
    const QByteArray stream = qCompress(profile).mid(4);
    QImage pixels(8, 6, QImage::Format_RGB888);
    pixels.fill(QColor(40, 120, 200));
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(pixels.save(&buffer, "PNG"));
    }
    // The signature's 8 bytes, then 12 around the header chunk's 13 bytes of data: 33. A profile
    // chunk has to come after the header and before the pixels.
    const qsizetype afterHeader = 8 + 12 + 13;

    // A zlib stream ends with a 4-byte checksum, so without it the whole profile can still be had.
    // A stream cut in half gives only a beginning, and plain letters give nothing.
    const struct {
        const char* name;
        QByteArray stream;
        qsizetype kept; ///< The bytes of the profile that the written file holds; -1 for fewer than all, 0 for none.
    } cases[] = {
        {"without its checksum", stream.chopped(4), profile.size()},
        {"cut halfway", stream.left(stream.size() / 2), -1},
        {"not a stream at all", QByteArray(400, 'x'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = png;
        // The 23 bytes are the name's 21 letters and spaces, the zero that ends it, and a zero for
        // the compression method. The length is spelled out because of those zeros.
        file.insert(afterHeader, pngChunk("iCCP", QByteArray("Photoshop ICC profile\0\0", 23) + c.stream));
        const KXMetaDataPtr metadata = KXMetaDataCreate();
        ASSERT_OK(KXMetaDataReadFile(KXBytesOf(file), {}, {}, metadata));
        ASSERT_OK(KXMetaDataSetTitle(metadata, CFSTR("Über den Wolken")));
        QByteArray written = file;
        ASSERT_OK(KXMetaDataWriteFile(metadata, written));
        QByteArray whole = file;
        ASSERT_OK(KXMetaDataWriteWholeFile(metadata, whole));
        EXPECT_EQ(written.toHex(), whole.toHex());

        const QByteArray chunk = pngProfileChunk(written);
        // When nothing could be recovered, the chunk must be gone altogether and not be left
        // empty.
        if (c.kept == 0) {
            EXPECT_TRUE(chunk.isNull());
            continue;
        }
        ASSERT_TRUE(chunk.startsWith(QByteArray("Photoshop ICC profile\0\0", 23)));
        // Puts back the length that qUncompress expects in front of a stream, then skips the 23
        // bytes before the stream in the chunk.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(profile.size()), sized.data());
        const QByteArray kept = qUncompress(sized + chunk.mid(23));
        if (c.kept > 0) {
            EXPECT_EQ(kept.toHex(), profile.toHex());
        } else {
            // How much of a cut stream can be read isn't fixed, so only the bounds are checked:
            // some bytes, fewer than 3000, and the same as the profile's beginning.
            EXPECT_GT(kept.size(), 0);
            EXPECT_LT(kept.size(), profile.size());
            EXPECT_TRUE(profile.startsWith(kept));
        }
        // The repaired file must also be readable again, with the new title in it.
        const KXMetaDataPtr reread = KXMetaDataCreate();
        ASSERT_OK(KXMetaDataReadFile(KXBytesOf(written), {}, {}, reread));
        EXPECT_EQ(text(KXMetaDataGetTitleCopy(reread)), "Über den Wolken");
    }
}

TEST(MetaData, AJPEGIsWrittenAsTheWholeFileWouldBeAndKeepsItsScans)
{
    QTemporaryDir folder;
    const QString tagged = writeTaggedJPEG(folder.path());
    const KXDocPtr doc = openDoc(tagged);
    ASSERT_TRUE(doc);
    // The record belongs to `doc`, which has to stay open as long as it is used.
    __KXMetaData* metadata = KXDocGetMetaData(doc);
    KXMetaDataSetRating(metadata, 2);
    ASSERT_OK(KXMetaDataSetTitle(metadata, CFSTR("Über den Wolken, neu")));

    // Tagged by another program; with a thumbnail in its EXIF, which goes; progressive, of many scans; and one of
    // this library's own, with nothing in front of its tables.
    const QString thumbnailed = folder.filePath("thumbnailed.jpg");
    QFile::copy(tagged, thumbnailed);
    const QString thumbnail = folder.filePath("thumbnail.jpg");
    ASSERT_TRUE(QImage(16, 12, QImage::Format_RGB888).save(thumbnail, "JPEG"));
    // "<=" makes exiftool take the tag's value from the named file instead of from the text.
    exiftool({"-overwrite_original", "-q", "-ThumbnailImage<=" + thumbnail, thumbnailed});
    QImage picture(96, 64, QImage::Format_RGB888);
    picture.fill(QColor(200, 90, 30));
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        QImageWriter writer(&buffer, "JPEG");
        // A progressive JPEG has several scans with tables between them, all of which lie behind
        // the first scan and must stay as they are.
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(picture));
    }
    const KXImagePtr small = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 3});
    CFDataRef encoded = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(small.get(), kKXImageFormatJPEG, &encoded));
    const CFDataPtr own = KXAdoptC(encoded);

    for (const QByteArray& original : {readFile(tagged), readFile(thumbnailed), progressive, own->toQByteArray()}) {
        QByteArray whole = original;
        ASSERT_OK(KXMetaDataWriteWholeFile(metadata, whole));
        QByteArray headerOnly = original;
        ASSERT_OK(KXMetaDataWriteFile(metadata, headerOnly));
        // Both writers start from the same bytes, so the one that leaves the scans alone has to
        // give exactly what the other gives.
        EXPECT_EQ(headerOnly.toHex(), whole.toHex());
        const qsizetype scans = firstScanOf(original);
        ASSERT_GT(scans, 0);
        // Everything from the first scan to the end of the file must be carried over byte for
        // byte, so the picture isn't coded again.
        EXPECT_TRUE(headerOnly.endsWith(original.mid(scans)));
        // What precedes the scans must have changed, or nothing was written. With 1000 bytes and
        // the scan at 600, the tail is 400; a result of 1300 bytes then has a header of 900 to
        // compare with the old 600.
        EXPECT_NE(headerOnly.left(headerOnly.size() - (original.size() - scans)), original.left(scans));
    }
}

TEST(MetaData, ATIFFIsWrittenAsTheWholeFileWouldBe)
{
    QTemporaryDir folder;
    const KXDocPtr doc = openDoc(writeTaggedJPEG(folder.path()));
    ASSERT_TRUE(doc);
    __KXMetaData* metadata = KXDocGetMetaData(doc);
    KXMetaDataSetRating(metadata, 3);

    // Of this library's own, whose strips lie one after the other: 8 and 16 bits, and wide enough for strips of odd
    // lengths; and one that has been through the whole file's road, with directories below its own.
    std::vector<QByteArray> files;
    // The first pair is spelled out so that the list's type can be deduced; the braces after it
    // take that type.
    for (const auto& [size, depth] : {std::pair(_KXSize {301, 40}, 8), {_KXSize {64, 33}, 16}, {_KXSize {3, 2}, 8}}) {
        const KXImagePtr picture = makeTestPicture({0, 0, size.width, size.height}, {.depth = depth, .planes = 3});
        CFDataRef encoded = nullptr;
        ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatTIFF, &encoded));
        files.push_back(KXAdoptC(encoded)->toQByteArray());
    }
    QByteArray rewritten = files.front();
    // Here the whole-file writer makes an input, not a result: its output goes through both
    // writers once more in the loop.
    ASSERT_OK(KXMetaDataWriteWholeFile(metadata, rewritten));
    files.push_back(rewritten);

    for (const QByteArray& original : files) {
        QByteArray whole = original;
        ASSERT_OK(KXMetaDataWriteWholeFile(metadata, whole));
        QByteArray moved = original;
        ASSERT_OK(KXMetaDataWriteFile(metadata, moved));
        EXPECT_EQ(moved.toHex(), whole.toHex());
    }
    const QString path = folder.filePath("written.tif");
    // Two equal results could still both be unreadable, so one of them is opened as a document and
    // its values are checked.
    QByteArray written = files.front();
    ASSERT_OK(KXMetaDataWriteFile(metadata, written));
    writeFile(path, written);
    const KXDocPtr reopened = openDoc(path);
    ASSERT_TRUE(reopened);
    int32_t rating = 0;
    EXPECT_TRUE(KXMetaDataGetRating(KXDocGetMetaData(reopened), &rating));
    EXPECT_EQ(rating, 3);
    EXPECT_EQ(text(KXMetaDataGetModelCopy(KXDocGetMetaData(reopened))), "NIKON D5000");
}

TEST(MetaData, AFieldThatWasRemovedLeavesTheFile)
{
    QTemporaryDir folder;
    const KXDocPtr doc = openDoc(writeTaggedJPEG(folder.path()));
    ASSERT_TRUE(doc);
    // Null removes the title instead of storing an empty one.
    ASSERT_OK(KXMetaDataSetTitle(KXDocGetMetaData(doc), nullptr));
    // Replaces the list of three keywords; it doesn't add to it.
    ASSERT_OK(KXMetaDataSetKeywords(KXDocGetMetaData(doc), CFArray::make({CFSTR("one")}).get()));
    const QString saved = folder.filePath("saved.jpg");
    ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(saved).get(), kKXImageFormatUnknown));
    const QJsonObject tags = exiftoolTags(saved);
    EXPECT_FALSE(tags.contains("Title"));
    // exiftool prints a list with one item as a plain string, where the round trip above gets an
    // array of three.
    EXPECT_EQ(tags["Subject"].toString(), "one");
}

TEST(MetaData, PixelsDevelopedFromADNGAreSavedWithoutItsSensorTagsAndReadBackAsThemselves)
{
    QTemporaryDir folder;
    const QString raw = folder.filePath("camera.dng");
    ASSERT_TRUE(SyntheticDNG().write(raw));
    const KXDocPtr developed = openDoc(raw);
    ASSERT_TRUE(developed);
    // Points into `developed`, which therefore has to outlive the loop.
    const __KXImage* pixels = KXLayerGetImage(developed->layers.front().get());
    for (const char* name : {"developed.tif", "developed.kxphoto"}) {
        const QString saved = folder.filePath(name);
        ASSERT_OK(KXImageFormatSaveDoc(developed, CFURL::fromPath(saved).get(), kKXImageFormatUnknown));
        const QJsonObject tags = exiftoolTags(saved);
        // What describes the camera stays; only the tags that tell how to develop sensor data have
        // to go.
        EXPECT_EQ(tags["Make"].toString(), "Acme") << name;
        for (const char* sensorTag : {"DNGVersion", "BlackLevel", "WhiteLevel", "ColorMatrix1", "AsShotNeutral"})
            EXPECT_FALSE(tags.contains(sensorTag)) << name << ": " << sensorTag;
        // Read as a DNG, the developed pixels would be developed once more, from levels that aren't theirs.
        const KXDocPtr reopened = openDoc(saved);
        ASSERT_TRUE(reopened) << name;
        const __KXImage* back = KXLayerGetImage(reopened->layers.front().get());
        ASSERT_EQ(back->width(), pixels->width()) << name;
        ASSERT_EQ(back->height(), pixels->height()) << name;
        // The small tolerance is enough for pixels that were only stored and read. Developing them
        // a second time would shift them by more.
        EXPECT_TRUE(picturesMatch(back, pixels, 0.01f)) << name;
    }
}

TEST(MetaData, OptionsWithoutMetadataWriteOnlyTheProfile)
{
    QTemporaryDir folder;
    const KXDocPtr doc = openDoc(writeTaggedJPEG(folder.path()));
    ASSERT_TRUE(doc);
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetNoMetaData(options, true);
    const QString saved = folder.filePath("bare.jpg");
    ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(saved).get(), kKXImageFormatUnknown, options));
    const QJsonObject tags = exiftoolTags(saved);
    EXPECT_FALSE(tags.contains("Make"));
    EXPECT_FALSE(tags.contains("Subject"));
    // This tag comes from the ICC profile and shows that the colours can still be read rightly
    // when all else is left out.
    EXPECT_TRUE(tags.contains("ProfileDescription"));
}

TEST(MetaData, SamplesGiveTheirFacts)
{
    SKIP_WITHOUT_SAMPLES();
    const KXDocPtr snow = openDoc(samplePath("photos/snow_iptc_xmp_gps.jpg"));
    ASSERT_TRUE(snow);
    const __KXMetaData* metadata = KXDocGetMetaData(snow);
    EXPECT_EQ(text(KXMetaDataGetGPSCopy(metadata, kKXMetaDataGPSDegreesMinutes)),
              QString::fromUtf8("50°57'24.9\" N 118°6'26.2\" W"));
    EXPECT_TRUE(list(KXMetaDataGetKeywordsCopy(metadata)).contains("revelstoke"));
    int32_t offset = 0;
    ASSERT_TRUE(KXMetaDataGetDateTimeOffset(metadata, &offset));
    // Eight hours behind UTC, in seconds: -28800.
    EXPECT_EQ(offset, -8 * 3600);
    const KXDatePtr gps = KXMetaDataGetGPSTimeStamp(metadata);
    ASSERT_TRUE(gps);
    EXPECT_EQ(KXDateGetComponents(gps).hour, 17);

    // EXIF that its PNG keeps in a text chunk of the wrong length.
    const KXDocPtr paris = openDoc(samplePath("photos/paris_icc_exif_xmp.png"));
    ASSERT_TRUE(paris);
    EXPECT_EQ(text(KXMetaDataGetModelCopy(KXDocGetMetaData(paris))), "Pixel 4a");
    EXPECT_EQ(KXColorProfileGetColorSpaceType(KXDocGetColorProfile(paris)), kKXColorSpaceTypeRGB);
}

TEST(MetaData, TextsForPeopleHaveTheirFixedForms)
{
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    // Up to a third of a second the text is a fraction; at 0.6 s and above it is a decimal number
    // with its unit. The tenths stay even for whole seconds, as in "2.0 s".
    const struct {
        double seconds;
        const char* text;
    } shutters[] = {{1.0 / 250, "1/250"}, {1.0 / 3, "1/3"}, {0.6, "0.6 s"}, {2, "2.0 s"}};
    for (const auto& shutter : shutters) {
        ASSERT_OK(KXMetaDataSetNumber(metadata, KXMetaDataField::ShutterSpeed, shutter.seconds));
        EXPECT_EQ(text(KXMetaDataGetShutterSpeedCopy(metadata)), shutter.text);
    }
    KXMetaDataSetAperture(metadata, 11.0f);
    // A whole aperture drops its decimals, whereas the tagged JPEG's 2.8 keeps one.
    EXPECT_EQ(text(KXMetaDataGetApertureCopy(metadata)), "f/11");
    KXMetaDataSetFocalLength(metadata, KXRational {43, 10});
    EXPECT_EQ(text(KXMetaDataGetFocalLengthCopy(metadata)), "4.3 mm");
    EXPECT_EQ(text(KXMetaDataCreateFlashString(16)), "Off, Did not fire");
    // A code without a known meaning gives no string at all, not a text such as "unknown".
    EXPECT_FALSE(KXMetaDataCreateMeteringModeString(42));

    // The position reads back through the catalog's split of the text into eight parts.
    ASSERT_OK(KXMetaDataSetGPSLatitude(metadata, {KXRational {40, 1}, {26, 1}, {463, 10}}));
    ASSERT_OK(KXMetaDataSetGPSLatitudeRef(metadata, CFSTR("N")));
    ASSERT_OK(KXMetaDataSetGPSLongitude(metadata, {KXRational {79, 1}, {58, 1}, {565, 10}}));
    ASSERT_OK(KXMetaDataSetGPSLongitudeRef(metadata, CFSTR("W")));
    EXPECT_EQ(text(KXMetaDataGetGPSCopy(metadata, kKXMetaDataGPSDegreesMinutes)),
              QString::fromUtf8("40°26'46.3\" N 79°58'56.5\" W"));
    EXPECT_EQ(text(KXMetaDataGetGPSCopy(metadata, kKXMetaDataGPSDecimal)), "40.446194, -79.982361");
}

TEST(MetaData, FlagsLabelsAndNames)
{
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    KXMetaDataUserFlags flag {};
    // Without a rating or a pick there is no flag, which the function says by returning false.
    EXPECT_FALSE(KXMetaDataGetFlag(metadata, &flag));
    // A rating of -1 is how a rejected photo is stored, so the flag can be read from the rating
    // alone.
    KXMetaDataSetRating(metadata, -1);
    ASSERT_TRUE(KXMetaDataGetFlag(metadata, &flag));
    EXPECT_EQ(flag, kKXMetaDataUserFlagRejected);
    // Picking a rejected photo must win over the rejection that the rating held.
    ASSERT_OK(KXMetaDataSetFlag(metadata, kKXMetaDataUserFlagPicked));
    ASSERT_TRUE(KXMetaDataGetFlag(metadata, &flag));
    EXPECT_EQ(flag, kKXMetaDataUserFlagPicked);

    KXMetaDataSetLabel(metadata, CFSTR("Purple"));
    KXMetaDataColor color;
    ASSERT_TRUE(KXMetaDataGetColor(metadata, &color));
    // The label's text becomes a colour and the colour becomes the same text again.
    EXPECT_EQ(text(KXMetaDataGetStringFromColorCopy(color)), "Purple");

    CFStringRef make = nullptr;
    CFStringRef model = nullptr;
    bool changed = false;
    ASSERT_OK(KXMetaDataCorrectCameraModel(CFSTR("NIKON CORPORATION"), CFSTR("NIKON D5000"), &make, &model, &changed));
    EXPECT_TRUE(changed);
    // The maker's name is shortened, and it is dropped from the front of the model, so showing
    // both doesn't repeat it. The caller owns both strings and adopts them to have them released.
    EXPECT_EQ(text(KXAdoptC(make)), "Nikon");
    EXPECT_EQ(text(KXAdoptC(model)), "D5000");
    CFStringRef lens = nullptr;
    ASSERT_OK(KXMetaDataCorrectLensModel(CFSTR("Canon"), CFSTR("EF24-105mm F4.0L"), &lens, &changed));
    EXPECT_EQ(text(KXAdoptC(lens)), "EF 24-105mm f/4L");
    ASSERT_OK(KXMetaDataCorrectLensModel(CFSTR("Canon"), CFSTR("EF 50mm f/1.8"), &lens, &changed));
    EXPECT_FALSE(changed);
    // A lens name that is already right gives no string. The variable still held the pointer from
    // the call before, so null shows that the call itself cleared it.
    EXPECT_EQ(lens, nullptr);
}

TEST(MetaData, SidecarsAddOrReplaceAndKeepWhatTheyDontKnow)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("photo.xmp");
    // Holds three kinds of property: a nickname that no field stands for, a label that the user
    // sets, and a maker that comes from the camera. The two modes below treat them differently.
    writeFile(path,
              "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
              " xmp:Nickname='mine' xmp:Label='Red' tiff:Make='Canon'/></rdf:RDF></x:xmpmeta>");
    const CFURLPtr sidecar = CFURL::fromPath(path);

    const KXMetaDataPtr changes = KXMetaDataCreate();
    KXMetaDataSetRating(changes, 3);
    // Adding puts in the rating, the only field that `changes` has, and leaves the rest. The
    // extension names the kind of photo that the sidecar is for and is read back further down.
    ASSERT_OK(KXMetaDataWriteXMPSidecar2(changes, sidecar, CFSTR("cr2"), kKXMetaDataSidecarAdd, nullptr));
    QJsonObject tags = exiftoolTags(path);
    EXPECT_EQ(tags["Rating"].toInt(), 3);
    EXPECT_EQ(tags["Label"].toString(), "Red");
    EXPECT_EQ(tags["Nickname"].toString(), "mine");

    uint64_t size = 0;
    // Replacing takes out the label, because `changes` has none. The maker stays although
    // `changes` lacks it as well, and so does the unknown nickname.
    ASSERT_OK(KXMetaDataWriteXMPSidecar2(changes, sidecar, CFSTR("cr2"), kKXMetaDataSidecarReplace, &size));
    EXPECT_EQ(size, uint64_t(QFileInfo(path).size()));
    tags = exiftoolTags(path);
    EXPECT_FALSE(tags.contains("Label"));
    EXPECT_EQ(tags["Make"].toString(), "Canon");
    EXPECT_EQ(tags["Nickname"].toString(), "mine");

    const KXMetaDataPtr read = KXMetaDataCreate();
    bool found = false;
    ASSERT_OK(KXMetaDataReadXMPSidecar(read, sidecar, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(text(KXMetaDataGetSidecarForExtension(read)), "cr2");
    // A sidecar that isn't there has a status of its own, and `found` must go from true back to
    // false.
    EXPECT_EQ(KXMetaDataReadXMPSidecar(read, CFURL::fromPath(folder.filePath("none.xmp")).get(), &found),
              kKXMetaDataNoSidecar);
    EXPECT_FALSE(found);

    // A sidecar that can't be read is left alone.
    writeFile(path, "<x:xmpmeta broken");
    // Starting afresh over a file that can't be parsed would destroy whatever its owner had in it,
    // so the call has to fail and leave the bytes as they are.
    EXPECT_NE(KXMetaDataWriteXMPSidecar2(changes, sidecar, nullptr, kKXMetaDataSidecarAdd, nullptr), 0);
    EXPECT_EQ(readFile(path), "<x:xmpmeta broken");
}

TEST(MetaData, ASidecarBesideAPhotoIsLaidOverItsOwnMetadata)
{
    QTemporaryDir folder;
    const QString photo = writeTaggedJPEG(folder.path());
    const KXMetaDataPtr sidecar = KXMetaDataCreate();
    KXMetaDataSetRating(sidecar, 1);
    // The sidecar is found by its name: tagged.xmp lies beside tagged.jpg.
    ASSERT_OK(KXMetaDataWriteXMPSidecar2(sidecar, CFURL::fromPath(folder.filePath("tagged.xmp")).get(), nullptr,
                                         kKXMetaDataSidecarAdd, nullptr));
    int32_t rating = 0;
    const KXDocPtr doc = openDoc(photo);
    ASSERT_TRUE(KXMetaDataGetRating(KXDocGetMetaData(doc), &rating));
    // The photo's own rating is 4, so 1 can only come from the sidecar.
    EXPECT_EQ(rating, 1);

    KXDocPtr own;
    // Asks for the metadata without the sidecar and without pixels. The document still knows its
    // bounds, as the header gives them, but has no preview.
    ASSERT_OK(KXImageFormatGetPreviews(CFURL::fromPath(photo).get(),
                                       kKXImageFormatNoImages | kKXImageFormatIgnoreXMPSidecar, nullptr, nullptr,
                                       own.out()));
    ASSERT_TRUE(KXMetaDataGetRating(KXDocGetMetaData(own), &rating));
    EXPECT_EQ(rating, 4);
    EXPECT_EQ(KXDocGetBounds(own), (_KXRect {0, 0, 64, 48}));
    EXPECT_FALSE(KXDocGetBestPreview(own));
}

TEST(MetaData, EveryStoredFieldLandsWhereOtherProgramsLook)
{
    using F = KXMetaDataField;
    const struct {
        F field;
        KXMetaDataValue value;
        const char* tag; ///< As exiftool names it.
        QJsonValue expected;
    } cases[] = {
        {F::Title, QString("Title"), "Title", "Title"},
        {F::Description, QString("Descrição"), "Description", "Descrição"},
        {F::DescriptionWriter, QString("Writer"), "CaptionWriter", "Writer"},
        {F::Headline, QString("Headline"), "Headline", "Headline"},
        {F::UserComments, QString("Kommentar ü"), "UserComment", "Kommentar ü"},
        {F::Label, QString("Red"), "Label", "Red"},
        {F::JobTitle, QString("Photographer"), "AuthorsPosition", "Photographer"},
        {F::JobIdentifier, QString("Job 7"), "TransmissionReference", "Job 7"},
        {F::Instructions, QString("Embargo"), "Instructions", "Embargo"},
        {F::CreditLine, QString("Credit"), "Credit", "Credit"},
        {F::Source, QString("Source"), "Source", "Source"},
        {F::IntellectualGenre, QString("Genre"), "IntellectualGenre", "Genre"},
        {F::Sublocation, QString("Old Town"), "Location", "Old Town"},
        {F::City, QString("Valparaíso"), "City", "Valparaíso"},
        {F::State, QString("Valparaíso Region"), "State", "Valparaíso Region"},
        {F::Country, QString("Chile"), "Country", "Chile"},
        {F::ISOCountryCode, QString("CL"), "CountryCode", "CL"},
        {F::Copyright, QString("© 2023 Someone"), "Rights", "© 2023 Someone"},
        {F::CopyrightStatus, QString("Copyrighted"), "Marked", true},
        {F::WebStatementRights, QString("https://example.org/rights"), "WebStatement", "https://example.org/rights"},
        {F::LicensorURL, QString("https://example.org/licence"), "LicensorURL", "https://example.org/licence"},
        {F::RightsUsage, QString("Editorial"), "UsageTerms", "Editorial"},
        {F::ContactCity, QString("Santiago"), "CreatorCity", "Santiago"},
        {F::ContactEmail, QString("a@example.org"), "CreatorWorkEmail", "a@example.org"},
        {F::Make, QString("Canon"), "Make", "Canon"},
        {F::CameraSerialNumber, QString("A12345"), "SerialNumber", "A12345"},
        {F::LensModel, QString("EF 50mm f/1.8"), "LensModel", "EF 50mm f/1.8"},
        {F::Artists, QStringList {"Ana", "Bo"}, "Creator", QJsonArray {"Ana", "Bo"}},
        {F::HierarchicalKeywords, QStringList {"Places|Chile"}, "HierarchicalSubject", "Places|Chile"},
        {F::Rating, 3.0, "Rating", 3},
        {F::Pick, 1.0, "Pick", 1},
        {F::Flash, 25.0, "Flash", 25},
        {F::MeteringMode, 5.0, "MeteringMode", 5},
        {F::WhiteBalance, 1.0, "WhiteBalance", 1},
        {F::ExposureProgram, 3.0, "ExposureProgram", 3},
        {F::FocalLengthIn35mm, 75.0, "FocalLengthIn35mmFormat", 75},
        {F::FocusDistance, 2.5, "SubjectDistance", 2.5},
        {F::GPSAltitude, 120.5, "GPSAltitude", 120.5},
        {F::GPSAltitudeRef, 0.0, "GPSAltitudeRef", 0},
        {F::GPSDirection, 270.0, "GPSImgDirection", 270},
        {F::PanoramaType, QString("cylindrical"), "ProjectionType", "cylindrical"},
        {F::PanoramaFullWidth, 4000.0, "FullPanoWidthPixels", 4000},
        {F::Duration, 12.0, "DurationValue", 12},
        {F::MetaDataModifiedDateTime, KXDateComponents {2024, 2, 29, 23, 59, 58, 0, 3600, true}, "MetadataDate",
         "2024:02:29 23:59:58+01:00"},
    };
    QTemporaryDir folder;
    const QString path = saveJPEGWithFields(folder, "fields.jpg", cases);
    // saveJPEGWithFields only records its failures, so the test stops here before it reads a file
    // that may not exist.
    ASSERT_FALSE(HasFailure());

    const QJsonObject tags = exiftoolTags(path);
    for (const auto& c : cases)
        EXPECT_EQ(tags[c.tag], c.expected) << c.tag;

    const KXDocPtr doc = openDoc(path);
    ASSERT_TRUE(doc);
    // The same file must give the library back exactly what was stored, so a value that is written
    // to the right place but read from a wrong one fails too.
    for (const auto& c : cases)
        EXPECT_TRUE((*KXDocGetMetaData(doc))[c.field] == c.value) << c.tag;
}

TEST(MetaData, FieldsOfEveryKindOfPlaceComeBackAsTheyWereSaved)
{
    // Dates with zones, coordinates both sides of zero, codes that the file keeps in another form, and lists: each is
    // written where its places keep it and read back from there.
    using F = KXMetaDataField;
    // The zoned capture time and the GPS time name the same moment: 18:04:31 at three hours behind
    // UTC is 21:04:31. The digitized time has no zone and must come back without one.
    const struct {
        F field;
        KXMetaDataValue value;
    } cases[] = {
        {F::Keywords, QStringList {"harbour", "boats"}},
        {F::GPSVersion, QString("2200")},
        {F::RightsMarked, 1.0},
        {F::ColorSpace, double(kKXColorProfileAdobeRGB)},
        {F::ResolutionUnits, double(kKXDensityUnitsPerCentimeter)},
        {F::GPSLatitude, -33.0472},
        {F::GPSLongitude, 71.6127},
        {F::Flash, 16.0},
        {F::DateTimeOriginal, KXDateComponents {2023, 11, 5, 18, 4, 31, 0, -10800, true}},
        {F::DateTimeDigitized, KXDateComponents {2023, 11, 5, 18, 4, 32, 0, 0, false}},
        {F::GPSDateTime, KXDateComponents {2023, 11, 5, 21, 4, 31, 0, 0, true}},
    };
    QTemporaryDir folder;
    const QString path = saveJPEGWithFields(folder, "kinds.jpg", cases);
    ASSERT_FALSE(HasFailure());

    const KXDocPtr doc = openDoc(path);
    ASSERT_TRUE(doc);
    for (const auto& c : cases) {
        const KXMetaDataValue read = (*KXDocGetMetaData(doc))[c.field];
        // Numbers get a tolerance because a coordinate is split into parts for the file: 33.0472
        // degrees are 33 degrees, 2 minutes and 49.92 seconds. Text, lists and dates must be
        // equal.
        if (const double* number = std::get_if<double>(&c.value)) {
            const double* back = std::get_if<double>(&read);
            ASSERT_TRUE(back) << int(c.field);
            EXPECT_NEAR(*back, *number, 1e-6) << int(c.field);
        } else {
            EXPECT_TRUE(read == c.value) << int(c.field);
        }
    }
}

TEST(MetaData, ManyThreadsOpenAndSaveAtOnce)
{
    QTemporaryDir folder;
    const QString source = writeTaggedJPEG(folder.path());
    constexpr int kThreads = 4;
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                KXDocPtr doc;
                // Each round opens a document of its own, so the threads share only the source
                // file and whatever the libraries keep for the whole process.
                if (KXImageFormatCreateDocFromFile(CFURL::fromPath(source).get(), nullptr, nullptr, doc.out()) != 0) {
                    ++failures;
                    continue;
                }
                // Thread and round make the names unique. Odd threads write PNG and even ones
                // WebP, so two different writers run side by side.
                const QString saved
                    = folder.filePath(QString("%1-%2.%3").arg(t).arg(round).arg(t % 2 ? "png" : "webp"));
                if (KXImageFormatSaveDoc(doc, CFURL::fromPath(saved).get(), kKXImageFormatUnknown) != 0)
                    ++failures;
            }
        });
    // Joining has to come first: only then are the count final and the files complete.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // The file of thread 1's third and last round, an odd thread and so a PNG.
    const KXDocPtr last = openDoc(folder.filePath("1-2.png"));
    ASSERT_TRUE(last);
    expectTaggedValues(KXDocGetMetaData(last));
}

namespace {

/// An EXIF block of little-endian TIFF whose rationals are given as their numerators and denominators, as a camera
/// stores them: IFD0 points to an EXIF folder and a GPS folder.
class ExifBlock {
public:
    // `data` holds the value's bytes ready for the file. `count` is in units of the type, not in
    // bytes: three rationals have a count of 3 and 24 bytes.
    struct Entry {
        uint16_t tag;
        uint16_t type; ///< 2 ASCII, 5 RATIONAL, 10 SRATIONAL.
        QByteArray data;
        uint32_t count;
    };
    static Entry rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> parts, bool isSigned)
    {
        QByteArray data;
        // The parts are passed as unsigned numbers even for a signed tag. Only the type tells a
        // reader how to take the bits.
        for (const auto& [numerator, denominator] : parts) {
            data += le(numerator);
            data += le(denominator);
        }
        return {tag, uint16_t(isSigned ? 10 : 5), data, uint32_t(parts.size())};
    }
    static Entry ascii(uint16_t tag, const QByteArray& text)
    {
        // The terminating zero is part of the text's data and of its count, so "N" has a count of
        // 2.
        return {tag, 2, text + '\0', uint32_t(text.size() + 1)};
    }

    /// The APP1 segment's payload: "Exif\0\0" and the TIFF stream.
    static QByteArray make(const std::vector<Entry>& exif, const std::vector<Entry>& gps)
    {
        // The header takes 8 bytes: the byte order mark, the number 42 and the offset of the first
        // folder, which follows at once.
        QByteArray tiff = QByteArray("II*\0", 4) + le(8u);
        const uint32_t ifd0 = 8;
        // Offsets count from the start of the TIFF stream, not from "Exif". The first folder has
        // two entries and takes 2 + 24 + 4 = 30 bytes, so the EXIF folder lies at 38. With three
        // rationals it takes 42 bytes and 24 of values, which puts the GPS folder at 104.
        const uint32_t exifAt = ifd0 + ifdSize(2);
        const uint32_t gpsAt = exifAt + ifdSize(exif.size()) + dataSize(exif);
        tiff += ifd({{0x8769, 4, le(exifAt), 1}, {0x8825, 4, le(gpsAt), 1}}, ifd0);
        // Entries are written in the order given, and TIFF wants them by rising tag number, so
        // callers have to list them that way.
        tiff += ifd(exif, exifAt);
        tiff += ifd(gps, gpsAt);
        return QByteArray("Exif\0\0", 6) + tiff;
    }

private:
    // Takes the bytes as they lie in memory, so the block is little-endian on a little-endian
    // machine, to match the "II" in its header.
    static QByteArray le(uint32_t value) { return QByteArray(reinterpret_cast<const char*>(&value), 4); }
    static QByteArray le16(uint16_t value) { return QByteArray(reinterpret_cast<const char*>(&value), 2); }
    // Two bytes for the number of entries, 12 for each entry, and 4 for the offset of the next
    // folder.
    static uint32_t ifdSize(size_t entries) { return uint32_t(2 + 12 * entries + 4); }
    static uint32_t dataSize(const std::vector<Entry>& entries)
    {
        uint32_t size = 0;
        // Must use the same limit of four bytes as ifd() does, or the GPS folder would not lie
        // where the first folder says.
        for (const Entry& entry : entries)
            size += entry.data.size() > 4 ? uint32_t(entry.data.size()) : 0;
        return size;
    }
    /// The folder at `at`, its values of more than four bytes right after it.
    static QByteArray ifd(const std::vector<Entry>& entries, uint32_t at)
    {
        QByteArray head = le16(uint16_t(entries.size()));
        QByteArray values;
        // Larger values follow the folder in the order of their entries. For a GPS folder at 104
        // with six entries they start at 104 + 78 = 182, so a latitude of 24 bytes lies at 182 and
        // the longitude at 206.
        uint32_t next = at + ifdSize(entries.size());
        for (const Entry& entry : entries) {
            head += le16(entry.tag) + le16(entry.type) + le(entry.count);
            if (entry.data.size() > 4) {
                head += le(next + uint32_t(values.size()));
                values += entry.data;
            } else {
                // A value of up to four bytes stands in the entry itself in place of an offset,
                // filled up with zeros.
                head += entry.data.leftJustified(4, '\0');
            }
        }
        // An offset of zero says that no further folder follows in the chain.
        return head + le(0u) + values;
    }
};

/// A JPEG of the library's with the EXIF block put in as the first segment after SOI.
QByteArray jpegWithExif(const QByteArray& exif)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 16, 16}, {.depth = 8, .planes = 3});
    CFDataRef bytes = nullptr;
    EXPECT_OK(KXImageFormatSaveImageToData(picture, kKXImageFormatJPEG, &bytes));
    const QByteArray jpeg = KXAdoptC(bytes)->toQByteArray();
    // The segment's length is big-endian whatever the byte order of the TIFF inside, and it counts
    // its own two bytes. It has 16 bits, so the block may have at most 65533.
    const uint16_t length = qToBigEndian(uint16_t(exif.size() + 2));
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + QByteArray(reinterpret_cast<const char*>(&length), 2) + exif
         + jpeg.mid(2);
}

} // namespace

TEST(MetaData, UnsignedRationalsPastTwoToTheThirtyFirstAreReadAndWrittenAsUnsigned)
{
    // A phone stores its seconds of arc over 10^8, so that the numerator passes 2^31; read as signed, it turns
    // negative and the photo lands over a kilometre away. Each kind of rational field: the coordinate, the GPS time,
    // a plain unsigned number, and a signed one, which stays signed.
    using F = KXMetaDataField;
    // The latitude's seconds are 2564660003 / 10^8 = 25.6466. Taken as signed, the numerator would
    // be -1730307293 and the seconds -17.3, about 43 seconds of arc off. The signed exposure bias
    // has the bits of -2000000000 and must still give -2.
    const QByteArray exif = ExifBlock::make(
        {
            ExifBlock::rationals(0x829A, {{3000000000u, 1000000000u}}, false),          // ExposureTime
            ExifBlock::rationals(0x9204, {{uint32_t(-2000000000), 1000000000u}}, true), // ExposureBiasValue
            ExifBlock::rationals(0x9206, {{4000000000u, 2u}}, false),                   // SubjectDistance
        },
        {
            ExifBlock::ascii(0x0001, "N"),                                                      // GPSLatitudeRef
            ExifBlock::rationals(0x0002, {{47, 1}, {12, 1}, {2564660003u, 100000000u}}, false), // GPSLatitude
            ExifBlock::ascii(0x0003, "E"),                                                      // GPSLongitudeRef
            ExifBlock::rationals(0x0004, {{3000000000u, 30000000u}, {0, 1}, {0, 1}}, false),    // GPSLongitude
            ExifBlock::rationals(0x0007, {{12, 1}, {30, 1}, {2250000000u, 100000000u}}, false), // GPSTimeStamp
            ExifBlock::ascii(0x001D, "2023:11:05"),                                             // GPSDateStamp
        });
    QTemporaryDir folder;
    const QString source = folder.filePath("phone.jpg");
    writeFile(source, jpegWithExif(exif));

    // exiftool, an independent reader, says what the fixture holds.
    const QJsonObject tags = exiftoolTags(source);
    const double latitude = 47 + 12 / 60.0 + 25.64660003 / 3600;
    EXPECT_NEAR(tags["GPSLatitude"].toDouble(), latitude, 1e-9);
    EXPECT_NEAR(tags["GPSLongitude"].toDouble(), 100, 1e-9);
    EXPECT_NEAR(tags["ExposureTime"].toDouble(), 3, 1e-9);
    EXPECT_NEAR(tags["ExposureCompensation"].toDouble(), -2, 1e-9);
    EXPECT_NEAR(tags["SubjectDistance"].toDouble(), 2e9, 1);
    // If the fixture itself is wrong, the checks of the library below would mean nothing, so the
    // test ends here.
    ASSERT_FALSE(HasFailure());

    const KXDocPtr doc = openDoc(source);
    ASSERT_TRUE(doc);
    __KXMetaData* read = KXDocGetMetaData(doc);
    // A field that is missing or isn't a number gives NaN, which is near nothing, so the check
    // fails without a null pointer being read.
    const auto number = [](const KXMetaDataValue& value) {
        const double* held = std::get_if<double>(&value);
        return held ? *held : std::nan("");
    };
    EXPECT_NEAR(number((*read)[F::GPSLatitude]), latitude, 1e-9);
    EXPECT_NEAR(number((*read)[F::GPSLongitude]), 100, 1e-9);
    EXPECT_NEAR(number((*read)[F::ShutterSpeed]), 3, 1e-9);
    EXPECT_NEAR(number((*read)[F::ExposureBias]), -2, 1e-9);
    EXPECT_NEAR(number((*read)[F::FocusDistance]), 2e9, 1);
    const KXDateComponents* stamp = std::get_if<KXDateComponents>(&(*read)[F::GPSDateTime]);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->hour, 12);
    EXPECT_EQ(stamp->minute, 30);
    // 2250000000 / 10^8 is 22.5 seconds, which splits into 22 whole seconds and 500000000 ns.
    EXPECT_EQ(stamp->second, 22);
    EXPECT_EQ(stamp->nanosecond, 500000000);

    // Written again, each keeps its value where exiftool reads it; a value past 2^31 stays a positive rational.
    const KXImagePtr picture = makeTestPicture({0, 0, 16, 16}, {.depth = 8, .planes = 3});
    CFDataRef bytes = nullptr;
    // Saves the record that was read into a new picture, so the tags in this file come from the
    // library's writer and not from the hand-made block.
    ASSERT_OK(KXImageFormatSaveImageToData4(picture, nullptr, kKXImageFormatJPEG, nullptr, &bytes, read));
    const QString saved = folder.filePath("saved.jpg");
    writeFile(saved, KXAdoptC(bytes)->toQByteArray());
    const QJsonObject written = exiftoolTags(saved);
    // The coordinates may be off by a millionth of a degree, about a tenth of a metre, because
    // they are turned into rationals again.
    EXPECT_NEAR(written["GPSLatitude"].toDouble(), latitude, 1e-6);
    EXPECT_NEAR(written["GPSLongitude"].toDouble(), 100, 1e-6);
    EXPECT_NEAR(written["ExposureTime"].toDouble(), 3, 1e-9);
    EXPECT_NEAR(written["ExposureCompensation"].toDouble(), -2, 1e-9);
    EXPECT_NEAR(written["SubjectDistance"].toDouble(), 2e9, 1);
    EXPECT_EQ(written["GPSTimeStamp"].toString(), "12:30:22.5");
}

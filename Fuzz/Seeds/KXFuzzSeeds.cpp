// Writes a small starting corpus for each fuzz target, made by the library's own writers, so that a run begins from
// well-formed files of every kind that a reader takes. Usage: kxfuzzseeds FOLDER, which gets a folder for each target.
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ImageCache/KXImageCacheDatabase.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXZipArchive.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cstdio>

namespace {

// Builds small valid and deliberately odd inputs in memory, or in a scratch file where a writer
// needs a path, and stores each in a folder named for its fuzz target. The builder functions pass
// nothing to each other: they share gRoot and end in save, which makes the folder and ends the
// program if a file can't be written. main sets gRoot before it runs the first builder, because
// save and the scratch paths both start from it. An encoder that reports an error usually costs
// its own seed and the run goes on.
QString gRoot;

// Callers don't check for failure, since a failed write exits here with 1. A file of the same name
// in the same folder is replaced, so names must differ within a target; strips.tif can appear
// twice because it goes to two targets.
void save(const char* target, const QString& name, const QByteArray& bytes)
{
    const QString folder = gRoot + u'/' + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "kxfuzzseeds: can't write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A null reference gives an empty array, so a writer that made nothing leads to an empty seed and
// not to a null dereference.
QByteArray bytesOf(CFDataRef data)
{
    return data ? data->toQByteArray() : QByteArray();
}

// A file that can't be opened reads as empty, which the caller can't tell from a file of no bytes.
QByteArray readBack(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores one list in both encodings, so the target meets the binary and the XML parser with the
// same content: the stem "mixed" gives mixed.bplist and mixed.plist.
void writeLists(const char* target, const QString& stem, CFPropertyListRef list)
{
    save(target, stem + ".bplist", bytesOf(CFPropertyListWrite(list, kCFPropertyListBinaryFormat_v1_0).get()));
    save(target, stem + ".plist", bytesOf(CFPropertyListWrite(list, kCFPropertyListXMLFormat_v1_0).get()));
}

void propertyLists()
{
    // The length is given because the bytes begin with a NUL, at which a plain string constructor
    // would stop and leave the blob empty.
    const QByteArray blob("\0\1\2\3", 4);
    // Mixes the value types in one dictionary: non-ASCII text, a negative integer, a real, a
    // boolean, a date, raw bytes, and an array that itself holds an empty dictionary.
    const CFMutableDictionaryPtr list = __CFDictionary::make({
        {CFSTR("name"), CFSTR("Ünïcode text")},
        {CFSTR("count"), __CFNumber::makeInteger(-42)},
        {CFSTR("ratio"), __CFNumber::makeReal(0.5)},
        {CFSTR("on"), true},
        {CFSTR("when"), __CFDate::make(700000000)},
        {CFSTR("blob"), __CFData::make(blob)},
        {CFSTR("list"), __CFArray::make({CFSTR("a"), __CFNumber::makeInteger(1 << 20), __CFDictionary::make()})},
    });
    writeLists("FuzzPropertyList", "mixed", list.get());
}

// The same settings, layers and snapshots go into a plain and a compressed archive, so the two
// seeds differ just in how they are packed. The third seed is the layer dictionary alone, as a
// bare XML list with no archive around it.
void settingsArchives()
{
    const CFMutableDictionaryPtr info = __CFDictionary::make({
        {CFSTR("class_id"), CFSTR("pc_stack_ctrlr_doc_id")},
        {CFSTR("layers"), __CFArray::make({__CFDictionary::make({{CFSTR("class_id"), CFSTR("stack_ctrlr_pc_id")},
                                                                 {CFSTR("exposure"), __CFNumber::makeReal(0.5)}})})},
    });
    const auto snapshots = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    const auto manager = KXMakeShared<PCStackUserSnapshotMgr>();
    PCStackUserSnapshot* snapshot = nullptr;
    const CFDataPtr state = __CFData::make(QByteArray("a layer's state"));
    manager->makeSnapshot(state.get(), "Warm", snapshot);
    // The snapshot is made in the manager before the manager joins the collection, so the
    // collection has something to write when the archives are made below.
    snapshots->addSnapshotMgr(manager.get());

    PCStackSettings settings;
    settings.setDevelop(true);
    settings.setFilteredImageRectAt100({0, 0, 64, 48});
    for (const bool compress : {false, true}) {
        // Starts at null on each pass and is adopted after the call, so the reference that
        // createDocArchive hands back is released once its bytes are saved.
        CFDataRef archive = nullptr;
        PCStackArchive().createDocArchive(settings, compress, info.get(), snapshots.get(), archive);
        save("FuzzSettingsArchive", compress ? "compressed.kxsettings" : "plain.kxsettings",
             bytesOf(CFDataPtr::adopt(archive).get()));
    }
    save("FuzzSettingsArchive", "older.plist",
         bytesOf(CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0).get()));
}

// The scratch file lies directly in gRoot and not in a target's folder, so it never counts as a
// seed, and it is removed once it has been read back.
void zips()
{
    const QString path = gRoot + "/scratch.zip";
    KXZipArchive archive;
    archive.openArchive(CFString::make(path).get(), true);
    // 20 bytes repeated 40 times give 800 bytes of text that deflate shrinks well.
    const QByteArray text = QByteArray("a line that repeats\n").repeated(40);
    archive.addToArchive(CFSTR("folder/text.txt"), text.constData(), text.size());
    // An entry of no bytes is legal in a zip, and gives a reader a size of zero to deal with.
    archive.addToArchive(CFSTR("empty"), "", 0);
    // The length is explicit because the second byte is a NUL; measured as a C string, the data
    // would be one byte long.
    archive.addToArchive(CFSTR("tiny.bin"), "\xff\x00\x7f", 3);
    // A zip's directory follows its entries, so the archive has to be closed before the file is
    // read back.
    archive.closeArchive();
    save("FuzzZip", "entries.zip", readBack(path));
    QFile::remove(path);
}

// Makes a 12 by 8 image with a fixed pattern, so that each run gives the same pixels. The pattern
// is laid by byte and not by sample, which lets one loop serve 8 and 16 bits.
KXImagePtr picture(int planes, int depth)
{
    KXImagePtr image = KXImageMake({0, 0, 12, 8}, depth, planes);
    for (int y = 0; y < 8; ++y) {
        // A row has 12 * planes * depth / 8 bytes: 36 for 8-bit RGB, 96 for four planes of 16
        // bits. Values wrap at 256, so x = 12 in row 1 gives 252 + 37 = 289, stored as 33.
        uint8_t* row = image->row(y);
        for (int x = 0; x < 12 * planes * depth / 8; ++x)
            row[x] = uint8_t(x * 21 + y * 37);
    }
    return image;
}

void images()
{
    KXEncodeRequest request;
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const std::span<const uint8_t> icc = KXColorProfileGetICCData(srgb);
    // The span only points at the profile's bytes, while this constructor copies them, so the
    // request doesn't depend on how long the profile lives.
    request.icc = QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size()));
    request.densityUnit = kKXDensityUnitsPerInch;
    request.densityX = request.densityY = 300;
    // The encoders share one signature, so a new seed takes one more row here, provided its
    // encoder accepts that number of planes and that depth.
    const struct {
        const char* name;
        int (*encode)(const __KXImage*, const KXEncodeRequest&, QByteArray&);
        int planes;
        int depth;
    } kinds[] = {
        {"grey.jpg", KXEncodeJPEG, 1, 8}, {"rgb.jpg", KXEncodeJPEG, 3, 8},    {"rgba16.png", KXEncodePNG, 4, 16},
        {"grey.png", KXEncodePNG, 1, 8},  {"rgb16.tif", KXEncodeTIFF, 3, 16}, {"rgba.tif", KXEncodeTIFF, 4, 8},
        {"rgb.webp", KXEncodeWebP, 3, 8}, {"rgba.webp", KXEncodeWebP, 4, 8},  {"rgb.heic", KXEncodeHEIC, 3, 8},
    };
    for (const auto& kind : kinds) {
        QByteArray file;
        // A kind that its encoder refuses is left out, and the loop goes on to the next.
        if (kind.encode(picture(kind.planes, kind.depth).get(), request, file) == kKXNoError)
            save("FuzzImage", kind.name, file);
    }
    // Strips of many rows, which a band reader inflates whole.
    const KXImagePtr tall = KXImageMake({0, 0, 64, 300}, 8, 3);
    // 300 rows are far more than picture() gives, so the encoder has enough of them to fill more
    // than one strip. The loop runs over rowBytes(), so any padding at the end of a row is filled
    // too.
    for (int y = 0; y < tall->height(); ++y) {
        uint8_t* row = tall->row(y);
        for (int x = 0; x < tall->rowBytes(); ++x)
            row[x] = uint8_t(x * 7 + y * 3);
    }
    QByteArray strips;
    if (KXEncodeTIFF(tall.get(), request, strips) == kKXNoError)
        save("FuzzImage", "strips.tif", strips);
    // Several strips, which a metadata write moves within the file.
    if (KXEncodeTIFF(tall.get(), request, strips) == kKXNoError)
        save("FuzzMetaDataWrite", "strips.tif", strips);
}

/// Files that metadata is written into: JPEGs of ours, one tagged already and one progressive, of many scans; and a
/// PNG and a TIFF, which take the whole file's road; a damaged ISO-media head, which none of them is; and a TIFF
/// whose directory repeats a tag.
void metaDataWrites()
{
    // Left at its defaults, where images() sets a profile and a density.
    const KXEncodeRequest request;
    const KXImagePtr rgb = picture(3, 8);
    const struct {
        const char* name;
        int (*encode)(const __KXImage*, const KXEncodeRequest&, QByteArray&);
        int planes;
    } kinds[] = {{"rgb.jpg", KXEncodeJPEG, 3},
                 {"grey.jpg", KXEncodeJPEG, 1},
                 {"rgb.png", KXEncodePNG, 3},
                 {"rgb.tif", KXEncodeTIFF, 3}};
    // The depth is fixed at 8 here, so the table carries only the planes.
    for (const auto& kind : kinds) {
        QByteArray file;
        if (kind.encode(picture(kind.planes, 8).get(), request, file) == kKXNoError)
            save("FuzzMetaDataWrite", kind.name, file);
    }
    QByteArray tagged;
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    KXMetaDataSetTitle(metadata, CFSTR("Puerto"));
    KXMetaDataSetRating(metadata, 4);
    // The order matters: the encoder fills the array, then the metadata is written into that same
    // array. If either step fails, no half-made file is saved.
    if (KXEncodeJPEG(rgb.get(), request, tagged) == kKXNoError && KXMetaDataWriteFile(metadata, tagged) == kKXNoError)
        save("FuzzMetaDataWrite", "tagged.jpg", tagged);
    // This picture is a QImage because the progressive JPEG comes from Qt's own writer, which has
    // a switch for it.
    QImage image(24, 16, QImage::Format_RGB888);
    // The factors keep each channel within the 0 to 255 that QColor takes: x reaches 23 * 10 = 230
    // and y reaches 15 * 15 = 225.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 10, y * 15, 90));
    QByteArray progressive;
    QBuffer buffer(&progressive);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    // The buffer is opened first, as the condition runs from left to right, and the writer then
    // fills the progressive array behind it.
    if (buffer.open(QIODevice::WriteOnly) && writer.write(image))
        save("FuzzMetaDataWrite", "progressive.jpg", progressive);
    // An ISO-media head whose first box claims 64 MB of brands, which the reader must refuse without walking them.
    save("FuzzMetaDataWrite", "claims64mb.heic",
         QByteArray::fromHex("04000018667479706d696631000000006669663168656963ffff7e16d8fdc32460da593abd1537009513"
                             "1f9674d0da26c13f78222f916e47ad1a3c28e740d2281f32332a38935932fb8f1284f43c123e"));
    // A TIFF of one strip whose directory gives the strip's byte count twice, of which Exiv2 takes the first.
    save("FuzzMetaDataWrite", "twocounts.tif",
         QByteArray::fromBase64(
             "SUkqADwAAAB4AWMQ1bInBFSt/AkpsfeKLyGoJr9lJkE1U1buI6hm57nHBNXc+8xBUA2zhC5BNQDtw0sVDQAAAQMAAQAAAAwAAAABAQMA"
             "AQAAAAgAAAACAQMAAwAAAN4AAAADAQMAAQAAAAgAAAAGAQMAAQAAAAIAAAARAQQAAQAAAAgAAAASAQMAAQAAAAEAAAAVAQMAAQAAAAMA"
             "AAAXAQMAAQAAAOMAAAAXAQQAAQAAADQAAAAcAQMAAQAAAAEAAAA9AQMAAQAAAAIAAABTAQMAAwAAAOQAAAAAAAAACAAIAAgAASsAAQAB"
             "AA=="));
}

/// A flat RGB document of the large form, which no writer of ours makes: its layer section's length takes eight bytes
/// and each packed row's count four; every row is one literal run.
QByteArray flatLargeDocument(int width, int height)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly); // Big-endian, as the format is.
    // writeRawData puts down just these four bytes; streaming the string with << would put its
    // length in front.
    out.writeRawData("8BPS", 4);
    // Version 2 marks the large form, where an ordinary document has 1; the six zero bytes after
    // it are reserved.
    out << quint16(2) << quint16(0) << quint16(0) << quint16(0);
    // Three channels, then height before width, 8 bits a channel, and colour mode 3, which is RGB.
    out << quint16(3) << quint32(height) << quint32(width) << quint16(8) << quint16(3);
    // Empty colour data, image resources and layer section, the last with its eight-byte length;
    // then compression 1, which is PackBits.
    out << quint32(0) << quint32(0) << quint64(0) << quint16(1);
    // The byte counts of all rows come before the first row's data. A row takes one run header and
    // its literal bytes, so a width of 8 counts 9, and a height of 6 gives 18 counts for the three
    // planes.
    for (int row = 0; row < 3 * height; ++row)
        out << quint32(width + 1);
    // The planes follow each other and are not interleaved: with a height of 6, rows 0 to 5 are
    // red, 6 to 11 green and 12 to 17 blue.
    for (int row = 0; row < 3 * height; ++row) {
        // In PackBits a header of n from 0 to 127 means that n + 1 literal bytes follow, so 7
        // announces 8. This holds for widths of 1 to 128; a wider row would need several runs.
        out << quint8(width - 1);
        for (int x = 0; x < width; ++x)
            out << quint8((row * 37 + x * 11) % 256);
    }
    return bytes;
}

// Goes from a bare composite to one layer, then to a second layer with a mask, and last to the
// large form, so that each seed adds structure to the one before. The composite is the same
// picture throughout.
void layeredDocuments()
{
    const KXImagePtr composite = picture(3, 8);
    QByteArray flat;
    if (KXEncodePSD(composite.get(), {}, flat) == kKXNoError)
        save("FuzzPSD", "flat.psd", flat);
    KXDecodedLayer layer;
    layer.name = QStringLiteral("Layer 1");
    // The layer begins away from the origin, so its bounds differ from the composite's and a
    // reader has to place it.
    layer.bounds = {2, 1, 12, 8};
    layer.image = picture(4, 8);
    QByteArray layered;
    if (KXEncodePSD(composite.get(), {layer}, layered) == kKXNoError)
        save("FuzzPSD", "layered.psd", layered);
    // A layer with what a layer record holds besides its pixels: a blend mode, an opacity, a hidden flag and a mask.
    KXDecodedLayer masked = layer;
    masked.blend = 'mul ';
    masked.opacity = 128;
    masked.visible = false;
    masked.mask = picture(1, 8);
    masked.maskBounds = {2, 1, 12, 8};
    QByteArray withMask;
    if (KXEncodePSD(composite.get(), {layer, masked}, withMask) == kKXNoError)
        save("FuzzPSD", "masked.psd", withMask);
    QByteArray large;
    // The final argument asks for the large form, with the masked layer alone in it.
    if (KXEncodePSD(composite.get(), {masked}, large, {}, true) == kKXNoError)
        save("FuzzPSD", "masked.psb", large);
    // A width of 8 stays well within the 128 bytes that one literal run can hold.
    save("FuzzPSD", "flat.psb", flatLargeDocument(8, 6));
}

// Three small DNG files from one base: a mosaic, one with no mosaic pattern, and one with the
// X-Trans pattern.
void raws()
{
    SyntheticDNG mosaic;
    mosaic.width = 32;
    mosaic.height = 24;
    save("FuzzRaw", "bayer.dng", mosaic.bytes());
    SyntheticDNG linear = mosaic;
    linear.pattern.clear();
    save("FuzzRaw", "linear.dng", linear.bytes());
    // Copied from the mosaic and not from the linear file, whose pattern has been cleared.
    // Orientation 6 is a quarter turn, so the upright picture has its width and height swapped.
    SyntheticDNG xtrans = mosaic;
    xtrans.pattern = SyntheticDNG::kXTrans;
    xtrans.orientation = 6;
    save("FuzzRaw", "xtrans.dng", xtrans.bytes());
}

// Gives each choice in the format an example: a platform target as a list of version parts and as
// a plain true, an allow list with a negative device number, and a model with no limits on
// devices. It serves as the manifest entry of each model archive and as a seed by itself. Of the
// files it names, modelArchives() stores model.onnx but neither "b" nor "plugin".
const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
 <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string>
   <key>minimumTarget</key><dict><key>windows</key><array><integer>10</integer><integer>0</integer></array></dict>
   <key>allow_list</key><array><dict><key>vendor</key><integer>4318</integer>
     <key>devices</key><array><integer>1</integer><integer>-3</integer></array>
     <key>executionProviders</key><array><string>CPUExecutionProvider</string></array></dict></array></dict>
 <dict><key>type</key><string>tflite</string><key>file</key><string>b</string>
   <key>maximumTarget</key><dict><key>windows</key><true/></dict></dict>
</array>
<key>problems</key><dict><key>denoise</key><dict><key>version</key><integer>3</integer>
  <key>displayName</key><dict><key>en</key><string>Denoise</string></dict></dict></dict>
<key>plugins</key><array><string>plugin</string></array>
</dict></plist>)";

void modelArchives()
{
    // Four escaped bytes and the word "test" make the 8. The last escape ends at the t, which is
    // not a hex digit.
    const QByteArray weights("\x08\x07\x12\x04test", 8);
    // Each row has its own writer, so no state passes from one archive to the next. index.flat and
    // scrambled.flat share the same scramble value and differ in the last flag.
    const struct {
        const char* name;
        KXSharedPtrCpp<KXCoreMLArchiveWriter> writer;
        uint64_t scramble;
        bool everything;
    } kinds[] = {
        {"plain.flat", KXMakeShared<KXCoreMLArchiveWriterFlat>(), kKXCoreMLArchiveScrambleNone, false},
        {"index.flat", KXMakeShared<KXCoreMLArchiveWriterFlat>(), kKXCoreMLArchiveScrambleV2, false},
        {"scrambled.flat", KXMakeShared<KXCoreMLArchiveWriterFlat>(), kKXCoreMLArchiveScrambleV2, true},
        {"plain.zip", KXMakeShared<KXCoreMLArchiveWriterZip>(), kKXCoreMLArchiveScrambleNone, false},
        {"scrambled.zip", KXMakeShared<KXCoreMLArchiveWriterZip>(), kKXCoreMLArchiveScrambleV2, true},
    };
    const QString path = gRoot + "/scratch.kxml";
    for (const auto& kind : kinds) {
        // Clears the previous archive, or one that an interrupted run left behind, so that each
        // writer starts with no file at the path.
        QFile::remove(path);
        kind.writer->create(__CFURL::fromPath(path).get(), kind.scramble, kind.everything);
        kind.writer->writeFile(CFSTR("manifest"), __CFData::make(kManifest).get());
        kind.writer->writeFile(CFSTR("model.onnx"), __CFData::make(weights).get());
        // A name with a slash gives the reader an entry inside a folder.
        kind.writer->writeFile(CFSTR("examples/one"), __CFData::make(QByteArray("x")).get());
        // Closed before the file is read back, so that whatever the writer still holds or adds at
        // the end is in the seed.
        kind.writer->close();
        save("FuzzModelArchive", kind.name, readBack(path));
    }
    QFile::remove(path);
    save("FuzzManifest", "model.plist", kManifest);
}

// Lays the file out by hand: an eight-letter tag, a 64-bit 1, the number of dimensions, the
// dimensions, a 32-bit type and then the elements. The caller must give an element size that fits
// the type, as nothing here compares them.
QByteArray tensorFile(const std::vector<int64_t>& shape, KXCoreMLTensorDataType type, int elementBytes)
{
    QByteArray file = "kxtensor";
    // Writes as many bytes as the argument's type has, in little-endian order, so the casts at the
    // calls below set the width of each field.
    const auto put = [&](auto value) {
        const auto little = qToLittleEndian(value);
        file.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    put(uint64_t(1));
    put(int64_t(shape.size()));
    // Starting at 1 makes an empty shape a single element, while a dimension of 0 would leave the
    // file with no data.
    int64_t count = 1;
    for (const int64_t dimension : shape) {
        put(dimension);
        count *= dimension;
    }
    put(int32_t(type));
    // A shape of {2, 3} with 4-byte elements gives 6 * 4 = 24 data bytes, and a whole file of 8 +
    // 8 + 8 + 16 + 4 + 24 = 68.
    for (int64_t index = 0; index < count * elementBytes; ++index)
        file.append(char(index * 7));
    return file;
}

// Three tensors in the binary layout with one, two and three dimensions, and then a property list
// that holds tensors as named features.
void tensors()
{
    save("FuzzTensor", "float.kxtensor", tensorFile({2, 3}, kKXCoreMLTensorFloat32, 4));
    save("FuzzTensor", "int64.kxtensor", tensorFile({1, 2, 2}, kKXCoreMLTensorInt64, 8));
    save("FuzzTensor", "half.kxtensor", tensorFile({3}, kKXCoreMLTensorFloat16, 2));

    std::vector<KXCoreMLFeatureValue> values;
    for (const auto& [name, type] :
         {std::pair {CFSTR("image"), kKXCoreMLTensorFloat32}, std::pair {CFSTR("labels"), kKXCoreMLTensorInt32}}) {
        KXCoreMLTensor tensor(KXCoreMLShape {1, 2, 3}, type);
        // The same byte throughout gives a plain value in both types: about 0.747 as a 32-bit
        // float and 1061109567 as a 32-bit integer. It has to happen before the tensor is moved
        // into the list.
        std::memset(tensor.data(), 0x3f, tensor.byteCount());
        values.emplace_back(name, std::move(tensor));
    }
    const CFMutableDictionaryPtr features = KXCoreMLTensorSerialization::createFeatureValuesDictionary(values);
    // One dictionary stands under both keys, so the inputs and the outputs are the same features.
    const CFMutableDictionaryPtr root
        = __CFDictionary::make({{CFSTR("inputs"), features}, {CFSTR("outputs"), features}});
    writeLists("FuzzTensor", "example", root.get());
}

void colorTables()
{
    // The library fills in this table, while the other tables below are written out as text.
    QByteArray identity;
    KXRaw3DLut::loadDefaultCube(identity);
    save("FuzzColorTable", "identity.cube", identity);
    // A one-dimensional table of size 2 has two rows, and its last row differs by channel, so the
    // three curves are not alike.
    save("FuzzColorTable", "curves.cube",
         "TITLE \"curves\"\nLUT_1D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n0 0 0\n1 0.9 0.8\n");
    // Holds both kinds of table in one file: 2 rows for the curves, then 2 * 2 * 2 = 8 rows for
    // the cube, in which red changes fastest.
    save("FuzzColorTable", "both.cube",
         "LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\n0 0 0\n1 1 1\nLUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\n"
         "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Three grid points on the third line call for 3 * 3 * 3 = 27 rows. Blue changes fastest here,
    // the reverse of the cube files.
    QByteArray table = "# mesh\nMesh 1 10\n0 511 1023\n";
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b)
                table += QByteArray::number(r * 511) + ' ' + QByteArray::number(g * 511) + ' '
                       + QByteArray::number(b * 511) + '\n';
    save("FuzzColorTable", "mesh.3dl", table);
    for (const auto& [name, code] :
         {std::pair {"srgb.icc", kKXColorProfileSRGB}, std::pair {"adobe.icc", kKXColorProfileAdobeRGB},
          std::pair {"linear.icc", kKXColorProfileLinearProPhoto}}) {
        // Held for the whole pass, because the span below points into the profile's data until the
        // bytes are copied for save.
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(code);
        const std::span<const uint8_t> icc = KXColorProfileGetICCData(profile);
        save("FuzzColorTable", name, QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
    }
}

void catalogRecords()
{
    // Works through the base class, so the seven kinds get the same common fields and their
    // records differ by what each kind writes itself. The name goes into the path too: "photo"
    // becomes /photos/photo.
    const auto fill = [](KXExploreBaseItem& item, const char* name) {
        item.setName(name);
        item.setPath(KXQtPath(QStringLiteral("/photos/") + name, false, 7));
        item.setGuid("guid-1");
        item.setCreationDate(QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC));
        // The key's length is given as 6 because it contains a NUL; without the length it would
        // end after "FOLD".
        item.setParent(KXExploreKey(std::string("FOLD\0\1", 6), KXExploreKey::kOriginExploreService));
        const CFDataPtr token = __CFData::make(QByteArray("bookmark"));
        item.setSecurityToken(token);
        // One publish entry, so that the record's list of them is not empty.
        item.addPublishData({"id1", KXExplorePublishData::PublishService(2), "http://x/1",
                             QDateTime(QDate(2023, 3, 3), QTime(3, 3), Qt::UTC)});
        return item.toByteArray();
    };
    // The name here serves as the item's name, the end of its path and the stem of the seed, so it
    // must be unique in this table.
    const std::pair<const char*, KXSharedPtrCpp<KXExploreBaseItem>> items[] = {
        {"folder", KXMakeShared<KXExploreFolder>()},   {"photo", KXMakeShared<KXExplorePhoto>()},
        {"album", KXMakeShared<KXExploreAlbum>()},     {"file", KXMakeShared<KXExploreFile>()},
        {"version", KXMakeShared<KXExploreVersion>()}, {"video", KXMakeShared<KXExploreVideo>()},
        {"stack", KXMakeShared<KXExploreStack>()},
    };
    for (const auto& [name, item] : items)
        save("FuzzCatalogRecord", QString::fromLatin1(name) + ".record", fill(*item, name));
}

void componentManifests()
{
    // The first asset fills in the fields, with a size as a number and another as a string, and a
    // name that mixes a slash with an escaped backslash. The second has an empty uuid and an
    // unknown type, so a reader also meets an entry that lacks most of its fields.
    save("FuzzManifest", "assets.json", R"({"api_version": 1, "assets": [
 {"uuid": "7d3c", "name": "/models\\denoise.kxml/", "path": "models/denoise.kxml", "type": "model",
  "version": 3, "size": 1024, "url_size": "2048", "checksum": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
  "created_date": "2024-01-02T03:04:05Z", "expiration": "2030-01-01T00:00:00Z",
  "requirements": {"platform": "win", "vram": 2048, "minOS": "10.0"}, "dependencies": ["a", "b"],
  "installed_path": {"path": "/data/models/denoise.kxml", "folder": false}},
 {"uuid": "", "type": "unknown"}]})");
}

// Shared by the sidecar, preset store, recommended preset builders. The blob is stored as given,
// and the callers pass short plain text, so the settings inside these seeds are not a real
// archive.
KXSharedPtrCpp<KXNDPresetWrapper> settingsRecord(const char* name, const QByteArray& blob)
{
    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setName(QString::fromLatin1(name));
    record->setPluginID({"KXPluginDevelop"});
    record->setData(__CFData::make(blob).get(), false);
    return record;
}

void sidecars()
{
    // The two ids differ in their last digit, so the names taken from their last four characters
    // are 0001.jpg and 0002.jpg.
    const QString guids[] = {QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0001"),
                             QStringLiteral("0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0002")};
    // Both file types get the same photos and settings, so the two seeds show what the type alone
    // changes.
    for (const int type : {int(KXNDSettingsFile::kTypePhotoSidecar), int(KXNDSettingsFile::kTypePresetFile)}) {
        const auto file = KXMakeShared<KXNDSettingsFile>();
        file->setType(type);
        for (const QString& guid : guids) {
            // Comes before the name is set, since the next statement dereferences the photo's
            // settings and this call is what gives the photo some.
            file->setSettingForPhoto(guid, 2, "KXPluginDevelop", settingsRecord("look", "settings").get());
            file->photoSettings(guid)->setName(guid.right(4) + ".jpg");
        }
        QByteArray bytes;
        if (KXNDServiceSidecarTools().makeSidecarData(file.get(), bytes) == kKXNoError)
            save("FuzzSidecar", type == KXNDSettingsFile::kTypePhotoSidecar ? "photos.vyn" : "preset.kxp", bytes);
    }
}

void presetStoreRecords()
{
    const auto record = settingsRecord("Warm", "settings archive");
    // One string takes the three records in turn. Each is copied and saved before the next call
    // writes to it, so the order of the blocks can change but a save can't be put off.
    std::string bytes;
    if (record->makeRawMetadata(false, bytes) == kKXNoError)
        save("FuzzPresetStoreRecord", "metadata.record", QByteArray::fromStdString(bytes));
    if (record->makeRawSettings(bytes) == kKXNoError)
        save("FuzzPresetStoreRecord", "settings.record", QByteArray::fromStdString(bytes));
    const auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName(QStringLiteral("Portraits"));
    if (category->makeRawData(bytes) == kKXNoError)
        save("FuzzPresetStoreRecord", "category.record", QByteArray::fromStdString(bytes));
}

void imageCacheRecords()
{
    KXImageCacheDatabase::Entry entry;
    entry.id = QStringLiteral("6b1f2c8e-3d4a-4f5b-8c9d-0e1f2a3b4c5d");
    entry.width = 640;
    entry.height = 480;
    entry.date = 1700000000;
    entry.size = 123456;
    entry.type = 2;
    entry.userRef = QStringLiteral("user");
    entry.display = QStringLiteral("display");
    entry.format = kKXImageFormatJPEG;
    entry.ext = QStringLiteral("jpg");
    // A nested object with an array, so that the entry's free-form part is more than a flat value.
    entry.optionalData = QJsonObject {{"crop", QJsonArray {1, 2, 3, 4}}};
    entry.imageOrigin = {5, 6};
    // The origin has a flag of its own, so the two are set together.
    entry.hasImageOrigin = true;
    save("FuzzImageCacheRecord", "entry.json", entry.toJson());
    // The totals are a second kind of record for the same target, with key names of their own
    // beside the two numbers.
    KXImageCacheDatabase::MetaData totals;
    totals.sizeKey = QStringLiteral("size");
    totals.entriesKey = QStringLiteral("entries");
    totals.size = 1 << 20;
    totals.entries = 12;
    save("FuzzImageCacheRecord", "totals.json", totals.toJson());
}

void lineMasks()
{
    KXLineMaskShape shape;
    // The first corner has a negative y, so the outline reaches above the origin and the reader
    // meets signed coordinates.
    shape.moveTo({45, -15});
    shape.lineTo({125, 0});
    shape.lineTo({70, 45});
    shape.close();
    CFDataPtr blob;
    if (shape.createData(blob) == kKXNoError)
        save("FuzzLineMask", "triangle.shape", bytesOf(blob.get()));
    QByteArray strokes;
    QDataStream stream(&strokes, QIODevice::WriteOnly);
    // Byte order and precision apply to what is streamed after them, so both are set before the
    // first element. With double precision, QDataStream writes a float as eight bytes too.
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    // Three strokes with centres (0, 0), (10, 5) and (20, 10), written one after another with no
    // count in front.
    for (int i = 0; i < 3; ++i) {
        StrokeElement element;
        element.center = {float(10 * i), float(5 * i)};
        element.innerRadius = 4;
        element.outerRadius = 9;
        element.opacity = 0.5f;
        element.write(stream);
    }
    save("FuzzLineMask", "strokes.bin", strokes);
}

void segmentMaps()
{
    constexpr int width = 9, height = 7;
    std::vector<uint16_t> labels(width * height);
    // Labels come in runs that go past the ends of the 9-wide rows: 0 for the first 20 pixels, 1
    // for the next 10, 700 for pixels 30 to 39, then 2 and 3. 700 doesn't fit in one byte, so the
    // high byte of a label is used as well.
    for (int i = 0; i < width * height; ++i)
        labels[size_t(i)] = uint16_t(i / 10 == 3 ? 700 : i / 20);
    // The writers take bytes, so each call gives a row stride of 9 * 2 = 18 and 2 bytes a label.
    // The pointer holds as long as the vector isn't resized.
    const auto* pixels = reinterpret_cast<const unsigned char*>(labels.data());
    const struct {
        const char* name;
        int (*write)(const unsigned char*, int, int, int, int, const __CFData*&);
    } forms[] = {{"labels.rle", KXSegmentMapCreateCompressedDataRLE},
                 {"labels.lzw", KXSegmentMapCreateCompressedDataLZW},
                 {"labels.png", KXSegmentMapCreateCompressedDataPNG}};
    for (const auto& form : forms) {
        // Null again for each form, and adopted after a successful write so that the data is
        // released once it is saved.
        const __CFData* data = nullptr;
        if (form.write(pixels, width, height, width * 2, 2, data) == kKXNoError)
            save("FuzzSegmentMap", form.name, bytesOf(CFDataPtr::adopt(data).get()));
    }
}

void recommendedPresets()
{
    const auto preset = settingsRecord("Warm", "settings archive");
    CFDataRef made = nullptr;
    // Without a record there is nothing to store in the database either, so both seeds are given
    // up.
    if (KXCoreMLRecommendedPresetDatabase::createDataFromPreset(preset.get(), made) != kKXNoError)
        return;
    const CFDataPtr record = CFDataPtr::adopt(made);
    save("FuzzRecommendedPreset", "warm.record", bytesOf(record.get()));

    // A small database of two entries, made as the catalog makes the user's own.
    const QString path = gRoot + QStringLiteral("/presets.db");
    {
        KXCoreMLVectorDatabaseOptions options;
        KXCoreMLRecommendedPresetDatabase::createOptions(false, options);
        // Set after createOptions, so that it isn't overwritten, and before open, which takes the
        // options. At 2, the two entries fill one chunk.
        options.vectorsPerChunk = 2;
        KXCoreMLVectorDatabase database;
        if (database.open(options, std::filesystem::path(path.toStdString())) != kKXNoError)
            return;
        for (int i = 0; i < 2; ++i) {
            KXCoreMLTensor vector(options.shape, options.dataType);
            // Keys have the length that the options ask for, all 'a' for the first and all 'b' for
            // the second, so the second entry doesn't fall on the first one's key.
            std::string key(size_t(options.keySize), char('a' + i));
            database.put(vector, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                         CFDataGetBytePtr(record.get()), uint64_t(CFDataGetLength(record.get())));
        }
    }
    // The block above has ended the database object, so nothing here still has the file in use
    // when it is read and removed.
    save("FuzzVectorDatabase", "two.db", readBack(path));
    QFile::remove(path);
}

// Replies for which the library has a toJson or a converter are made with it, and the other two
// are written out by hand.
void syncReplies()
{
    KXCloudConnectAsset asset;
    asset.guid = QStringLiteral("asset-1");
    asset.name = QStringLiteral("brush");
    asset.uri = QStringLiteral("assets/brush");
    save("FuzzSyncReply", "asset.json", QJsonDocument(asset.toJson()).toJson(QJsonDocument::Compact));
    _KXCloudConnectClientData client;
    client.clientGuid = QStringLiteral("client-1");
    client.clientName = QStringLiteral("desk");
    client.clientType = QStringLiteral("linux");
    client.timestamp = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    save("FuzzSyncReply", "client.json", QJsonDocument(client.toJson()).toJson(QJsonDocument::Compact));
    KXNDPresetCategory category;
    category.setName(QStringLiteral("Portraits"));
    QJsonObject categoryJson;
    if (KXCloudConnectService::presetCategoryToJson(category, categoryJson) == kKXNoError)
        save("FuzzSyncReply", "categories.json",
             QJsonDocument(QJsonArray {categoryJson}).toJson(QJsonDocument::Compact));
    // A whole item as a service would send it: its settings in base64, and its files in an object
    // whose keys are numbers written as strings.
    save("FuzzSyncReply", "record.json", R"({"guid": "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0001", "item_type": 1,
 "setting": {"uuid": "7d3c", "name": "Warm", "data": "c2V0dGluZ3M=", "plugin_id": ["KXPluginDevelop"]},
 "files": {"1": {"id": "drive-1", "timestamp": "2024-01-02T03:04:05Z", "type": 1, "size": 10}},
 "session_token": "secret"})");
    // Two shapes of hint in one list: one with the guid at the top level, the other with it inside
    // a key that also gives an origin.
    save("FuzzSyncReply", "hints.json",
         R"([{"guid": "a", "hint": 3}, {"key": {"guid": "b", "origin": 1}, "order": 2}])");
}

void previewStateMachines()
{
    // The path begins with a colon, so the file comes from the resources built into the program.
    // If it can't be opened, this target gets no seed and the run goes on.
    QFile file(":/PreviewService/PreviewSvc.json");
    if (file.open(QIODevice::ReadOnly))
        save("FuzzPreviewStateMachine", "PreviewSvc.json", file.readAll());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxfuzzseeds FOLDER\n");
        return 1;
    }
    // Made absolute once, so the paths built from it don't depend on the working directory later
    // on.
    gRoot = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Made up front because some builders open a scratch file directly in this folder, without the
    // mkpath that save does.
    QDir().mkpath(gRoot);
    propertyLists();
    settingsArchives();
    zips();
    images();
    metaDataWrites();
    layeredDocuments();
    raws();
    modelArchives();
    tensors();
    colorTables();
    catalogRecords();
    componentManifests();
    sidecars();
    presetStoreRecords();
    imageCacheRecords();
    lineMasks();
    segmentMaps();
    recommendedPresets();
    syncReplies();
    previewStateMachines();
    return 0;
}

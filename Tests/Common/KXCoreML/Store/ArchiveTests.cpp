/*
 * Writes archives in the FLAT and ZIP formats, reads them back, and checks the scrambling helpers,
 * the manifest parser and the problem selectors that go with them. The parameterized tests share
 * one path: a writer is created, takes the manifest and then the entries, and is closed before a
 * reader is opened on the same URL. The flat file tests assemble the bytes by hand instead, so
 * that single fields can be made wrong. Most failures are checked by status code, along with what
 * the failed call leaves in its output.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveReaderFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Common/KXCoreML/Store/KXCoreMLProblemID.h"
#include "Platform/Core/KXUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>

namespace {

// The type is in upper case here, and the round trip still expects kKXCoreMLModelTypeONNX from it.
// The model file it names need not be in the archive for a reader to open.
const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>ONNX</string><key>file</key><string>model.onnx</string></dict></array>
</dict></plist>)";

// The name does double duty: it must equal what the reader's type() returns, and it becomes the
// test name suffix, where GoogleTest takes only letters, digits and underscores.
struct ArchiveKind {
    const char* name;
    // A factory rather than a writer, so every archive gets a fresh one. A lambda converts to this
    // plain function pointer only while it captures nothing.
    KXSharedPtrCpp<KXCoreMLArchiveWriter> (*make)();
};
const ArchiveKind kKinds[] = {
    {"FLAT", [] { return KXSharedPtrCpp<KXCoreMLArchiveWriter>(KXMakeShared<KXCoreMLArchiveWriterFlat>()); }},
    {"ZIP", [] { return KXSharedPtrCpp<KXCoreMLArchiveWriter>(KXMakeShared<KXCoreMLArchiveWriterZip>()); }},
};

CFDataPtr bytes(const QByteArray& text)
{
    return CFData::make(text);
}

// GoogleTest builds a new fixture for each test, so the folder is new each time and file names
// need to differ only within one test.
class Archive : public testing::TestWithParam<ArchiveKind> {
protected:
    CFURLPtr url(const QString& name) const { return CFURL::fromPath(mFolder.filePath(name)); }

    /// Writes the manifest and the given entries, and opens the result.
    KXSharedPtrCpp<KXCoreMLArchiveReader> write(const QString& file, uint64_t version, bool everything,
                                                const std::vector<std::pair<QString, QByteArray>>& entries)
    {
        const auto writer = GetParam().make();
        EXPECT_OK(writer->create(url(file).get(), version, everything));
        EXPECT_OK(writer->writeFile(kKXCoreMLArchiveManifestName, bytes(kManifest).get()));
        for (const auto& [name, data] : entries)
            EXPECT_OK(writer->writeFile(CFString::make(name).get(), bytes(data).get()));
        EXPECT_OK(writer->close());
        // Closing a second time must succeed too and leave the finished archive readable.
        EXPECT_OK(writer->close());

        KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
        // Both formats are written under the same .kxmlc extension, so the kind of reader can't be
        // told from the file name.
        EXPECT_OK(KXCoreMLArchiveCreateReaderForURL(url(file).get(), reader.out()));
        return reader;
    }

    QTemporaryDir mFolder;
};

QByteArray extract(KXCoreMLArchiveReader* reader, const char* name)
{
    CFDataPtr data;
    return reader->extractDataCopy(CFString::make(name).get(), data.out()) == kKXNoError ? data->toQByteArray()
                                                                                         : QByteArray("<none>");
}

TEST(ArchiveUtils, ScramblingIsReversibleAndOnlyVersionTwoExists)
{
    // 37 bytes cover two whole 16-byte key lengths and 5 bytes of a third, so a tail shorter than
    // the key is tested as well. The values run from 0 to 36 * 7 = 252, all different and all
    // within one byte.
    QByteArray plain(37, '\0');
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7);
    QByteArray scrambled = plain;
    // The call works in place. Taking data() from the non-const copy detaches it, so plain keeps
    // the original bytes for the comparisons.
    EXPECT_OK(KXCoreMLArchiveEncryptData(2, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size()));
    EXPECT_NE(scrambled, plain);
    // The key repeats every 16 bytes.
    EXPECT_EQ(uint8_t(scrambled[16] - plain[16]), uint8_t(scrambled[0] - plain[0]));
    EXPECT_OK(KXCoreMLArchiveDecryptData(2, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size()));
    EXPECT_EQ(scrambled, plain);
    // Version 0 is accepted and changes nothing, whereas the unknown versions 1 and 3 are refused.
    EXPECT_OK(KXCoreMLArchiveEncryptData(0, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size()));
    EXPECT_EQ(scrambled, plain);
    for (const uint64_t version : {1, 3})
        EXPECT_EQ(KXCoreMLArchiveEncryptData(version, reinterpret_cast<uint8_t*>(scrambled.data()), 1), kKXErrBadParam);

    // The body is scrambled first and the readable tag put in front afterwards.
    // CreateDecryptPrefixData undoes both steps in one call: it reads the tag, removes it,
    // unscrambles the rest and reports the version.
    CFMutableDataPtr body;
    ASSERT_OK(KXCoreMLArchiveCreateEncryptedDataCopy(bytes(plain).get(), 2, body.out()));
    CFDataPtr tagged;
    ASSERT_OK(KXCoreMLArchiveCreateEncryptPrefixData(body, 2, tagged.out()));
    EXPECT_TRUE(tagged->toQByteArray().startsWith("encrypt=2.0.0"));
    uint64_t version = 0;
    CFDataPtr untagged;
    ASSERT_OK(KXCoreMLArchiveCreateDecryptPrefixData(tagged, &version, untagged.out()));
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(untagged->toQByteArray(), plain);

    // Only the version-2 tag with something after it counts.
    for (const QByteArray& data : {QByteArray("encrypt=2.0.0"), QByteArray("encrypt=3.0.0abc")}) {
        // On the first pass version still holds 2 from the call above, so reading 0 shows that the
        // call writes it even when it finds no usable tag. The data then comes back whole, with
        // the tag-like text still in it.
        ASSERT_OK(KXCoreMLArchiveCreateDecryptPrefixData(bytes(data).get(), &version, untagged.out()));
        EXPECT_EQ(version, 0u);
        EXPECT_EQ(untagged->toQByteArray(), data);
    }

    // Only the separators change: backslashes become slashes, while upper and lower case stay as
    // they were.
    CFStringPtr name;
    ASSERT_OK(KXCoreMLArchiveCreateNormalizedFilenameCopy(CFSTR("Model\\Weights\\a.BIN"), name.out()));
    EXPECT_EQ(name->toQString(), "Model/Weights/a.BIN");
}

// What the archive functions refuse rather than read through or cut short.
TEST(ArchiveUtils, RefusesWhatItCannotTake)
{
    // These outputs and the reader are captured by reference in the rows below, so they must be
    // set up before the loop runs the calls.
    CFDataPtr tagged;
    CFMutableDataPtr copy;
    CFDataPtr entry;
    QTemporaryDir folder;
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder.filePath("a.kxmlc"));
    ASSERT_OK(writer.create(url.get(), 0, false));
    ASSERT_OK(writer.writeFile(kKXCoreMLArchiveManifestName, bytes(kManifest).get()));
    ASSERT_OK(writer.close());
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    ASSERT_OK(KXCoreMLArchiveCreateReaderForURL(url.get(), reader.out()));
    struct Row {
        const char* name;
        std::function<int()> call;
        int status;
    };
    // For the tag row, ~uint64_t(0) is 18446744073709551615, which has 20 digits. With the 8
    // characters of "encrypt=" and the 4 of ".0.0" the tag takes 32, one over the limit of 31.
    const Row rows[] = {
        {"no data to scramble", [] { return KXCoreMLArchiveEncryptData(2, CFMutableDataRef(nullptr)); },
         kKXErrBadParam},
        {"a tag longer than 31 characters",
         [&] { return KXCoreMLArchiveCreateEncryptPrefixData(bytes("x").get(), ~uint64_t(0), tagged.out()); },
         kKXErrMemory},
        {"an entry without a name", [&] { return reader->extractDataCopy(nullptr, entry.out()); }, kKXErrBadParam},
        {"an entry without a place for it", [&] { return reader->extractDataCopy(CFSTR("manifest"), nullptr); },
         kKXErrBadParam},
        {"an entry without a destination", [&] { return reader->extractToDisk(CFSTR("manifest"), nullptr); },
         kKXErrBadParam},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.status);
    }
    // The refused tag call must leave its output empty.
    EXPECT_FALSE(tagged);
    // The largest version whose tag still fits.
    ASSERT_OK(KXCoreMLArchiveCreateEncryptPrefixData(bytes("x").get(), 999999999999999999, tagged.out()));
    EXPECT_EQ(tagged->toQByteArray(), "encrypt=999999999999999999.0.0x");
}

TEST_P(Archive, EntriesComeBackAsWrittenWithEveryScrambling)
{
    // The first two fields go to the writer, the rest are what the reader should report. With {2,
    // false} a FLAT archive reports version 2 though its entries are plain, while a zip reports 0.
    // With {0, true} there is nothing to scramble with, so everything reads back as false.
    struct Case {
        uint64_t version;
        bool everything;
        uint64_t flatVersion, zipVersion;
        bool flatEverything;
    };
    const Case cases[]
        = {{0, false, 0, 0, false}, {2, false, 2, 0, false}, {2, true, 2, 2, true}, {0, true, 0, 0, false}};
    const bool flat = std::string_view(GetParam().name) == "FLAT";
    int number = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(number);
        // The running number gives each case a file of its own, from Denoise0.kxmlc on.
        const QString file = QString("Denoise%1.kxmlc").arg(number++);
        // A FLAT archive lists a name written twice twice, and reads the first; a zip takes each name once. A name that
        // is "manifest" only when case is ignored is an entry like any other, and carries no tag.
        std::vector<std::pair<QString, QByteArray>> entries
            = {{"model.onnx", "weights of the model"}, {"dir\\a.bin", ""}, {"Manifest", "not the manifest"}};
        if (flat)
            entries.push_back({"model.onnx", "x"});
        const auto reader = write(file, test.version, test.everything, entries);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->type()->toQString(), GetParam().name);
        // The archive name is the file name without its extension; ".kxmlc" is 6 characters long.
        EXPECT_EQ(reader->name()->toQString(), file.chopped(6));
        EXPECT_EQ(reader->encryptVersion(), flat ? test.flatVersion : test.zipVersion);
        EXPECT_EQ(reader->encryptEverything(), flat ? test.flatEverything : test.zipVersion != 0);
        EXPECT_EQ(reader->sizeOnDisk(), uint64_t(QFileInfo(mFolder.filePath(file)).size()));
        EXPECT_EQ(extract(reader, "model.onnx"), "weights of the model");
        // The writer was given dir\a.bin and stored it with a slash. The reader doesn't convert
        // the name it is asked for, so the backslash form below finds nothing. An empty result
        // here means the empty entry was found.
        EXPECT_EQ(extract(reader, "dir/a.bin"), "");
        EXPECT_EQ(extract(reader, "dir\\a.bin"), "<none>");
        // Lookup is case-sensitive, which is also what keeps the entry Manifest apart from the
        // real manifest.
        EXPECT_EQ(extract(reader, "Model.onnx"), "<none>");
        EXPECT_EQ(extract(reader, "Manifest"), "not the manifest");
        ASSERT_EQ(reader->manifest().modelInfos().size(), 1u);
        EXPECT_EQ(reader->manifest().modelInfos()[0].type(), kKXCoreMLModelTypeONNX);

        // Scrambled bytes never show the text in the file; zip compresses anyway.
        if (flat)
            EXPECT_EQ(readFile(mFolder.filePath(file)).contains("weights of the model"),
                      !(test.version != 0 && test.everything));
    }
}

TEST_P(Archive, PrefixExtractionStaysInsideItsFolderAndMatchesWholeFolders)
{
    const auto reader
        = write("a.kxmlc", 2, true, {{"model/weights.bin", "w"}, {"model/sub/x.bin", "x"}, {"model2/other.bin", "o"}});
    ASSERT_TRUE(reader);
    // The target folder doesn't exist yet; extraction has to create it, and the sub folder within
    // it.
    const QString target = mFolder.filePath("out");
    ASSERT_OK(reader->extractPrefixToDisk(CFSTR("model"), CFURL::fromPath(target, true).get()));
    EXPECT_EQ(readFile(target + "/weights.bin"), "w");
    EXPECT_EQ(readFile(target + "/sub/x.bin"), "x");
    EXPECT_FALSE(QFileInfo::exists(target + "/other.bin"));
    // If the prefix were compared as bare text, model2/other.bin would match model and leave
    // 2/other.bin, which joined to the target without a separator gives out2/other.bin. Both this
    // path and the one above must stay absent.
    EXPECT_FALSE(QFileInfo::exists(target + "2/other.bin"));
    // A prefix that matches no entry is no error; there is simply nothing to write.
    EXPECT_OK(reader->extractPrefixToDisk(CFSTR("absent"), CFURL::fromPath(target, true).get()));

    // Hostile names: one that climbs two folders up from a target two folders down, one that names a root.
    const QString deep = mFolder.filePath("deep/out");
    const auto climbing = write("b.kxmlc", 0, false, {{"model/../../escaped.bin", "e"}});
    ASSERT_TRUE(climbing);
    EXPECT_EQ(climbing->extractPrefixToDisk(CFSTR("model"), CFURL::fromPath(deep, true).get()), kKXErrBadPath);
    // From deep/out, the two steps up end in the temporary folder itself, so this is where the
    // file would land if the name were followed.
    EXPECT_FALSE(QFileInfo::exists(mFolder.filePath("escaped.bin")));
    // Taking model/ off this name leaves /etc/x, an absolute path that would ignore the target
    // folder.
    const auto rooted = write("c.kxmlc", 0, false, {{"model//etc/x", "e"}});
    ASSERT_TRUE(rooted);
    EXPECT_EQ(rooted->extractPrefixToDisk(CFSTR("model"), CFURL::fromPath(deep, true).get()), kKXErrBadPath);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Archive, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<ArchiveKind>& info) { return info.param.name; });

/// A little-endian 64-bit number.
QByteArray u64(uint64_t value)
{
    // The conversion to char keeps the low 8 bits of each shifted value, so 258 gives the bytes 2
    // and 1 followed by six zeros.
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

TEST(FlatArchiveFile, HostileFilesFailCleanly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("x.kxmlc");
    const CFURLPtr url = CFURL::fromPath(path);

    // A well-formed file: one plain manifest entry at offset 21, then its index.
    const QByteArray entry = u64(0) + u64(kManifest.size()) + kManifest;
    const QByteArray name = u64(8) + "manifest";
    // The header is 5 bytes of "kxmlc", 8 of version and 8 of index offset, 21 in all. The first
    // entry starts there and the index follows it directly.
    const uint64_t indexOffset = 21 + entry.size();
    // The count and offset can be set wrong while the body length stays true, so a row fails for
    // the field it changes and not for a bad length. With one entry the body is 8 + 8 + 8 + 8 = 32
    // bytes: count, name length, name and offset.
    const auto index = [&](uint64_t count, uint64_t offset) {
        const QByteArray body = u64(count) + name + u64(offset);
        return u64(1) + u64(0) + u64(body.size()) + body;
    };
    // Wraps any index body, for rows that need other names than the single manifest entry.
    const auto indexOf = [](const QByteArray& body) { return u64(1) + u64(0) + u64(body.size()) + body; };
    const QByteArray header = "kxmlc" + u64(1);
    const QByteArray good = header + u64(indexOffset) + entry + index(1, 21);

    // A status of -1 means that any error will do; other rows fix the exact code.
    struct Case {
        const char* what;
        QByteArray file;
        int status;
    };
    // The huge values test the arithmetic as well as the limits: ~uint64_t(0) / 2 claims 2^63 - 1
    // entries in a 32-byte body, and a block length of 2^64 - 1 would wrap around when added to an
    // offset. An entry offset of good.size() points just past the last byte.
    const Case cases[] = {
        {"good", good, kKXNoError},
        {"never closed", header + u64(~uint64_t(0)) + entry + index(1, 21), kKXErrBadParam},
        {"index at 0", header + u64(0) + entry + index(1, 21), kKXErrBadParam},
        {"entry at the end", header + u64(indexOffset) + entry + index(1, good.size()), kKXErrBadParam},
        {"huge entry count", header + u64(indexOffset) + entry + index(~uint64_t(0) / 2, 21), -1},
        {"huge block", header + u64(indexOffset) + u64(0) + u64(~uint64_t(0)) + kManifest + index(1, 21), -1},
        {"version 2", "kxmlc" + u64(2) + u64(indexOffset) + entry + index(1, 21), kKXErrBadParam},
        {"short", "kxml", -1},
        {"no manifest",
         header + u64(indexOffset) + entry + u64(1) + u64(0) + u64(32) + u64(1) + u64(8) + "Manifest" + u64(21),
         kKXErrNotFound},
        {"a name that is not UTF-8",
         header + u64(indexOffset) + entry
             + indexOf(u64(2) + name + u64(21) + u64(3) + QByteArray("a\xff\x7a") + u64(21)),
         kKXErrBadData},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        writeFile(path, test.file);
        // Declared inside the loop so that every row starts with an empty reader; one left over
        // from the good row would spoil the check that a failure yields none.
        KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
        const int status = KXCoreMLArchiveCreateReaderForURL(url, reader.out());
        if (test.status >= 0)
            EXPECT_EQ(status, test.status);
        else
            EXPECT_NE(status, kKXNoError);
        EXPECT_EQ(bool(reader), status == kKXNoError);
    }

    // A file of another kind, loaded as a flat archive, gives no stream to read, and is refused.
    writeFile(path, "PK" + good.mid(2));
    // The flat reader is loaded directly, so nothing looks at the kind of file before it does.
    // Only the first two bytes differ from the good file, and its length is the same.
    KXCoreMLArchiveReaderFlat flat;
    EXPECT_EQ(flat.load(url), kKXErrBadParam);
    EXPECT_FALSE(flat.name());

    // Every truncation of a good file fails without harm.
    for (qsizetype length = 0; length < good.size(); ++length) {
        writeFile(path, good.left(length));
        KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
        EXPECT_NE(KXCoreMLArchiveCreateReaderForURL(url, reader.out()), kKXNoError) << length;
    }
}

TEST(FlatArchiveFile, AnUnknownScrambleVersionIsRefusedWhenUsed)
{
    QTemporaryDir folder;
    KXCoreMLArchiveWriterFlat writer;
    // create takes the version without checking it. The error shows first when an entry has to be
    // scrambled, and close then reports it too instead of claiming a finished archive.
    ASSERT_OK(writer.create(CFURL::fromPath(folder.filePath("a.kxmlc")).get(), 3, true));
    EXPECT_EQ(writer.writeFile(CFSTR("a"), bytes("x").get()), kKXErrBadParam);
    EXPECT_EQ(writer.close(), kKXErrBadParam);
}

TEST(ZipArchiveFile, AFailedCloseIsReported)
{
    QTemporaryDir folder;
    KXCoreMLArchiveWriterZip writer;
    const QString path = folder.filePath("gone/a.zip");
    // The folder must exist for create and writeFile to succeed, and is then removed so that close
    // is the first call to fail. Callers therefore can't take an archive as written until close
    // has returned kKXNoError.
    QDir().mkpath(folder.filePath("gone"));
    ASSERT_OK(writer.create(CFURL::fromPath(path).get(), 0, false));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), bytes(kManifest).get()));
    QDir(folder.filePath("gone")).removeRecursively();
    EXPECT_NE(writer.close(), kKXNoError);
}

TEST(Manifest, ModelsAreOrderedAndRulesExpanded)
{
    const QByteArray text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>models</key><array>
 <dict><key>type</key><string>onnx</string><key>file</key><string>a</string></dict>
 <dict><key>type</key><string>onnx</string><key>file</key><string>b</string>
   <key>minimumTarget</key><dict><key>windows</key><array><integer>10</integer><integer>0</integer></array></dict>
   <key>allow_list</key><array>
     <dict><key>vendor</key><integer>4318</integer><key>devices</key><array><integer>1</integer><integer>-3</integer><integer>2</integer></array>
       <key>executionProviders</key><array><string>DmlExecutionProvider</string><string>CPUExecutionProvider</string></array></dict>
     <dict><key>gpu</key><false/></dict>
     <dict><key>minimumTarget</key><dict><key>windows</key><array><integer>10</integer></array></dict></dict>
   </array></dict>
 <dict><key>type</key><string>mlmodelc</string><key>file</key><string>c</string></dict>
 <dict><key>type</key><string>tflite</string><key>file</key><string>d</string></dict>
 <dict><key>type</key><string>onnx</string><key>file</key><string>e</string>
   <key>maximumTarget</key><dict><key>windows</key><true/></dict></dict>
 <dict><key>type</key><string>onnx</string><key>file</key><string>f</string>
   <key>minimumTarget</key><dict><key>windows</key><false/></dict></dict>
</array>
<key>problems</key><dict><key>denoise</key><dict><key>version</key><integer>3</integer></dict>
  <key>deblur</key><dict><key>version</key><real>1.5</real></dict></dict>
</dict></plist>)";
    KXCoreMLManifest manifest;
    ASSERT_OK(KXCoreMLManifest::createManifest(bytes(text).get(), manifest));
    std::vector<std::string> files;
    for (const KXCoreMLModelInfo& info : manifest.modelInfos())
        files.push_back(CFStringToStdString(info.file()));
    // The mlmodelc model comes first, and the onnx models follow in the reverse of their listed
    // order. Two are left out: d, whose type is tflite, and e, whose maximumTarget gives true for
    // windows.
    EXPECT_THAT(files, testing::ElementsAre("c", "f", "b", "a"));
    // This is f. Its minimumTarget gives false for windows, which keeps the model in the list but
    // marks it as unsupported.
    EXPECT_FALSE(manifest.modelInfos()[1].supportedBySystem());

    const KXCoreMLModelInfo& b = manifest.modelInfos()[2];
    // The first rule expands to one entry for each pair of device and provider. Device -3 is
    // dropped, so 2 devices times 2 providers give entries 0 to 3, with the provider changing
    // fastest. The gpu rule adds entry 4, and the rule whose target is a single number adds none.
    ASSERT_EQ(b.allowList().size(), 5u);
    EXPECT_EQ(b.allowList()[1].mDevice.deviceID, 1);
    EXPECT_EQ(b.allowList()[1].mExecutionProvider, "CPUExecutionProvider");
    EXPECT_EQ(b.allowList()[2].mDevice.deviceID, 2);
    EXPECT_EQ(b.allowList()[4].mDeviceTypes, 5u);
    // The gpu rule names no vendor, and -1 records that.
    EXPECT_EQ(b.allowList()[4].mDevice.vendorID, -1);

    int version = 0;
    EXPECT_TRUE(manifest.problemVersion(CFSTR("denoise"), version));
    EXPECT_EQ(version, 3);
    // A version that is no whole number is still converted, and reported as inexact.
    EXPECT_FALSE(manifest.problemVersion(CFSTR("deblur"), version));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(manifest.problemCount(), 2u);

    // The allow list decides, the deny list vetoes, and an ONNX model needs a runtime device.
    static const int runtimeDevice = 0;
    // Vendor 4318 and device 2 match entry 2 of the allow list, but the provider is written in
    // lower case. The second argument of supportedByDevice decides whether that difference is
    // ignored.
    auto device = std::make_shared<KXCoreMLDevice>();
    device->id = {4318, 2, 0};
    device->executionProvider = "dmlexecutionprovider";
    device->type = kKXCoreMLDeviceTypeGPU;
    EXPECT_FALSE(b.supportedByDevice(device, true));
    // The pointer leads to a plain int, so it is good only for being non-null and must not be
    // dereferenced. Until it is set, the device is refused even with case ignored.
    device->epDevice = reinterpret_cast<const OrtEpDevice*>(&runtimeDevice);
    EXPECT_FALSE(b.supportedByDevice(device, false));
    EXPECT_TRUE(b.supportedByDevice(device, true));
    device->executionProvider = "DmlExecutionProvider";
    EXPECT_TRUE(b.supportedByDevice(device, false));
    // Vendor 1 matches none of the first four entries, so it is the gpu rule that admits this
    // device, because it is a CPU.
    device->type = kKXCoreMLDeviceTypeCPU;
    device->id = {1, 1, 0};
    EXPECT_TRUE(b.supportedByDevice(device, false));
}

} // namespace

namespace {

TEST(ProblemSelectors, VersionsNamesAndOrder)
{
    // Conditions added with require must all hold, so the selector covers 3000 up to but not
    // including 4000.
    KXCoreMLProblemIDSelector resolution(CFSTR("image-super-resolution"), 3000,
                                         KXCoreMLProblemIDSelector::GreaterOrEqual);
    resolution.require(4000, KXCoreMLProblemIDSelector::Less);
    for (const auto& [version, matches] : {std::pair {2999, false}, {3000, true}, {3999, true}, {4000, false}})
        EXPECT_EQ(resolution.matches({CFSTR("image-super-resolution"), version}), matches) << version;
    // An operator outside the known values matches nothing, even where name and version are equal.
    EXPECT_FALSE(KXCoreMLProblemIDSelector(CFSTR("denoise"), 1, KXCoreMLProblemIDSelector::Operator(7))
                     .matches({CFSTR("denoise"), 1}));
    EXPECT_FALSE(KXCoreMLProblemIDSelector(CFSTR("denoise")).matches({CFSTR("Denoise"), 1}));

    KXCoreMLProblemIDSetSelector set(KXCoreMLProblemIDSelector(CFSTR("denoise"), 1, KXCoreMLProblemIDSelector::Equal));
    // A second selector for the same name replaces the first instead of adding to it; if both
    // stayed, no version could be 1 and 2 at once.
    set.require(KXCoreMLProblemIDSelector(CFSTR("denoise"), 2, KXCoreMLProblemIDSelector::Equal));
    EXPECT_EQ(set.selectors().size(), 1u);
    EXPECT_TRUE(set.matches({{CFSTR("denoise"), 2}}));
    // Every problem in the set needs a selector of its own, so the extra deblur makes the match
    // fail. By the same rule an empty selector accepts the empty set.
    EXPECT_FALSE(set.matches({{CFSTR("denoise"), 2}, {CFSTR("deblur"), 1}}));
    EXPECT_TRUE(KXCoreMLProblemIDSetSelector().matches({}));

    // Sorting follows the order in which the selectors were added, here b before a, and not the
    // names. Problems without a selector come after them, c before d as in the input, whatever
    // their versions.
    KXCoreMLProblemIDSetSelector order(KXCoreMLProblemIDSelector(CFSTR("b")));
    order.require(KXCoreMLProblemIDSelector(CFSTR("a")));
    std::vector<std::string> names;
    for (const KXCoreMLProblemID& id :
         order.sorted({{CFSTR("a"), 1}, {CFSTR("c"), 5}, {CFSTR("b"), 2}, {CFSTR("d"), 0}}))
        names.push_back(CFStringToStdString(id.name().get()));
    EXPECT_THAT(names, testing::ElementsAre("b", "a", "c", "d"));
}

} // namespace

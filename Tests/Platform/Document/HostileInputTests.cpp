// Damaged files that once crashed a reader. Each must fail cleanly, while the sound file beside it still reads.
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Platform/Rawlix/KXRawIsolation.h"
#include "Platform/Rawlix/KXRawTiffCheck.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

KXByteSpan spanOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

/// The directory entry of the colour filter's repeat: tag 33421, two shorts, little-endian.
const QByteArray kRepeatEntry = QByteArray::fromHex("8d82030002000000");

/// An X-Trans DNG cut short inside its first directory, whose repeat entry has a type that doesn't exist and whose
/// pattern lies beyond the end.
const QByteArray kCutShortXTrans = QByteArray::fromHex(
    "49492a00080000001800fe00040001feffffffffffffff010400010000002000000001010400010000001800000002010300"
    "01000000100000000301030001000000010000000601030001000000238000000f010200050000002e010000100102000a00"
    "0000340100001101040001000000d20100001201030001000000060000001501030001000000010000001601040001000000"
    "180000001701040001000000000600001c01030001000000010000008d82526564000000060006008e820100240000003e01"
    "00002788030001ba0100005ac60300010000040000000104000014c602000f000000620100001ac603000100000000020000"
    "1dc6030001000000803e000021c60a0009000000722e01000028c60500037602bc02");

} // namespace

TEST(HostileRaw, ThirtySixSiteFilterPatternWithoutASixBySixRepeatIsRefused)
{
    SyntheticDNG camera;
    camera.width = 32;
    camera.height = 24;
    camera.pattern = SyntheticDNG::kXTrans;
    const QByteArray sound = camera.bytes();
    const qsizetype entry = sound.indexOf(kRepeatEntry);
    ASSERT_GT(entry, 0);

    QByteArray withoutRepeat = sound; // The tag becomes one that nothing reads.
    withoutRepeat[entry] = char(0x2a);
    QByteArray notFortyTwo = withoutRepeat; // LibRaw reads the directories all the same.
    notFortyTwo[2] = 'M';
    notFortyTwo[3] = 'e';
    QByteArray patternFirst = sound; // The pattern's entry follows the repeat's; they change places.
    patternFirst.replace(entry, 24, sound.mid(entry + 12, 12) + sound.mid(entry, 12));
    QByteArray twoByTwo = sound;
    twoByTwo[entry + 8] = twoByTwo[entry + 10] = char(2);
    QByteArray threeByTwelve = sound;
    threeByTwelve[entry + 8] = char(3);
    threeByTwelve[entry + 10] = char(12);

    QTemporaryDir folder;
    for (const auto& [name, bytes] :
         {std::pair {"no repeat", withoutRepeat}, std::pair {"2 by 2", twoByTwo}, std::pair {"3 by 12", threeByTwelve},
          std::pair {"cut short", kCutShortXTrans}, std::pair {"not 42", notFortyTwo}}) {
        EXPECT_FALSE(KXRawIsRecognised(spanOf(bytes))) << name;
        KXRawFacts facts;
        EXPECT_EQ(KXRawReadFacts(spanOf(bytes), facts), kKXErrBadData) << name;
        KXImagePtr preview;
        EXPECT_NE(KXRawReadPreview(spanOf(bytes), preview), kKXNoError) << name;

        const QString path = folder.filePath("damaged.dng");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        KXRawFileSupport support(path);
        KXRawImage image;
        EXPECT_EQ(image.load(support, nullptr), kKXErrBadData) << name;
    }

    EXPECT_TRUE(KXRawIsRecognised(spanOf(sound)));
    KXRawFacts facts;
    ASSERT_OK(KXRawReadFacts(spanOf(sound), facts));
    EXPECT_TRUE(facts.isMosaic);
}

namespace {

/// The camera's file with its maker's and model's entries pointing at `name`, put after the file's end. Their counts
/// stay as they were: LibRaw reads a name to its zero.
QByteArray withCameraName(const QByteArray& sound, const QByteArray& name)
{
    QByteArray file = sound;
    const auto point = [&](const char* entryHex) {
        const qsizetype entry = file.indexOf(QByteArray::fromHex(entryHex));
        ASSERT_GT(entry, 0) << entryHex;
        qToLittleEndian<uint32_t>(uint32_t(sound.size()), file.data() + entry + 8);
    };
    point("0f010200"); // Make, ASCII
    point("10010200"); // Model, ASCII
    return file + name;
}

} // namespace

TEST(HostileRaw, LongHasselbladModelNameIsRefusedAndACrashOfTheRawLibraryCostsOnlyItsFile)
{
    SyntheticDNG camera;
    camera.width = 32;
    camera.height = 24;
    const QByteArray sound = camera.bytes();
    // No zero ends the name within LibRaw's buffer, and its naming of the model overflows.
    const QByteArray hostile = withCameraName(sound, "Hasselblad" + QByteArray(70, 'x'));
    const QByteArray fair = withCameraName(sound, "Hasselblad" + QByteArray(30, 'x') + QByteArray(1, '\0'));

    // The bytes do end the raw library's process; here, a child's.
    EXPECT_EQ(KXRawOpenInChildProcess(spanOf(hostile)), kKXErrBadData);
    EXPECT_EQ(KXRawOpenInChildProcess(spanOf(fair)), kKXNoError);

    QByteArrayList refused {hostile};
    QFile shared(samplePath("../fuzz/raw-abort-1.bin")); // Read when it is there
    if (shared.open(QIODevice::ReadOnly))
        refused.append(shared.readAll());
    QTemporaryDir folder;
    for (const QByteArray& bytes : refused) {
        EXPECT_FALSE(KXRawIsRecognised(spanOf(bytes)));
        KXRawFacts facts;
        EXPECT_EQ(KXRawReadFacts(spanOf(bytes), facts), kKXErrBadData);
        for (const char* name : {"damaged.3fr", "damaged.fff", "damaged.dng"}) {
            const QString path = folder.filePath(name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            KXRawFileSupport support(path);
            KXRawImage image;
            EXPECT_EQ(image.load(support, nullptr), kKXErrBadData) << name;
        }
    }
    KXRawFacts facts;
    ASSERT_OK(KXRawReadFacts(spanOf(fair), facts));
    EXPECT_TRUE(facts.isMosaic);
}

namespace {

/// The camera's file with its first directory's maker and model turned into entries of type 7 (bytes of no stated
/// kind) that point at `name`, put after the file's end, and its EXIF directory replaced by one that names the
/// camera's maker and model as text again. LibRaw reads the first as it reads text, and skips the second.
QByteArray withUndefinedCameraName(const QByteArray& sound, const QByteArray& maker, const QByteArray& model,
                                   const QByteArray& name)
{
    constexpr uint16_t kTypeText = 2;
    constexpr uint16_t kTypeUndefined = 7;
    constexpr uint16_t kTypeLong = 4;
    QByteArray file = sound;
    const auto first = qFromLittleEndian<uint32_t>(file.constData() + 4);
    const auto count = qFromLittleEndian<uint16_t>(file.constData() + first);
    const auto setEntry = [](char* entry, uint16_t tag, uint16_t type, uint32_t values, uint32_t value) {
        qToLittleEndian<uint16_t>(tag, entry);
        qToLittleEndian<uint16_t>(type, entry + 2);
        qToLittleEndian<uint32_t>(values, entry + 4);
        qToLittleEndian<uint32_t>(value, entry + 8);
    };

    const auto exif = uint32_t(file.size());
    const uint32_t texts = exif + 2 + 2 * 12 + 4;
    QByteArray directory(qsizetype(texts - exif), '\0');
    qToLittleEndian<uint16_t>(2, directory.data());
    const QByteArray makerText = maker + '\0';
    const QByteArray modelText = model + '\0';
    setEntry(directory.data() + 2, 271, kTypeText, uint32_t(makerText.size()), texts);
    setEntry(directory.data() + 14, 272, kTypeText, uint32_t(modelText.size()), texts + uint32_t(makerText.size()));
    file += directory + makerText + modelText;
    const auto nameAt = uint32_t(file.size());
    file += name;

    for (uint16_t index = 0; index < count; ++index) {
        char* entry = file.data() + first + 2 + index * 12;
        const auto tag = qFromLittleEndian<uint16_t>(entry);
        if (tag == 271 || tag == 272)
            setEntry(entry, tag, kTypeUndefined, uint32_t(name.size()), nameAt);
        if (tag == 34665)
            setEntry(entry, tag, kTypeLong, 1, exif);
    }
    return file;
}

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

} // namespace

TEST(HostileRaw, AFileThatStartsAndNamesItsCameraLikeASoundOneIsStillOpenedApartFirst)
{
    SyntheticDNG camera;
    camera.width = 32;
    camera.height = 24;
    const QByteArray sound = camera.bytes();
    // It starts as the sound file does, and the first maker and model that it gives as text are the sound file's. The
    // names that LibRaw reads run to no zero within its buffer, and its naming of the model overflows.
    const QByteArray hostile = withUndefinedCameraName(sound, "Acme", "Chart One", "Hasselblad" + QByteArray(70, 'x'));
    ASSERT_EQ(KXRawOpenInChildProcess(spanOf(hostile)), kKXErrBadData) << "the bytes end LibRaw's process";

    QTemporaryDir folder;
    const QString soundPath = writeFile(folder, "sound.dng", sound);
    const QString hostilePath = writeFile(folder, "crafted.dng", hostile);
    // The sound file first, as a scan of the folder meets them; then the crafted one, by every road.
    KXRawFileSupport soundFile(soundPath);
    KXRawImage soundImage;
    ASSERT_OK(soundImage.load(soundFile, nullptr));
    KXRawFacts facts;
    ASSERT_OK(KXRawReadFacts(spanOf(sound), facts));
    EXPECT_FALSE(KXRawIsRecognised(spanOf(hostile)));
    EXPECT_EQ(KXRawReadFacts(spanOf(hostile), facts), kKXErrBadData);
    KXImagePtr preview;
    EXPECT_NE(KXRawReadPreview(spanOf(hostile), preview), kKXNoError);
    KXRawFileSupport hostileFile(hostilePath);
    KXRawImage hostileImage;
    EXPECT_EQ(hostileImage.load(hostileFile, nullptr), kKXErrBadData);
}

TEST(HostileRaw, EveryStepOfLibRawRunsApartBeforeItRunsHere)
{
    SyntheticDNG camera;
    camera.width = 32;
    camera.height = 24;
    const QByteArray sound = camera.bytes();
    for (const KXRawOpenStep step :
         {kKXRawOpenStepIdentify, kKXRawOpenStepPreview, kKXRawOpenStepUnpack, kKXRawOpenStepDevelop}) {
        EXPECT_OK(KXRawOpenInChildProcess(spanOf(sound), step)) << step;
        EXPECT_OK(KXRawCheckOpensSafely(spanOf(sound), step)) << step;
    }
}

namespace {

/// A TIFF whose one directory has `entries` SubIFD entries, each pointing at one list of `offsets` places that all
/// lead back to the directory.
QByteArray withManySubDirectoryPointers(int entries, int offsets)
{
    constexpr uint32_t kDirectory = 8;
    const uint32_t list = kDirectory + 2 + uint32_t(entries) * 12 + 4;
    QByteArray file(qsizetype(list + uint32_t(offsets) * 4), '\0');
    char* bytes = file.data();
    std::memcpy(bytes, "II*\0", 4);
    qToLittleEndian<uint32_t>(kDirectory, bytes + 4);
    qToLittleEndian<uint16_t>(uint16_t(entries), bytes + kDirectory);
    for (int index = 0; index < entries; ++index) {
        char* entry = bytes + kDirectory + 2 + index * 12;
        qToLittleEndian<uint16_t>(330, entry);
        qToLittleEndian<uint16_t>(4, entry + 2);
        qToLittleEndian<uint32_t>(uint32_t(offsets), entry + 4);
        qToLittleEndian<uint32_t>(list, entry + 8);
    }
    for (int index = 0; index < offsets; ++index)
        qToLittleEndian<uint32_t>(kDirectory, bytes + list + index * 4);
    return file;
}

} // namespace

TEST(HostileRaw, TheStructureCheckVisitsEachDirectoryOnceAndBoundsItsWork)
{
    // 4,096 entries of 65,536 places each in 311 kB, and 65,535 of them in 5 MB: billions of places to follow.
    for (const auto& [entries, offsets] : {std::pair {4096, 65536}, std::pair {65535, 1 << 20}}) {
        const QByteArray file = withManySubDirectoryPointers(entries, offsets);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(KXRawTiffStructureIsSound(spanOf(file))) << file.size();
        // Its walk costs as much as reading the file, not a second for each pointer.
        EXPECT_LT(timer.elapsed(), 2000) << file.size();
        EXPECT_EQ(KXRawCheckOpensSafely(spanOf(file), kKXRawOpenStepIdentify), kKXErrBadData);
    }
    SyntheticDNG camera;
    camera.width = 32;
    camera.height = 24;
    EXPECT_TRUE(KXRawTiffStructureIsSound(spanOf(camera.bytes())));
}

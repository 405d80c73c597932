// Damaged files that once crashed a reader. Each must fail cleanly, while the sound file beside it still reads.
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"
#include "Tests/Support/SyntheticDNG.h"

#include <QTemporaryDir>

namespace {

KXByteSpan spanOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

/// The directory entry of the colour filter's repeat: tag 33421, two shorts, little-endian.
const QByteArray kRepeatEntry = QByteArray::fromHex("8d82030002000000");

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
    QByteArray twoByTwo = sound;
    twoByTwo[entry + 8] = twoByTwo[entry + 10] = char(2);
    QByteArray threeByTwelve = sound;
    threeByTwelve[entry + 8] = char(3);
    threeByTwelve[entry + 10] = char(12);

    QTemporaryDir folder;
    for (const auto& [name, bytes] : {std::pair {"no repeat", withoutRepeat}, std::pair {"2 by 2", twoByTwo},
                                      std::pair {"3 by 12", threeByTwelve}}) {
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

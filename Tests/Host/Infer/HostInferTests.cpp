#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

namespace {

/// A nearest-neighbour ×4 model with tiles of 16 pixels, whose samples keep their values.
void writeUpscaler(const QString& path)
{
    const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>preprocessing</key><dict>
  <key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
  <key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>
<key>postprocessing</key><dict><key>tile_overlap</key><integer>8</integer></dict>
</dict></plist>)";
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(path);
    ASSERT_OK(writer.create(url, 2, true));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()));
    ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(OnnxWriter::upscale(3, 4, {{16}, {16}})).get()));
    ASSERT_OK(writer.close());
}

KXImagePtr readPixels(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    return doc ? KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get())) : nullptr;
}

TEST(HostInfer, UpscalesAPictureTileByTile)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath("Upscale.kxmlc");
    writeUpscaler(archive);
    const KXImagePtr source = makeTestPicture({0, 0, 61, 43}, {.depth = 8, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(source.get(), nullptr);
    const QString in = folder.filePath("in.png");
    ASSERT_OK(KXImageFormatSaveDoc(doc.get(), CFURL::fromPath(in).get(), kKXImageFormatUnknown));

    const QString out = folder.filePath("out.png");
    const HostRun run = kxhost({"infer", archive, in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const KXImagePtr result = readPixels(out);
    ASSERT_TRUE(result);
    ASSERT_EQ(KXImageGetBounds(result).width, 244);
    ASSERT_EQ(KXImageGetBounds(result).height, 172);
    const KXImagePtr original = readPixels(in);
    KXImageAccess from(original);
    KXImageAccess to(result);
    int wrong = 0;
    for (int y = 0; y < 172; ++y) {
        const uint8_t* row = to.ReadRow<uint8_t>(y, 0, 244);
        const uint8_t* sourceRow = from.ReadRow<uint8_t>(y / 4, 0, 61);
        for (int x = 0; x < 244 * 3; ++x)
            wrong += std::abs(int(row[x]) - int(sourceRow[(x / 3 / 4) * 3 + x % 3])) > 1;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(HostInfer, RefusesWhatItCannotUseWithOneLine)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath("Upscale.kxmlc");
    writeUpscaler(archive);
    for (const QStringList& arguments : {QStringList {"infer", folder.filePath("none.kxmlc"), "in.png", "out.png"},
                                         {"infer", archive, folder.filePath("missing.png"), folder.filePath("o.png")},
                                         {"infer", archive}}) {
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("o.png")));

    // A file that is no model archive, whatever its extension, is named as such.
    QImage in(16, 16, QImage::Format_RGB888);
    in.fill(Qt::gray);
    ASSERT_TRUE(in.save(folder.filePath("in.png")));
    for (const QString& name : {QString("Junk.kxmlc"), QString("Upscale.zip")}) {
        const QString junk = folder.filePath(name);
        writeFile(junk, "junk");
        const HostRun run = kxhost({"infer", junk, folder.filePath("in.png"), folder.filePath("o.png")});
        EXPECT_EQ(run.exitCode, 1) << name.toStdString();
        EXPECT_EQ(run.err.trimmed(), QString("kxhost: %1 is no model archive that can be read: a model archive is a "
                                             ".kxmlc file that holds a manifest and its model")
                                         .arg(junk));
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("o.png")));
    }
}

} // namespace

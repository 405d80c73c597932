/*
 * Runs the infer command of kxhost as a separate process and judges it by its exit code, its error
 * text and the picture it writes. Each test first has writeUpscaler build a small model archive in
 * a temporary folder, so the expected pixels follow from the input alone. One test compares an
 * enlarged picture with its source, another passes arguments and files that have to be refused,
 * and the last makes the archive's installation fail on a full or read-only file system.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

/// A nearest-neighbour ×4 model with tiles of 16 pixels, whose samples keep their values.
void writeUpscaler(const QString& path)
{
    // Means of 0 and deviations of 1 make the normalisation an identity, which lets a test compare
    // output with input directly. The file named here has to match the model.onnx entry written
    // below.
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
    // A failed load is recorded without stopping, since a fatal gtest assertion can't return a
    // value; the caller then gets null.
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    return doc ? KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get())) : nullptr;
}

TEST(HostInfer, UpscalesAPictureTileByTile)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath("Upscale.kxmlc");
    writeUpscaler(archive);
    // Neither side is a multiple of the 16-pixel tile (61 = 3 × 16 + 13, 43 = 2 × 16 + 11), so
    // whole tiles laid side by side can't cover the picture.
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
    // Read back from the PNG rather than taken from source, so both pictures have gone through the
    // same loader.
    const KXImagePtr original = readPixels(in);
    KXImageAccess from(original);
    KXImageAccess to(result);
    int wrong = 0;
    for (int y = 0; y < 172; ++y) {
        const uint8_t* row = to.ReadRow<uint8_t>(y, 0, 244);
        // Four output rows share a source row. Across, x counts samples, not pixels: x = 25 is
        // plane 1 of output pixel 8, which comes from source pixel 2, so sample 2 × 3 + 1 = 7.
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
    // In turn: an archive that doesn't exist, a picture that doesn't exist, and too few arguments.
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
    // The picture is a valid one, so the refusals below can only come from the archive.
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

// A model archive that can't be put into the AI-model folder says why, in a user's words, and leaves nothing there:
// that folder's file system, of the run's own in a mount namespace, is filled or made read-only after a first run.
TEST(HostInfer, AModelArchiveThatCantBeInstalledSaysWhyAndLeavesNothing)
{
    // Mounting needs root. An ordinary user gets it through -r, which maps them to root in a new
    // user namespace; running "true" tries this out before anything depends on it.
    if (runProgram("/usr/bin/unshare", {::geteuid() == 0 ? "-m" : "-rm", "true"}).exitCode != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    QTemporaryDir folder;
    const QString archive = folder.filePath("Upscale.kxmlc");
    writeUpscaler(archive);
    QImage in(16, 16, QImage::Format_RGB888);
    in.fill(Qt::gray);
    ASSERT_TRUE(in.save(folder.filePath("in.png")));
    const QString data = folder.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));

    // Each refusal is shell text put between the two runs. The message from dd is discarded
    // because the error output is matched as a whole below.
    const struct {
        const char* refusal;
        QString said;
    } cases[] {
        {"dd if=/dev/zero of=\"$d/.fill\" bs=1k 2>/dev/null", QString("no space left on %1").arg(data)},
        {"mount -o remount,ro \"$d\"", QString("%1 can only be read").arg(data)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.refusal);
        // The first run makes the folders and takes its copy away at its end; the second finds the disk refusing.
        const ProgramResult result = runProgram(
            "/usr/bin/unshare",
            QStringList {::geteuid() == 0 ? "-m" : "-rm", "sh", "-c",
                         QString("d=\"$0\"; mount -t tmpfs -o size=1m tmpfs \"$d\" || exit 9; export "
                                 "XDG_DATA_HOME=\"$d\"; \"$@\" || exit 8; %1; \"$@\"; code=$?; find \"$d\" -name "
                                 "'*.kxmlc*' >&2; exit $code")
                             .arg(test.refusal),
                         data, buildPath("bin/kxhost"), "infer", archive, folder.filePath("in.png"),
                         folder.filePath("out.png")});
        const QString errors = QString::fromUtf8(result.errors);
        EXPECT_EQ(result.exitCode, 1) << errors.toStdString();
        // The pattern is anchored at both ends, so a leftover path printed by find makes it fail
        // too. Paths are escaped because their dots would otherwise match any character.
        const QRegularExpression says(QString("^kxhost: cannot put the model archive %1 into %2/.+/Models: %3\n$")
                                          .arg(QRegularExpression::escape(archive), QRegularExpression::escape(data),
                                               QRegularExpression::escape(test.said)));
        EXPECT_TRUE(says.match(errors).hasMatch()) << errors.toStdString();
    }
}

} // namespace

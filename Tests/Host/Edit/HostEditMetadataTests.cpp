#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

namespace {

/// What exiftool, an independent reader, finds in a file: its tags by name, numbers as numbers.
QJsonObject exiftoolTags(const QString& path)
{
    const ProgramResult run = runProgram("/usr/bin/exiftool", {"-j", "-n", path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return QJsonDocument::fromJson(run.output).array().at(0).toObject();
}

QStringList textsOf(const QJsonValue& value)
{
    QStringList texts;
    for (const QJsonValue element : value.isArray() ? value.toArray() : QJsonArray {value})
        texts << element.toVariant().toString();
    return texts;
}

} // namespace

// An edit, a development and a filter run write the photo's metadata into every output format that holds it: the
// camera, the capture date, the GPS position, the keywords and the rating, with the orientation of the upright pixels
// and their size, on the GPU and on the CPU alike. exiftool reads them back.
TEST(HostEditMetadata, AnExportKeepsThePhotosMetadataWithItsOrientationAndSize)
{
    QTemporaryDir folder;
    QImage picture(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 5, y * 7, 90));
    const QString photo = folder.filePath("tagged.jpg");
    ASSERT_TRUE(picture.save(photo));
    // Stored on its side: the upright picture is 32 x 48.
    const ProgramResult tagged = runProgram(
        "/usr/bin/exiftool",
        {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 30D", "-DateTimeOriginal=2024:05:01 10:20:30",
         "-GPSLatitude=50.9569", "-GPSLatitudeRef=N", "-GPSLongitude=118.1073", "-GPSLongitudeRef=W",
         "-XMP:Subject=snow", "-XMP:Subject=lake", "-XMP:Rating=4", "-Orientation#=6", photo});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors.toStdString();

    for (const char* command : {"edit", "develop", "filter"})
        for (const auto& [name, cpu] :
             {std::pair {"out.JPG", false}, std::pair {"out.tiff", false}, std::pair {"out.webp", false},
              std::pair {"out.png", false}, std::pair {"out.heic", false}, std::pair {"out.jxl", false},
              std::pair {"banded.jpg", true}, std::pair {"banded.tif", true}}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            const QString out = folder.filePath(QString("%1-%2").arg(command, name));
            QStringList arguments {command, photo, out};
            if (cpu)
                arguments << "--cpu";
            const HostRun run = kxhost(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const QJsonObject tags = exiftoolTags(out);
            EXPECT_EQ(tags["Make"].toString(), "Canon");
            EXPECT_EQ(tags["Model"].toString(), "Canon EOS 30D");
            EXPECT_EQ(tags["DateTimeOriginal"].toString(), "2024:05:01 10:20:30");
            EXPECT_NEAR(tags["GPSLatitude"].toDouble(), 50.9569, 1e-4);
            EXPECT_NEAR(tags["GPSLongitude"].toDouble(), -118.1073, 1e-4);
            EXPECT_EQ(textsOf(tags["Subject"]), (QStringList {"snow", "lake"}));
            EXPECT_EQ(tags["Rating"].toInt(), 4);
            EXPECT_EQ(tags["Orientation"].toInt(), 1) << "the pixels are upright";
            EXPECT_EQ(tags["ExifImageWidth"].toInt(), 32);
            EXPECT_EQ(tags["ExifImageHeight"].toInt(), 48);
        }
}

// The photo of the issue, with its IPTC, XMP and GPS: what it holds comes out of an edit, a development and a filter
// run.
TEST(HostEditMetadata, TheSamplePhotosMetadataComesOut)
{
    const QString sample = samplePath("photos/snow_iptc_xmp_gps.jpg");
    if (!QFile::exists(sample))
        GTEST_SKIP() << "no sample photos";
    QTemporaryDir folder;
    const QString photo = folder.filePath("snow.jpg");
    ASSERT_TRUE(QFile::copy(sample, photo));
    const QJsonObject in = exiftoolTags(sample);
    for (const char* command : {"edit", "develop", "filter"}) {
        SCOPED_TRACE(command);
        const QString out = folder.filePath(QString("%1.JPG").arg(command));
        const HostRun run = kxhost({command, photo, out});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject tags = exiftoolTags(out);
        for (const char* tag : {"Make", "Model", "DateTimeOriginal", "Rating", "Subject", "ImageWidth", "ImageHeight"})
            EXPECT_EQ(tags[tag], in[tag]) << tag;
        for (const char* tag : {"GPSLatitude", "GPSLongitude"})
            EXPECT_NEAR(tags[tag].toDouble(), in[tag].toDouble(), 1e-4) << tag;
        EXPECT_EQ(tags["Orientation"].toInt(), 1);
    }
}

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

// The catalog's record, which OUT's metadata is made from, holds a shutter speed, a position and the like as texts
// and floats that round them (a position to a tenth of a second of arc, about 1.4 m). Every kind of rational comes
// out as the photo stores it: unsigned and signed ones, the three of a position (seconds over 10^8, whose numerator
// passes 2^31, as a phone stores them) and of a GPS time.
TEST(HostEditMetadata, AnExportKeepsEachRationalAsThePhotoStoresIt)
{
    QTemporaryDir folder;
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(QColor(90, 120, 30));
    const QString photo = folder.filePath("phone.jpg");
    ASSERT_TRUE(picture.save(photo));
    const ProgramResult tagged = runProgram(
        "/usr/bin/exiftool", {"-q", "-overwrite_original", "-ExposureTime=0.0031", "-FNumber=2.2", "-FocalLength=4.25",
                              "-ExposureCompensation=-0.67", "-SubjectDistance=1.234", "-GPSAltitude=123.456",
                              "-GPSAltitudeRef=0", "-GPSImgDirection=275.123456", "-GPSLatitude=47.2071240555639",
                              "-GPSLatitudeRef=N", "-GPSLongitude=106.243105095844", "-GPSLongitudeRef=E",
                              "-GPSTimeStamp=12:30:22.51", "-GPSDateStamp=2023:11:05", photo});
    ASSERT_EQ(tagged.exitCode, 0) << tagged.errors.toStdString();
    // exiftool stores the latitude's seconds as 23005/897: they become the phone's 2564660003/100000000.
    ASSERT_NO_FATAL_FAILURE(storeLatitudeSecondsAsAPhoneDoes(photo));
    const QJsonObject in = exiftoolTags(photo);
    ASSERT_NEAR(in["GPSLatitude"].toDouble(), 47 + 12 / 60.0 + 25.64660003 / 3600, 1e-12);

    for (const char* command : {"edit", "develop", "filter"})
        for (const char* name : {"out.jpg", "out.tif"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            const QString out = folder.filePath(QString("%1-%2").arg(command, name));
            const HostRun run = kxhost({command, photo, out});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const QJsonObject tags = exiftoolTags(out);
            for (const char* tag :
                 {"ExposureTime", "FNumber", "FocalLength", "ExposureCompensation", "SubjectDistance", "GPSAltitude",
                  "GPSImgDirection", "GPSLatitude", "GPSLongitude", "GPSTimeStamp", "GPSDateStamp"})
                EXPECT_EQ(tags[tag].toVariant().toString(), in[tag].toVariant().toString()) << tag;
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

// The phone's HEIC photo of the issue, whose seconds of arc are stored over 10^8: its JPEG export has them as the photo
// does, where the catalog's texts put it about 1.4 m away.
TEST(HostEditMetadata, ThePhonesPositionComesOutAsItIsStored)
{
    const QString sample = samplePath("photos/iphone11_exif_at_end.heic");
    if (!QFile::exists(sample))
        GTEST_SKIP() << "no sample photos";
    QTemporaryDir folder;
    const QString photo = folder.filePath("phone.heic");
    ASSERT_TRUE(QFile::copy(sample, photo));
    const HostRun run = kxhost({"edit", photo, folder.filePath("phone.jpg")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject in = exiftoolTags(photo);
    const QJsonObject out = exiftoolTags(folder.filePath("phone.jpg"));
    for (const char* tag : {"GPSLatitude", "GPSLongitude", "ExposureTime", "FNumber", "FocalLength"})
        EXPECT_EQ(out[tag].toVariant().toString(), in[tag].toVariant().toString()) << tag;
    EXPECT_EQ(in["GPSLatitude"].toVariant().toString(), "47.2071240555639");
}

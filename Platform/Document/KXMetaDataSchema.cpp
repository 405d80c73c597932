/*
 * Carries values between the record and the EXIF, IPTC and XMP blocks that Exiv2 parses, and puts
 * those blocks into encoded files. One table of places drives it: a read walks a field's places in
 * table order and calls the reader of each place's codec, a write calls the writers of the places
 * that the scope admits. A read keeps the parsed blocks beside the record's values; a later write
 * copies them and touches just the fields whose value no longer matches what they give. To write a
 * file, a road for JPEG and one for TIFF first try to hand Exiv2 a small file without the
 * picture's data, and the whole file goes to it where neither fits. The functions that read, write
 * or encode take one process-wide turn with Exiv2 first, while KXMetaDataReadValues and
 * KXMetaDataWriteValues take none themselves.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXMetaDataBlocks.h"
#include "Platform/Document/KXMetaDataIO.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <zlib.h>

// Where each field of a record is stored. A field is read from the first of its places that has a value, and written
// to all of them; a place may add a second and third key, such as the sub-seconds and the zone of an EXIF date.

namespace {

using Field = KXMetaDataField;

// Picks the Exiv2 container that a place's keys belong to. IPTC stands apart when writing: its
// places are skipped unless the original already had IPTC data.
enum class Block { Exif, Iptc, Xmp };

// The enumerators' numbers index kCodecs, so a new codec needs its routines at the same position
// there. XmpDurationSeconds has to stay the last one, because the static_assert behind the table
// counts from it.
enum class Codec {
    Text,            ///< EXIF ASCII, an IPTC string or an XMP simple value.
    LangAlt,         ///< XMP's "x-default" language.
    Array,           ///< An XMP bag or sequence. A text field joins the items with "; ".
    Repeated,        ///< A repeatable IPTC dataset.
    Comment,         ///< EXIF's user comment, with its character set.
    Number,          ///< Any EXIF number, or an XMP number or fraction.
    ResolutionUnit,  ///< EXIF and TIFF count 2 for inches and 3 for centimetres.
    Bool,            ///< XMP's "True" and "False".
    CopyrightStatus, ///< XMP's marked flag as a text.
    ColorSpace,      ///< EXIF's 1 for sRGB; 65535 with the interoperability index "R03" for Adobe RGB.
    ExifDate,        ///< With the sub-seconds and the zone in the other two keys.
    XmpDate,
    IptcDate,           ///< With the time in the second key.
    ExifCoordinate,     ///< Degrees, minutes and seconds, with the reference in the second key.
    XmpCoordinate,      ///< "40,26.7717N".
    ExifGPSVersion,     ///< Four bytes; the record has "2200".
    XmpGPSVersion,      ///< "2.2.0.0".
    ExifGPSStamp,       ///< A date stamp and a time stamp in the second key.
    ApexAperture,       ///< Read only: the f-number is 2 to the power of half the value.
    XmpFlash,           ///< EXIF's flash code as XMP's structure.
    XmpDurationSeconds, ///< xmpDM's duration, a value and its scale; the record has whole seconds.
};

// One storage location of one field. What `second` and `third` mean is up to the codec:
// sub-seconds and zone for ExifDate, the time for IptcDate and ExifGPSStamp, the reference letter
// for ExifCoordinate; elsewhere they stay null. A read-only place takes part in reading but is
// passed over by writes and erasures.
struct Place {
    Field field;
    Block block;
    const char* key;
    Codec codec;
    const char* second = nullptr;
    const char* third = nullptr;
    bool readOnly = false;
};

// EXIF 2.31's zones, which Exiv2 0.27 knows only by number.
constexpr const char* kOffsetTime = "Exif.Photo.0x9010";
constexpr const char* kOffsetTimeOriginal = "Exif.Photo.0x9011";
constexpr const char* kOffsetTimeDigitized = "Exif.Photo.0x9012";

// KXMetaDataStartExiv2 registers this namespace under the prefix below. Exiv2 throws when a key is
// made with a prefix that it doesn't know, so the table's Xmp.kxphoto keys depend on that
// registration.
constexpr const char* kOwnNamespace = "http://ns.kxphoto.org/xmp/1.0/";
constexpr const char* kOwnPrefix = "kxphoto";

constexpr Place kPlaces[] = {
    {Field::Title, Block::Xmp, "Xmp.dc.title", Codec::LangAlt},
    {Field::Title, Block::Iptc, "Iptc.Application2.ObjectName", Codec::Text},
    {Field::Description, Block::Xmp, "Xmp.dc.description", Codec::LangAlt},
    {Field::Description, Block::Exif, "Exif.Image.ImageDescription", Codec::Text},
    {Field::Description, Block::Iptc, "Iptc.Application2.Caption", Codec::Text},
    {Field::DescriptionWriter, Block::Xmp, "Xmp.photoshop.CaptionWriter", Codec::Text},
    {Field::DescriptionWriter, Block::Iptc, "Iptc.Application2.Writer", Codec::Text},
    {Field::Headline, Block::Xmp, "Xmp.photoshop.Headline", Codec::Text},
    {Field::Headline, Block::Iptc, "Iptc.Application2.Headline", Codec::Text},
    {Field::UserComments, Block::Exif, "Exif.Photo.UserComment", Codec::Comment},
    {Field::UserComments, Block::Xmp, "Xmp.exif.UserComment", Codec::LangAlt},
    {Field::Label, Block::Xmp, "Xmp.xmp.Label", Codec::Text},
    {Field::JobTitle, Block::Xmp, "Xmp.photoshop.AuthorsPosition", Codec::Text},
    {Field::JobTitle, Block::Iptc, "Iptc.Application2.BylineTitle", Codec::Text},
    {Field::JobIdentifier, Block::Xmp, "Xmp.photoshop.TransmissionReference", Codec::Text},
    {Field::JobIdentifier, Block::Iptc, "Iptc.Application2.TransmissionReference", Codec::Text},
    {Field::Instructions, Block::Xmp, "Xmp.photoshop.Instructions", Codec::Text},
    {Field::Instructions, Block::Iptc, "Iptc.Application2.SpecialInstructions", Codec::Text},
    {Field::CreditLine, Block::Xmp, "Xmp.photoshop.Credit", Codec::Text},
    {Field::CreditLine, Block::Iptc, "Iptc.Application2.Credit", Codec::Text},
    {Field::Source, Block::Xmp, "Xmp.photoshop.Source", Codec::Text},
    {Field::Source, Block::Iptc, "Iptc.Application2.Source", Codec::Text},
    {Field::SubjectCode, Block::Xmp, "Xmp.iptc.SubjectCode", Codec::Array},
    {Field::SubjectCode, Block::Iptc, "Iptc.Application2.Subject", Codec::Text},
    {Field::SceneCode, Block::Xmp, "Xmp.iptc.Scene", Codec::Array},
    {Field::IntellectualGenre, Block::Xmp, "Xmp.iptc.IntellectualGenre", Codec::Text},
    {Field::IntellectualGenre, Block::Iptc, "Iptc.Application2.ObjectAttribute", Codec::Text},
    {Field::Sublocation, Block::Xmp, "Xmp.iptc.Location", Codec::Text},
    {Field::Sublocation, Block::Iptc, "Iptc.Application2.SubLocation", Codec::Text},
    {Field::City, Block::Xmp, "Xmp.photoshop.City", Codec::Text},
    {Field::City, Block::Iptc, "Iptc.Application2.City", Codec::Text},
    {Field::State, Block::Xmp, "Xmp.photoshop.State", Codec::Text},
    {Field::State, Block::Iptc, "Iptc.Application2.ProvinceState", Codec::Text},
    {Field::Country, Block::Xmp, "Xmp.photoshop.Country", Codec::Text},
    {Field::Country, Block::Iptc, "Iptc.Application2.CountryName", Codec::Text},
    {Field::ISOCountryCode, Block::Xmp, "Xmp.iptc.CountryCode", Codec::Text},
    {Field::ISOCountryCode, Block::Iptc, "Iptc.Application2.CountryCode", Codec::Text},
    {Field::Copyright, Block::Xmp, "Xmp.dc.rights", Codec::LangAlt},
    {Field::Copyright, Block::Exif, "Exif.Image.Copyright", Codec::Text},
    {Field::Copyright, Block::Iptc, "Iptc.Application2.Copyright", Codec::Text},
    {Field::CopyrightStatus, Block::Xmp, "Xmp.xmpRights.Marked", Codec::CopyrightStatus},
    {Field::CopyrightURL, Block::Xmp, "Xmp.plus.CopyrightOwner[1]/plus:CopyrightOwnerURL", Codec::Text},
    {Field::WebStatementRights, Block::Xmp, "Xmp.xmpRights.WebStatement", Codec::Text},
    {Field::LicensorURL, Block::Xmp, "Xmp.plus.Licensor[1]/plus:LicensorURL", Codec::Text},
    {Field::RightsUsage, Block::Xmp, "Xmp.xmpRights.UsageTerms", Codec::LangAlt},
    {Field::ContactAddress, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrExtadr", Codec::Text},
    {Field::ContactCity, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity", Codec::Text},
    {Field::ContactState, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrRegion", Codec::Text},
    {Field::ContactPostalCode, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrPcode", Codec::Text},
    {Field::ContactCountry, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCtry", Codec::Text},
    {Field::ContactPhone, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiTelWork", Codec::Text},
    {Field::ContactEmail, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork", Codec::Text},
    {Field::ContactWebsite, Block::Xmp, "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiUrlWork", Codec::Text},
    {Field::Make, Block::Exif, "Exif.Image.Make", Codec::Text},
    {Field::Make, Block::Xmp, "Xmp.tiff.Make", Codec::Text},
    {Field::Model, Block::Exif, "Exif.Image.Model", Codec::Text},
    {Field::Model, Block::Xmp, "Xmp.tiff.Model", Codec::Text},
    {Field::CameraSerialNumber, Block::Exif, "Exif.Photo.BodySerialNumber", Codec::Text},
    {Field::CameraSerialNumber, Block::Xmp, "Xmp.exifEX.BodySerialNumber", Codec::Text},
    {Field::CameraSerialNumber, Block::Xmp, "Xmp.aux.SerialNumber", Codec::Text},
    {Field::LensMake, Block::Exif, "Exif.Photo.LensMake", Codec::Text},
    {Field::LensMake, Block::Xmp, "Xmp.exifEX.LensMake", Codec::Text},
    {Field::LensModel, Block::Exif, "Exif.Photo.LensModel", Codec::Text},
    {Field::LensModel, Block::Xmp, "Xmp.exifEX.LensModel", Codec::Text},
    {Field::LensModel, Block::Xmp, "Xmp.aux.Lens", Codec::Text},
    {Field::LensID, Block::Xmp, "Xmp.aux.LensID", Codec::Text},
    {Field::GPSVersion, Block::Exif, "Exif.GPSInfo.GPSVersionID", Codec::ExifGPSVersion},
    {Field::GPSVersion, Block::Xmp, "Xmp.exif.GPSVersionID", Codec::XmpGPSVersion},
    {Field::PanoramaType, Block::Xmp, "Xmp.GPano.ProjectionType", Codec::Text},
    {Field::IsMergedPanorama, Block::Xmp, "Xmp.kxphoto.IsMergedPanorama", Codec::Text},
    {Field::PhotoReference, Block::Xmp, "Xmp.kxphoto.PhotoReference", Codec::Text},
    {Field::SettingsGUID, Block::Xmp, "Xmp.kxphoto.SettingsGUID", Codec::Text},
    {Field::SidecarForExtension, Block::Xmp, "Xmp.photoshop.SidecarForExtension", Codec::Text},

    {Field::Artists, Block::Xmp, "Xmp.dc.creator", Codec::Array},
    {Field::Artists, Block::Exif, "Exif.Image.Artist", Codec::Text},
    {Field::Artists, Block::Iptc, "Iptc.Application2.Byline", Codec::Repeated},
    {Field::Keywords, Block::Xmp, "Xmp.dc.subject", Codec::Array},
    {Field::Keywords, Block::Iptc, "Iptc.Application2.Keywords", Codec::Repeated},
    {Field::HierarchicalKeywords, Block::Xmp, "Xmp.lr.hierarchicalSubject", Codec::Array},

    {Field::Rating, Block::Xmp, "Xmp.xmp.Rating", Codec::Number},
    {Field::Rating, Block::Exif, "Exif.Image.Rating", Codec::Number},
    {Field::Pick, Block::Xmp, "Xmp.xmpDM.pick", Codec::Number},
    {Field::RightsMarked, Block::Xmp, "Xmp.xmpRights.Marked", Codec::Bool},
    {Field::Orientation, Block::Exif, "Exif.Image.Orientation", Codec::Number},
    {Field::Orientation, Block::Xmp, "Xmp.tiff.Orientation", Codec::Number},
    {Field::Width, Block::Exif, "Exif.Photo.PixelXDimension", Codec::Number},
    {Field::Width, Block::Xmp, "Xmp.exif.PixelXDimension", Codec::Number},
    {Field::Height, Block::Exif, "Exif.Photo.PixelYDimension", Codec::Number},
    {Field::Height, Block::Xmp, "Xmp.exif.PixelYDimension", Codec::Number},
    {Field::ColorSpace, Block::Exif, "Exif.Photo.ColorSpace", Codec::ColorSpace},
    {Field::ColorSpace, Block::Xmp, "Xmp.exif.ColorSpace", Codec::ColorSpace},
    {Field::BitsPerSample, Block::Exif, "Exif.Image.BitsPerSample", Codec::Number, nullptr, nullptr, true},
    {Field::SamplesPerPixel, Block::Exif, "Exif.Image.SamplesPerPixel", Codec::Number, nullptr, nullptr, true},
    {Field::CompressedBitsPerPixel, Block::Exif, "Exif.Photo.CompressedBitsPerPixel", Codec::Number},
    {Field::ResolutionUnits, Block::Exif, "Exif.Image.ResolutionUnit", Codec::ResolutionUnit},
    {Field::ResolutionUnits, Block::Xmp, "Xmp.tiff.ResolutionUnit", Codec::ResolutionUnit},
    {Field::XResolution, Block::Exif, "Exif.Image.XResolution", Codec::Number},
    {Field::XResolution, Block::Xmp, "Xmp.tiff.XResolution", Codec::Number},
    {Field::YResolution, Block::Exif, "Exif.Image.YResolution", Codec::Number},
    {Field::YResolution, Block::Xmp, "Xmp.tiff.YResolution", Codec::Number},
    {Field::ISO, Block::Exif, "Exif.Photo.ISOSpeedRatings", Codec::Number},
    {Field::ISO, Block::Xmp, "Xmp.exif.ISOSpeedRatings", Codec::Array},
    {Field::ISO, Block::Xmp, "Xmp.exifEX.PhotographicSensitivity", Codec::Number},
    {Field::ShutterSpeed, Block::Exif, "Exif.Photo.ExposureTime", Codec::Number},
    {Field::ShutterSpeed, Block::Xmp, "Xmp.exif.ExposureTime", Codec::Number},
    {Field::Aperture, Block::Exif, "Exif.Photo.FNumber", Codec::Number},
    {Field::Aperture, Block::Xmp, "Xmp.exif.FNumber", Codec::Number},
    {Field::Aperture, Block::Exif, "Exif.Photo.ApertureValue", Codec::ApexAperture, nullptr, nullptr, true},
    {Field::ExposureBias, Block::Exif, "Exif.Photo.ExposureBiasValue", Codec::Number},
    {Field::ExposureBias, Block::Xmp, "Xmp.exif.ExposureBiasValue", Codec::Number},
    {Field::FocalLength, Block::Exif, "Exif.Photo.FocalLength", Codec::Number},
    {Field::FocalLength, Block::Xmp, "Xmp.exif.FocalLength", Codec::Number},
    {Field::FocalLengthIn35mm, Block::Exif, "Exif.Photo.FocalLengthIn35mmFilm", Codec::Number},
    {Field::FocalLengthIn35mm, Block::Xmp, "Xmp.exif.FocalLengthIn35mmFilm", Codec::Number},
    {Field::FocusDistance, Block::Exif, "Exif.Photo.SubjectDistance", Codec::Number},
    {Field::FocusDistance, Block::Xmp, "Xmp.exif.SubjectDistance", Codec::Number},
    {Field::FocusDistance, Block::Xmp, "Xmp.aux.ApproximateFocusDistance", Codec::Number},
    {Field::MeteringMode, Block::Exif, "Exif.Photo.MeteringMode", Codec::Number},
    {Field::MeteringMode, Block::Xmp, "Xmp.exif.MeteringMode", Codec::Number},
    {Field::WhiteBalance, Block::Exif, "Exif.Photo.WhiteBalance", Codec::Number},
    {Field::WhiteBalance, Block::Xmp, "Xmp.exif.WhiteBalance", Codec::Number},
    {Field::ExposureProgram, Block::Exif, "Exif.Photo.ExposureProgram", Codec::Number},
    {Field::ExposureProgram, Block::Xmp, "Xmp.exif.ExposureProgram", Codec::Number},
    {Field::Flash, Block::Exif, "Exif.Photo.Flash", Codec::Number},
    {Field::Flash, Block::Xmp, "Xmp.exif.Flash", Codec::XmpFlash},
    {Field::Duration, Block::Xmp, "Xmp.xmpDM.duration", Codec::XmpDurationSeconds},
    {Field::GPSLatitude, Block::Exif, "Exif.GPSInfo.GPSLatitude", Codec::ExifCoordinate, "Exif.GPSInfo.GPSLatitudeRef"},
    {Field::GPSLatitude, Block::Xmp, "Xmp.exif.GPSLatitude", Codec::XmpCoordinate},
    {Field::GPSLongitude, Block::Exif, "Exif.GPSInfo.GPSLongitude", Codec::ExifCoordinate,
     "Exif.GPSInfo.GPSLongitudeRef"},
    {Field::GPSLongitude, Block::Xmp, "Xmp.exif.GPSLongitude", Codec::XmpCoordinate},
    {Field::GPSAltitude, Block::Exif, "Exif.GPSInfo.GPSAltitude", Codec::Number},
    {Field::GPSAltitude, Block::Xmp, "Xmp.exif.GPSAltitude", Codec::Number},
    {Field::GPSAltitudeRef, Block::Exif, "Exif.GPSInfo.GPSAltitudeRef", Codec::Number},
    {Field::GPSAltitudeRef, Block::Xmp, "Xmp.exif.GPSAltitudeRef", Codec::Number},
    {Field::GPSDirection, Block::Exif, "Exif.GPSInfo.GPSImgDirection", Codec::Number},
    {Field::GPSDirection, Block::Xmp, "Xmp.exif.GPSImgDirection", Codec::Number},
    {Field::PanoramaFullWidth, Block::Xmp, "Xmp.GPano.FullPanoWidthPixels", Codec::Number},
    {Field::PanoramaFullHeight, Block::Xmp, "Xmp.GPano.FullPanoHeightPixels", Codec::Number},
    {Field::PanoramaCropLeft, Block::Xmp, "Xmp.GPano.CroppedAreaLeftPixels", Codec::Number},
    {Field::PanoramaCropTop, Block::Xmp, "Xmp.GPano.CroppedAreaTopPixels", Codec::Number},
    {Field::PanoramaCropWidth, Block::Xmp, "Xmp.GPano.CroppedAreaImageWidthPixels", Codec::Number},
    {Field::PanoramaCropHeight, Block::Xmp, "Xmp.GPano.CroppedAreaImageHeightPixels", Codec::Number},

    {Field::DateTime, Block::Exif, "Exif.Image.DateTime", Codec::ExifDate, "Exif.Photo.SubSecTime", kOffsetTime},
    {Field::DateTime, Block::Xmp, "Xmp.xmp.ModifyDate", Codec::XmpDate},
    {Field::DateTimeOriginal, Block::Exif, "Exif.Photo.DateTimeOriginal", Codec::ExifDate,
     "Exif.Photo.SubSecTimeOriginal", kOffsetTimeOriginal},
    {Field::DateTimeOriginal, Block::Xmp, "Xmp.exif.DateTimeOriginal", Codec::XmpDate},
    {Field::DateTimeOriginal, Block::Xmp, "Xmp.photoshop.DateCreated", Codec::XmpDate},
    {Field::DateTimeOriginal, Block::Iptc, "Iptc.Application2.DateCreated", Codec::IptcDate,
     "Iptc.Application2.TimeCreated"},
    {Field::DateTimeDigitized, Block::Exif, "Exif.Photo.DateTimeDigitized", Codec::ExifDate,
     "Exif.Photo.SubSecTimeDigitized", kOffsetTimeDigitized},
    {Field::DateTimeDigitized, Block::Xmp, "Xmp.xmp.CreateDate", Codec::XmpDate},
    {Field::DateTimeDigitized, Block::Xmp, "Xmp.exif.DateTimeDigitized", Codec::XmpDate},
    {Field::MetaDataModifiedDateTime, Block::Xmp, "Xmp.xmp.MetadataDate", Codec::XmpDate},
    {Field::GPSDateTime, Block::Exif, "Exif.GPSInfo.GPSDateStamp", Codec::ExifGPSStamp, "Exif.GPSInfo.GPSTimeStamp"},
    {Field::GPSDateTime, Block::Xmp, "Xmp.exif.GPSTimeStamp", Codec::XmpDate},
};

// What the camera recorded about the shot. Under EraseUnlessCameraFact, a field of this list that
// has no value in the record keeps what the blocks have, while other fields without a value are
// erased.
constexpr Field kCameraFacts[] = {
    Field::Make,
    Field::Model,
    Field::CameraSerialNumber,
    Field::LensMake,
    Field::LensModel,
    Field::LensID,
    Field::Orientation,
    Field::Width,
    Field::Height,
    Field::ColorSpace,
    Field::ISO,
    Field::ShutterSpeed,
    Field::Aperture,
    Field::ExposureBias,
    Field::FocalLength,
    Field::FocalLengthIn35mm,
    Field::FocusDistance,
    Field::MeteringMode,
    Field::WhiteBalance,
    Field::ExposureProgram,
    Field::Flash,
    Field::DateTimeOriginal,
    Field::DateTimeDigitized,
    Field::GPSLatitude,
    Field::GPSLongitude,
    Field::GPSAltitude,
    Field::GPSAltitudeRef,
    Field::GPSDirection,
    Field::GPSDateTime,
    Field::GPSVersion,
};

// Texts

/// EXIF and IPTC texts should be ASCII, but are often UTF-8 and sometimes Latin-1.
QString decodeText(const std::string& bytes)
{
    // Stateless makes a sequence that is cut off at the end count as an error, instead of being
    // held back for a next call that doesn't come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // In Latin-1 every byte is a character, so this fallback can't fail: a lone 0xE9, which isn't
    // valid UTF-8, becomes an e with an acute accent. The whole text is decoded anew, not just the
    // bytes that didn't fit.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    // ASCII fields are padded with NULs and spaces.
    while (!text.isEmpty() && (text.back() == QChar(0) || text.back().isSpace()))
        text.chop(1);
    return text;
}

// UTF-8 is what decodeText tries first, so a written text is read back as it was, apart from
// blanks at its end.
std::string encodeText(const QString& text)
{
    return text.toStdString();
}

// The separator is one that split takes apart again. An item that contains a semicolon itself
// comes back from there as two items.
QString joined(const QStringList& list)
{
    return list.join(QStringLiteral("; "));
}

// The parts are trimmed and blank ones dropped, so "a; ;b;" gives "a" and "b", and an empty text
// gives an empty list.
QStringList split(const QString& text)
{
    QStringList list;
    for (const QString& part : text.split(';'))
        if (!part.trimmed().isEmpty())
            list.append(part.trimmed());
    return list;
}

/// A number from an XMP text or fraction.
std::optional<double> parseNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    if (const qsizetype slash = trimmed.indexOf('/'); slash > 0) {
        const double numerator = trimmed.left(slash).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        const double denominator = trimmed.mid(slash + 1).toDouble(&ok);
        if (!ok || denominator == 0)
            return std::nullopt;
        return numerator / denominator;
    }
    const double value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Whole numbers are written digit by digit, since the general format with ten digits would turn
// 12345678901 into 1.23456789e+10. The bound keeps the conversion to an integer within range.
// Other values get ten significant digits: a third becomes 0.3333333333.
QString formatNumber(double value)
{
    if (value == std::round(value) && std::abs(value) < 1e15)
        return QString::number(int64_t(value));
    return QString::number(value, 'g', 10);
}

/// A fraction for EXIF's rationals: exact for whole numbers and for the usual fractions of shutter speeds.
std::string rationalText(double value, bool isSigned)
{
    // An unsigned rational has no room for a sign, so a negative value is written as 0/1.
    if (!isSigned && value < 0)
        value = 0;
    // Below 2e9 a whole number fits the numerator of a signed and of an unsigned rational alike:
    // 50 becomes "50/1".
    if (value == std::round(value) && std::abs(value) < 2e9)
        return std::to_string(int64_t(value)) + "/1";
    // An unsigned rational's numerator runs to 2^32 - 1, past what a signed fraction holds.
    if (!isSigned && value >= 2e9)
        return std::to_string(int64_t(std::min(std::round(value), 4294967295.0))) + "/1";
    // Shutter speeds are mostly one over a whole number: 0.005 has the inverse 200 and becomes
    // "1/200". The tolerance grows with the inverse, so that a rounded value such as 0.0166666667
    // still gives "1/60". 0.3 has the inverse 3.33 and goes on to the approximation below.
    if (value > 0 && value < 1) {
        const double inverse = 1 / value;
        if (std::abs(inverse - std::round(inverse)) < 1e-6 * inverse)
            return "1/" + std::to_string(int64_t(std::round(inverse)));
    }
    // What is left, such as 2.8 or -0.333, passes through a float, so about seven significant
    // digits survive.
    const Exiv2::Rational rational = Exiv2::floatToRationalCast(float(value));
    return std::to_string(rational.first) + "/" + std::to_string(rational.second);
}

// Dates

std::optional<int32_t> parseZone(const QString& zone)
{
    // The colon may be missing: "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, and "-0330"
    // gives -12600. An empty text gives no zone, which lets the callers pass on a missing key as
    // it comes.
    static const QRegularExpression kZone(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    if (zone == QLatin1String("Z"))
        return 0;
    const QRegularExpressionMatch match = kZone.match(zone);
    if (!match.hasMatch())
        return std::nullopt;
    const int32_t seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
    return match.captured(1) == QLatin1String("-") ? -seconds : seconds;
}

// The sign is taken from the whole offset and the digits from its magnitude, as dividing a
// negative number would put a minus sign into both parts: -12600 gives 210 minutes and so
// "-03:30". UTC comes out as "+00:00", not as "Z", and seconds beyond a full minute are dropped.
QString formatZone(int32_t seconds)
{
    const int32_t magnitude = std::abs(seconds) / 60;
    return QString::asprintf("%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Checks the calendar and the clock, leap years included: a month of 0, the 29th of February 2023
// and a second of 60 all fail. The nanoseconds and the offset aren't looked at.
bool isValidDate(const KXDateComponents& c)
{
    return QDate::isValid(c.year, c.month, c.day) && QTime::isValid(c.hour, c.minute, c.second);
}

/// "2008:12:07 10:28:52", and the ISO forms that some writers use instead.
std::optional<KXDateComponents> parseExifDate(const QString& text)
{
    // The pattern has no anchor at its end, so whatever follows the date, such as a fraction or a
    // zone, is ignored. The time is optional as a whole, and so are its seconds: a group that took
    // no part captures an empty text, whose toInt is 0, which makes a bare date midnight.
    static const QRegularExpression kDate(
        QStringLiteral("^(\\d{4})[:-](\\d{2})[:-](\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?"));
    const QRegularExpressionMatch match = kDate.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    KXDateComponents c;
    c.year = match.captured(1).toInt();
    c.month = match.captured(2).toInt();
    c.day = match.captured(3).toInt();
    c.hour = match.captured(4).toInt();
    c.minute = match.captured(5).toInt();
    c.second = match.captured(6).toInt();
    // "0000:00:00 00:00:00" matches the pattern, and is turned away here for its month and day of
    // 0.
    if (!isValidDate(c))
        return std::nullopt;
    return c;
}

/// XMP's dates: "2008", "2008-12", "2008-12-07", then "T10:28", ":52", ".5" and a zone, each optional.
std::optional<KXDateComponents> parseXmpDate(const QString& text)
{
    // The groups are nested, so a part can stand only after the parts before it, and the anchors
    // at both ends refuse trailing text. "2008-12-07T10:28:52.5+01:00" gives 500000000 nanoseconds
    // and an offset of 3600 seconds.
    static const QRegularExpression kDate(QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::("
                                                         "\\d{2})(?:[.,](\\d+))?)?(Z|[+-]\\d{2}:?\\d{2})?)?)?)?$"));
    const QRegularExpressionMatch match = kDate.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    KXDateComponents c;
    c.year = match.captured(1).toInt();
    // A month or a day of 0 would fail isValidDate, so a missing one becomes 1: "2008" reads as
    // midnight on the 1st of January 2008. The time's parts can stay 0.
    c.month = match.hasCaptured(2) ? match.captured(2).toInt() : 1;
    c.day = match.hasCaptured(3) ? match.captured(3).toInt() : 1;
    c.hour = match.captured(4).toInt();
    c.minute = match.captured(5).toInt();
    c.second = match.captured(6).toInt();
    // The digits are a decimal fraction, not a count, so "5" and "500" are both half a second.
    if (match.hasCaptured(7))
        c.nanosecond = int32_t(std::lround(("0." + match.captured(7)).toDouble() * 1e9));
    if (match.hasCaptured(8)) {
        const std::optional<int32_t> zone = parseZone(match.captured(8));
        c.hasUTCOffset = zone.has_value();
        c.utcOffset = zone.value_or(0);
    }
    if (!isValidDate(c))
        return std::nullopt;
    return c;
}

// The fraction is cut to milliseconds, not rounded, so 999999999 nanoseconds give ".999" and
// nothing has to be carried into the seconds. The zone is written just where it is known; a date
// without one mustn't come back as UTC.
QString formatXmpDate(const KXDateComponents& c)
{
    QString text
        = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    if (c.nanosecond > 0)
        text += QString::asprintf(".%03d", c.nanosecond / 1000000);
    if (c.hasUTCOffset)
        text += formatZone(c.utcOffset);
    return text;
}

// Blocks

std::string exifString(const Exiv2::ExifData& exif, const char* key)
{
    // A missing key gives the same empty text as an empty value. Where the difference matters,
    // exifDatum tells them apart.
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// Null for a missing key and also for a datum without components, so a caller that gets a pointer
// can read component 0. The pointer leads into `exif` and is good only until that container
// changes.
const Exiv2::Exifdatum* exifDatum(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

/// The number that the rational at `index` of an EXIF datum stands for; null where its denominator is 0. An unsigned
/// rational is read as such: its parts run to 2^32 - 1, which the library's signed pair would make negative.
std::optional<double> rationalAt(const Exiv2::Exifdatum& datum, long index)
{
    if (datum.typeId() == Exiv2::unsignedRational)
        if (const auto* value = dynamic_cast<const Exiv2::URationalValue*>(&datum.value());
            value && index >= 0 && size_t(index) < value->value_.size()) {
            const Exiv2::URational& part = value->value_[size_t(index)];
            if (part.second == 0)
                return std::nullopt;
            return double(part.first) / double(part.second);
        }
    // Signed rationals come this way, and so does another numeric type, which Exiv2 gives as the
    // number over 1.
    const Exiv2::Rational part = datum.toRational(index);
    if (part.second == 0)
        return std::nullopt;
    return double(part.first) / double(part.second);
}

// The pointer is good until `xmp` changes, so a caller copies what it needs before it erases.
// Making the key throws where its prefix isn't registered; readField, KXMetaDataWriteValues and
// the functions for own properties catch that.
const Exiv2::Xmpdatum* xmpDatum(const Exiv2::XmpData& xmp, const char* key)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? nullptr : &*it;
}

// A repeatable dataset such as Keywords occurs once per item, where findKey would give just the
// first. Tag numbers are reused between IPTC's records, so both numbers are compared. The items
// keep the container's order, and the pointers lead into it.
std::vector<const Exiv2::Iptcdatum*> iptcData(const Exiv2::IptcData& iptc, const char* key)
{
    std::vector<const Exiv2::Iptcdatum*> data;
    const Exiv2::IptcKey wanted(key);
    for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.tag() == wanted.tag() && datum.record() == wanted.record())
            data.push_back(&datum);
    return data;
}

// Brings an XMP value down to plain texts: one language of an alternative, the items of an array,
// or the whole of a simple value.
QStringList xmpItems(const Exiv2::Xmpdatum& datum)
{
    QStringList items;
    // Language alternatives have to be handled before the fall-through to toString below, which
    // would put the language's name in front of the text.
    if (const auto* langAlt = dynamic_cast<const Exiv2::LangAltValue*>(&datum.value())) {
        const auto it = langAlt->value_.find("x-default");
        // Where there is no default language, the first one in the map's own order is taken rather
        // than none. An alternative without a language gives an empty list.
        if (it != langAlt->value_.end())
            items.append(QString::fromStdString(it->second));
        else if (!langAlt->value_.empty())
            items.append(QString::fromStdString(langAlt->value_.begin()->second));
        return items;
    }
    // An array without items gives an empty list here, not one empty item, and placeText and
    // readArray rely on that difference.
    if (const auto* array = dynamic_cast<const Exiv2::XmpArrayValue*>(&datum.value())) {
        for (long i = 0; i < array->count(); ++i)
            items.append(QString::fromStdString(array->toString(i)));
        return items;
    }
    items.append(QString::fromStdString(datum.toString()));
    return items;
}

/// The text of any place, for the codecs that read one.
std::optional<QString> placeText(const KXMetaDataBlocks& blocks, const Place& place)
{
    // Gives a single text even where the place holds several: the first dataset of a repeated IPTC
    // tag, the first item of an XMP array. An EXIF value of several numbers comes as one text with
    // blanks between them, such as "2 2 0 0" for a GPS version.
    switch (place.block) {
    case Block::Exif:
        if (const Exiv2::Exifdatum* datum = exifDatum(blocks.exif, place.key))
            return decodeText(datum->toString());
        return std::nullopt;
    case Block::Iptc: {
        const auto data = iptcData(blocks.iptc, place.key);
        if (data.empty())
            return std::nullopt;
        return decodeText(data.front()->toString());
    }
    case Block::Xmp:
        // XMP is Unicode by its standard, so its text needs neither decodeText's fallback to
        // Latin-1 nor its trimming of padding.
        if (const Exiv2::Xmpdatum* datum = xmpDatum(blocks.xmp, place.key)) {
            const QStringList items = xmpItems(*datum);
            if (!items.isEmpty())
                return items.front();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Adds the three parts as degrees, sixtieths and 3600ths: 40/1 26/1 4630/100 gives 40 + 26/60 +
// 46.3/3600 = 40.446194. Fewer than three parts, or one with a denominator of 0, gives no
// coordinate rather than one that is somewhat off.
std::optional<double> exifCoordinate(const Exiv2::ExifData& exif, const Place& place)
{
    const Exiv2::Exifdatum* datum = exifDatum(exif, place.key);
    if (!datum || datum->count() < 3)
        return std::nullopt;
    double degrees = 0;
    for (long i = 0; i < 3; ++i) {
        const std::optional<double> part = rationalAt(*datum, i);
        if (!part)
            return std::nullopt;
        degrees += *part / std::pow(60.0, double(i));
    }
    // The rationals are unsigned, so the direction is in the reference alone. Without one the
    // value stays positive, which means north or east.
    const std::string reference = exifString(exif, place.second);
    if (!reference.empty() && (reference[0] == 'S' || reference[0] == 'W'))
        degrees = -degrees;
    return degrees;
}

// Takes both of XMP's forms: "40,26.7717N" gives 40 + 26.7717/60 = 40.446195, and "40,26,46S"
// gives -(40 + 26/60 + 46/3600) = -40.446111. The numbers carry no sign; the letter, which is
// required, makes the value negative.
std::optional<double> xmpCoordinate(const QString& text)
{
    static const QRegularExpression kCoordinate(
        QStringLiteral("^(\\d+(?:\\.\\d+)?),(\\d+(?:\\.\\d+)?)(?:,(\\d+(?:\\.\\d+)?))?([NSEW])$"));
    const QRegularExpressionMatch match = kCoordinate.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    double degrees = match.captured(1).toDouble() + match.captured(2).toDouble() / 60;
    if (match.hasCaptured(3))
        degrees += match.captured(3).toDouble() / 3600;
    const QString reference = match.captured(4);
    return reference == QLatin1String("S") || reference == QLatin1String("W") ? -degrees : degrees;
}

// The first key decides: without a valid date there, the sub-seconds and the zone aren't looked
// at. A companion key that is missing or malformed costs just its own part of the date.
std::optional<KXDateComponents> exifDate(const Exiv2::ExifData& exif, const Place& place)
{
    const Exiv2::Exifdatum* datum = exifDatum(exif, place.key);
    if (!datum)
        return std::nullopt;
    std::optional<KXDateComponents> date = parseExifDate(decodeText(datum->toString()));
    if (!date)
        return std::nullopt;
    const QString subSeconds = decodeText(exifString(exif, place.second)).trimmed();
    // The text holds the digits after the decimal point, so "5" is half a second and "050" is 50
    // milliseconds. Nine digits are as many as nanoseconds can tell apart.
    static const QRegularExpression kDigits(QStringLiteral("^\\d{1,9}$"));
    if (kDigits.match(subSeconds).hasMatch())
        date->nanosecond = int32_t(std::lround(("0." + subSeconds).toDouble() * 1e9));
    // Without a readable zone hasUTCOffset stays unset, which makes readField look for the zone in
    // the field's other places.
    if (const std::optional<int32_t> zone = parseZone(decodeText(exifString(exif, place.third)).trimmed())) {
        date->utcOffset = *zone;
        date->hasUTCOffset = true;
    }
    return date;
}

std::optional<KXDateComponents> iptcDate(const Exiv2::IptcData& iptc, const Place& place)
{
    const auto days = iptcData(iptc, place.key);
    if (days.empty())
        return std::nullopt;
    // Exiv2 gives an IPTC date as "2008-12-07"; parseExifDate takes dashes as well as colons, and
    // leaves the time at midnight.
    std::optional<KXDateComponents> date = parseExifDate(QString::fromStdString(days.front()->toString()));
    if (!date)
        return std::nullopt;
    const auto times = iptcData(iptc, place.second);
    if (!times.empty()) {
        // Exiv2 writes the time as "10:28:52+01:00", and the pattern takes it without colons too.
        // A time that doesn't match leaves the date at midnight without a zone, rather than losing
        // it.
        static const QRegularExpression kTime(QStringLiteral("^(\\d{2}):?(\\d{2}):?(\\d{2})([+-]\\d{2}:?\\d{2})?"));
        const QRegularExpressionMatch match = kTime.match(QString::fromStdString(times.front()->toString()));
        if (match.hasMatch()) {
            date->hour = match.captured(1).toInt();
            date->minute = match.captured(2).toInt();
            date->second = match.captured(3).toInt();
            if (const std::optional<int32_t> zone = parseZone(match.captured(4))) {
                date->utcOffset = *zone;
                date->hasUTCOffset = true;
            }
        }
    }
    // parseExifDate has checked the day, but the clock time came in afterwards; a time such as
    // 25:00:00 makes the whole value none.
    return isValidDate(*date) ? date : std::nullopt;
}

std::optional<KXDateComponents> exifGPSStamp(const Exiv2::ExifData& exif, const Place& place)
{
    // Either key may be missing: a time alone gets the day 1970-01-01, and a date alone gets
    // midnight. `any` tells a stamp with at least one of them from no stamp at all.
    KXDateComponents stamp {1970, 1, 1};
    bool any = false;
    if (const std::optional<KXDateComponents> day = parseExifDate(decodeText(exifString(exif, place.key)))) {
        stamp.year = day->year;
        stamp.month = day->month;
        stamp.day = day->day;
        any = true;
    }
    if (const Exiv2::Exifdatum* time = exifDatum(exif, place.second); time && time->count() >= 3) {
        // A part whose denominator is 0 counts as 0, so that an undefined second doesn't lose the
        // hour and the minute.
        double parts[3] = {};
        for (long i = 0; i < 3; ++i)
            parts[i] = rationalAt(*time, i).value_or(0);
        // Of the three parts the seconds alone keep their fraction: 5225/100 gives second 52 and
        // 250000000 nanoseconds.
        stamp.hour = int(parts[0]);
        stamp.minute = int(parts[1]);
        stamp.second = int(parts[2]);
        stamp.nanosecond = int32_t(std::lround((parts[2] - stamp.second) * 1e9));
        any = true;
    }
    // GPS time is UTC by the EXIF standard, so the zone is known without a key that names it.
    stamp.hasUTCOffset = true;
    if (!any || !isValidDate(stamp))
        return std::nullopt;
    return stamp;
}

/// Whether the place's field holds a list, or a text (lists among them).
bool isListField(const Place& place)
{
    // This and isTextField go by the order of KXMetaDataField, whose list fields and text fields
    // lie in unbroken ranges. A field added to the enumeration within or outside those ranges gets
    // its kind of value from its position there.
    return place.field >= Field::Artists && place.field <= Field::HierarchicalKeywords;
}

bool isTextField(const Place& place)
{
    return place.field <= Field::SidecarForExtension;
}

// Each codec's reader gives what its field holds where the place keeps it, or nothing.

KXMetaDataValue readText(const KXMetaDataBlocks& blocks, const Place& place)
{
    const bool isList = isListField(place);
    const bool isText = isTextField(place);
    const std::optional<QString> text = placeText(blocks, place);
    // An empty text counts as no value, so that readField goes on to the field's next place.
    if (!text || text->isEmpty())
        return {};
    // The field decides what kind of value comes back, not the place: EXIF's single Artist text
    // becomes a list here, "A; B" giving two artists. The list test comes before the text test in
    // case a field lies in both ranges.
    if (isList)
        return split(*text);
    if (isText)
        return *text;
    if (const std::optional<double> value = parseNumber(*text))
        return *value;
    return {};
}

KXMetaDataValue readComment(const KXMetaDataBlocks& blocks, const Place& place)
{
    // A user comment begins with a code for its character set. Exiv2's own value type for it
    // strips that code and gives Unicode comments as UTF-8; a datum of another type is left
    // unread, as its bytes would include the code. A comment of blanks alone, as cameras write for
    // padding, is no value.
    const Exiv2::Exifdatum* datum = exifDatum(blocks.exif, place.key);
    const auto* comment = datum ? dynamic_cast<const Exiv2::CommentValue*>(&datum->value()) : nullptr;
    if (!comment)
        return {};
    const QString text = decodeText(comment->comment()).trimmed();
    return text.isEmpty() ? KXMetaDataValue() : KXMetaDataValue(text);
}

KXMetaDataValue readArray(const KXMetaDataBlocks& blocks, const Place& place)
{
    const bool isList = isListField(place);
    const bool isText = isTextField(place);
    const Exiv2::Xmpdatum* datum = xmpDatum(blocks.xmp, place.key);
    if (!datum)
        return {};
    // The items are taken as they stand, without the splitting at semicolons that readText does
    // for a single text.
    const QStringList items = xmpItems(*datum);
    // A list field gets the list even where it is empty. That counts as a value, so readField
    // doesn't go on to the IPTC place behind it.
    if (isList)
        return items;
    if (items.isEmpty())
        return {};
    if (isText)
        return joined(items);
    // A numeric field that XMP keeps as an array, such as ISO in Xmp.exif.ISOSpeedRatings, takes
    // its first item.
    if (const std::optional<double> value = parseNumber(items.front()))
        return *value;
    return {};
}

// One item per dataset, in the order of the block. Unlike readArray, it gives no value instead of
// an empty list where there is no dataset.
KXMetaDataValue readRepeated(const KXMetaDataBlocks& blocks, const Place& place)
{
    QStringList items;
    for (const Exiv2::Iptcdatum* datum : iptcData(blocks.iptc, place.key))
        items.append(decodeText(datum->toString()));
    return items.isEmpty() ? KXMetaDataValue() : KXMetaDataValue(items);
}

KXMetaDataValue readNumber(const KXMetaDataBlocks& blocks, const Place& place)
{
    if (place.block == Block::Exif) {
        const Exiv2::Exifdatum* datum = exifDatum(blocks.exif, place.key);
        if (!datum)
            return {};
        const Exiv2::TypeId type = datum->typeId();
        if (type == Exiv2::asciiString)
            return parseNumber(decodeText(datum->toString())).value_or(0);
        // Rationals are divided as doubles from their two integers, because a float would round a
        // large part: 4294967295 would become 4294967296. A denominator of 0 gives no value, so
        // the next place gets its chance.
        if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
            const std::optional<double> rational = rationalAt(*datum, 0);
            if (!rational)
                return {};
            return *rational;
        }
        // The types other than texts and rationals come here, and their first component is the one
        // that counts: a BitsPerSample of "8 8 8" reads as 8.
        const double value = double(datum->toFloat(0));
        return std::isfinite(value) ? KXMetaDataValue(value) : KXMetaDataValue();
    }
    const std::optional<QString> text = placeText(blocks, place);
    if (!text)
        return {};
    if (const std::optional<double> value = parseNumber(*text))
        return *value;
    return {};
}

KXMetaDataValue readResolutionUnit(const KXMetaDataBlocks& blocks, const Place& place)
{
    // A missing or unreadable text becomes 0, which none of the cases below takes, so it ends as
    // no value.
    const std::optional<QString> text = placeText(blocks, place);
    const int unit = text ? text->trimmed().toInt() : 0;
    if (unit == 2)
        return double(kKXDensityUnitsPerInch);
    if (unit == 3)
        return double(kKXDensityUnitsPerCentimeter);
    if (unit == 1)
        return double(kKXDensityUnitsNone);
    return {};
}

KXMetaDataValue readBool(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::optional<QString> text = placeText(blocks, place);
    if (!text)
        return {};
    const bool marked = text->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    if (!marked && text->compare(QLatin1String("False"), Qt::CaseInsensitive) != 0)
        return {};
    if (place.codec == Codec::Bool)
        return marked ? 1.0 : 0.0;
    return marked ? QStringLiteral("Copyrighted") : QStringLiteral("Public Domain");
}

KXMetaDataValue readColorSpace(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::optional<QString> text = placeText(blocks, place);
    if (!text)
        return {};
    const int code = text->trimmed().toInt();
    if (code == 1)
        return double(kKXColorProfileSRGB);
    // The EXIF standard has no code 2, but some writers use it for Adobe RGB; writeColorSpace
    // doesn't.
    if (code == 2)
        return double(kKXColorProfileAdobeRGB);
    // This code says no more than that the colours aren't sRGB, so the interoperability index has
    // to tell Adobe RGB from the rest. The index is looked up in the EXIF block even where the
    // code came from XMP. The comparison looks at the start of the text alone, so padding behind
    // "R03" does no harm.
    if (code == 0xffff) {
        const std::string index = exifString(blocks.exif, "Exif.Iop.InteroperabilityIndex");
        if (index.rfind("R03", 0) == 0)
            return double(kKXColorProfileAdobeRGB);
        return double(kKXColorProfileCustom);
    }
    return {};
}

KXMetaDataValue readExifDate(const KXMetaDataBlocks& blocks, const Place& place)
{
    if (const std::optional<KXDateComponents> date = exifDate(blocks.exif, place))
        return *date;
    return {};
}

KXMetaDataValue readXmpDate(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::optional<QString> text = placeText(blocks, place);
    if (const std::optional<KXDateComponents> date = text ? parseXmpDate(*text) : std::nullopt)
        return *date;
    return {};
}

KXMetaDataValue readIptcDate(const KXMetaDataBlocks& blocks, const Place& place)
{
    if (const std::optional<KXDateComponents> date = iptcDate(blocks.iptc, place))
        return *date;
    return {};
}

KXMetaDataValue readExifCoordinate(const KXMetaDataBlocks& blocks, const Place& place)
{
    if (const std::optional<double> degrees = exifCoordinate(blocks.exif, place))
        return *degrees;
    return {};
}

KXMetaDataValue readXmpCoordinate(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::optional<QString> text = placeText(blocks, place);
    if (const std::optional<double> degrees = text ? xmpCoordinate(*text) : std::nullopt)
        return *degrees;
    return {};
}

KXMetaDataValue readGPSVersion(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::optional<QString> text = placeText(blocks, place);
    if (!text)
        return {};
    QString digits;
    for (const QChar c : *text)
        if (c.isDigit())
            digits += c;
    return digits.isEmpty() ? KXMetaDataValue() : KXMetaDataValue(digits);
}

KXMetaDataValue readExifGPSStamp(const KXMetaDataBlocks& blocks, const Place& place)
{
    if (const std::optional<KXDateComponents> stamp = exifGPSStamp(blocks.exif, place))
        return *stamp;
    return {};
}

KXMetaDataValue readApexAperture(const KXMetaDataBlocks& blocks, const Place& place)
{
    const Exiv2::Exifdatum* datum = exifDatum(blocks.exif, place.key);
    if (!datum)
        return {};
    // An APEX value of 5 gives 2 to the power of 2.5, which is 5.657, and is rounded to 5.7, as
    // f-numbers are given to a tenth. The bounds hold the result between f/1 and f/65536.
    const double apex = datum->toFloat(0);
    if (!std::isfinite(apex) || apex < 0 || apex > 32)
        return {};
    return std::round(std::pow(2.0, apex / 2) * 10) / 10;
}

// Packs the structure's members into the bits of EXIF's flash code: Fired in bit 0, Return in bits
// 1 and 2, Mode in bits 3 and 4, Function in bit 5, RedEyeMode in bit 6. Fired as True with a
// Return of 3 and a Mode of 3 gives 1 + 6 + 24 = 31. Fired has to be there; another missing member
// counts as 0 or False.
KXMetaDataValue readXmpFlash(const KXMetaDataBlocks& blocks, const Place& place)
{
    const auto part = [&](const char* name) -> std::optional<QString> {
        const std::string key = std::string(place.key) + "/exif:" + name;
        const Exiv2::Xmpdatum* datum = xmpDatum(blocks.xmp, key.c_str());
        return datum ? std::optional(QString::fromStdString(datum->toString())) : std::nullopt;
    };
    const std::optional<QString> fired = part("Fired");
    if (!fired)
        return {};
    int code = fired->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? 0x01 : 0;
    // The mask keeps a number that is too large for its two bits from spilling into the
    // neighbouring ones.
    code |= (part("Return").value_or("0").toInt() & 3) << 1;
    code |= (part("Mode").value_or("0").toInt() & 3) << 3;
    if (part("Function").value_or("False").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        code |= 0x20;
    if (part("RedEyeMode").value_or("False").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        code |= 0x40;
    return double(code);
}

// The duration is the value times the scale: 90000 with "1/30000" is 3 seconds. A missing scale
// counts as 1, but one that isn't a number gives no duration, since the value alone would mean
// nothing.
KXMetaDataValue readXmpDurationSeconds(const KXMetaDataBlocks& blocks, const Place& place)
{
    const std::string valueKey = std::string(place.key) + "/xmpDM:value";
    const std::string scaleKey = std::string(place.key) + "/xmpDM:scale";
    const Exiv2::Xmpdatum* value = xmpDatum(blocks.xmp, valueKey.c_str());
    if (!value)
        return {};
    const std::optional<double> count = parseNumber(QString::fromStdString(value->toString()));
    const Exiv2::Xmpdatum* scale = xmpDatum(blocks.xmp, scaleKey.c_str());
    const std::optional<double> unit = scale ? parseNumber(QString::fromStdString(scale->toString())) : 1.0;
    if (!count || !unit)
        return {};
    return std::round(*count * *unit);
}

// Writing

void eraseExif(Exiv2::ExifData& exif, const char* key)
{
    // Places without a second or third key pass null here, which saves their callers a test.
    if (!key)
        return;
    const Exiv2::ExifKey wanted(key);
    // Goes through the whole container, as a key may occur more than once and findKey would find
    // just the first. erase returns the position behind the erased datum, so the iterator stays
    // good.
    for (auto it = exif.begin(); it != exif.end();)
        it = it->key() == wanted.key() ? exif.erase(it) : std::next(it);
}

// Unlike eraseExif, this needs a key that isn't null; erasePlace tests the second key before it
// calls.
void eraseIptc(Exiv2::IptcData& iptc, const char* key)
{
    const Exiv2::IptcKey wanted(key);
    for (auto it = iptc.begin(); it != iptc.end();)
        it = it->tag() == wanted.tag() && it->record() == wanted.record() ? iptc.erase(it) : std::next(it);
}

/// Removes the property and everything below it, such as a structure's members.
void eraseXmp(Exiv2::XmpData& xmp, const std::string& key)
{
    for (auto it = xmp.begin(); it != xmp.end();) {
        const std::string& name = it->key();
        // The character behind the common part decides: a slash or a bracket leads to a member or
        // an item. A plain test of the beginning would take Xmp.exif.FlashEnergy away along with
        // Xmp.exif.Flash.
        const bool below = name.size() > key.size() && name.compare(0, key.size(), key) == 0
                        && (name[key.size()] == '/' || name[key.size()] == '[');
        it = name == key || below ? xmp.erase(it) : std::next(it);
    }
}

// Parses the text into a value of the given type, or of the type that Exiv2 has for the key. The
// old datum is erased only after the new value has been read, so a text that doesn't fit the type
// leaves the key as it was. Erasing first is needed because add would put a second datum beside
// the old one.
void setExif(Exiv2::ExifData& exif, const char* key, const std::string& text, Exiv2::TypeId type = Exiv2::invalidTypeId)
{
    const Exiv2::ExifKey exifKey(key);
    auto value = Exiv2::Value::create(type == Exiv2::invalidTypeId ? exifKey.defaultTypeId() : type);
    if (value->read(text) != 0)
        return;
    eraseExif(exif, key);
    exif.add(exifKey, value.get());
}

/// Makes the structures and arrays of structures that a member's path passes through.
void makeParents(Exiv2::XmpData& xmp, const std::string& key)
{
    // Looks at the first slash alone, which is enough for the table's keys, none of them deeper
    // than one member. "Xmp.plus.Licensor[1]/plus:LicensorURL" needs Xmp.plus.Licensor as a
    // sequence first and then Xmp.plus.Licensor[1] as a structure. Parents that are there already
    // stay, and their other members with them.
    const size_t slash = key.find('/');
    if (slash == std::string::npos)
        return;
    const std::string parent = key.substr(0, slash);
    const size_t bracket = parent.find('[');
    if (bracket != std::string::npos) {
        const std::string array = parent.substr(0, bracket);
        if (xmp.findKey(Exiv2::XmpKey(array)) == xmp.end()) {
            Exiv2::XmpTextValue value;
            value.setXmpArrayType(Exiv2::XmpValue::xaSeq);
            xmp.add(Exiv2::XmpKey(array), &value);
        }
    }
    if (xmp.findKey(Exiv2::XmpKey(parent)) == xmp.end()) {
        Exiv2::XmpTextValue value;
        value.setXmpStruct();
        xmp.add(Exiv2::XmpKey(parent), &value);
    }
}

// The erasure takes whatever lies below the key too, so that a former array or structure doesn't
// stay behind beside the text. It comes before makeParents, which adds just what lies above the
// key.
void setXmpText(Exiv2::XmpData& xmp, const std::string& key, const QString& text)
{
    eraseXmp(xmp, key);
    makeParents(xmp, key);
    const Exiv2::XmpTextValue value(text.toStdString());
    xmp.add(Exiv2::XmpKey(key), &value);
}

void setXmpLangAlt(Exiv2::XmpData& xmp, const std::string& key, const QString& text)
{
    Exiv2::LangAltValue value;
    // The translations into other languages are carried over, and the default language alone is
    // replaced. They have to be copied before the erasure below, which ends the datum that `old`
    // points to.
    if (const Exiv2::Xmpdatum* old = xmpDatum(xmp, key.c_str()))
        if (const auto* langAlt = dynamic_cast<const Exiv2::LangAltValue*>(&old->value()))
            value.value_ = langAlt->value_;
    value.value_["x-default"] = text.toStdString();
    eraseXmp(xmp, key);
    xmp.add(Exiv2::XmpKey(key), &value);
}

void setXmpArray(Exiv2::XmpData& xmp, const std::string& key, const QStringList& items)
{
    // A creator's order matters; a keyword's doesn't.
    const bool ordered = key == "Xmp.dc.creator" || key == "Xmp.exif.ISOSpeedRatings";
    Exiv2::XmpArrayValue value(ordered ? Exiv2::xmpSeq : Exiv2::xmpBag);
    // XmpArrayValue's read adds one item with each call instead of replacing the ones before.
    for (const QString& item : items)
        value.read(item.toStdString());
    // An empty list ends here with the key gone, not with an empty array in its place.
    eraseXmp(xmp, key);
    if (!items.isEmpty())
        xmp.add(Exiv2::XmpKey(key), &value);
}

// The key's old datasets all go, and one is added for each item, so an empty list comes to the
// same as erasing the key.
void setIptc(Exiv2::IptcData& iptc, const char* key, const QStringList& items)
{
    eraseIptc(iptc, key);
    for (const QString& item : items) {
        Exiv2::Iptcdatum datum {Exiv2::IptcKey(key)};
        datum.setValue(item.toStdString());
        iptc.add(datum);
    }
}

// The text for a place that can hold just one: a list is joined, a number formatted. No value
// gives an empty text, and so does a date, for which there are codecs of their own.
QString listText(const KXMetaDataValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    if (const QStringList* list = std::get_if<QStringList>(&value))
        return joined(*list);
    if (const double* number = std::get_if<double>(&value))
        return formatNumber(*number);
    return {};
}

// A text field kept as an array, such as SubjectCode, was joined with semicolons when it was read,
// and is taken apart again here. For a field that isn't a text the whole text stays one item,
// semicolons included.
QStringList listItems(const KXMetaDataValue& value, bool isTextField)
{
    if (const QStringList* list = std::get_if<QStringList>(&value))
        return *list;
    if (const QString* text = std::get_if<QString>(&value))
        return isTextField ? split(*text) : QStringList {*text};
    if (const double* number = std::get_if<double>(&value))
        return {formatNumber(*number)};
    return {};
}

// 40.446195 gives "40,26.771700". The sign is dropped, since the caller adds the letter that
// stands for it. Six decimals of a minute are about 2 millimetres on the ground.
QString degreesText(double degrees)
{
    const double magnitude = std::abs(degrees);
    const int whole = int(magnitude);
    return QString("%1,%2").arg(whole).arg((magnitude - whole) * 60, 0, 'f', 6);
}

// Gives the three rationals as one text in the form that Exiv2 parses: 40.446195 becomes "40/1
// 26/1 463020/10000", which is 46.302 seconds. A ten-thousandth of a second of latitude is about 3
// millimetres. The sign is dropped here too, as it goes into the reference key.
std::string exifDegrees(double degrees)
{
    const double magnitude = std::abs(degrees);
    const int whole = int(magnitude);
    const double minutes = (magnitude - whole) * 60;
    const int wholeMinutes = int(minutes);
    const int64_t hundredths = std::llround((minutes - wholeMinutes) * 60 * 10000);
    return std::to_string(whole) + "/1 " + std::to_string(wholeMinutes) + "/1 " + std::to_string(hundredths) + "/10000";
}

void writeText(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    // The type is named outright, so that the text is stored as ASCII whatever type Exiv2 has for
    // the key.
    if (place.block == Block::Exif)
        setExif(blocks.exif, place.key, encodeText(listText(value)), Exiv2::asciiString);
    else if (place.block == Block::Iptc)
        setIptc(blocks.iptc, place.key, {listText(value)});
    else
        setXmpText(blocks.xmp, place.key, listText(value));
}

void writeLangAlt(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    setXmpLangAlt(blocks.xmp, place.key, listText(value));
    return;
}

void writeArray(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const bool isText = isTextField(place);
    setXmpArray(blocks.xmp, place.key, listItems(value, isText));
    return;
}

void writeRepeated(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const bool isText = isTextField(place);
    setIptc(blocks.iptc, place.key, listItems(value, isText));
    return;
}

void writeComment(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const QString text = listText(value);
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    setExif(blocks.exif, place.key, (ascii ? "charset=Ascii " : "charset=Unicode ") + text.toStdString(),
            Exiv2::undefined);
}

void writeNumber(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    if (place.block == Block::Exif) {
        // The type that Exiv2 has for the key decides the form: 0.005 goes into ExposureTime as
        // "1/200", while an ISO of 200 is stored as the nearest whole number.
        const Exiv2::TypeId type = Exiv2::ExifKey(place.key).defaultTypeId();
        if (type == Exiv2::unsignedRational || type == Exiv2::signedRational)
            setExif(blocks.exif, place.key, rationalText(*number, type == Exiv2::signedRational));
        else if (type == Exiv2::asciiString)
            setExif(blocks.exif, place.key, formatNumber(*number).toStdString());
        else
            setExif(blocks.exif, place.key, std::to_string(std::llround(std::max(*number, -2e9))));
    } else {
        // XMP gets the decimal form, 0.005 rather than 1/200; parseNumber reads either.
        setXmpText(blocks.xmp, place.key, formatNumber(*number));
    }
}

void writeResolutionUnit(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    const int units = int(*number);
    // A unit other than these two, the missing one included, is written as 1, the standard's code
    // for a resolution without an absolute unit. readResolutionUnit gives it back as
    // kKXDensityUnitsNone.
    const int unit = units == kKXDensityUnitsPerInch ? 2 : units == kKXDensityUnitsPerCentimeter ? 3 : 1;
    if (place.block == Block::Exif)
        setExif(blocks.exif, place.key, std::to_string(unit));
    else
        setXmpText(blocks.xmp, place.key, QString::number(unit));
}

void writeBool(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (number)
        setXmpText(blocks.xmp, place.key, *number != 0 ? QStringLiteral("True") : QStringLiteral("False"));
}

void writeCopyrightStatus(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    // The flag has two states and the record three. A text other than the two below means that the
    // status isn't known, and that is expressed by the key's absence: writing "False" would read
    // back as "Public Domain".
    const QString text = listText(value);
    if (text.compare(QLatin1String("Copyrighted"), Qt::CaseInsensitive) == 0)
        setXmpText(blocks.xmp, place.key, QStringLiteral("True"));
    else if (text.compare(QLatin1String("Public Domain"), Qt::CaseInsensitive) == 0)
        setXmpText(blocks.xmp, place.key, QStringLiteral("False"));
    else
        eraseXmp(blocks.xmp, place.key);
}

void writeColorSpace(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    // The standard has a code for sRGB and one for everything else, so Adobe RGB shares 0xffff
    // with other profiles.
    const int code = int(*number) == kKXColorProfileSRGB ? 1 : 0xffff;
    if (place.block == Block::Exif) {
        setExif(blocks.exif, place.key, std::to_string(code));
        // The index is what lets readColorSpace recognise Adobe RGB behind the shared code. When a
        // picture becomes sRGB, an "R03" from before is replaced by "R98", the index that goes
        // with sRGB, as it would contradict the new code.
        if (int(*number) == kKXColorProfileAdobeRGB)
            setExif(blocks.exif, "Exif.Iop.InteroperabilityIndex", "R03");
        else if (code == 1 && exifString(blocks.exif, "Exif.Iop.InteroperabilityIndex") == "R03")
            setExif(blocks.exif, "Exif.Iop.InteroperabilityIndex", "R98");
    } else {
        setXmpText(blocks.xmp, place.key, QString::number(code));
    }
}

void writeExifDate(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const KXDateComponents* date = std::get_if<KXDateComponents>(&value);
    if (!date)
        return;
    setExif(blocks.exif, place.key,
            QString::asprintf("%04d:%02d:%02d %02d:%02d:%02d", date->year, date->month, date->day, date->hour,
                              date->minute, date->second)
                .toStdString());
    // A date without a fraction erases the old sub-seconds, which would otherwise be read as part
    // of the new date. The same goes for the zone below. Half a second is written as "500".
    if (date->nanosecond > 0)
        setExif(blocks.exif, place.second, QString::asprintf("%03d", date->nanosecond / 1000000).toStdString());
    else
        eraseExif(blocks.exif, place.second);
    // The type is passed because these keys are known to Exiv2 by number alone, so it has no ASCII
    // default to offer for them.
    if (date->hasUTCOffset)
        setExif(blocks.exif, place.third, formatZone(date->utcOffset).toStdString(), Exiv2::asciiString);
    else
        eraseExif(blocks.exif, place.third);
}

void writeXmpDate(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const KXDateComponents* date = std::get_if<KXDateComponents>(&value);
    if (date)
        setXmpText(blocks.xmp, place.key, formatXmpDate(*date));
}

void writeIptcDate(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const KXDateComponents* date = std::get_if<KXDateComponents>(&value);
    if (!date)
        return;
    setIptc(blocks.iptc, place.key, {QString::asprintf("%04d-%02d-%02d", date->year, date->month, date->day)});
    // IPTC's time has to end in a zone, so a date without one is written with "+00:00". Read back
    // from here, it has an offset of 0 instead of none.
    QString time = QString::asprintf("%02d:%02d:%02d", date->hour, date->minute, date->second);
    time += formatZone(date->hasUTCOffset ? date->utcOffset : 0);
    setIptc(blocks.iptc, place.second, {time});
}

void writeExifCoordinate(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    // The magnitude and the direction go into two keys, and both are written each time: a
    // reference left from an earlier place on the other side of the equator or of Greenwich would
    // turn the sign around.
    setExif(blocks.exif, place.key, exifDegrees(*number));
    setExif(blocks.exif, place.second,
            *number < 0 ? (place.field == Field::GPSLatitude ? "S" : "W")
                        : (place.field == Field::GPSLatitude ? "N" : "E"));
}

void writeXmpCoordinate(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    // A coordinate of exactly 0 counts as north or east, as it does for EXIF above.
    const char reference = place.field == Field::GPSLatitude ? (*number < 0 ? 'S' : 'N') : (*number < 0 ? 'W' : 'E');
    setXmpText(blocks.xmp, place.key, degreesText(*number) + QChar(reference));
}

void writeGPSVersion(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const QString digits = listText(value);
    QStringList parts;
    for (const QChar c : digits)
        if (c.isDigit())
            parts.append(QString(c));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    if (place.codec == Codec::ExifGPSVersion)
        setExif(blocks.exif, place.key, parts.mid(0, 4).join(' ').toStdString());
    else
        setXmpText(blocks.xmp, place.key, parts.mid(0, 4).join('.'));
}

void writeExifGPSStamp(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const KXDateComponents* date = std::get_if<KXDateComponents>(&value);
    if (!date)
        return;
    setExif(blocks.exif, place.key,
            QString::asprintf("%04d:%02d:%02d", date->year, date->month, date->day).toStdString());
    // The seconds and their fraction share one rational in thousandths: 52 seconds and 250000000
    // nanoseconds give 52250/1000, which exifGPSStamp takes apart again.
    const int64_t milliseconds = int64_t(date->second) * 1000 + date->nanosecond / 1000000;
    setExif(blocks.exif, place.second,
            std::to_string(date->hour) + "/1 " + std::to_string(date->minute) + "/1 " + std::to_string(milliseconds)
                + "/1000");
}

// Read only: the APEX form is never written.
void writeApexAperture(const Place&, const KXMetaDataValue&, KXMetaDataBlocks&) {}

void writeXmpFlash(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    const int code = int(*number);
    const std::string base = place.key;
    // The old structure goes as a whole first, so that no member is left over from another flash.
    // The first member written makes the structure anew through makeParents.
    eraseXmp(blocks.xmp, base);
    const auto member
        = [&](const char* name, const QString& text) { setXmpText(blocks.xmp, base + "/exif:" + name, text); };
    const auto truth = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    // The reverse of readXmpFlash: a code of 31 gives Fired as True, Return and Mode as 3, and the
    // other two as False.
    member("Fired", truth(code & 0x01));
    member("Return", QString::number((code >> 1) & 3));
    member("Mode", QString::number((code >> 3) & 3));
    member("Function", truth(code & 0x20));
    member("RedEyeMode", truth(code & 0x40));
}

void writeXmpDurationSeconds(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    const double* number = std::get_if<double>(&value);
    if (!number)
        return;
    const std::string base = place.key;
    // The old scale has to go together with the old value: a new count of 3 beside a scale of
    // "1/30000" would be no duration at all. Whole seconds need no finer scale than "1/1".
    eraseXmp(blocks.xmp, base);
    setXmpText(blocks.xmp, base + "/xmpDM:value", formatNumber(std::round(*number)));
    setXmpText(blocks.xmp, base + "/xmpDM:scale", QStringLiteral("1/1"));
}

/// Each codec's reading and writing, in the order of `Codec`. A writer leaves the place alone for a value of another
/// kind than its codec holds.
struct CodecRoutines {
    // Gives std::monostate where the place has nothing usable. Both routines may let Exiv2's
    // exceptions through; readField and KXMetaDataWriteValues catch them for each place on its
    // own.
    KXMetaDataValue (*read)(const KXMetaDataBlocks&, const Place&);
    void (*write)(const Place&, const KXMetaDataValue&, KXMetaDataBlocks&);
};

constexpr CodecRoutines kCodecs[] = {
    /* Text */ {readText, writeText},
    /* LangAlt */ {readText, writeLangAlt},
    /* Array */ {readArray, writeArray},
    /* Repeated */ {readRepeated, writeRepeated},
    /* Comment */ {readComment, writeComment},
    /* Number */ {readNumber, writeNumber},
    /* ResolutionUnit */ {readResolutionUnit, writeResolutionUnit},
    /* Bool */ {readBool, writeBool},
    /* CopyrightStatus */ {readBool, writeCopyrightStatus},
    /* ColorSpace */ {readColorSpace, writeColorSpace},
    /* ExifDate */ {readExifDate, writeExifDate},
    /* XmpDate */ {readXmpDate, writeXmpDate},
    /* IptcDate */ {readIptcDate, writeIptcDate},
    /* ExifCoordinate */ {readExifCoordinate, writeExifCoordinate},
    /* XmpCoordinate */ {readXmpCoordinate, writeXmpCoordinate},
    /* ExifGPSVersion */ {readGPSVersion, writeGPSVersion},
    /* XmpGPSVersion */ {readGPSVersion, writeGPSVersion},
    /* ExifGPSStamp */ {readExifGPSStamp, writeExifGPSStamp},
    /* ApexAperture */ {readApexAperture, writeApexAperture},
    /* XmpFlash */ {readXmpFlash, writeXmpFlash},
    /* XmpDurationSeconds */ {readXmpDurationSeconds, writeXmpDurationSeconds},
};
// Keeps the lookups in readPlace and writePlace within the table. It compares the counts alone, so
// two entries in the wrong order would pass.
static_assert(std::size(kCodecs) == size_t(Codec::XmpDurationSeconds) + 1);

KXMetaDataValue readPlace(const KXMetaDataBlocks& blocks, const Place& place)
{
    return kCodecs[size_t(place.codec)].read(blocks, place);
}

void writePlace(const Place& place, const KXMetaDataValue& value, KXMetaDataBlocks& blocks)
{
    kCodecs[size_t(place.codec)].write(place, value, blocks);
}

// The companion keys go too, so that no sub-seconds, zone or reference letter outlives its value.
// XMP needs just the one key, as eraseXmp takes what lies below it.
void erasePlace(const Place& place, KXMetaDataBlocks& blocks)
{
    switch (place.block) {
    case Block::Exif:
        eraseExif(blocks.exif, place.key);
        if (place.codec != Codec::ExifGPSVersion) {
            eraseExif(blocks.exif, place.second);
            eraseExif(blocks.exif, place.third);
        }
        return;
    case Block::Iptc:
        eraseIptc(blocks.iptc, place.key);
        if (place.second)
            eraseIptc(blocks.iptc, place.second);
        return;
    case Block::Xmp: eraseXmp(blocks.xmp, place.key); return;
    }
}

KXMetaDataValue readField(const KXMetaDataBlocks& blocks, Field field)
{
    // The first place with a value settles the field, and the rest aren't read. A date without a
    // zone is the one case in which the loop goes on, and then just to complete that date.
    KXMetaDataValue found;
    for (const Place& place : kPlaces) {
        if (place.field != field)
            continue;
        KXMetaDataValue value;
        // Exiv2 may throw while a single damaged datum is read. The place then counts as empty,
        // and the field's later places still get their turn.
        try {
            value = readPlace(blocks, place);
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelDebug, "Metadata", 0, "%s: %s", place.key, error.what());
        }
        if (std::holds_alternative<std::monostate>(value))
            continue;
        if (std::holds_alternative<std::monostate>(found)) {
            found = std::move(value);
            // A date without a zone takes the zone of another place that has the same clock time.
            const KXDateComponents* date = std::get_if<KXDateComponents>(&found);
            if (!date || date->hasUTCOffset)
                break;
            continue;
        }
        auto* date = std::get_if<KXDateComponents>(&found);
        const auto* other = std::get_if<KXDateComponents>(&value);
        // EXIF's "2008:12:07 10:28:52" without a zone takes 3600 seconds from XMP's
        // "2008-12-07T10:28:52+01:00". Where the clock times differ, the other zone says nothing
        // about this date, and the next place is tried. The fractions aren't compared, as many
        // places lack them.
        if (date && other && other->hasUTCOffset && date->year == other->year && date->month == other->month
            && date->day == other->day && date->hour == other->hour && date->minute == other->minute
            && date->second == other->second) {
            date->utcOffset = other->utcOffset;
            date->hasUTCOffset = true;
            break;
        }
    }
    return found;
}

// Kind and content both have to agree: the text "5" and the number 5 are different values.
bool sameValue(const KXMetaDataValue& a, const KXMetaDataValue& b)
{
    return a == b;
}

/// Exiv2 reports problems with the files it reads as warnings of its own; they are ours to log.
void logExiv2(int level, const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The message goes in as an argument and not as the format, since it may quote text with
    // percent signs in it.
    KXLogWithParams(level >= Exiv2::LogMsg::error ? kKXLogLevelWarning : kKXLogLevelDebug, "Exiv2", 0, "%s",
                    text.c_str());
}

// The XMP toolkit within Exiv2 keeps global state. Exiv2 calls lockXmpToolkit with true before it
// enters the toolkit and with false after, so a lock and its release come from two separate calls,
// for which a scoped lock wouldn't do.
std::mutex sXmpToolkitMutex;

void lockXmpToolkit(void*, bool lock)
{
    if (lock)
        sXmpToolkitMutex.lock();
    else
        sXmpToolkitMutex.unlock();
}

} // namespace

void KXMetaDataStartExiv2()
{
    // A second thread waits in call_once until the first has finished, so none meets an Exiv2 that
    // is half set up. A failed registration is logged and doesn't stop the start; keys with the
    // own prefix then throw when they are made, and the readers and writers catch that.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setHandler(logExiv2);
        Exiv2::XmpParser::initialize(lockXmpToolkit, nullptr);
        try {
            Exiv2::XmpProperties::registerNs(kOwnNamespace, kOwnPrefix);
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelWarning, "Exiv2", kKXErrFailed, "%s", error.what());
        }
    });
}

// The returned lock is the turn and ends with that object, so a caller has to keep it in a named
// variable for as long as it uses Exiv2. The mutex is recursive, so a thread that has the turn can
// call another of these functions without blocking itself.
std::unique_lock<std::recursive_mutex> KXMetaDataExiv2Turn()
{
    KXMetaDataStartExiv2();
    static std::recursive_mutex exiv2;
    return std::unique_lock(exiv2);
}

bool KXMetaDataIsCameraFact(KXMetaDataField field)
{
    return std::find(std::begin(kCameraFacts), std::end(kCameraFacts), field) != std::end(kCameraFacts);
}

void KXMetaDataReadValues(const KXMetaDataBlocks& blocks, __KXMetaData* metadata)
{
    // `values` is indexed by the field's number. A field that no place has a value for is left as
    // it is, not cleared, so this adds to a record that already holds something.
    for (size_t i = 0; i < size_t(Field::Count); ++i) {
        KXMetaDataValue value = readField(blocks, Field(i));
        if (!std::holds_alternative<std::monostate>(value))
            metadata->values[i] = std::move(value);
    }
}

// `original` is what was read and may be null; `blocks` is what gets changed, usually a copy of
// it. Each field whose value differs from the original's goes to all of its writable places that
// the scope admits. For a field without a value, `missing` decides whether those places are
// erased.
void KXMetaDataWriteValues(const __KXMetaData* metadata, const KXMetaDataBlocks* original, KXMetaDataBlocks& blocks,
                           KXMetaDataWriteScope scope, KXMetaDataMissing missing)
{
    // A file that had no IPTC doesn't gain any: its places are written just where the original has
    // some to keep up to date.
    const bool withIptc = scope == KXMetaDataWriteScope::All && original && !original->iptc.empty();
    for (size_t i = 0; i < size_t(Field::Count); ++i) {
        const Field field = Field(i);
        const KXMetaDataValue& value = metadata->values[i];
        const bool hasValue = !std::holds_alternative<std::monostate>(value);
        // The places keep what they have where the record has what they would give anyway, so that a value written
        // by another program in a form of its own stays as it was.
        const KXMetaDataValue before = original ? readField(*original, field) : KXMetaDataValue();
        if (hasValue && original && sameValue(before, value))
            continue;
        if (!hasValue) {
            if (missing == KXMetaDataMissing::Keep)
                continue;
            if (missing == KXMetaDataMissing::EraseUnlessCameraFact && KXMetaDataIsCameraFact(field))
                continue;
            // Where the original gives no value either, there is nothing that the record has lost.
            // Data that no codec could make sense of therefore stays in its place instead of being
            // erased, and without an original nothing is erased.
            if (std::holds_alternative<std::monostate>(before))
                continue;
        }
        for (const Place& place : kPlaces) {
            if (place.field != field || place.readOnly)
                continue;
            if (place.block == Block::Iptc && !withIptc)
                continue;
            if (place.block != Block::Xmp && scope == KXMetaDataWriteScope::XMPOnly)
                continue;
            // The places are guarded one by one, so a key that Exiv2 refuses costs that place
            // alone and the field's others are still written.
            try {
                if (hasValue)
                    writePlace(place, value, blocks);
                else
                    erasePlace(place, blocks);
            } catch (const std::exception& error) {
                KXLogWithParams(kKXLogLevelWarning, "Metadata", kKXErrFailed, "%s: %s", place.key, error.what());
            }
        }
    }
    // The erasures above may have emptied the block. Declaring a character set then would bring
    // back an IPTC block that holds nothing else.
    if (withIptc && !blocks.iptc.empty()) {
        // Texts are written as UTF-8, which the envelope has to declare.
        setIptc(blocks.iptc, "Iptc.Envelope.CharacterSet", {QString::fromLatin1("\x1b%G")});
    }
}

// Files

namespace {

// Fills just the blocks that are still empty, so what Exiv2 found in the file itself goes before
// what the caller passes in. Bytes that can't be parsed leave their block empty and are logged;
// the result is kKXNoError in each case.
int readBlocksInto(const QByteArray& exif, const QByteArray& xmp, KXMetaDataBlocks& blocks)
{
    if (!exif.isEmpty() && blocks.exif.empty()) {
        QByteArray tiff = exif;
        // EXIF as a JPEG segment carries it starts with this six-byte mark, while ExifParser
        // expects the TIFF header first. The size is given because the literal contains NULs. The
        // removal works on a copy, so the caller's array keeps its bytes.
        if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
            tiff.remove(0, 6);
        try {
            Exiv2::ExifParser::decode(blocks.exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                      uint32_t(tiff.size()));
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelWarning, "Metadata", kKXErrBadData, "%s", error.what());
            // Exiv2 may have added some entries before it threw, and half a block isn't kept.
            blocks.exif.clear();
        }
    }
    if (!xmp.isEmpty() && blocks.xmp.empty()) {
        try {
            // The parser reports a failure by its result as well as by throwing, and both end with
            // an empty block.
            if (Exiv2::XmpParser::decode(blocks.xmp, xmp.toStdString()) != 0)
                blocks.xmp.clear();
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelWarning, "Metadata", kKXErrBadData, "%s", error.what());
            blocks.xmp.clear();
        }
    }
    return kKXNoError;
}

/// Whether Exiv2 takes the file for a QuickTime, RIFF or ASF video. Its readers of those walk as many entries as the
/// file's boxes and chunks claim, reading on past the end, so that a few bytes keep it busy for minutes or fill the
/// memory; and what they give (the container's brands, its size and kind) is nothing that a photo's record holds.
bool readsAsVideo(const Exiv2::Image& image)
{
    // Exiv2's own numbers, from the headers of its video readers, which don't compile without its internal ones.
    constexpr int kExiv2QuickTime = 22;
    constexpr int kExiv2RIFF = 20;
    constexpr int kExiv2ASF = 24;
    const int type = image.imageType();
    return type == kExiv2QuickTime || type == kExiv2RIFF || type == kExiv2ASF;
}

// A later write compares the record with these very blocks to find what has changed, so they have
// to stay as they were read. Code that wants other blocks makes a copy and swaps the pointer, as
// KXMetaDataCopyWithOwnProperties does.
void keepBlocks(__KXMetaData* metadata, std::shared_ptr<KXMetaDataBlocks> blocks)
{
    KXMetaDataReadValues(*blocks, metadata);
    metadata->blocks = std::move(blocks);
}

/// The blocks to write: the ones that were read, brought in line with the record.
std::shared_ptr<KXMetaDataBlocks> blocksToWrite(const __KXMetaData* metadata)
{
    auto blocks = std::make_shared<KXMetaDataBlocks>();
    // The contents are copied and not the pointer: the record's own blocks are the original that
    // the call below compares with, and mustn't change while the copy does.
    if (metadata->blocks)
        *blocks = *metadata->blocks;
    KXMetaDataWriteValues(metadata, metadata->blocks.get(), *blocks, KXMetaDataWriteScope::All);
    // A thumbnail in the EXIF would show the pixels as they were, not as they are saved.
    Exiv2::ExifThumb(blocks->exif).erase();
    // The DNG tags of a RAW original describe its sensor data: its black and white levels, its active area, its
    // colour matrices. Beside developed pixels they are wrong, and a TIFF that carries the DNG version is read back
    // as a DNG whose sensor data it doesn't hold.
    constexpr uint16_t kFirstDNGTag = 0xc612; // DNGVersion
    constexpr uint16_t kLastDNGTag = 0xcdff;
    // These two numbers fall within the range but aren't DNG's, so the data under them are kept.
    constexpr uint16_t kPanasonicTitles[] = {0xc6d2, 0xc6d3};
    for (auto datum = blocks->exif.begin(); datum != blocks->exif.end();) {
        const uint16_t tag = datum->tag();
        // Just the group of the main image directory is searched; the same number in another group
        // would be another tag.
        const bool dng
            = datum->groupName() == "Image" && tag >= kFirstDNGTag && tag <= kLastDNGTag
           && std::find(std::begin(kPanasonicTitles), std::end(kPanasonicTitles), tag) == std::end(kPanasonicTitles);
        datum = dng ? blocks->exif.erase(datum) : std::next(datum);
    }
    return blocks;
}

} // namespace

int KXMetaDataReadFile(KXByteSpan file, const QByteArray& exif, const QByteArray& xmp, __KXMetaData* metadata)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    // Held until the function returns, as keepBlocks below goes through Exiv2 once more to read
    // the values.
    const auto exiv2 = KXMetaDataExiv2Turn();
    auto blocks = std::make_shared<KXMetaDataBlocks>();
    try {
        // The image reads straight from the caller's memory without a copy of its own, so `file`
        // has to stay alive until the data have been taken out below.
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (image.get() && readsAsVideo(*image)) {
            KXLogWithParams(kKXLogLevelDebug, "Metadata", kKXErrBadData, "a picture file that reads as a video");
        } else if (image.get()) {
            image->readMetadata();
            blocks->exif = image->exifData();
            blocks->iptc = image->iptcData();
            blocks->xmp = image->xmpData();
        }
    } catch (const std::exception& error) {
        // A file that Exiv2 can't take apart still has its pixels, and perhaps blocks that its decoder found.
        KXLogWithParams(kKXLogLevelDebug, "Metadata", kKXErrBadData, "%s", error.what());
        *blocks = {};
    }
    // Reached after a failure too. A file that gave nothing can thus still get its EXIF and XMP
    // from the caller, and where that is missing as well, the call succeeds with no values added.
    readBlocksInto(exif, xmp, *blocks);
    keepBlocks(metadata, std::move(blocks));
    return kKXNoError;
}

// For EXIF and XMP that were taken out of their file already. There is no way in for IPTC here, so
// that block stays empty, and a later write adds none.
int KXMetaDataReadBlocks(const QByteArray& exif, const QByteArray& xmp, __KXMetaData* metadata)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const auto exiv2 = KXMetaDataExiv2Turn();
    auto blocks = std::make_shared<KXMetaDataBlocks>();
    readBlocksInto(exif, xmp, *blocks);
    keepBlocks(metadata, std::move(blocks));
    return kKXNoError;
}

namespace {

uint32_t bigEndian32(const char* bytes)
{
    // The bytes are taken as unsigned first: a plain char above 0x7F may be negative, and its sign
    // would spill into the higher bytes.
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

/// The compressed profile of a PNG file's last iCCP chunk, the one that Exiv2 reads: what follows the profile's name
/// and its compression method. None where the file has no such chunk.
std::optional<QByteArrayView> pngCompressedProfileOf(const QByteArray& file)
{
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (!file.startsWith(QByteArrayView(kSignature, 8)))
        return std::nullopt;
    std::optional<QByteArrayView> profile;
    qsizetype at = 8;
    // A chunk has a length, a type and a checksum of four bytes each around its data, which makes
    // 12 bytes besides the data. The condition also keeps the subtraction below from going
    // negative.
    while (at + 12 <= file.size()) {
        const qsizetype length = bigEndian32(file.constData() + at);
        // A chunk that claims more than the file has left ends the walk, and a profile that was
        // found before it still counts. The length is compared with what remains, so there is no
        // sum that could overflow.
        if (length > file.size() - at - 12)
            break;
        const QByteArrayView type(file.constData() + at + 4, 4);
        const QByteArrayView data(file.constData() + at + 8, length);
        if (type == "IEND")
            break;
        // A name of 1 to 79 characters and its end, then the compression method.
        const qsizetype nameEnd = data.first(std::min<qsizetype>(length, 80)).indexOf('\0');
        // Both the end of the name and the byte for the compression method have to lie within the
        // chunk. A later chunk replaces the one found before.
        if (type == "iCCP" && nameEnd >= 0 && nameEnd + 2 <= length)
            profile = data.sliced(nameEnd + 2);
        at += 12 + length;
    }
    return profile;
}

/// Exiv2 reads a PNG file's profile into a buffer larger than the profile and keeps the whole buffer where the stream
/// doesn't end as it should, such as one without its checksum: the rest of the buffer is memory that nothing wrote, and
/// would be written into the file beside the profile. The profile keeps the bytes that its stream gives, and none that
/// it doesn't; a stream that gives none leaves no profile.
void trimPNGProfile(Exiv2::Image& image, const QByteArray& file)
{
    if (image.imageType() != Exiv2::ImageType::png || !image.iccProfileDefined())
        return;
    const std::optional<QByteArrayView> compressed = pngCompressedProfileOf(file);
    if (!compressed)
        return;
    Exiv2::DataBuf* const profile = image.iccProfile();
    // As long as Exiv2's own buffer, so that what the stream gives can be compared with it byte
    // for byte.
    std::vector<Bytef> inflated(size_t(profile->size_));
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed->data()));
    stream.avail_in = uInt(compressed->size());
    stream.next_out = inflated.data();
    stream.avail_out = uInt(inflated.size());
    // Ends at the end of the stream, at an error, when the input runs out or when the buffer is
    // full. total_out counts the bytes that came out whichever of these it was.
    while (inflate(&stream, Z_NO_FLUSH) == Z_OK && stream.avail_out > 0) {}
    const auto given = long(stream.total_out);
    inflateEnd(&stream);
    // Only the bytes past those that the stream gave go; a buffer that holds something else is left alone.
    if (given >= profile->size_ || std::memcmp(profile->pData_, inflated.data(), size_t(given)) != 0)
        return;
    if (given == 0) {
        image.clearIccProfile();
        return;
    }
    // The false turns off Exiv2's check of the profile's stated length against its size, which a
    // profile cut short by its stream needn't pass.
    Exiv2::DataBuf trimmed(inflated.data(), given);
    image.setIccProfile(trimmed, false);
}

/// Has Exiv2 write the blocks into the encoded file, in place where it can, else anew.
int writeBlocksInto(const KXMetaDataBlocks& blocks, QByteArray& file)
{
    // Exiv2 may change the bytes that it is given in place: they are the file's own first, not those of another copy
    // that shares them.
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()), long(file.size()));
    // Failures leave this function in two ways, as a code or as an exception from Exiv2. The JPEG
    // and TIFF roads handle both, and the other callers run it inside KXCatchErrors.
    KX_REQUIRE(image.get(), kKXErrFailed);
    KX_REQUIRE(!readsAsVideo(*image), kKXErrBadData);
    // Exiv2 writes from what the image object holds, so what the blocks don't cover, such as the
    // colour profile, has to be read in first to be kept.
    image->readMetadata();
    trimPNGProfile(*image, file);
    image->setExifData(blocks.exif);
    image->setIptcData(blocks.iptc);
    image->setXmpData(blocks.xmp);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    KX_REQUIRE(io.open() == 0, kKXErrFailed);
    const long size = io.size();
    KX_REQUIRE(size > 0, kKXErrFailed);
    // Where Exiv2 wrote the new file into memory of its own, it is copied over the old one, whose pages the process
    // holds already: the file is held twice at most, as while Exiv2 wrote it. Where Exiv2 changed the old one in place,
    // that is what is read.
    const Exiv2::byte* data = io.mmap();
    const auto* old = reinterpret_cast<const Exiv2::byte*>(file.constData());
    // Tells whether Exiv2's data lie within the bytes of `file` itself. That decides which of the
    // two ways of fetching the result below is possible.
    const bool inPlace = data >= old && data < old + file.size();
    if (!inPlace) {
        // resize may move the bytes of `file`, which does no harm here because `data` isn't among
        // them.
        file.resize(qsizetype(size));
        std::memcpy(file.data(), data, size_t(size));
        io.munmap();
        io.close();
        return kKXNoError;
    }
    io.munmap();
    // Here the image still works on the bytes of `file`, so these can't be resized or replaced
    // while it is being read. The result goes into an array of its own, which takes the place of
    // `file` once the io is closed.
    QByteArray written(qsizetype(size), Qt::Uninitialized);
    io.seek(0, Exiv2::BasicIo::beg);
    KX_REQUIRE(io.read(reinterpret_cast<Exiv2::byte*>(written.data()), size) == size, kKXErrFailed);
    io.close();
    file = std::move(written);
    return kKXNoError;
}

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;

/// The offset of a JPEG file's first start-of-scan marker, which every segment before it leads to by its length; none
/// for any other file, or one whose segments don't lie so.
std::optional<qsizetype> firstScanOf(const QByteArray& file)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    const qsizetype size = file.size();
    if (size < 4 || bytes[0] != kMarker || bytes[1] != kStartOfImage)
        return std::nullopt;
    qsizetype at = 2;
    // A segment is 0xFF, a code and a two-byte length, high byte first, that counts itself but not
    // the two bytes before it. A first segment at offset 2 with a length of 16 therefore leads to
    // 2 + 2 + 16 = 20.
    while (at + 4 <= size && bytes[at] == kMarker) {
        const uint8_t marker = bytes[at + 1];
        const qsizetype length = qsizetype(bytes[at + 2]) << 8 | bytes[at + 3];
        // The scan's header has to lie within the file as a whole, as the caller copies it by this
        // length.
        if (marker == kStartOfScan)
            return at + 2 + length <= size ? std::optional(at) : std::nullopt;
        // Markers without a length (and fill bytes) are left to the whole file's road.
        if (marker == kMarker || marker == kEndOfImage || marker == kStartOfImage || (marker >= 0xD0 && marker <= 0xD7)
            || marker == 0x01 || length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

/// Writes the blocks into a JPEG file without handing its entropy-coded data to Exiv2, which copies everything from
/// the first scan on as it stands: Exiv2 rewrites the segments before it, followed here by a scan header and the end of
/// the file, and the file's own scans take their place. The bytes are those of the whole file's road, without holding
/// or copying the scans twice. False where the file isn't such a JPEG, or Exiv2 didn't keep the tail.
bool writeBlocksIntoJPEGHeader(const KXMetaDataBlocks& blocks, QByteArray& file)
{
    const std::optional<qsizetype> scan = firstScanOf(file);
    if (!scan)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    // The marker's two bytes and the header's own length: a header that states 12 takes 14 bytes.
    const qsizetype scanHeader = 2 + (qsizetype(bytes[*scan + 2]) << 8 | bytes[*scan + 3]);
    QByteArray tail = file.mid(*scan, scanHeader);
    tail.append(char(kMarker)).append(char(kEndOfImage));
    // What comes before the scan, then the scan's header and the end marker: a small file of the
    // same structure, without the entropy-coded data.
    QByteArray stub = file.left(*scan) + tail;
    try {
        // Exiv2 has worked on the small file alone, so a false here leaves `file` as it was for
        // another road. The test of the end makes sure that the scan's header came through
        // unchanged, so that what precedes it is exactly what belongs before the file's own scan.
        if (writeBlocksInto(blocks, stub) != kKXNoError || !stub.endsWith(tail))
            return false;
    } catch (const std::exception& error) {
        KXLogWithParams(kKXLogLevelDebug, "Metadata", kKXErrFailed, "%s", error.what());
        return false;
    }
    // Just the bytes up to the scan are exchanged; the scan in `file` keeps its own header, so the
    // tail is left off the new part.
    file.replace(0, *scan, QByteArrayView(stub.constData(), stub.size() - tail.size()));
    return true;
}

/// The words of a classic TIFF file in its own byte order.
class TIFFWords {
public:
    // Keeps a reference, so the array has to outlive this object, and sets the byte order once,
    // from the first two bytes. The array must hold its header before it is passed in.
    explicit TIFFWords(QByteArray& bytes)
        : mBytes(bytes)
        , mLittle(bytes.startsWith("II"))
    {
    }

    bool valid() const
    {
        // The size is tested first, so that the read at offset 2 stays inside. 42 marks a classic
        // TIFF; BigTIFF, with its wider offsets, has 43 there and is turned away.
        return mBytes.size() >= 8 && (mBytes.startsWith("II") || mBytes.startsWith("MM")) && at16(2) == 42;
    }
    bool within(uint64_t offset, uint64_t size) const
    {
        // Subtracts from the size instead of adding offset and size, whose sum could wrap around
        // for numbers taken from a file.
        return offset <= uint64_t(mBytes.size()) && size <= uint64_t(mBytes.size()) - offset;
    }
    // Neither of the two checks the bounds; stripArraysOf asks within() before it reads.
    uint32_t at16(size_t offset) const { return read(offset, 2); }
    uint32_t at32(size_t offset) const { return read(offset, 4); }
    // Writes the lowest `size` bytes of the value in the file's order: 0x0102 in two bytes becomes
    // 02 01 in an "II" file and 01 02 in an "MM" one. Higher bytes are dropped, so a caller has to
    // know that the value fits.
    void set(size_t offset, uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            mBytes[qsizetype(offset) + (mLittle ? i : size - 1 - i)] = char(value >> (8 * i));
    }

private:
    uint32_t read(size_t offset, int size) const
    {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= uint32_t(uint8_t(mBytes.constData()[offset + size_t(mLittle ? i : size - 1 - i)])) << (8 * i);
        return value;
    }

    QByteArray& mBytes;
    bool mLittle;
};

constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

/// An entry of the first directory that holds an array of offsets or counts: where its values lie, and their size.
struct TIFFArray {
    // An offset from the start of the file. It points into the entry itself where the values fit
    // into the entry's four bytes.
    size_t values = 0;
    int size = 0;
    uint32_t count = 0;
};

/// The strips' two arrays in the only directory of a classic TIFF file of strips, whose entries all lie within the
/// file; none for any other file. With `offsets`, the place of every offset in the file and the size of what it leads
/// to, the directory or an entry's values; the file then has no directory below its own.
std::optional<std::pair<TIFFArray, TIFFArray>> stripArraysOf(QByteArray& file,
                                                             std::vector<std::pair<size_t, uint64_t>>* offsets)
{
    TIFFWords words(file);
    if (!words.valid())
        return std::nullopt;
    // The word at offset 4 leads to the directory: two bytes with the number of entries, 12 bytes
    // for each, then the four-byte offset of the next directory. That last one has to be 0, as the
    // file may have just one.
    const uint32_t directory = words.at32(4);
    if (!words.within(directory, 2))
        return std::nullopt;
    const uint32_t entries = words.at16(directory);
    if (!words.within(directory + 2, uint64_t(entries) * 12 + 4) || words.at32(directory + 2 + entries * 12) != 0)
        return std::nullopt;
    // The header's offset is itself one that may need to change. It leads to the two bytes of the
    // count, the entries and the four bytes behind them, so three entries make 3 * 12 + 6 = 42
    // bytes.
    if (offsets)
        offsets->emplace_back(4, uint64_t(entries) * 12 + 6);
    TIFFArray strips;
    TIFFArray counts;
    // A tag given twice is read as Exiv2 reads it, by the whole file's road: Exiv2 takes the first of two strip arrays,
    // as readers of these files do.
    std::vector<uint16_t> tags(entries);
    for (uint32_t i = 0; i < entries; ++i)
        tags[i] = uint16_t(words.at16(directory + 2 + i * 12));
    std::sort(tags.begin(), tags.end());
    if (std::adjacent_find(tags.begin(), tags.end()) != tags.end())
        return std::nullopt;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * 12;
        const uint32_t tag = words.at16(entry);
        const uint32_t type = words.at16(entry + 2);
        const uint32_t count = words.at32(entry + 4);
        // Tiles, and sub-images, are left to the whole file's road, and so are the directories of Exif, GPS and
        // interoperability in a file to be rewritten, whose offsets aren't gathered.
        if (tag == 324 || tag == 325 || tag == 330 || (offsets && (tag == 34665 || tag == 34853 || tag == 40965)))
            return std::nullopt;
        // Bytes per value, indexed by the field's type. An entry of a type outside the table has a
        // size that isn't known, so its values could be neither checked nor told apart from the
        // strips, and the file is refused.
        static constexpr int kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        if (type == 0 || type >= std::size(kTypeSizes))
            return std::nullopt;
        // Computed in 64 bits, as a count near 2^32 times the size of a value doesn't fit into 32.
        const uint64_t bytes = uint64_t(kTypeSizes[type]) * count;
        // Values of up to four bytes stand in the entry, and larger ones elsewhere, with their
        // offset in the entry: two shorts fit, three don't.
        const size_t values = bytes <= 4 ? entry + 8 : words.at32(entry + 8);
        if (!words.within(values, bytes))
            return std::nullopt;
        // Just the entries that hold an offset are gathered. Values within an entry move along
        // with the directory and need no correction.
        if (bytes > 4 && offsets)
            offsets->emplace_back(entry + 8, bytes);
        if (tag == kStripOffsets || tag == kStripByteCounts) {
            if (type != kTypeShort && type != kTypeLong)
                return std::nullopt;
            (tag == kStripOffsets ? strips : counts) = {values, type == kTypeShort ? 2 : 4, count};
        }
    }
    // The two arrays describe the same strips, so they have to be there both and agree in length.
    if (strips.count == 0 || strips.count != counts.count)
        return std::nullopt;
    return std::pair(strips, counts);
}

// `i` has to be below the array's count; stripArraysOf has checked that the array up to there lies
// within the file.
uint32_t arrayValue(TIFFWords& words, const TIFFArray& array, uint32_t i)
{
    return array.size == 2 ? words.at16(array.values + 2 * i) : words.at32(array.values + 4 * i);
}

/// Where the strips of a TIFF file of strips go as the blocks are written into it without handing them to Exiv2, which
/// would copy them into a new file beside the old one, holding the picture twice: Exiv2 rewrites a file of the same
/// directory whose strips are a byte each, and the file's strips take their place, each where Exiv2 would have put it.
/// No byte of the strips is read. None where the file isn't a TIFF file whose strips lie in order one after the other,
/// or Exiv2's file isn't laid out as expected.
std::optional<KXMetaDataStripPlaces> placeBlocksInTIFFDirectory(const KXMetaDataBlocks& blocks, QByteArray& file)
{
    std::vector<std::pair<size_t, uint64_t>> offsets;
    const auto arrays = stripArraysOf(file, &offsets);
    if (!arrays)
        return std::nullopt;
    TIFFWords words(file);
    const auto [strips, counts] = *arrays;
    const uint32_t n = strips.count;
    std::vector<uint32_t> at(n);
    std::vector<uint32_t> sizes(n);
    for (uint32_t i = 0; i < n; ++i) {
        at[i] = arrayValue(words, strips, i);
        sizes[i] = arrayValue(words, counts, i);
        // The strips have to follow one another without a gap: one of 1000 bytes at offset 8 asks
        // for the next at 1008. They then form a single range that can be cut out in one piece,
        // and none is empty, so that each has a byte to leave behind.
        if (sizes[i] == 0 || (i > 0 && at[i] != at[i - 1] + sizes[i - 1]))
            return std::nullopt;
    }
    const uint64_t first = at.front();
    const uint64_t last = uint64_t(at.back()) + sizes.back();
    if (!words.within(first, last - first))
        return std::nullopt;
    // Nothing but the strips may lie among them, not even in part; and no two of the header, the directory and the
    // arrays of values overlap, since the offsets in them change.
    std::vector<std::pair<uint64_t, uint64_t>> spans {{0, 8}};
    for (const auto& [place, size] : offsets) {
        // The test is done for both ends of an offset: neither the four bytes that hold it nor
        // what it leads to may lie among the strips, since what lies there is cut out of the small
        // file.
        const uint32_t target = words.at32(place);
        if (place >= first && place < last)
            return std::nullopt;
        if (target < last && target + size > first)
            return std::nullopt;
        spans.emplace_back(target, size);
    }
    // Sorted by their starts, it is enough to compare neighbours. Ranges that merely touch are
    // fine: the header up to 8, a directory from 8 to 50, values from 50 on.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i - 1].first + spans[i - 1].second > spans[i].first)
            return std::nullopt;
    }
    if ((strips.values >= first && strips.values < last) || (counts.values >= first && counts.values < last))
        return std::nullopt;

    // The same file with a byte for each strip.
    const uint64_t removed = last - first - n;
    // With three strips of 1000 bytes from offset 8 on, `last` is 3008 and `removed` is 3000 - 3 =
    // 2997. The strips shrink to the bytes 8 to 10, and what lay at 3008 lies at 11. Since no
    // strip is empty, `removed` can't be negative.
    QByteArray stub = file.left(qsizetype(first));
    stub.append(qsizetype(n), '\0');
    stub.append(file.constData() + last, file.size() - qsizetype(last));
    TIFFWords stubWords(stub);
    // What lies before the strips keeps its offset, and what lies behind them moves down. The
    // tests above have made sure that nothing asked for here lies between.
    const auto moved = [&](uint64_t offset) { return offset >= last ? offset - removed : offset; };
    // Two things may move for each offset: the bytes that hold it and what it leads to. The old
    // number is read from `file`, which stays unchanged, and the new one is written at its new
    // place in the small file.
    for (const auto& [place, size] : offsets)
        stubWords.set(size_t(moved(place)), uint32_t(moved(words.at32(place))), 4);
    const TIFFArray stubStrips {size_t(moved(strips.values)), strips.size, n};
    const TIFFArray stubCounts {size_t(moved(counts.values)), counts.size, n};
    // Strip i is now the single byte at `first` + i. That isn't beyond its old offset, so the new
    // number fits into an array of shorts where the old one did.
    for (uint32_t i = 0; i < n; ++i) {
        stubWords.set(stubStrips.values + size_t(stubStrips.size) * i, uint32_t(first + i), stubStrips.size);
        stubWords.set(stubCounts.values + size_t(stubCounts.size) * i, 1, stubCounts.size);
    }
    try {
        // Exiv2 rewrites the small file alone. From here on, too, a result of none leaves `file`
        // as it was.
        if (writeBlocksInto(blocks, stub) != kKXNoError)
            return std::nullopt;
    } catch (const std::exception& error) {
        KXLogWithParams(kKXLogLevelDebug, "Metadata", kKXErrFailed, "%s", error.what());
        return std::nullopt;
    }

    // Exiv2 puts the strips last, each on a word boundary: the byte strips two bytes apart at the end.
    const auto written = stripArraysOf(stub, nullptr);
    if (!written || written->first.count != n)
        return std::nullopt;
    TIFFWords out(stub);
    const auto [outStrips, outCounts] = *written;
    // Each strip takes its byte and one of padding at the end of the file, so the last 2 * n bytes
    // are the strips and what comes before them is the new head.
    const uint64_t header = uint64_t(stub.size()) - 2 * uint64_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The layout isn't taken for granted: a strip that lies elsewhere, or whose size has
        // changed, ends this road.
        if (arrayValue(out, outStrips, i) != header + 2 * i || arrayValue(out, outCounts, i) != 1)
            return std::nullopt;
    }
    std::vector<uint64_t> placed(n);
    uint64_t end = header;
    // The strips' real places, each starting at an even distance from the head's end: a strip of
    // 1001 bytes at 100 gets a byte of padding and puts the next at 1102.
    for (uint32_t i = 0; i < n; ++i) {
        placed[i] = end;
        end += sizes[i] + (sizes[i] & 1);
    }
    // The arrays keep the width in which Exiv2 wrote them, so the real numbers have to fit: shorts
    // end at 65535, for the offsets and for the sizes. Testing `end` covers the offsets of all
    // strips, which lie below it.
    const uint64_t largest = outStrips.size == 2 ? 0xFFFF : 0xFFFFFFFF;
    if (end > largest || (outCounts.size == 2 && *std::max_element(sizes.begin(), sizes.end()) > 0xFFFF))
        return std::nullopt;
    for (uint32_t i = 0; i < n; ++i) {
        out.set(outStrips.values + size_t(outStrips.size) * i, uint32_t(placed[i]), outStrips.size);
        out.set(outCounts.values + size_t(outCounts.size) * i, sizes[i], outCounts.size);
    }

    // With a head at least as long as the old one, no strip ends up before its old place, and
    // writeBlocksIntoTIFFDirectory depends on that. A shorter head is left to the whole file's
    // road.
    if (header < first)
        return std::nullopt;
    KXMetaDataStripPlaces places;
    // The head has the final offsets and sizes in it by now; the byte strips at its end are cut
    // off.
    places.head = stub.left(qsizetype(header));
    places.from.assign(at.begin(), at.end());
    places.to = std::move(placed);
    places.sizes = std::move(sizes);
    places.end = end;
    return places;
}

/// Writes the blocks into a TIFF file of strips as placeBlocksInTIFFDirectory places them, its strips moved within it,
/// the last first, as none moves towards the start. The bytes are those of the whole file's road. False where the
/// strips can't be placed so.
bool writeBlocksIntoTIFFDirectory(const KXMetaDataBlocks& blocks, QByteArray& file)
{
    std::optional<KXMetaDataStripPlaces> places = placeBlocksInTIFFDirectory(blocks, file);
    if (!places)
        return false;
    // A file that grows has to do so before the strips move to their new places. One that shrinks
    // is cut at the very end, when its old bytes are no longer needed. `bytes` is fetched after
    // this, as resize may move them.
    if (places->end > uint64_t(file.size()))
        file.resize(qsizetype(places->end));
    char* const bytes = file.data();
    for (size_t i = places->sizes.size(); i-- > 0;) {
        const uint32_t size = places->sizes[i];
        // A strip usually moves by less than its own size, so its old and new ranges overlap,
        // which memcpy doesn't allow.
        std::memmove(bytes + places->to[i], bytes + places->from[i], size);
        // The byte of padding holds whatever lay there in the old file, and is set to 0 so that
        // the result doesn't depend on it.
        if (size & 1)
            bytes[places->to[i] + size] = 0;
    }
    // The head comes last: it may reach over the place where the first strips lay until they were
    // moved.
    std::memcpy(bytes, places->head.constData(), size_t(places->head.size()));
    file.resize(qsizetype(places->end));
    return true;
}

} // namespace

int KXMetaDataWriteFile(const __KXMetaData* metadata, QByteArray& file)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] {
        const std::shared_ptr<KXMetaDataBlocks> blocks = blocksToWrite(metadata);
        // A road that returns false has left `file` unchanged, so the next can start from the same
        // bytes. The first takes just JPEG files and the second just TIFF files of strips; other
        // formats, and files of these two that are laid out differently, go to Exiv2 whole.
        if (writeBlocksIntoJPEGHeader(*blocks, file) || writeBlocksIntoTIFFDirectory(*blocks, file))
            return int(kKXNoError);
        return writeBlocksInto(*blocks, file);
    });
}

// Works out the new head and the strips' new places for a caller that moves the strips itself;
// `file` isn't changed. Strips that can't be placed so are no error: the result is then kKXNoError
// with `placed` false and `places` untouched, so the caller has to look at both.
int KXMetaDataPlaceTIFFStrips(const __KXMetaData* metadata, QByteArray& file, KXMetaDataStripPlaces& places,
                              bool& placed)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    placed = false;
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] {
        std::optional<KXMetaDataStripPlaces> found = placeBlocksInTIFFDirectory(*blocksToWrite(metadata), file);
        if (found) {
            places = std::move(*found);
            placed = true;
        }
        return int(kKXNoError);
    });
}

// Hands Exiv2 the whole file without trying the JPEG and TIFF roads.
int KXMetaDataWriteWholeFile(const __KXMetaData* metadata, QByteArray& file)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] { return writeBlocksInto(*blocksToWrite(metadata), file); });
}

int KXMetaDataEncodeBlocks(const __KXMetaData* metadata, QByteArray& exif, QByteArray& xmp)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const auto exiv2 = KXMetaDataExiv2Turn();
    return KXCatchErrors([&] {
        const std::shared_ptr<KXMetaDataBlocks> blocks = blocksToWrite(metadata);
        // A block without data leaves its array empty, whatever the caller had in it, so emptiness
        // tells that there is nothing to store.
        exif.clear();
        xmp.clear();
        if (!blocks->exif.empty()) {
            Exiv2::Blob blob;
            // The result starts with the TIFF header, without the mark that a JPEG segment has
            // before it. A caller that needs the mark has to add it; readBlocksInto takes the
            // bytes with or without.
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, blocks->exif);
            exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
        }
        if (!blocks->xmp.empty()) {
            std::string packet;
            KX_REQUIRE(Exiv2::XmpParser::encode(packet, blocks->xmp, Exiv2::XmpParser::useCompactFormat) == 0,
                       kKXErrFailed);
            xmp = QByteArray::fromStdString(packet);
        }
        return int(kKXNoError);
    });
}

// Looks into the blocks and not into the record's values, so it also finds properties that have no
// field of their own. `name` is the part behind the prefix: "PhotoReference" leads to
// "Xmp.kxphoto.PhotoReference". A record without blocks gives nothing.
std::optional<QString> KXMetaDataGetOwnProperty(const __KXMetaData* metadata, const char* name)
{
    if (!metadata || !metadata->blocks)
        return std::nullopt;
    const auto exiv2 = KXMetaDataExiv2Turn();
    const std::string key = std::string("Xmp.") + kOwnPrefix + "." + name;
    try {
        if (const Exiv2::Xmpdatum* datum = xmpDatum(metadata->blocks->xmp, key.c_str()))
            return QString::fromStdString(datum->toString());
    } catch (const std::exception& error) {
        KXLogWithParams(kKXLogLevelDebug, "Metadata", 0, "%s: %s", key.c_str(), error.what());
    }
    return std::nullopt;
}

KXMetaDataPtr KXMetaDataCopyWithOwnProperties(const __KXMetaData* metadata,
                                              std::initializer_list<std::pair<const char*, QString>> properties)
{
    const auto exiv2 = KXMetaDataExiv2Turn();
    // Without a record to copy, the properties go into a new one.
    KXMetaDataPtr copy = metadata ? KXAdoptC(new __KXMetaData(*metadata)) : KXMetaDataCreate();
    auto blocks = std::make_shared<KXMetaDataBlocks>();
    // The copied record still points to the blocks of the one it came from. They are copied before
    // they are changed, or the properties would appear in both.
    if (copy->blocks)
        *blocks = *copy->blocks;
    for (const auto& [name, value] : properties) {
        const std::string key = std::string("Xmp.") + kOwnPrefix + "." + name;
        try {
            // An empty text takes the property away instead of storing an empty one.
            if (value.isEmpty())
                eraseXmp(blocks->xmp, key);
            else
                setXmpText(blocks->xmp, key, value);
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelWarning, "Metadata", kKXErrFailed, "%s: %s", key.c_str(), error.what());
        }
    }
    // Just the blocks are exchanged; the copy's values aren't read anew from them.
    copy->blocks = std::move(blocks);
    return copy;
}

namespace {

/// Whether a place holds its number as EXIF rationals, which a value passed through a text or a float would round.
bool isRationalPlace(const Place& place)
{
    if (place.block != Block::Exif || place.readOnly)
        return false;
    // Both codecs store three rationals under their first key.
    if (place.codec == Codec::ExifCoordinate || place.codec == Codec::ExifGPSStamp)
        return true;
    if (place.codec != Codec::Number)
        return false;
    // For plain numbers the type that Exiv2 has for the key decides: ExposureTime holds a
    // rational, Orientation a short.
    const Exiv2::TypeId type = Exiv2::ExifKey(place.key).defaultTypeId();
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

/// Puts the source's data at a place's keys into the blocks, in place of what they have there.
void copyPlace(const Place& place, const KXMetaDataBlocks& source, KXMetaDataBlocks& blocks)
{
    // The companion keys go along, so that a coordinate keeps the reference that gives its sign. A
    // key that the source lacks leaves what the blocks have there. `source` and `blocks` have to
    // be different objects, as the erasure would otherwise end the datum that is about to be
    // added.
    for (const char* key : {place.key, place.second, place.third}) {
        if (!key)
            continue;
        if (place.block == Block::Exif) {
            if (const Exiv2::Exifdatum* datum = exifDatum(source.exif, key)) {
                eraseExif(blocks.exif, key);
                blocks.exif.add(*datum);
            }
        } else if (place.block == Block::Xmp) {
            if (const Exiv2::Xmpdatum* datum = xmpDatum(source.xmp, key)) {
                eraseXmp(blocks.xmp, key);
                blocks.xmp.add(*datum);
            }
        }
    }
}

// The first key decides; companion keys without it don't count as a value.
bool holdsPlace(const Place& place, const KXMetaDataBlocks& blocks)
{
    return place.block == Block::Exif ? exifDatum(blocks.exif, place.key) != nullptr
         : place.block == Block::Xmp  ? xmpDatum(blocks.xmp, place.key) != nullptr
                                      : !iptcData(blocks.iptc, place.key).empty();
}

} // namespace

// Takes over the source's stored fractions for the fields that the export left as they were. An
// exposure of 10/300 would be written anew as 1/30; this way the file keeps 10/300.
void KXMetaDataKeepSourceRationals(__KXMetaData* exported, const __KXMetaData* source,
                                   const __KXMetaData* sourceAsRecorded)
{
    if (!exported || !source || !source->blocks)
        return;
    const auto exiv2 = KXMetaDataExiv2Turn();
    auto blocks = std::make_shared<KXMetaDataBlocks>();
    if (exported->blocks)
        *blocks = *exported->blocks;
    bool kept = false;
    for (size_t i = 0; i < size_t(Field::Count); ++i) {
        const Field field = Field(i);
        const KXMetaDataValue& value = source->values[i];
        // A field that the exported record lacks was left out of it and isn't brought back from
        // the source.
        if (std::holds_alternative<std::monostate>(exported->values[i])
            || std::holds_alternative<std::monostate>(value))
            continue;
        // Where `sourceAsRecorded` is given, the exported value is held against that and not
        // against the source's own, which may differ from it by rounding. A field whose value
        // differs has been changed and keeps its new value.
        if (sourceAsRecorded && exported->values[i] != sourceAsRecorded->values[i])
            continue;
        if (std::none_of(std::begin(kPlaces), std::end(kPlaces),
                         [&](const Place& place) { return place.field == field && isRationalPlace(place); }))
            continue;
        try {
            // The source's own places as it stored them; those that it lacks from its value, as any write makes them.
            for (const Place& place : kPlaces) {
                if (place.field != field || place.readOnly || place.block == Block::Iptc)
                    continue;
                // Places that the source lacks are written all the same, or the exported blocks
                // could keep an older value there beside the source's fraction.
                if (holdsPlace(place, *source->blocks))
                    copyPlace(place, *source->blocks, *blocks);
                else
                    writePlace(place, value, *blocks);
            }
        } catch (const std::exception& error) {
            KXLogWithParams(kKXLogLevelWarning, "Metadata", kKXErrFailed, "%d: %s", int(i), error.what());
            continue;
        }
        // The record holds what the blocks give, so that a write keeps them as they are.
        exported->values[i] = readField(*blocks, field);
        kept = true;
    }
    // Without a field that was taken over, the exported record keeps the blocks that it had.
    if (kept)
        exported->blocks = std::move(blocks);
}

/*
 * Fills a catalog record, held in mValues with presence flags for its fields, from a __KXMetaData
 * object, and builds a new such object from a record. Reading starts in fromKXMetadata, whose
 * steps have an order: the capture date must be in place before the changed date, which may fall
 * back on it. Writing starts in makeKXMetadataCopy, which sends out the fields flagged as present;
 * the changed date and the panorama go without a flag. Two tables of getter and setter pairs serve
 * both directions for plain texts. Separately, createLensCorrectionData turns the camera and lens
 * values of the record into correction data.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFieldTable.h"
#include "Common/Utilities/KXQtDateUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include <QRegularExpression>

// The conversions between the catalog's record and the document library's metadata of a file.

using namespace KXExploreMetadataFieldTable;

namespace {

/// The prefix of the keyword paths that older versions wrote for their own use.
const QString kPrivateKeywordPrefix = QStringLiteral("Vyn Keylume");
// Written by convertGPS beside each position it sets, so a file without a usable position gets no
// version from here.
const QString kGpsVersion = QStringLiteral("2200");
// Four parts for the latitude and four for the longitude: degrees, minutes, seconds and the
// hemisphere letter.
constexpr int kGpsParts = 8;

using TextGetter = CFStringPtr (*)(const __KXMetaData*);
using TextSetter = int (*)(__KXMetaData*, CFStringRef);

QString textOf(const CFStringPtr& text)
{
    return KXQtStringUtils::createQStringFromCFStringRef(text);
}

CFStringPtr cfText(const QString& text)
{
    return KXQtStringUtils::createCFStringSharedFromQString(text);
}

// The caller gets no sign of a failed conversion: the ok flag stays in here, and the result is
// whatever the list holds by then, which may be nothing.
QStringList distinctTexts(const CFArrayPtr& array)
{
    QStringList list;
    bool ok = false;
    KXExploreMetadataProperties::CFArrayToQList(array.get(), list, ok);
    return list;
}

// The created array is adopted, so the returned pointer releases it. Callers pass get() to a
// setter within one expression, which keeps the temporary alive until the setter returns.
CFArrayPtr cfList(const QStringList& texts)
{
    return CFArrayPtr::adopt(KXQtStringUtils::createCFStringListFromQStringList(texts));
}

// A missing date becomes an invalid QDateTime, so the callers need a single isValid() test for
// both a date that isn't there and one that can't be converted.
QDateTime dateOf(const KXDatePtr& date)
{
    return date ? KXQtDateUtils::createQDateTimeFromKXDateRef(date.get()) : QDateTime();
}

// Six significant digits are kept, not six decimals: 1234.567 becomes "1234.57", and a value of a
// million or more takes the exponent form. rationalFromText reads both forms back.
QString numberText(KXRational value)
{
    return QString::number(double(KXUtilsRationalToFloat(value)), 'g', 6);
}

// Text that isn't a number makes toFloat return 0, so it goes on as the rational for 0 and not as
// a failure.
KXRational rationalFromText(const QString& text)
{
    return KXUtilsFloatToRational(text.toFloat());
}

/// Logs a failure that doesn't end the export.
void logged(int status)
{
    if (status != kKXNoError)
        KX_LOGGED(status);
}

/// The text fields that the export hands on one by one, and from which the import takes plain texts.
struct TextField {
    // Must name a field whose member in the record is a QString, because loadText and the export
    // both reach it through memberOf<QString>().
    Field field;
    TextGetter get;
    TextSetter set;
};

// One row serves both directions: fromKXMetadata reads through the getter and makeKXMetadataCopy
// writes through the setter. A field added here is therefore imported and exported without further
// code.
const TextField kDescriptiveTexts[] = {
    {Field::headline, KXMetaDataGetHeadlineCopy, KXMetaDataSetHeadline},
    {Field::subjectCode, KXMetaDataGetSubjectCodeCopy, KXMetaDataSetSubjectCode},
    {Field::descriptionWriter, KXMetaDataGetDescriptionWriterCopy, KXMetaDataSetDescriptionWriter},
    {Field::intellectualGenre, KXMetaDataGetIntellectualGenreCopy, KXMetaDataSetIntellectualGenre},
    {Field::sceneCode, KXMetaDataGetSceneCodeCopy, KXMetaDataSetSceneCode},
    {Field::locationCity, KXMetaDataGetCityCopy, KXMetaDataSetCity},
    {Field::locationState, KXMetaDataGetStateCopy, KXMetaDataSetState},
    {Field::locationCountry, KXMetaDataGetCountryCopy, KXMetaDataSetCountry},
    {Field::locationISOCountryCode, KXMetaDataGetISOCountryCodeCopy, KXMetaDataSetISOCountryCode},
};

const TextField kRightsTexts[] = {
    {Field::jobIdentifier, KXMetaDataGetJobIdentifierCopy, KXMetaDataSetJobIdentifier},
    {Field::instructions, KXMetaDataGetInstructionsCopy, KXMetaDataSetInstructions},
    {Field::creditLine, KXMetaDataGetCreditLineCopy, KXMetaDataSetCreditLine},
    {Field::source, KXMetaDataGetSourceCopy, KXMetaDataSetSource},
    {Field::copyright, KXMetaDataGetCopyrightCopy, KXMetaDataSetCopyright},
    {Field::webstatementOfRights, KXMetaDataGetWebStatementRightsCopy, KXMetaDataSetWebStatementRights},
    {Field::licensorURL, KXMetaDataGetLicensorURLCopy, KXMetaDataSetLicensorURL},
    {Field::usageTerms, KXMetaDataGetRightsUsageCopy, KXMetaDataSetRightsUsage},
    {Field::copyrightURL, KXMetaDataGetCopyrightURLCopy, KXMetaDataSetCopyrightURL},
    {Field::title, KXMetaDataGetTitleCopy, KXMetaDataSetTitle},
};

} // namespace

// Camera settings and colours, by the document library's names.

QString KXExploreMetadataProperties::describeCameraSetting(Field field, int code)
{
    // The code is narrowed to 16 bits, the width in which the import reads these settings. A field
    // that isn't one of the four, or a code for which the library gives no string, ends in a null
    // QString.
    CFStringPtr text;
    const auto code16 = static_cast<int16_t>(code);
    switch (field) {
    case Field::exposureProgram: text = KXMetaDataCreateExposureProgramString(code16); break;
    case Field::flash: text = KXMetaDataCreateFlashString(code16); break;
    case Field::meteringMode: text = KXMetaDataCreateMeteringModeString(code16); break;
    case Field::whiteBalance: text = KXMetaDataCreateWhiteBalanceString(code16); break;
    default: return {};
    }
    if (!text)
        return {};
    return textOf(text);
}

// The colour isn't stored by itself; it is worked out from the label text at each call. An empty
// label leaves the default-constructed colour.
KXMetaDataColor KXExploreMetadataProperties::color() const
{
    KXMetaDataColor color;
    if (!mValues.label.isEmpty())
        KXMetaDataGetColorFromString(cfText(mValues.label).get(), &color);
    return color;
}

// Returns true only if the label really changed. A colour without a name, or one whose name is
// already the label, leaves the record as it was, presence flag included.
bool KXExploreMetadataProperties::setColor(const KXMetaDataColor& color)
{
    const CFStringPtr name = KXMetaDataGetStringFromColorCopy(color);
    if (!name)
        return false;
    const QString label = textOf(name);
    if (label == mValues.label)
        return false;
    mValues.label = label;
    // Both labels take the new name, so after this call there is no difference between the current
    // and the previous one.
    mValues.previousLabel = label;
    setPresent(Field::label);
    mHasContent = true;
    return true;
}

// Import.

void KXExploreMetadataProperties::loadText(Field field, const QString& text)
{
    // The text is stored even when it is empty, which overwrites an older value and takes the
    // presence flag away. mHasContent is only ever raised here, so an empty text doesn't undo the
    // content found by earlier fields.
    rowOf(field).memberOf<QString>().of(mValues) = text;
    setPresent(field, !text.isEmpty());
    if (!text.isEmpty())
        mHasContent = true;
}

void KXExploreMetadataProperties::importRatingAndLabel(__KXMetaData* metadata)
{
    if (const CFStringPtr status = KXMetaDataGetCopyrightStatusCopy(metadata))
        set(Field::copyrightStatus, textOf(status));
    if (bool marked = false; KXMetaDataGetRightsMarked(metadata, &marked))
        set(Field::rightsMarked, marked);
    if (const CFStringPtr lens = KXMetaDataGetLensIDCopy(metadata))
        set(Field::lensID, textOf(lens));
    // kInvalidRating and 0 both mean that there is no rating. If the record already has one of
    // them and the file gives the other, the record keeps its own. This matters for a round trip:
    // the export writes kInvalidRating as 0, and reading that 0 back doesn't replace the
    // kInvalidRating in the record.
    if (int32_t rating = 0; KXMetaDataGetRating(metadata, &rating) && rating != mValues.rating) {
        const bool bothNone
            = (rating == kInvalidRating && mValues.rating == 0) || (rating == 0 && mValues.rating == kInvalidRating);
        if (!(has(Field::rating) && bothNone))
            setRating(rating);
    }
    if (KXMetaDataUserFlags flag = kKXMetaDataUserFlagNone; KXMetaDataGetFlag(metadata, &flag))
        setUserFlag(flag);
    // The colour comes before the label text, so a label that the file spells out itself is
    // applied last and isn't replaced by the name of the colour.
    if (KXMetaDataColor labelColor; KXMetaDataGetColor(metadata, &labelColor))
        setColor(labelColor);
    if (const CFStringPtr label = KXMetaDataGetLabelCopy(metadata))
        setLabel(textOf(label));
}

void KXExploreMetadataProperties::importCamera(__KXMetaData* metadata)
{
    if (float distance = 0; KXMetaDataGetFocusDistance(metadata, &distance))
        setFocusDistance(distance);
    if (KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
        KXMetaDataGetOrientation(metadata, &orientation))
        setOrientation(orientation);
    if (KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
        KXMetaDataGetCameraOrientation(metadata, &orientation)) {
        setCameraOrientation(orientation);
        if (!has(Field::orientation))
            setOrientation(orientation);
    }
    if (const CFStringPtr make = KXMetaDataGetMakeCopy(metadata))
        setMake(textOf(make).trimmed());
    if (const CFStringPtr model = KXMetaDataGetModelCopy(metadata))
        setModel(textOf(model).trimmed());
    if (const CFStringPtr iso = KXMetaDataGetISOCopy(metadata))
        setISO(textOf(iso));
    if (const CFStringPtr shutter = KXMetaDataGetShutterSpeedCopy(metadata))
        setShutterSpeed(textOf(shutter));
    if (const CFStringPtr aperture = KXMetaDataGetApertureCopy(metadata))
        setApertureString(textOf(aperture));
    // The aperture, like the focal length below, is read both as text and as a number.
    // exportExposure prefers the number and parses the text only if the number is absent.
    if (float aperture = 0; KXMetaDataGetAperture(metadata, &aperture))
        setAperture(aperture);
    if (const CFStringPtr bias = KXMetaDataGetExposureBiasCopy(metadata))
        loadText(Field::exposureBias, textOf(bias));
    if (const CFStringPtr focal = KXMetaDataGetFocalLengthCopy(metadata))
        loadText(Field::focalLengthString, textOf(focal));
    if (KXRational focal; KXMetaDataGetFocalLength(metadata, &focal))
        setFocalLength(KXUtilsRationalToFloat(focal));
    if (const CFStringPtr make = KXMetaDataGetLensMakeCopy(metadata))
        loadText(Field::lensMake, textOf(make));
    if (const CFStringPtr model = KXMetaDataGetLensModelCopy(metadata))
        loadText(Field::lensModel, textOf(model));
}

void KXExploreMetadataProperties::importTexts(__KXMetaData* metadata)
{
    if (const CFStringPtr sublocation = KXMetaDataGetSublocationCopy(metadata))
        set(Field::sublocation, textOf(sublocation));
    if (const CFStringPtr description = KXMetaDataGetDescriptionCopy(metadata))
        setDescription(textOf(description));
    if (const CFStringPtr comments = KXMetaDataGetUserCommentsCopy(metadata))
        setUserComments(textOf(comments));
    // The list replaces the one in the record, and the field counts as present even if the list is
    // empty. An absent array leaves both the list and the flag alone.
    if (const CFArrayPtr artists = KXMetaDataGetArtistsCopy(metadata)) {
        mValues.artists = distinctTexts(artists);
        setPresent(Field::artists);
    }
}

void KXExploreMetadataProperties::importImage(__KXMetaData* metadata)
{
    if (_KXSize size; KXMetaDataGetDimensions(metadata, &size))
        setDimensions(size);
    if (KXColorProfileStandardProfile profile = kKXColorProfileNone; KXMetaDataGetColorSpace(metadata, &profile))
        setColorProfileEnum(profile);
    if (KXDensityUnits units = kKXDensityUnitsNone; KXMetaDataGetResolutionUnits(metadata, &units))
        setResolutionUnits(units);
    if (KXRational horizontal, vertical; KXMetaDataGetResolution(metadata, &horizontal, &vertical))
        setResolution(horizontal, vertical);
    if (int32_t depth = 0; KXMetaDataGetBitsPerSample(metadata, &depth))
        setDepth(depth);
    int32_t channels = 0;
    const bool hasChannels = KXMetaDataGetSamplesPerPixel(metadata, &channels);
    if (hasChannels) {
        mValues.channels = channels;
        mHasContent = true;
    }
    // The flag follows the file in both directions: a file without a channel count clears it,
    // though the old number stays in mValues. Code that reads the number has to ask
    // has(Field::channels) first.
    setPresent(Field::channels, hasChannels);
}

void KXExploreMetadataProperties::importCaptureDate(__KXMetaData* metadata)
{
    // The offset is in seconds, as QDateTime takes it. The general offset is tried first and the
    // one of the original date only if that fails. It is set before the date is checked, so a file
    // with an offset but no usable date still hands its offset on.
    int32_t offset = 0;
    if (KXMetaDataGetDateTimeOffset(metadata, &offset) || KXMetaDataGetDateTimeOriginalOffset(metadata, &offset))
        setCaptureDateOffset(offset);
    QDateTime date = dateOf(KXMetaDataGetDateTimeCopy(metadata));
    if (!date.isValid())
        return;
    // A date read without its zone is the camera's clock: with a known offset it is that clock's instant.
    if (date.offsetFromUtc() == 0 && offset != 0)
        date = QDateTime(date.date(), date.time(), Qt::OffsetFromUTC, offset);
    setCaptureDate(date, false);
}

void KXExploreMetadataProperties::importGPS(__KXMetaData* metadata)
{
    // The time and date stamps are read only together with a position. Altitude, its reference and
    // the direction stand on their own, so each of them raises mHasContent itself.
    if (const CFStringPtr gps = KXMetaDataGetGPSCopy(metadata, kKXMetaDataGPSDegreesMinutes)) {
        loadText(Field::gps, textOf(gps));
        if (const QDateTime time = dateOf(KXMetaDataGetGPSTimeStamp(metadata)); time.isValid())
            store(Field::gpsTimeStamp, time.time());
        if (const QDateTime day = dateOf(KXMetaDataGetGPSDateStamp(metadata)); day.isValid())
            store(Field::gpsDateStamp, day.date());
    }
    if (KXRational altitude; KXMetaDataGetGPSAltitude(metadata, &altitude)) {
        store(Field::gpsAltitude, numberText(altitude));
        mHasContent = true;
    }
    if (int32_t reference = 0; KXMetaDataGetGPSAltitudeRef(metadata, &reference)) {
        store<int>(Field::gpsAltitudeRef, reference);
        mHasContent = true;
    }
    if (KXRational direction; KXMetaDataGetGPSDirection(metadata, &direction)) {
        store(Field::gpsDirection, numberText(direction));
        mHasContent = true;
    }
}

// A failing getter leaves the contact fields of the record untouched. Within a block that was
// read, a null part is skipped and keeps its old value, while an empty part goes through loadText
// and clears its flag.
void KXExploreMetadataProperties::loadContactInfo(__KXMetaData* metadata)
{
    KXMetaDataContactInfo info;
    if (!KXMetaDataGetCreatorsContactInfoCopy(metadata, &info))
        return;
    const std::pair<Field, const CFStringPtr*> fields[] = {
        {Field::contactAddress, &info.address}, {Field::contactCity, &info.city},
        {Field::contactState, &info.state},     {Field::contactPostalCode, &info.postalCode},
        {Field::contactCountry, &info.country}, {Field::contactPhone, &info.phone},
        {Field::contactEmail, &info.email},     {Field::contactWebsite, &info.website},
    };
    for (const auto& [field, text] : fields)
        if (*text)
            loadText(field, textOf(*text));
}

void KXExploreMetadataProperties::importLists(__KXMetaData* metadata)
{
    if (const CFArrayPtr keywords = KXMetaDataGetKeywordsCopy(metadata)) {
        // Every '|' is taken out of a flat keyword, so "a|b" becomes "ab". These texts may be used
        // as hierarchical keywords further down.
        for (QString keyword : distinctTexts(keywords))
            mValues.keywords.append(keyword.remove(u'|'));
        setPresent(Field::keywords);
    }
    if (const CFArrayPtr paths = KXMetaDataGetHierarchicalKeywordsCopy(metadata)) {
        mValues.hierarchicalKeywords = distinctTexts(paths);
        // The dropped paths are gone from the record, so an export of it doesn't write them to a
        // file again. The comparison is case-sensitive and looks at the start of the whole path.
        mValues.hierarchicalKeywords.removeIf(
            [](const QString& path) { return path.startsWith(kPrivateKeywordPrefix); });
        setPresent(Field::hierarchicalKeywords);
    } else if (!mValues.keywords.isEmpty()) {
        // Flat keywords serve as paths of one level only if the file has no path array at all. An
        // array that is empty after the private paths are removed still counts, and the
        // hierarchical list then stays empty.
        mValues.hierarchicalKeywords = mValues.keywords;
        setPresent(Field::hierarchicalKeywords);
    }
}

// Takes the file's modification date, or else the capture date, or else leaves the date invalid.
// Must run after importCaptureDate, as the second choice reads what that step stored.
void KXExploreMetadataProperties::importChangedDate(__KXMetaData* metadata)
{
    QDateTime changed = dateOf(KXMetaDataGetMetaDataModifiedDateTimeCopy(metadata));
    if (changed.isValid())
        changed = changed.toUTC();
    else if (has(Field::captureDate))
        changed = mValues.captureDate.toUTC();
    else
        changed = QDateTime();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A date in the future, for instance from a camera whose clock runs ahead, is pulled back to
    // the present.
    if (changed > now)
        changed = now;
    mValues.changedDate = changed;
    // Gives the local zone's distance from UTC in whole hours, unlike captureDateOffset, which is
    // in seconds. With a local zone two hours ahead, 10:00 UTC read as local time is 08:00 UTC;
    // from there to the real instant it is 7200 seconds, so the result is 2. The zone is that of
    // the machine doing the import.
    if (changed.isValid())
        mValues.changedDateOffset = static_cast<int>(
            QDateTime(changed.date(), changed.time(), Qt::LocalTime).secsTo(changed.toLocalTime()) / 3600);
}

int KXExploreMetadataProperties::fromKXMetadata(__KXMetaData* metadata)
{
    // Apart from a null object, nothing makes the import fail: a value that the file lacks is
    // skipped, and the function returns kKXNoError.
    KX_REQUIRE(metadata, kKXErrNoObject);
    importRatingAndLabel(metadata);
    importCamera(metadata);
    importTexts(metadata);
    importCaptureDate(metadata);
    importImage(metadata);
    importGPS(metadata);
    if (const CFStringPtr title = KXMetaDataGetJobTitleCopy(metadata))
        loadText(Field::jobTitle, textOf(title));
    loadContactInfo(metadata);
    for (const TextField& text : kDescriptiveTexts)
        if (const CFStringPtr value = text.get(metadata))
            loadText(text.field, textOf(value));
    importLists(metadata);
    for (const TextField& text : kRightsTexts)
        if (const CFStringPtr value = text.get(metadata))
            loadText(text.field, textOf(value));
    if (int16_t code = 0; KXMetaDataGetMeteringMode(metadata, &code))
        setMeteringMode(code);
    if (int16_t code = 0; KXMetaDataGetWhiteBalance(metadata, &code))
        setWhiteBalance(code);
    if (int16_t code = 0; KXMetaDataGetExposureProgram(metadata, &code))
        setExposureProgram(code);
    if (int16_t code = 0; KXMetaDataGetFlash(metadata, &code))
        setFlash(code);
    // Only the existence of the resource is recorded, not its content. From here on the record
    // counts as having content, even if the file supplied no other value.
    store(Field::smart, KXMetaDataGetSmartRSRC(metadata) != nullptr);
    mHasContent = true;
    if (const CFStringPtr serial = KXMetaDataGetCameraSerialNumberCopy(metadata))
        loadText(Field::cameraSN, textOf(serial));
    if (float focal = 0; KXMetaDataGet35mmFocalLengthEquivalent(metadata, &focal))
        store(Field::focalLengthIn35mm, focal);
    if (float factor = 0; KXMetaDataGet35mmScaleFactor(metadata, &factor))
        store(Field::cameraScaleFactor, factor);
    if (int32_t duration = 0; KXMetaDataGetDuration(metadata, &duration))
        store<int>(Field::duration, duration);
    setChanged(true);
    computeSearchableText();
    // Comes after setChanged and computeSearchableText, so the date taken from the file is what
    // remains in mValues.changedDate, whatever those calls do to it.
    importChangedDate(metadata);
    // The panorama has no presence flag; without data in the file the record keeps the one it had.
    // The cast carries the number over unchanged, so the values of Projection have to match those
    // of the library's type. The export relies on the same match in the other direction.
    if (KXMetaDataPanoramaData panorama; KXMetaDataGetPanoramaData(metadata, &panorama))
        mValues.panorama = {KXExploreMetadataPanorama::Projection(panorama.type),
                            panorama.fullWidth,
                            panorama.fullHeight,
                            panorama.cropLeft,
                            panorama.cropTop,
                            panorama.cropWidth,
                            panorama.cropHeight};
    return kKXNoError;
}

// Export.

void KXExploreMetadataProperties::convertGPS(__KXMetaData* metadata, const QString& gps) const
{
    static const QRegularExpression kSeparators(QStringLiteral("['|\"°*\\s]+"));
    const QStringList parts = gps.split(kSeparators, Qt::SkipEmptyParts);
    if (parts.size() != kGpsParts)
        return;
    // Builds an angle from three parts starting at the given index: 0 for the latitude and 4 for
    // the longitude. Degrees and minutes are read as whole numbers over 1; the seconds alone may
    // have a fraction.
    const auto angle = [&](int first) {
        return KXMetaDataGPSAngle {KXRational {uint32_t(parts[first].toInt()), 1},
                                   KXRational {uint32_t(parts[first + 1].toInt()), 1},
                                   KXUtilsFloatToRational(parts[first + 2].toFloat())};
    };
    KXMetaDataSetGPSLatitude(metadata, angle(0));
    KXMetaDataSetGPSLatitudeRef(metadata, cfText(parts[3]).get());
    KXMetaDataSetGPSLongitude(metadata, angle(4));
    KXMetaDataSetGPSLongitudeRef(metadata, cfText(parts[7]).get());
    KXMetaDataSetGPSVersion(metadata, cfText(kGpsVersion).get());
}

void KXExploreMetadataProperties::exportTexts(__KXMetaData* metadata) const
{
    if (has(Field::sublocation))
        logged(KXMetaDataSetSublocation(metadata, cfText(mValues.sublocation).get()));
    if (has(Field::description))
        logged(KXMetaDataSetDescription(metadata, cfText(mValues.description).get()));
    if (has(Field::keywords))
        logged(KXMetaDataSetKeywords(metadata, cfList(mValues.keywords).get()));
    if (has(Field::hierarchicalKeywords))
        logged(KXMetaDataSetHierarchicalKeywords(metadata, cfList(mValues.hierarchicalKeywords).get()));
}

void KXExploreMetadataProperties::exportCaptureDate(__KXMetaData* metadata, bool keepUTCCaptureDate) const
{
    if (!has(Field::captureDate) || !mValues.captureDate.isValid())
        return;
    // A date in another zone goes out with its own fields. A date in UTC goes out as the clock time at its offset;
    // it is kept as it is only where it has no offset, for its fields beside an offset would name another instant:
    // a record read back from the catalog holds UTC, and its file would move the capture by the camera's zone.
    QDateTime clock = mValues.captureDate;
    // The offset that decides the clock time here is the same one written beside the date below. A
    // capture at 08:00 UTC with an offset of 7200 goes out as 10:00 plus 7200, which
    // importCaptureDate turns back into 08:00 UTC.
    const bool hasOffset = has(Field::captureDateOffset);
    if (clock.timeSpec() == Qt::UTC && (!keepUTCCaptureDate || hasOffset))
        clock = clock.toOffsetFromUtc(hasOffset ? mValues.captureDateOffset : 0);
    // The clock's fields are relabelled as UTC, so its zone has no further effect on the date that
    // is made. Passing the clock itself would hand over the instant instead of the time that the
    // camera showed.
    const KXDatePtr date = KXDatePtr::adopt(
        KXQtDateUtils::createKXDateRefFromQDateTime(QDateTime(clock.date(), clock.time(), Qt::UTC), 0, nullptr));
    KXMetaDataSetDateTime(metadata, date.get());
    KXMetaDataSetDateTimeOriginal(metadata, date.get());
    if (has(Field::captureDateOffset)) {
        KXMetaDataSetDateTimeOffset(metadata, mValues.captureDateOffset);
        KXMetaDataSetDateTimeOriginalOffset(metadata, mValues.captureDateOffset);
    }
}

void KXExploreMetadataProperties::exportNumbers(__KXMetaData* metadata) const
{
    if (has(Field::colorProfileEnum))
        KXMetaDataSetColorSpace(metadata, colorProfileEnum());
    if (has(Field::resolutionUnits))
        KXMetaDataSetResolutionUnits(metadata, resolutionUnits());
    if (has(Field::depth))
        KXMetaDataSetBitsPerSample(metadata, mValues.depth);
    if (has(Field::channels))
        KXMetaDataSetSamplesPerPixel(metadata, mValues.channels);
}

void KXExploreMetadataProperties::exportGPS(__KXMetaData* metadata) const
{
    // As in the import, the time and date stamps belong to the position and go out only if the
    // record has one. A null time or an invalid date is left out, as there is nothing to convert.
    if (has(Field::gps)) {
        convertGPS(metadata, mValues.gps);
        if (!mValues.gpsTimeStamp.isNull())
            KXMetaDataSetGPSTimeStamp(
                metadata, KXDatePtr::adopt(KXQtDateUtils::createKXDateRefFromQTime(mValues.gpsTimeStamp)).get());
        if (mValues.gpsDateStamp.isValid())
            KXMetaDataSetGPSDateStamp(
                metadata, KXDatePtr::adopt(KXQtDateUtils::createKXDateRefFromQDate(mValues.gpsDateStamp)).get());
    }
    if (has(Field::gpsAltitude))
        KXMetaDataSetGPSAltitude(metadata, rationalFromText(mValues.gpsAltitude));
    if (has(Field::gpsAltitudeRef))
        KXMetaDataSetGPSAltitudeRef(metadata, mValues.gpsAltitudeRef);
    if (has(Field::gpsDirection))
        KXMetaDataSetGPSDirection(metadata, rationalFromText(mValues.gpsDirection));
}

// If no contact field is present, the metadata is left without a contact block. Otherwise one
// block is written for all eight, with null for the parts that the record lacks.
int KXExploreMetadataProperties::writeContactInfo(__KXMetaData* metadata) const
{
    const Field fields[] = {Field::contactAddress, Field::contactCity,  Field::contactState, Field::contactPostalCode,
                            Field::contactCountry, Field::contactPhone, Field::contactEmail, Field::contactWebsite};
    if (std::ranges::none_of(fields, [&](Field field) { return has(field); }))
        return kKXNoError;
    const auto text = [&](Field field) {
        return has(field) ? cfText(rowOf(field).memberOf<QString>().of(mValues)) : CFStringPtr();
    };
    // The texts are placed by position, so the order of the array above decides which part of the
    // block each one lands in. Reordering it would, for example, write the city as the state.
    KXMetaDataContactInfo info {text(fields[0]), text(fields[1]), text(fields[2]), text(fields[3]),
                                text(fields[4]), text(fields[5]), text(fields[6]), text(fields[7])};
    return KXMetaDataSetCreatorsContactInfo(metadata, info);
}

void KXExploreMetadataProperties::exportExposure(__KXMetaData* metadata) const
{
    if (has(Field::focalLength)) {
        KXMetaDataSetFocalLength(metadata, KXUtilsFloatToRational(mValues.focalLength));
    } else if (has(Field::focalLengthString)) {
        bool ok = false;
        // The first word has to be a whole number: "50 mm" gives 50, while "24.5 mm" fails to
        // parse and leaves the focal length out.
        const int millimetres = mValues.focalLengthString.split(u' ').first().toInt(&ok);
        if (ok)
            KXMetaDataSetFocalLength(metadata, KXRational {uint32_t(millimetres), 1});
    }
    if (has(Field::aperture)) {
        KXMetaDataSetAperture(metadata, KXUtilsFloatToRational(mValues.aperture));
    } else if (has(Field::apertureString)) {
        // The number is what follows the first slash: "f/2.8" gives 2.8. Without a slash, ok stays
        // false and no aperture is written.
        const QStringList parts = mValues.apertureString.split(u'/');
        bool ok = false;
        const float number = parts.size() >= 2 ? parts[1].toFloat(&ok) : 0;
        if (ok)
            KXMetaDataSetAperture(metadata, KXUtilsFloatToRational(number));
    }
    if (has(Field::exposureBias)) {
        // The number is expected as the second word of the text. With a single word, or a second
        // word that isn't a number, ok is false and the bias is left out.
        const QStringList parts = mValues.exposureBias.split(u' ');
        bool ok = false;
        const float bias = parts.size() >= 2 ? parts[1].toFloat(&ok) : 0;
        // The bias goes out as the signed number: an unsigned fraction would turn an underexposure into 0.
        if (ok)
            KXMetaDataSetExposureBias(metadata, bias);
    }
}

// Failures are handled in three ways. Those passed to logged() are recorded and the export goes
// on, the status of some setters isn't looked at, and those under KX_REQUIRE and KX_TRY end the
// export with an error.
int KXExploreMetadataProperties::makeKXMetadataCopy(__KXMetaData*& metadata, bool keepUTCCaptureDate) const
{
    metadata = nullptr;
    KXMetaDataPtr made = KXMetaDataCreate();
    KX_REQUIRE(made, kKXErrMemory);
    // Ownership passes to the caller here, before any field is set. After a later error, metadata
    // still points to a partly filled object, which the caller has to release as well.
    metadata = made.detach();
    __KXMetaData* out = metadata;

    if (has(Field::rightsMarked))
        KXMetaDataSetRightsMarked(out, mValues.rightsMarked);
    if (has(Field::copyrightStatus))
        logged(KXMetaDataSetCopyrightStatus(out, cfText(mValues.copyrightStatus).get()));
    if (has(Field::lensID))
        KXMetaDataSetLensID(out, cfText(mValues.lensID).get());
    if (has(Field::focusDistance))
        KXMetaDataSetFocusDistance(out, mValues.focusDistance);
    if (has(Field::dimensions))
        KXMetaDataSetDimensions(out, mValues.dimensions);
    if (has(Field::rating))
        logged(KXMetaDataSetRating(out, mValues.rating == kInvalidRating ? 0 : mValues.rating));
    if (has(Field::userFlag))
        logged(KXMetaDataSetFlag(out, userFlag()));
    if (has(Field::label))
        logged(KXMetaDataSetLabel(out, cfText(mValues.label).get()));
    if (has(Field::orientation))
        logged(KXMetaDataSetOrientation(out, orientation()));
    if (has(Field::make)) {
        const CFStringPtr make = cfText(mValues.make);
        KX_REQUIRE(make, kKXErrMemory);
        KXMetaDataSetMake(out, make.get());
    }
    if (has(Field::model)) {
        const CFStringPtr model = cfText(mValues.model);
        KX_REQUIRE(model, kKXErrMemory);
        KXMetaDataSetModel(out, model.get());
    }
    // The number starts at the fifth character, after "ISO" and a space: "ISO 400" gives 400. A
    // text without that prefix is written as 0.
    if (has(Field::iso))
        KXMetaDataSetISO(out, mValues.iso.startsWith("ISO") ? mValues.iso.mid(4).toInt() : 0);
    if (has(Field::shutterSpeed)) {
        const QStringList parts = mValues.shutterSpeed.split(u' ');
        const QString first = parts.first();
        // Only the first word counts. "0.5 s" has a point and is read as a decimal number; "1/250
        // s" is read as a fraction, which keeps it exact. A fraction with 0 above or below isn't
        // written.
        if (first.contains(u'.')) {
            bool ok = false;
            const float seconds = first.toFloat(&ok);
            if (ok)
                KXMetaDataSetShutterSpeed(out, KXUtilsFloatToRational(seconds));
        } else {
            const KXRational speed = KXQtStringUtils::rationalFromQString(first);
            if (speed.numerator != 0 && speed.denominator != 0)
                KXMetaDataSetShutterSpeed(out, speed);
        }
    }
    exportTexts(out);
    exportCaptureDate(out, keepUTCCaptureDate);
    exportNumbers(out);
    exportGPS(out);
    if (has(Field::userComments))
        logged(KXMetaDataSetUserComments(out, cfText(mValues.userComments).get()));
    if (has(Field::artists))
        logged(KXMetaDataSetArtists(out, cfList(mValues.artists).get()));
    if (has(Field::jobTitle))
        logged(KXMetaDataSetJobTitle(out, cfText(mValues.jobTitle).get()));
    logged(writeContactInfo(out));
    for (const TextField& text : kDescriptiveTexts)
        if (has(text.field))
            logged(text.set(out, cfText(rowOf(text.field).memberOf<QString>().of(mValues)).get()));
    for (const TextField& text : kRightsTexts) {
        const QString& value = rowOf(text.field).memberOf<QString>().of(mValues);
        if (has(text.field) && !(text.field == Field::copyrightURL && value.isEmpty()))
            logged(text.set(out, cfText(value).get()));
    }
    if (has(Field::cameraSN))
        logged(KXMetaDataSetCameraSerialNumber(out, cfText(mValues.cameraSN).get()));
    if (has(Field::flash))
        KXMetaDataSetFlash(out, int16_t(mValues.flash));
    if (has(Field::meteringMode))
        KXMetaDataSetMeteringMode(out, int16_t(mValues.meteringMode));
    if (has(Field::whiteBalance))
        KXMetaDataSetWhiteBalance(out, int16_t(mValues.whiteBalance));
    if (has(Field::exposureProgram))
        KXMetaDataSetExposureProgram(out, int16_t(mValues.exposureProgram));
    if (has(Field::lensMake)) {
        const CFStringPtr make = cfText(mValues.lensMake);
        KX_REQUIRE(make, kKXErrNoObject);
        KXMetaDataSetLensMake(out, make.get());
    }
    if (has(Field::lensModel)) {
        const CFStringPtr model = cfText(mValues.lensModel);
        KX_REQUIRE(model, kKXErrNoObject);
        KXMetaDataSetLensModel(out, model.get());
    }
    exportExposure(out);
    // From here on a failing setter ends the export, so the steps after it don't run. If the focal
    // length equivalent fails, for example, the scale factor, changed date, panorama and duration
    // are missing from the object.
    if (has(Field::focalLengthIn35mm))
        KX_TRY(KXMetaDataSet35mmFocalLengthEquivalent(out, mValues.focalLengthIn35mm));
    if (has(Field::cameraScaleFactor))
        KX_TRY(KXMetaDataSet35mmScaleFactor(out, mValues.cameraScaleFactor));
    if (mValues.changedDate.isValid()) {
        // The offset is passed by pointer, so the local copy has to live until the date has been
        // made. If no date comes back, the changed date is skipped without an error.
        const int offset = mValues.changedDateOffset;
        const KXDatePtr changed
            = KXDatePtr::adopt(KXQtDateUtils::createKXDateRefFromQDateTime(mValues.changedDate, 0, &offset));
        if (changed)
            KX_TRY(KXMetaDataSetMetaDataModifiedDateTime(out, changed.get()));
    }
    const KXExploreMetadataPanorama& pano = mValues.panorama;
    // Written for each record, even one whose panorama still has its initial values, because there
    // is no flag to ask.
    KX_TRY(KXMetaDataSetPanoramaData(out, {KXMetaDataPanoramaType(pano.projection), pano.fullWidth, pano.fullHeight,
                                           pano.cropLeft, pano.cropTop, pano.cropWidth, pano.cropHeight}));
    if (has(Field::duration))
        KX_TRY(KXMetaDataSetDuration(out, mValues.duration));
    return kKXNoError;
}

// Lens corrections.

int KXExploreMetadataProperties::createLensCorrectionData(void*& data)
{
    // A null data together with kKXNoError means that there is nothing to correct with, which is
    // not an error. Callers have to check the pointer as well as the status.
    data = nullptr;
    const Values& v = mValues;
    // Zero stands for an unknown value here, and all three numbers are needed. In addition, either
    // the lens or the camera must have both its make and its model; half a pair doesn't count.
    if (v.focalLengthIn35mm == 0.0f || v.aperture == 0.0f || v.focalLength == 0.0f)
        return kKXNoError;
    if ((v.lensMake.isEmpty() || v.lensModel.isEmpty()) && (v.make.isEmpty() || v.model.isEmpty()))
        return kKXNoError;
    CFStringPtr cameraMake = cfText(v.make);
    CFStringPtr cameraModel = cfText(v.model);
    CFStringPtr lensMake = cfText(v.lensMake);
    CFStringPtr lensModel = cfText(v.lensModel);
    if (!v.make.isEmpty() && !v.model.isEmpty()) {
        CFStringRef correctedMake = nullptr;
        CFStringRef correctedModel = nullptr;
        bool changed = false;
        KX_TRY(KXMetaDataCorrectCameraModel(cameraMake.get(), cameraModel.get(), &correctedMake, &correctedModel,
                                            &changed));
        // The results are adopted whether or not anything changed, so they are released in either
        // case. They replace the record's names only if a change is reported and the string
        // exists.
        CFStringPtr madeMake = CFStringPtr::adopt(correctedMake);
        CFStringPtr madeModel = CFStringPtr::adopt(correctedModel);
        // The corrected make names the camera only; the lens keeps its own make.
        if (changed && madeMake)
            cameraMake = std::move(madeMake);
        if (changed && madeModel)
            cameraModel = std::move(madeModel);
    }
    if (!v.lensMake.isEmpty() && !v.lensModel.isEmpty()) {
        CFStringRef correctedModel = nullptr;
        bool changed = false;
        KX_TRY(KXMetaDataCorrectLensModel(lensMake.get(), lensModel.get(), &correctedModel, &changed));
        CFStringPtr madeModel = CFStringPtr::adopt(correctedModel);
        if (changed && madeModel)
            lensModel = std::move(madeModel);
    }
    // The query holds plain references to the strings owned by the pointers above. It has to be
    // filled after the corrections, since a later replacement would release a string it still
    // refers to.
    _KXRawlixLensData query;
    query.cameraMaker = cameraMake.get();
    query.cameraModel = cameraModel.get();
    query.lensMaker = lensMake.get();
    query.lensModel = lensModel.get();
    query.scaleFactor35mm = v.cameraScaleFactor;
    CFStringRef name = nullptr;
    int status = KXRawlixGetLensMatch2(query, &name);
    if (status != kKXNoError)
        KX_LOGGED(status);
    CFStringPtr lensName = CFStringPtr::adopt(name);
    // Without a match, the lens's own model name is used, provided the lens manager has an
    // override for that make and model. This also rescues a failed lookup, whose error has then
    // only been logged.
    if (!lensName && lensModel && KXLensMgr::sharedInstance()->hasOverride(lensMake.get(), lensModel.get()))
        lensName = lensModel;
    // The status of the lookup is returned: its error if it failed, or kKXNoError with null data
    // if it ran and simply found no lens.
    if (!lensName)
        return status;
    return KX_LOGGED(KXImageFormatCreateLensCorrectionData2(cameraMake.get(), cameraModel.get(), lensMake.get(),
                                                            lensName.get(), v.aperture, v.focalLength,
                                                            v.focalLengthIn35mm, &data));
}

#pragma once

#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

/// How the JSON form writes a criterion: each under its row's key, its operator under the key with "_op".
enum class KXExploreSearchJsonForm : int {
    kJsonText,               ///< a text with its operator, when it holds a text
    kJsonTextOrOperator,     ///< a text with its operator, when it holds a text or an operator
    kJsonTextAndOperator,    ///< the text when it holds one, the operator when it isn't 0
    kJsonValue,              ///< a value (and its end) with its operator, when it holds a value
    kJsonWholeNumber,        ///< the same as whole numbers; an unset start is written as 0
    kJsonDate,               ///< once set: a range of dates, or a count of days for the "within" operators
    kJsonValueWhenSet,       ///< once set, a value with its operator
    kJsonValueAndOperator,   ///< the value when it holds one, the operator when it isn't 0
    kJsonNumber,             ///< a number with its operator, unless it holds its cleared value
    kJsonNumberWhenSet,      ///< once set, a number with its operator
    kJsonNumberThenOperator, ///< unless cleared, a number, and its operator when that isn't 0
    kJsonNumberWithOp,       ///< once set, a number with its operator under the key with "Op"
};

/// What a key of the JSON form holds, for a caller that checks an object before the reader takes it.
enum class KXExploreSearchJsonValue : int {
    kNumber,       ///< a whole number of 32 bits: an operator, an enumerated value or a count
    kText,         ///< a text
    kNumberOrText, ///< a whole number, or a text that holds one
    kDate,         ///< a date as ISO 8601 text, or a whole number of days for the "within the last days" operators
    kFlag,         ///< true or false
    kNumbers,      ///< an array of whole numbers
    kTexts,        ///< an array of texts
    kNames,        ///< an array of objects with "name" (a text) and "name_op" or "comparison_op" (numbers)
    kObject,       ///< an object: a catalog key
};

struct KXExploreSearchJsonKey {
    const char* key;
    KXExploreSearchJsonValue value;
};

struct KXExploreSearchTextRow {
    const char* key;
    int traits;
    int initialOp;
    int clearedOp;
    KXExploreSearchJsonForm json = KXExploreSearchJsonForm::kJsonTextAndOperator;
};

struct KXExploreSearchValueRow {
    const char* key;
    int traits;
    int clearedOp;
    KXExploreSearchJsonForm json = KXExploreSearchJsonForm::kJsonValue;
};

struct KXExploreSearchNumberRow {
    const char* key;
    int traits;
    int initial;
    int initialOp;
    int clearedOp;
    int cleared; ///< also the value that means no criterion
    KXExploreSearchJsonForm json = KXExploreSearchJsonForm::kJsonNumber;
};

/// The description of every criterion of a search parameter set, one row per criterion, in the order of the set's
/// identifiers. Clearing, copying, comparing and the JSON form walk these rows.
struct KXExploreSearchParamsTable {
    enum Traits : int {
        kPrevious = 1,                 ///< keeps the value it had before its last change
        kSetFlag = 2,                  ///< a change raises the criterion's set flag
        kAlwaysFilled = 4,             ///< the reader fills its outputs also when the criterion is absent
        kPresentByValueOnly = 8,       ///< present when it holds a value, whatever its operator
        kPresentWithOperatorOnly = 16, ///< present only when it holds a value and an operator
        kKeptByClearCriteria = 32,     ///< only a full `clear` resets it
        kNotRestoredAsOld = 64,        ///< keeps a previous value that `makeOldCriteria` does not restore
    };
    static constexpr int kKeepOperator = -1;

    using enum KXExploreSearchJsonForm;
    using TextRow = KXExploreSearchTextRow;
    using ValueRow = KXExploreSearchValueRow;
    using NumberRow = KXExploreSearchNumberRow;

    using P = KXExploreSearchParams;
    static constexpr int kTextReader = kPrevious;
    static constexpr int kTextByValue = kPrevious | kAlwaysFilled | kPresentByValueOnly;

    static constexpr TextRow kTexts[P::kTextCount] = {
        /* kFilePath */ {"path", kPrevious, 1, 1, kJsonText},
        /* kAlbumName */ {"album_name", kTextReader | kNotRestoredAsOld, 0, 0},
        /* kEverything */ {"text", kTextByValue | kNotRestoredAsOld, 0, 0, kJsonText},
        /* kLabelText */ {"label_text", kTextReader, 0, 0},
        /* kStatusTitle */ {"title", kTextReader, 0, 0, kJsonTextOrOperator},
        /* kDescription */ {"description", kTextReader, 0, 0, kJsonTextOrOperator},
        /* kJobIdentifier */ {"job_identifier", kTextReader, 0, 0, kJsonTextOrOperator},
        /* kCopyrightStatus */ {"copyright_status", kTextReader, 0, 0, kJsonTextOrOperator},
        /* kAuthor */ {"author", kTextReader, 0, 0, kJsonTextOrOperator},
        /* kCountry */ {"country", kTextReader, 0, 0},
        /* kState */ {"state", kTextReader, 0, 0},
        /* kCity */ {"city", kTextReader, 0, 0},
        /* kSublocation */ {"sublocation", kTextReader, 0, 0},
        /* kGPS */ {"gps", kTextReader, 0, 0},
        // Camera model and make are searched by "contains" unless told otherwise; clearing keeps that choice.
        /* kCameraModel */ {"camera", kTextByValue | kNotRestoredAsOld, kSearchOpContains, kKeepOperator, kJsonText},
        /* kCameraMake */ {"camera_make", kTextByValue | kNotRestoredAsOld, 0, kKeepOperator, kJsonText},
        /* kCameraSerialNumber */ {"sn", kTextByValue, kSearchOpContains, kSearchOpContains, kJsonText},
        /* kLens */ {"lens", kTextByValue, 0, 0, kJsonText},
        /* kAIClass */ {"ai_class", kAlwaysFilled, 0, 0},
    };

    static constexpr ValueRow kValues[P::kValueCount] = {
        /* kCaptureDate */ {"capture_date", kPrevious | kSetFlag, 0, kJsonDate},
        /* kEditDate */ {"edit_date", kPrevious | kSetFlag, 0, kJsonDate},
        /* kFileCreationDate */ {"file_cr_date", kSetFlag, 0, kJsonDate},
        /* kFileModificationDate */ {"file_mod_date", kSetFlag, 0, kJsonDate},
        /* kWidth */ {"width", kPrevious, 0, kJsonWholeNumber},
        /* kHeight */ {"height", kPrevious, 0, kJsonWholeNumber},
        /* kLongEdge */ {"long_edge", kPrevious, 0},
        /* kShortEdge */ {"short_edge", kPrevious, 0},
        /* kMegapixels */ {"megapixels", kPrevious, 0},
        /* kFileSize */ {"file_size", kPrevious, 0},
        /* kRating */ {"rating2", kPrevious | kSetFlag, 0, kJsonValueWhenSet},
        /* kGPSAltitude */ {"gps_altitude", kPrevious, 0, kJsonValueAndOperator},
        /* kFocalLength */ {"focal_length", kPrevious, 0},
        /* kAperture */ {"aperture", kPrevious, 0},
        /* kShutterSpeed */ {"shutter_speed", kPrevious, 0},
        /* kExposureBias */ {"exposure_bias", kPrevious, 0},
        /* kISO */ {"iso", kPrevious, 0, kJsonWholeNumber},
        /* kFaceCount */ {"face_count", 0, 0},
        /* kFaceGender */ {"face_gender", 0, 0},
        /* kLayerCount */ {"layer_count", kPresentWithOperatorOnly, 0},
    };

    static constexpr NumberRow kNumbers[P::kNumberCount] = {
        /* kTimeOfDayId */ {"time_of_day", 0, 0, 0, 0, 0},
        /* kOrientationId */ {"orientation", kPrevious, 0, 0, 0, 0},
        /* kFileTypeId */ {"file_type", 0, 0, 1, 1, 0},
        /* kFaceAge */ {"face_age_enum", 0, 0, 0, 0, 0},
        /* kNdeSettings */ {"nde_settings", kPresentWithOperatorOnly, 0, 0, 0, 0},
        /* kMetadataChangedId */ {"metadata_changed", kAlwaysFilled, -1, 0, 0, -1, kJsonNumberThenOperator},
        /* kFlash */ {"flash", kPrevious, -1, 0, 0, -1},
        /* kExposureProgram */ {"exposure_program", kPrevious, -1, 0, 0, -1},
        /* kSeasonId */ {"season", kPrevious | kSetFlag, 0, 0, 0, 0, kJsonNumberWhenSet},
        /* kSync */ {"sync", 0, -1, 0, 0, -1},
        /* kCloudConnectState */
        {"cloudConnectState", kSetFlag | kKeptByClearCriteria, -1, 0, 0, -1, kJsonNumberWithOp},
    };

    using JsonValue = KXExploreSearchJsonValue;
    using JsonKey = KXExploreSearchJsonKey;

    /// The keys of the JSON form that no criterion row above holds: the lists, names, flags, the search's own
    /// settings and the older forms that the reader still takes.
    static constexpr JsonKey kOtherJsonKeys[] = {
        {"version", JsonValue::kNumber},
        {"user_flags", JsonValue::kNumbers},
        {"user_flags_op", JsonValue::kNumber},
        {"labels", JsonValue::kTexts},
        {"labels_op", JsonValue::kNumber},
        {"types", JsonValue::kNumbers},
        {"types_op", JsonValue::kNumber},
        {"names", JsonValue::kNames},
        {"keywords", JsonValue::kTexts},
        {"keywords_op2", JsonValue::kNumber},
        {"keywords_op", JsonValue::kNumber},
        {"rating", JsonValue::kNumber},
        {"rating_operator", JsonValue::kNumber},
        {"date_range_type", JsonValue::kNumber},
        {"capture_date_start", JsonValue::kText},
        {"cataloged", JsonValue::kFlag},
        {"cataloged_root", JsonValue::kFlag},
        {"favorite", JsonValue::kFlag},
        {"published", JsonValue::kNumber},
        {"cloudConnectObject", JsonValue::kFlag},
        {"cloudConnectObjectOp", JsonValue::kNumber},
        {"cloudConnectRoot", JsonValue::kFlag},
        {"catalogedToSearch", JsonValue::kObject},
        {"cloudConnectClient", JsonValue::kText},
        {"mExists", JsonValue::kFlag},
        {"mIgnoreOfflineStatus", JsonValue::kFlag},
        {"mTimeLimit", JsonValue::kNumber},
        {"mResultLimit", JsonValue::kNumber},
        {"mResultLimitSet", JsonValue::kFlag},
        {"mGroupRawPlusJpg", JsonValue::kFlag},
        {"mRecursive", JsonValue::kFlag},
        {"mSourceOnline", JsonValue::kFlag},
        {"mVirtual", JsonValue::kFlag},
        {"mSmartAlbumGuid", JsonValue::kText},
    };

    /// Calls `f(key, value)` for every key of the JSON form: each criterion row's keys (its value, the end of a
    /// range, its operator) by its form, then the other keys.
    template <typename F>
    static void forEachJsonKey(F&& f)
    {
        const auto name
            = [](const char* key, const char* suffix = "") { return QString::fromLatin1(key) + QLatin1String(suffix); };
        for (const TextRow& row : kTexts) {
            f(name(row.key), JsonValue::kText);
            f(name(row.key, "_op"), JsonValue::kNumber);
        }
        for (int id = 0; id < P::kValueCount; ++id) {
            const ValueRow& row = kValues[id];
            switch (row.json) {
            case kJsonDate:
                f(name(row.key), JsonValue::kDate);
                f(name(row.key, "_end"), JsonValue::kText);
                break;
            case kJsonWholeNumber:
                f(name(row.key), id == P::kISO ? JsonValue::kNumberOrText : JsonValue::kNumber);
                f(name(row.key, "_end"), JsonValue::kNumber);
                break;
            default:
                f(name(row.key), JsonValue::kText);
                f(name(row.key, "_end"), JsonValue::kText);
                break;
            }
            f(name(row.key, "_op"), JsonValue::kNumber);
        }
        for (const NumberRow& row : kNumbers) {
            f(name(row.key), JsonValue::kNumber);
            f(name(row.key, row.json == kJsonNumberWithOp ? "Op" : "_op"), JsonValue::kNumber);
        }
        for (const JsonKey& key : kOtherJsonKeys)
            f(name(key.key), key.value);
    }
};

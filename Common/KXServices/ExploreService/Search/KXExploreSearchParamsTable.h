#pragma once

#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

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
    };
    static constexpr int kKeepOperator = -1;

    struct TextRow {
        const char* key;
        int traits;
        int initialOp;
        int clearedOp;
    };
    struct ValueRow {
        const char* key;
        int traits;
        int clearedOp;
    };
    struct NumberRow {
        const char* key;
        int traits;
        int initial;
        int initialOp;
        int clearedOp;
        int cleared; ///< also the value that means no criterion
    };

    using P = KXExploreSearchParams;
    static constexpr int kTextReader = kPrevious;
    static constexpr int kTextByValue = kPrevious | kAlwaysFilled | kPresentByValueOnly;

    static constexpr TextRow kTexts[P::kTextCount] = {
        /* kFilePath */ {"path", kPrevious, 1, 1},
        /* kAlbumName */ {"album_name", kTextReader, 0, 0},
        /* kEverything */ {"text", kTextByValue, 0, 0},
        /* kLabelText */ {"label_text", kTextReader, 0, 0},
        /* kStatusTitle */ {"title", kTextReader, 0, 0},
        /* kDescription */ {"description", kTextReader, 0, 0},
        /* kJobIdentifier */ {"job_identifier", kTextReader, 0, 0},
        /* kCopyrightStatus */ {"copyright_status", kTextReader, 0, 0},
        /* kAuthor */ {"author", kTextReader, 0, 0},
        /* kCountry */ {"country", kTextReader, 0, 0},
        /* kState */ {"state", kTextReader, 0, 0},
        /* kCity */ {"city", kTextReader, 0, 0},
        /* kSublocation */ {"sublocation", kTextReader, 0, 0},
        /* kGPS */ {"gps", kTextReader, 0, 0},
        // Camera model and make are searched by "contains" unless told otherwise; clearing keeps that choice.
        /* kCameraModel */ {"camera", kTextByValue, kSearchOpContains, kKeepOperator},
        /* kCameraMake */ {"camera_make", kTextByValue, 0, kKeepOperator},
        /* kCameraSerialNumber */ {"sn", kTextByValue, kSearchOpContains, kSearchOpContains},
        /* kLens */ {"lens", kTextByValue, 0, 0},
        /* kAIClass */ {"ai_class", kAlwaysFilled, 0, 0},
    };

    static constexpr ValueRow kValues[P::kValueCount] = {
        /* kCaptureDate */ {"capture_date", kPrevious | kSetFlag, 0},
        /* kEditDate */ {"edit_date", kPrevious | kSetFlag, 0},
        /* kFileCreationDate */ {"file_cr_date", kSetFlag, 0},
        /* kFileModificationDate */ {"file_mod_date", kSetFlag, 0},
        /* kWidth */ {"width", kPrevious, 0},
        /* kHeight */ {"height", kPrevious, 0},
        /* kLongEdge */ {"long_edge", kPrevious, 0},
        /* kShortEdge */ {"short_edge", kPrevious, 0},
        /* kMegapixels */ {"megapixels", kPrevious, 0},
        /* kFileSize */ {"file_size", kPrevious, 0},
        /* kRating */ {"rating2", kPrevious | kSetFlag, 0},
        /* kGPSAltitude */ {"gps_altitude", kPrevious, 0},
        /* kFocalLength */ {"focal_length", kPrevious, 0},
        /* kAperture */ {"aperture", kPrevious, 0},
        /* kShutterSpeed */ {"shutter_speed", kPrevious, 0},
        /* kExposureBias */ {"exposure_bias", kPrevious, 0},
        /* kISO */ {"iso", kPrevious, 0},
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
        /* kMetadataChangedId */ {"metadata_changed", kAlwaysFilled, -1, 0, 0, -1},
        /* kFlash */ {"flash", kPrevious, -1, 0, 0, -1},
        /* kExposureProgram */ {"exposure_program", kPrevious, -1, 0, 0, -1},
        /* kSeasonId */ {"season", kPrevious | kSetFlag, 0, 0, 0, 0},
        /* kSync */ {"sync", 0, -1, 0, 0, -1},
        /* kCloudConnectState */ {"cloudConnectState", kSetFlag | kKeptByClearCriteria, -1, 0, 0, -1},
    };
};

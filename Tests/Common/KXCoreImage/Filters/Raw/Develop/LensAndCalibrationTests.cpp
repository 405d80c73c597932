/*
 * Checks the calibration record, the lens data read from metadata, the user's lens overrides and
 * the distortion map. The calibration travels through JSON, open options and copies, and must come
 * back the same. The override tests work on the one shared manager, so each fills the table itself
 * and empties it before it ends. The distortion test takes lensfun as its reference and compares
 * how far both move the same points from the centre.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Rawlix/Lens/KXRawDistort.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include "Tests/Support/TestSupport.h"
#include <lensfun.h>

#include <QJsonDocument>

#include <future>

namespace {

/// Opens the table and its stored form to the tests.
class LensManager : public KXLensMgr {
public:
    using KXLensMgr::loadUserLensOverrides;
    using KXLensMgr::makeUserLensKey;
    using KXLensMgr::mLoaded;
    using KXLensMgr::mOverrides;
    using KXLensMgr::overridesDocument;
    using KXLensMgr::parseOverridesDocument;
    using KXLensMgr::removeOverrides;
    using KXLensMgr::saveUserLensOverrides;
};

} // namespace

TEST(RawCalibration, ReadsAndWritesItsJSONForm)
{
    KXQtCoreRawCalibration calibration;
    EXPECT_FALSE(calibration.isValid());
    EXPECT_TRUE(calibration.toJson().isEmpty());
    KXRAWCALIBRATION untouched;
    untouched.evBias = 7;
    // An invalid calibration must leave the caller's record alone, so the 7 set beforehand has to
    // survive the call.
    calibration.getCalibration(untouched);
    EXPECT_EQ(untouched.evBias, 7);

    // An empty object loads without error, but version 0 still counts as invalid. What changes is
    // the output: before the load toJson gave an empty object, and now it writes eight entries
    // with zero or false values.
    EXPECT_OK(calibration.fromJson({}));
    EXPECT_EQ(calibration.version(), 0);
    EXPECT_FALSE(calibration.isValid());
    const QJsonObject zeros = calibration.toJson();
    EXPECT_EQ(zeros.size(), 8);
    EXPECT_EQ(zeros.value("CorrectedWB"), QJsonValue(false));
    EXPECT_EQ(zeros.value("EVBias"), QJsonValue(0.0));

    // BlueCoef is deliberately a text here, although it spells a number. It must read as 0 without
    // failing the load or spoiling the other fields.
    const QJsonObject stored = QJsonDocument::fromJson(R"({"Version": 3, "BrightnessBias": 0.25, "EVBias": -0.5,
        "ShadowBias": 0.1, "CorrectedWB": true, "RedCoef": 2.1, "GreenCoef": 1, "BlueCoef": "1.4"})")
                                   .object();
    EXPECT_OK(calibration.fromJson(stored));
    EXPECT_TRUE(calibration.isValid());
    KXRAWCALIBRATION record;
    calibration.getCalibration(record);
    EXPECT_EQ(record.version, 3);
    EXPECT_FLOAT_EQ(record.evBias, -0.5f);
    EXPECT_TRUE(record.correctedWB);
    EXPECT_FLOAT_EQ(record.redCoef, 2.1f);
    EXPECT_EQ(record.blueCoef, 0) << "a text is no number";

    // Through the options with which a photo is opened, and through a copy.
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // The reread object starts out empty, so equal JSON shows that the options alone carried the
    // values.
    calibration.setOnParams(options);
    KXQtCoreRawCalibration reread;
    reread.getFromParams(options);
    EXPECT_EQ(reread.toJson(), calibration.toJson());
    EXPECT_EQ(calibration.createCopy()->toJson(), calibration.toJson());
    // Copying a calibration that was never loaded must not turn it into a valid one.
    EXPECT_FALSE(KXQtCoreRawCalibration().createCopy()->isValid());
}

TEST(LensData, KeepsTheCameraMakerApartFromTheLensMaker)
{
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    // The maker is stored in short form and taken off the front of the model: "NIKON CORPORATION"
    // becomes "Nikon" and "NIKON D5000" becomes "D5000". The lens maker differs on purpose, so a
    // mix-up of the two makers would show.
    KXMetaDataSetMake(metadata, CFSTR("NIKON CORPORATION"));
    KXMetaDataSetModel(metadata, CFSTR("NIKON D5000"));
    KXMetaDataSetLensMake(metadata, CFSTR("Sigma"));
    KXMetaDataSetLensModel(metadata, CFSTR("17-70mm F2.8-4 DC Macro OS HSM"));
    KXMetaDataSetAperture(metadata, 4.0f);
    KXMetaDataSetFocalLength(metadata, KXRational {35, 1});
    KXLensData lens;
    lens.initialize(metadata);
    EXPECT_EQ(lens.cameraMaker, "Nikon");
    EXPECT_EQ(lens.cameraModel, "D5000");
    EXPECT_EQ(lens.lensMaker, "Sigma");
    EXPECT_FALSE(lens.lensModel.isEmpty());
    EXPECT_FLOAT_EQ(lens.aperture, 4);
    EXPECT_FLOAT_EQ(lens.focalLength, 35);

    // Without both camera strings or both lens strings only what is there is taken.
    const KXMetaDataPtr partial = KXMetaDataCreate();
    // A lens model without a lens maker is still accepted, and the camera fields stay empty rather
    // than failing the call.
    KXMetaDataSetLensModel(partial, CFSTR("50mm"));
    KXLensData other;
    EXPECT_OK(other.initialize(partial));
    EXPECT_EQ(other.lensModel, "50mm");
    EXPECT_TRUE(other.cameraMaker.isEmpty());
    // The cast gives the null pointer the metadata type. Null metadata is reported as an error,
    // unlike metadata that merely lacks fields.
    EXPECT_EQ(KXLensData().initialize(static_cast<const __KXMetaData*>(nullptr)), kKXErrNoObject);
}

TEST(LensManager, KeysAndTheStoredTable)
{
    EXPECT_EQ(LensManager::makeUserLensKey("Sigma", "17-70mm"), "Sigma-17-70mm");
    // With an empty model the key is the maker alone, without a trailing hyphen. The display name
    // is a separate form with spaces around the hyphen and must not be used as a key.
    EXPECT_EQ(LensManager::makeUserLensKey("Sigma", ""), "Sigma");
    EXPECT_EQ(LensManager::makeUserLensKey("", ""), "");
    EXPECT_EQ(KXLensMgr::createDisplayName("Sigma", "17-70mm"), "Sigma - 17-70mm");

    // An empty key is a legal entry and has to survive being written and parsed.
    const std::map<QString, QString> table {{"", "style-0"}, {"Sigma-17-70mm", "style-1"}};
    EXPECT_EQ(LensManager::parseOverridesDocument(LensManager::overridesDocument(table)), table);
    // For a repeated key the later entry wins, so "a" ends as "2". The bare 7 is no object, yet it
    // isn't skipped: it reads as an entry with empty key and empty value.
    const std::map<QString, QString> parsed = LensManager::parseOverridesDocument(
        R"({"version":1,"key_values":[{"key":"a","value":"1"},{"key":"a","value":"2"},7]})");
    EXPECT_EQ(parsed, (std::map<QString, QString> {{"", ""}, {"a", "2"}}));
    EXPECT_TRUE(LensManager::parseOverridesDocument("not json").empty());
}

TEST(LensManager, ADeletedStyleTakesOnlyTheLastKeyThatUsesIt)
{
    // This is the shared instance, seen through the class that opens its members. What is put into
    // the table would still be there for later tests, hence the clear at the end.
    auto& manager = static_cast<LensManager&>(*KXLensMgr::sharedInstance());
    manager.mOverrides = {{"a", "shared"}, {"b", "shared"}, {"c", "own"}};
    // The settings bus's message, as the manager hears it: a batch without deletions changes nothing.
    manager.message({});
    EXPECT_EQ(manager.mOverrides.size(), 3u);
    // Both "a" and "b" use the deleted style. The last of them in key order, "b", is dropped,
    // while "a" keeps pointing at it and "c" is untouched.
    manager.message({"shared"});
    EXPECT_EQ(manager.mOverrides, (std::map<QString, QString> {{"a", "shared"}, {"c", "own"}}));
    // An empty model makes the key just "c", which is how a single-word key can be looked up.
    EXPECT_EQ(manager.overrideStyleIDWithLens("c", ""), "own");
    EXPECT_TRUE(manager.hasOverride(CFSTR("a"), nullptr));
    manager.mOverrides.clear();
}

TEST(LensManager, ATableThatCouldNotBeReadIsNeverSaved)
{
    auto& manager = static_cast<LensManager&>(*KXLensMgr::sharedInstance());
    // The settings service isn't running, so the stored table can't be read; what is in memory must not replace it.
    EXPECT_NE(manager.loadUserLensOverrides(), kKXNoError);
    EXPECT_FALSE(manager.mLoaded);
    manager.mOverrides = {{"a", "style"}};
    // The failed load left mLoaded false, and saving refuses on that, so a table holding one entry
    // cannot overwrite the stored one.
    EXPECT_EQ(manager.saveUserLensOverrides(), kKXErrNotReady);
    manager.mOverrides.clear();
}

// The database read ahead on another thread, while a lookup asks it, gives that lookup the lens it would find alone.
TEST(LensData, ALookupWhileTheDatabaseIsReadAheadFindsTheSameLens)
{
    _KXRawlixLensData query;
    query.cameraMaker = CFSTR("Nikon");
    query.cameraModel = CFSTR("D5000");
    query.lensMaker = CFSTR("Nikon");
    query.lensModel = CFSTR("Nikon AF-S DX Zoom-Nikkor 12-24mm f/4G IF-ED");
    // The explicit launch policy forces a second thread; a deferred task would not start until
    // get() and nothing would overlap.
    std::future<void> read = std::async(std::launch::async, &KXRawLensDatabase::read);
    const QString during = KXRawLensDatabase::findLensName(query);
    // Waits for the background read, and would rethrow an exception from it. The read after it
    // covers a database that is already loaded, and the lookup must then still give the same name.
    read.get();
    KXRawLensDatabase::read();
    EXPECT_EQ(during, "Nikon AF-S DX Zoom-Nikkor 12-24mm f/4G IF-ED");
    EXPECT_EQ(KXRawLensDatabase::findLensName(query), during);
}

TEST(LensData, DistortionMapsPixelsAsTheLensDatabaseDoes)
{
    // A separate lensfun database, loaded directly, so the reference does not pass through
    // KXRawLensDatabase.
    const auto database = std::make_unique<lfDatabase>();
    ASSERT_EQ(database->Load(), LF_NO_ERROR);
    struct Case {
        const char* lens;
        float focal;
    };
    // The same zoom lens at two focal lengths, as its distortion differs along the zoom range.
    for (const Case& row : {Case {"Nikon AF-S DX Zoom-Nikkor 12-24mm f/4G IF-ED", 12},
                            Case {"Nikon AF-S DX Zoom-Nikkor 12-24mm f/4G IF-ED", 20}}) {
        _KXRawlixLensData query;
        query.cameraMaker = CFSTR("Nikon");
        query.cameraModel = CFSTR("D5000");
        query.lensMaker = CFSTR("Nikon");
        const CFStringPtr model = CFString::make(row.lens);
        query.lensModel = model;
        query.focalLength = row.focal;
        query.aperture = 8;
        const std::optional<KXRAWLENSPARAMS> params = KXRawLensDatabase::findCorrections(query);
        ASSERT_TRUE(params) << row.lens;

        const lfLens** lenses = database->FindLenses(nullptr, "Nikon", row.lens);
        ASSERT_TRUE(lenses && lenses[0]);
        constexpr int kWidth = 3000;
        constexpr int kHeight = 2000;
        // Both sides take the crop factor from the corrections found above. A different crop would
        // scale the radius differently, and the factors could not be compared.
        lfModifier modifier(lenses[0], params->cameraCrop, kWidth, kHeight);
        // A scale of 1 keeps lensfun from adding its own enlargement, and the final false asks for
        // the correcting direction, in which a corrected position gives its place in the distorted
        // picture.
        modifier.Initialize(lenses[0], LF_PF_F32, row.focal, 8, 1000, 1, LF_RECTILINEAR, LF_MODIFY_DISTORTION, false);

        KXRawDistort distort;
        distort.width = kWidth;
        distort.height = kHeight;
        distort.buildGeometricMap(*params, KXRawDistort::kDefaultRange);
        // Points near the right edge, the top edge and a corner, and one further in. None may be
        // the centre (1500, 1000), because the radius divides below.
        for (const _KXPointF corrected :
             {_KXPointF {2900, 1000}, _KXPointF {1500, 100}, _KXPointF {2800, 1900}, _KXPointF {600, 300}}) {
            float theirs[2];
            ASSERT_TRUE(modifier.ApplyGeometryDistortion(corrected.x, corrected.y, 1, 1, theirs));
            const _KXPointF ours = distort.fgetCoord(corrected, {kWidth, kHeight}, false);
            const _KXPointF centre {kWidth / 2.0f, kHeight / 2.0f};
            const float radius = KXPointFDistance(corrected, centre);
            // The mapped radius over the corrected radius, with the map's own scale divided out,
            // leaves the pure distortion factor. For (2900, 1000) the corrected radius is 1400.
            const float ourFactor = KXPointFDistance(ours, centre) / radius / distort.scaleX;
            // lensfun measures from the middle of the pixel grid, (1499.5, 999.5), and our map
            // from (1500, 1000). Each factor uses its own centre.
            const float theirFactor = std::hypot(theirs[0] - (kWidth - 1) / 2.0f, theirs[1] - (kHeight - 1) / 2.0f)
                                    / std::hypot(corrected.x - (kWidth - 1) / 2.0f, corrected.y - (kHeight - 1) / 2.0f);
            // At a radius of 1400 the tolerance of 0.002 allows 2.8 pixels.
            EXPECT_NEAR(ourFactor, theirFactor, 2e-3f) << row.focal << " at " << corrected.x << ", " << corrected.y;
        }
        // Frees the list alone; the lenses in it belong to the database.
        lf_free(lenses);
    }
}

TEST(LensManager, AStyleThatCouldNotBeLookedUpKeepsItsOverride)
{
    auto& manager = static_cast<LensManager&>(*KXLensMgr::sharedInstance());
    // The settings service isn't running, so no style can be looked up: that is no sign that the style is gone.
    manager.mOverrides = {{"a", "style"}};
    // Reconciling succeeds although the lookup failed. Dropping entries on a failed lookup would
    // lose the user's choices whenever the service is down.
    EXPECT_OK(manager.reconcileOverrides());
    EXPECT_EQ(manager.mOverrides, (std::map<QString, QString> {{"a", "style"}}));
    manager.mOverrides.clear();
}

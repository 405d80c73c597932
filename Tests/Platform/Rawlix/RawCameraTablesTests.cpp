// The product's tables of cameras, which correct what RAW files say about them.

#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

// Returns a copy, which outlives the decoded data. A failed decode is recorded as a test failure
// and gives an empty sensor info.
KXRawSensorInfo decodedSensor(const QString& path)
{
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    return data && data->rawProxy() ? data->rawProxy()->sensorInfo() : KXRawSensorInfo();
}

// The tables stay in force for later decodes in this process until the next call, so a test that
// loads some has to empty them again.
int loadTables(const QString& cameras, const QString& isos)
{
    return KXRawlixInit(nullptr, CFURL::fromPath(cameras).get(), CFURL::fromPath(isos).get());
}

} // namespace

TEST(RawCameraTables, ACamerasEntriesReplaceWhatItsFilesSayAndTheNearestISOGivesTheNoise)
{
    const QTemporaryDir folder;
    const SyntheticDNG dng;
    const QString photo = folder.filePath("photo.dng");
    ASSERT_TRUE(dng.write(photo));
    // Decoded before any table is loaded, to have the file's own values to compare with.
    const KXRawSensorInfo asFiled = decodedSensor(photo);
    ASSERT_FALSE(asFiled.model.isEmpty());
    EXPECT_FLOAT_EQ(asFiled.iso, float(dng.iso)) << "the speed is read where cameras write it";

    const QString cameras = folder.filePath("cameras.json");
    const QString isos = folder.filePath("isos.json");
    // The maker is written in lower case and the model in upper case, so the entry is found only
    // if case is ignored.
    writeFile(cameras, QString(R"({"cameras": [{"maker": "%1", "model": "%2", "altId": "Acme Uno",
        "baselineExposure": 0.75, "xyzToCamera": [0.7, -0.1, -0.1, -0.4, 1.3, 0.2, -0.1, 0.2, 0.6]}]})")
                           .arg(asFiled.maker.toLower(), asFiled.model.toUpper())
                           .toUtf8());
    // Around the file's speed: a quarter of it, 0.32 stops below it, and four times it.
    const double iso = std::max(asFiled.iso, 1.0f);
    // For a speed of 100 the entries lie at 25, 80 and 400, and 80 is the nearest. The other two
    // hold noise of 1 and 3, so a wrong choice or a blend would show at once.
    writeFile(isos, QString(R"({"cameras": [{"maker": "%1", "model": "%2", "noise": [
        {"iso": %3, "shot": [1, 1, 1], "read": [1, 1, 1]},
        {"iso": %4, "shot": [2e-4, 3e-4, 4e-4], "read": [5e-7, 6e-7, 7e-7]},
        {"iso": %5, "shot": [3, 3, 3], "read": [3, 3, 3]}]}]})")
                        .arg(asFiled.maker, asFiled.model)
                        .arg(iso / 4)
                        .arg(iso * 0.8)
                        .arg(iso * 4)
                        .toUtf8());
    ASSERT_OK(loadTables(cameras, isos));
    const KXRawSensorInfo corrected = decodedSensor(photo);
    // Emptied before the checks, which work on the copy already taken.
    ASSERT_OK(loadTables(folder.filePath("none.json"), folder.filePath("none.json")))
        << "absent files are empty tables";

    EXPECT_EQ(corrected.altId, "Acme Uno") << "makers and models match in any case";
    EXPECT_FLOAT_EQ(corrected.baselineExposure, 0.75f);
    const KXRawMatrixD matrix = corrected.colorModel.calibrations().front().xyzToCamera;
    EXPECT_DOUBLE_EQ(matrix[0], 0.7);
    EXPECT_DOUBLE_EQ(matrix[8], 0.6);
    // Makes sure that the 0.7 above came from the table and not from the file.
    EXPECT_NE(asFiled.colorModel.calibrations().front().xyzToCamera[0], 0.7);
    // The noise holds the three shot values and then the three read values, so index 2 is the last
    // shot value and index 5 the last read value.
    EXPECT_DOUBLE_EQ(corrected.noise[0], 2e-4);
    EXPECT_DOUBLE_EQ(corrected.noise[2], 4e-4);
    EXPECT_DOUBLE_EQ(corrected.noise[5], 7e-7);
    EXPECT_EQ(decodedSensor(photo).altId, asFiled.altId) << "the tables are gone again";
}

TEST(RawCameraTables, AFileThatIsNoTableIsRefused)
{
    const QTemporaryDir folder;
    const QString broken = folder.filePath("broken.json");
    // Valid JSON, but with a number where the list of cameras belongs. It is given as each table
    // in turn beside an absent file, which alone would load, so the refusal is due to the broken
    // one.
    writeFile(broken, "{\"cameras\": 5}");
    EXPECT_EQ(loadTables(broken, folder.filePath("none.json")), kKXErrBadData);
    EXPECT_EQ(loadTables(folder.filePath("none.json"), broken), kKXErrBadData);
    ASSERT_OK(loadTables(folder.filePath("none.json"), folder.filePath("none.json")));
}

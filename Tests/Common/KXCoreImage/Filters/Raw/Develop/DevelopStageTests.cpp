/*
 * Checks the develop stage's settings without rendering a picture: initial values, resets, stored
 * settings, copies, the lens record, white balance, automatic values and profile lookup. Much of
 * what the stage decides ends in the proxy builder of its photo, so tests give the stage a photo
 * with setRawDataRef first and then read the result back from that builder. A stage with no photo
 * still stores settings. The profile tests redirect the factory content folder, which is shared by
 * the process, and put it back at the end.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// Opens the protected operations to the tests.
class DevelopStage : public KXCoreFilterRAWDecodeStage2 {
public:
    using KXCoreFilterRAWDecodeStage2::LoadLensParams;
    using KXCoreFilterRAWDecodeStage2::loadLookProfile;
    using KXCoreFilterRAWDecodeStage2::lookProfileDBPath;
    using KXCoreFilterRAWDecodeStage2::ResetLensParams;
    using KXCoreFilterRAWDecodeStage2::resetParameters;
    using KXCoreFilterRAWDecodeStage2::SaveLensParams;
};

// The builder belongs to the photo's data, so the photo must be held for as long as the pointer is
// used. Two stages over one photo write to the same builder.
KXRawProxyBuilder* proxyOf(const KXDocRawDataPtr& photo)
{
    return KXDocRawDataGetRawlixData(photo)->rawProxy();
}

} // namespace

TEST(DevelopStageSettings, ANewStageHasTheInitialSettings)
{
    DevelopStage stage;
    // A new stage starts at process version 2, while stored settings that name no version load as
    // version 1.
    EXPECT_EQ(stage.processVersion(), 2);
    EXPECT_EQ(stage.decodeMode(), kRawDecodeModeNormal);
    EXPECT_EQ(stage.bilateralVersion(), 1);
    EXPECT_EQ(stage.denoiseVersion(), 1);
    EXPECT_FLOAT_EQ(stage.sharpness(), 0.75f);
    EXPECT_FLOAT_EQ(stage.masking(), 0.04f);
    EXPECT_FLOAT_EQ(stage.denoiseChroma(), 0.5f);
    EXPECT_FLOAT_EQ(stage.denoiseChromaRadius(), 0.5f);
    EXPECT_TRUE(stage.removeHotPiels());
    EXPECT_TRUE(stage.enableDetails());
    EXPECT_TRUE(stage.enableLensCorrect());
    EXPECT_FALSE(stage.useKelvin());
    // Not set is a marker value of its own, so callers must compare with it before they use the
    // number as a temperature.
    EXPECT_EQ(stage.tempKelvin(), kKXDevelopKelvinNotSet);
    EXPECT_EQ(stage.tintKelvin(), kKXDevelopKelvinNotSet);
    EXPECT_FALSE(stage.tempTintKelvinSet());
    // The parameter is absent, not stored as false, and the accessor reads the absence as false.
    EXPECT_FALSE(stage.hasParam(kKXDevelopShowLumaOnly));
    EXPECT_FALSE(stage.showLumaOnly());
    EXPECT_FALSE(stage.lookProfileCategory());
    EXPECT_FALSE(stage.lookProfileName());
    EXPECT_EQ(stage.name(), "RAWDecodeStage2");
}

TEST(DevelopStageSettings, AttributesListEveryControlInOrder)
{
    DevelopStage stage;
    const CFMutableDictionaryPtr first = stage.attributes();
    const CFMutableDictionaryPtr second = stage.attributes();
    // Each call builds a new dictionary with equal contents, so a caller that changes its own does
    // not alter the next one.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(CFEqual(first.get(), second.get()));
    const auto records = first->get<std::vector<CFDictionaryRef>>(kKXFilterParams);
    // The size is asserted because front, back and the index 9 below would be invalid on a shorter
    // list.
    ASSERT_EQ(records.size(), 47u);
    EXPECT_TRUE(CFEqual(records.front()->get<CFStringRef>(kKXFilterParameterName), kKXDevelopExposure));
    EXPECT_TRUE(CFEqual(records.back()->get<CFStringRef>(kKXFilterParameterName), kKXDevelopAutoDevelopColorAmount));
    EXPECT_EQ(first->get<QString>(kKXFilterClass), "KXCoreFilterRAWDecodeStage2");
    // The process version is an integer setting whose record holds float numbers.
    const CFDictionaryRef version = records[9];
    EXPECT_EQ(version->get<QString>(kKXFilterParameterType), "uint32_t");
    EXPECT_TRUE(CFCast<CFNumber>(version->value(kKXFilterParameterDefault))->isReal());
}

// The setters do not clamp: a sharpness of 3 and an exposure of -8 read back as they were given.
TEST(DevelopStageSettings, SettersStoreValuesUnchanged)
{
    DevelopStage stage;
    stage.setSharpness(3);
    stage.setExposure(-8);
    stage.setDefringePurple(0.7f);
    EXPECT_EQ(stage.sharpness(), 3);
    EXPECT_EQ(stage.exposure(), -8);
    // The accessor answers 0 here although the parameter holds 0.7, so code that needs the stored
    // number has to read it with paramFloat.
    EXPECT_EQ(stage.defringePurple(), 0);
    EXPECT_FLOAT_EQ(stage.paramFloat(kKXDevelopDefringePurple), 0.7f);

    // A bias reaches only the chain.
    stage.setExposure(0);
    // The changed settings go back to their initial values, which leaves the bias as the only
    // thing that could make isDefault fail.
    stage.setSharpness(0.75f);
    stage.setDefringePurple(0);
    stage.setExposureBias(0.5f);
    EXPECT_EQ(stage.exposure(), 0);
    EXPECT_TRUE(stage.isDefault());
}

TEST(DevelopStageSettings, DetailDefaultsDependOnThePhotoAndItsVersion)
{
    const KXDocRawDataPtr raw = decodeSyntheticDNG();
    const KXDocRawDataPtr ordinary = decodeOrdinaryPhoto();
    struct Case {
        const KXDocRawDataPtr* photo;
        int version;
        float sharpness; ///< By default.
    };
    // Only a RAW photo at version 2 is sharpened by default. An older version or an ordinary photo
    // each brings the default down to 0.
    for (const Case& row : {Case {&raw, 2, 0.75f}, Case {&raw, 1, 0}, Case {&ordinary, 2, 0}}) {
        DevelopStage stage;
        stage.setRawDataRef(*row.photo);
        // The version is set before the reset, because resetDetails chooses the defaults by it and
        // leaves it as it is.
        stage.setProcessVersion(row.version);
        // Neither 0.3 is a default in any row, so a reset that did nothing would show.
        stage.setSharpness(0.3f);
        stage.setMasking(0.3f);
        stage.resetDetails();
        EXPECT_FLOAT_EQ(stage.sharpness(), row.sharpness) << row.version;
        // The expected sharpness also serves as the row's switch: where it is 0, the masking and
        // the chroma radius are expected to be 0 as well.
        EXPECT_FLOAT_EQ(stage.masking(), row.sharpness ? 0.04f : 0) << row.version;
        EXPECT_FLOAT_EQ(stage.denoiseChromaRadius(), row.sharpness ? 0.5f : 0) << row.version;
        EXPECT_EQ(stage.processVersion(), row.version);
    }

    // An ordinary photo is at its defaults with no sharpening, a RAW photo with some.
    DevelopStage stage;
    stage.setRawDataRef(ordinary);
    stage.resetDetails();
    EXPECT_TRUE(stage.isDefault());
    // The same 0.75 is a change for an ordinary photo but the default for a RAW one, so isDefault
    // has to judge by the photo.
    stage.setSharpness(0.75f);
    EXPECT_FALSE(stage.isDefault());
    stage.setRawDataRef(raw);
    stage.resetDetails();
    EXPECT_TRUE(stage.isDefault());
    stage.setSharpness(0);
    EXPECT_FALSE(stage.isDefault());
}

TEST(DevelopStageSettings, ResetKeepsWhatHasNoControl)
{
    DevelopStage stage;
    stage.setUseKelvin(true);
    stage.setEnableDetails(false);
    stage.setBilateralVersion(0);
    stage.setShowEdgesOnly(true);
    stage.setExposure(2);
    stage.setProcessVersion(1);
    EXPECT_OK(stage.resetParameters());
    // Settings that the attributes offer as controls return to their defaults, while those after
    // the process version keep what was set above.
    EXPECT_EQ(stage.exposure(), 0);
    EXPECT_EQ(stage.processVersion(), 2);
    EXPECT_TRUE(stage.useKelvin());
    EXPECT_FALSE(stage.enableDetails());
    EXPECT_EQ(stage.bilateralVersion(), 0);
    EXPECT_TRUE(stage.showEdgesOnly());
    // The reset writes the lens record with zeros instead of removing it, although this stage had
    // none before.
    EXPECT_TRUE(stage.hasParam(kKXDevelopLensParamKb));
    EXPECT_EQ(stage.paramFloat(kKXDevelopLensParamDistParamA), 0);
    EXPECT_FALSE(stage.paramBool(kKXDevelopAutoLensCorrection));
}

TEST(DevelopStageSettings, OldSettingsLoadAsTheyWereDeveloped)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    {
        // This stage has its own scope, so it is gone before the next one loads settings for the
        // same photo.
        DevelopStage stage;
        stage.setRawDataRef(photo);
        // Settings without a process version count as old ones. The keys they lack take the values
        // of version 1, not those of a new stage.
        EXPECT_OK(stage.loadInfo(CFDictionary::make({{kKXDevelopHighlightRecoveryV2, true}}).get()));
        EXPECT_EQ(stage.processVersion(), 1);
        EXPECT_FLOAT_EQ(stage.defringeExStrength(), 0.5f);
        // The stored true is overridden for settings of this age, so loading is not a plain copy
        // of the dictionary.
        EXPECT_FALSE(stage.highlightRecoveryV2());
        EXPECT_EQ(stage.bilateralVersion(), 0);
        // The builder has to be told as well, or it would go on working for the new version while
        // the stage reports the old one.
        EXPECT_TRUE(proxyOf(photo)->useOldBilateral());
        EXPECT_EQ(proxyOf(photo)->processVersion(), 1);
        EXPECT_TRUE(stage.enableLensCorrect());
        EXPECT_EQ(stage.sharpness(), 0);
        EXPECT_EQ(stage.denoiseVersion(), 0);
        EXPECT_FLOAT_EQ(stage.autoDevelopAmount(), 1);
    }
    DevelopStage stage;
    stage.setRawDataRef(photo);
    EXPECT_OK(stage.loadInfo(CFDictionary::make({{kKXDevelopProcessVersion, 2},
                                                 {kKXDevelopBilateralVersion, 1},
                                                 {kKXDevelopSharpness, 0.3f},
                                                 {kKXDevelopEnableDetails, true}})
                                 .get()));
    // Settings that name their version get none of the old substitutes, such as the 0.5 above.
    EXPECT_EQ(stage.defringeExStrength(), 0);
    // The first block left the builder on the old bilateral filter, so this also shows that
    // loading switches it back.
    EXPECT_FALSE(proxyOf(photo)->useOldBilateral());
    EXPECT_FLOAT_EQ(stage.sharpness(), 0.3f);
}

TEST(DevelopStageSettings, ProcessSettingsCopyOnlyWhenTheyDiffer)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    DevelopStage other;
    EXPECT_FALSE(stage.copyProcessSettingsFrom(nullptr));
    // Both stages are at version 2, so there is nothing to copy. The result tells the caller
    // whether anything changed.
    EXPECT_FALSE(stage.copyProcessSettingsFrom(&other));
    other.setProcessVersion(1);
    EXPECT_TRUE(stage.copyProcessSettingsFrom(&other));
    EXPECT_EQ(stage.processVersion(), 1);
    // A copied version is passed on to the builder too, not just stored in the stage.
    EXPECT_EQ(proxyOf(photo)->processVersion(), 1);
}

TEST(DevelopStageSettings, ACopySharesTheStagesButNotThePhoto)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    stage.setDisableClassicNoiseAndSharpen(true);
    stage.setTemp(1.5f);
    const KXSharedPtrCpp<KXCoreFilter> copy = stage.makeCopy();
    const auto* develop = dynamic_cast<const KXCoreFilterRAWDecodeStage2*>(copy.get());
    ASSERT_TRUE(develop);
    // The copy has no photo, so it needs its own setRawDataRef before it can develop anything.
    EXPECT_FALSE(develop->rawDataRef());
    EXPECT_TRUE(develop->disableClassicNoiseAndSharpen());
    EXPECT_EQ(develop->temp(), 1.5f);
    // Both stages point at one colour filter, so what one build writes into it is seen through the
    // other stage as well.
    EXPECT_EQ(develop->colorAdvFilter(), stage.colorAdvFilter());
}

TEST(DevelopStageLens, TheRecordMovesBetweenSettingsAndBuilder)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    KXRAWLENSPARAMS params;
    // Each field gets a different value, so two that were swapped on the way would not compare
    // equal.
    params.manual = true;
    params.model = kKXRawDistortionPoly5;
    params.distParamA = 0.02f;
    params.vigK1 = -0.3f;
    params.kb = 1.001f;
    stage.SaveLensParams(params, true);
    EXPECT_TRUE(stage.paramBool(kKXDevelopLensParamManual));
    // Saving has put the record into the settings; loading now carries it from there to the
    // builder.
    stage.LoadLensParams();
    const KXRAWLENSPARAMS loaded = proxyOf(photo)->lensParams();
    // Comparing the whole record also covers the fields left at their initial values, so a stray
    // value in one of them would show.
    EXPECT_EQ(std::memcmp(&loaded, &params, sizeof params), 0);
    EXPECT_TRUE(proxyOf(photo)->autoLensCorrection());

    stage.ResetLensParams();
    // After the reset and this save, neither the builder nor the settings hold anything of the
    // earlier record.
    stage.SaveLensParams();
    const KXRAWLENSPARAMS zero;
    const KXRAWLENSPARAMS saved = proxyOf(photo)->lensParams();
    EXPECT_EQ(std::memcmp(&saved, &zero, sizeof zero), 0);
    EXPECT_FALSE(stage.paramBool(kKXDevelopAutoLensCorrection));
    EXPECT_EQ(stage.paramFloat(kKXDevelopLensParamVigK1), 0);
}

TEST(DevelopStageLens, SettingsWithoutTheRecordMatchTheLensFirst)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    // A new stage has no such parameter, which is how loading can tell missing settings from a
    // correction that was turned off.
    ASSERT_FALSE(stage.hasParam(kKXDevelopAutoLensCorrection));
    stage.LoadLensParams();
    // Only the presence of the parameter is checked, since its value depends on whether a lens was
    // matched.
    EXPECT_TRUE(stage.hasParam(kKXDevelopAutoLensCorrection));
}

TEST(DevelopStageWhiteBalance, KelvinRoundTrips)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    // This is a copy, not a reference, so that it can be compared with the builder's parameters
    // after the conversions.
    const KXRawProcessParams before = proxyOf(photo)->processParams();
    for (const float kelvin : {3200.0f, 5000.0f, 6500.0f, 9000.0f}) {
        for (const float tint : {-20.0f, 0.0f, 25.0f}) {
            float temp = 0;
            float relativeTint = 0;
            ASSERT_TRUE(stage.relativeTempTintFromKelvinTempTint(kelvin, tint, temp, relativeTint));
            // The result must fit the relative slider, which runs from -4 to 4.
            EXPECT_LE(std::abs(temp), 4);
            // A multiple of 0.004 times 250 is a whole number: 1.236 gives 309, while 1.238 would
            // give 309.5 and fail.
            EXPECT_NEAR(temp * 250, std::round(temp * 250), 1e-3) << "a multiple of 0.004";
            float backKelvin = 0;
            float backTint = 0;
            stage.relativeToKelvinTempertureTint(temp, relativeTint, backKelvin, backTint);
            // The sliders keep three decimals: about a mired, which at 9000 K is some 80 K.
            EXPECT_NEAR(1e6f / backKelvin, 1e6f / kelvin, 1.0f) << kelvin << " " << tint;
            EXPECT_NEAR(backTint, tint, 1.5f) << kelvin << " " << tint;
        }
    }
    // The records it borrows the proxy builder's process parameters for are taken out again.
    EXPECT_EQ(std::memcmp(&proxyOf(photo)->processParams(), &before, sizeof before), 0);

    // Without a photo there is no builder to convert with, and the result is the marker for not
    // set instead of a made-up temperature.
    DevelopStage alone;
    float kelvin = 0;
    float tint = 0;
    alone.relativeToKelvinTempertureTint(1, 1, kelvin, tint);
    EXPECT_EQ(kelvin, kKXDevelopKelvinNotSet);
}

TEST(DevelopStageWhiteBalance, ConvertingToKelvinClearsTheRelativeSliders)
{
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    stage.setTemp(-4);
    stage.setWBPick(true);
    stage.setWBPickColor({2, 1, 1.5f});
    KXRawProxyBuilder& proxy = *proxyOf(photo);
    KXRawProcessParams sliders;
    // The builder counts the temperature in units of the slider's full range: -4 on the stage is
    // -4 / 4 = -1 here.
    sliders.temperature = -1;
    sliders.pick = true;
    sliders.pickColor = {2, 1, 1.5f};
    const KXRawVec3 multipliers = proxy.RGBFromRelativeTempTint(sliders);
    stage.convertToKelvin();
    // The relative slider and the pick are cleared because the Kelvin values now stand for them.
    // Left in place, they would describe the same white balance a second time.
    EXPECT_EQ(stage.temp(), 0);
    EXPECT_FALSE(stage.wbPick());
    EXPECT_GE(stage.tempKelvin(), kKXDevelopMinKelvin);
    EXPECT_LE(stage.tempKelvin(), kKXDevelopMaxKelvin);
    EXPECT_TRUE(stage.tempTintKelvinSet());
    // The builder keeps the record that picked the multipliers of the sliders and the pick together, until the next
    // build of the chain writes its own.
    EXPECT_TRUE(proxy.processParams().pick);
    // The slider's share is already inside the picked multipliers, so any temperature other than 0
    // here would apply it twice.
    EXPECT_EQ(proxy.processParams().temperature, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(proxy.processParams().pickColor[c], multipliers[c]) << c;
}

// In a flat picture the darkest and the lightest level are the same, so a stretch that divided by
// their distance would give infinities or NaN.
TEST(DevelopStageWhiteBalance, AutomaticToneHandlesAFlatPicture)
{
    DevelopStage stage;
    const KXImagePtr flat = KXImageMake({0, 0, 32, 32}, 8, 3);
    KXEffectsMapPixels(
        flat, {0, 0, 32, 32}, nullptr, [](KXPixel) { return KXPixel(0.5f, 0.5f, 0.5f, 1); }, flat);
    const CFMutableDictionaryPtr values = CFDictionary::make();
    ASSERT_OK(stage.computeAutoToneValues(flat, values));
    for (const auto& [key, value] : *values)
        EXPECT_TRUE(std::isfinite(values->get<float>(key))) << key->toQString().toStdString();
    EXPECT_EQ(values->get<float>(kKXDevelopWhites), 0.5f) << "no range to stretch gives the largest whites";
    EXPECT_EQ(values->get<float>(kKXDevelopExposure), 0);
    EXPECT_FLOAT_EQ(values->get<float>(kKXDevelopSaturation), -0.05f);
    EXPECT_FLOAT_EQ(values->get<float>(kKXDevelopVibrance), 0.15f);
    // For the highlights only the range is checked, not an exact value.
    const float highlights = values->get<float>(kKXDevelopHilites);
    EXPECT_GE(highlights, -1.15f);
    EXPECT_LE(highlights, 0.85f);
}

TEST(DevelopStageWhiteBalance, AutomaticColorWarmsACoolPicture)
{
    const KXImagePtr cool = KXImageMake({0, 0, 48, 32}, 8, 3);
    KXEffectsMapPixels(
        cool, {0, 0, 48, 32}, nullptr,
        [](glm::ivec2 place, KXPixel) {
            // The level rises from 0.15 at the left to 0.85 at column 47. Blue then peaks at 0.85
            // * 1.15 = 0.98, below the limit of 1, so the cast has the same ratio in every column.
            const float level = 0.15f + 0.7f * float(place.x) / 47;
            return KXPixel(level * 0.8f, level * 0.92f, std::min(level * 1.15f, 1.0f), 1);
        },
        cool);
    DevelopStage stage;
    const CFMutableDictionaryPtr values = CFDictionary::make();
    ASSERT_OK(stage.computeAutoColorValues(cool, values));
    // A positive temperature warms, which answers the excess of blue.
    EXPECT_GT(values->get<float>(kKXDevelopTemp), 0.05f);

    float gray[3] {0.4f, 0.5f, 0.6f};
    // The model works on the array in place, and with both amounts at 0 it must leave the colour
    // as it was.
    KXCoreFilterRAWDecodeStage2::autoColorModel(gray, 0, 0);
    EXPECT_NEAR(gray[0], 0.4f, 1e-5);
    EXPECT_NEAR(gray[2], 0.6f, 1e-5);
}

TEST(DevelopStageProfiles, LookProfilesAreFoundOnlyAmongTheFolder)
{
    QTemporaryDir content;
    // The location is set before any path is asked for, because lookProfileDBPath is expected to
    // lead into this temporary folder.
    KXQtPathUtils::setFactoryContentLocation(KXQtPath(content.path(), true));
    DevelopStage stage;
    const QString folder = stage.lookProfileDBPath({});
    QByteArray cube = "LUT_3D_SIZE 2\n";
    // The eight corners of the cube map to themselves, with red changing fastest: entry 1 is 1 0 0
    // and entry 6 is 0 1 1.
    for (int i = 0; i < 8; ++i)
        cube += QByteArray::number(i & 1) + " " + QByteArray::number((i >> 1) & 1) + " " + QByteArray::number(i >> 2)
              + "\n";
    // The name has a dot of its own, so only the suffix may be cut off. Cutting at the first dot
    // would list it as Film 1.
    writeFile(folder + "/Film 1.2.cube", cube);
    // This is a complete cube one level above the folder, so its name has to fail because of where
    // it leads and not because the file is bad.
    writeFile(folder + "/../Escape.cube", cube);

    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    stage.setRawDataRef(photo);
    EXPECT_EQ(stage.lookProfileNames({}), QList<QString> {"Film 1.2"});
    struct Case {
        const char* name;
        bool loads;
    };
    // The failing names are one cut at its dot, one that climbs out of the folder, a wildcard and
    // one with its suffix left on.
    for (const Case row : {Case {"Film 1.2", true}, Case {"Film 1", false}, Case {"../Escape", false},
                           Case {"*", false}, Case {"Film 1.2.cube", false}}) {
        stage.setLookProfileCategory(CFSTR("Films"));
        stage.setLookProfileName(CFString::make(row.name).get());
        stage.loadLookProfile();
        // The first row loads a table, so the later rows also show that a name which finds nothing
        // removes the table before it.
        EXPECT_EQ(proxyOf(photo)->lookTable() != nullptr, row.loads) << row.name;
    }
    KXQtPathUtils::setFactoryContentLocation({});
}

namespace {

/// A camera profile of one calibration: the identity as its colour matrix, under D65.
QByteArray cameraProfileFile()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while the II mark below announces little-endian
    // numbers.
    out.setByteOrder(QDataStream::LittleEndian);
    constexpr quint32 kDirectory = 8;
    // The matrix follows the directory: 8 bytes of header, 2 for the count, two entries of 12 and
    // 4 for the next offset put it at byte 38.
    constexpr quint32 kMatrix = kDirectory + 2 + 2 * 12 + 4;
    // Raw writing is needed for the mark, because the stream operator would put a length in front
    // of the text.
    out.writeRawData("II", 2);
    out << quint16(0x4352) << kDirectory << quint16(2);
    out << quint16(50721) << quint16(10) << quint32(9) << kMatrix;    // the colour matrix, signed rationals
    // A short value sits in the first two bytes of the entry's four-byte field. In little-endian
    // order a 32-bit 21 puts it there.
    out << quint16(50778) << quint16(3) << quint32(1) << quint32(21); // its illuminant, D65
    out << quint32(0);
    // Each number is a numerator and a denominator. The indexes 0, 4 and 8 are the diagonal and
    // get 1/1, the others 0/1.
    for (int i = 0; i < 9; ++i)
        out << qint32(i % 4 == 0 ? 1 : 0) << qint32(1);
    return bytes;
}

} // namespace

// A stored camera-profile name is read only as a file of the camera's own profile folder: a name that reaches out of
// it reads nothing.
TEST(DevelopStageProfiles, CameraProfilesAreReadOnlyFromTheCamerasFolder)
{
    QTemporaryDir content;
    KXQtPathUtils::setFactoryContentLocation(KXQtPath(content.path(), true));
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    DevelopStage stage;
    stage.setRawDataRef(photo);
    const QString folder = stage.createDcpPath().path();
    writeFile(folder + "/Own.dcp", cameraProfileFile());
    // The profile outside the folder has the same valid bytes as the one inside, so only its place
    // can make it fail.
    writeFile(folder + "/../Escape.dcp", cameraProfileFile());
    struct Case {
        const char* name;
        bool loads;
    };
    // The good name comes before each bad one, so a bad name must also clear a profile that is
    // already loaded. The last row hides the climb behind a leading dot.
    for (const Case row : {Case {"Own.dcp", true}, Case {"../Escape.dcp", false}, Case {"Own.dcp", true},
                           Case {"./../Escape.dcp", false}}) {
        stage.setCameraProfile(CFString::make(row.name).get());
        stage.loadCameraProfile();
        EXPECT_EQ(proxyOf(photo)->cameraProfile() != nullptr, row.loads) << row.name;
    }
    // The content location outlives this test, and its temporary folder is about to be deleted.
    KXQtPathUtils::setFactoryContentLocation({});
}

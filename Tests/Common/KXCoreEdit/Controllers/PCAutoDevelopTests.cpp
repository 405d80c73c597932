#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

/// A layer's colour and tone bundle as automatic development sees it: the develop item and the colour item.
class AutoDevelopTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_OK(mRaw->initialize(CFSTR("KXCoreFilterRAWDecodeStage2"), nullptr));
        ASSERT_OK(mColor->initialize(CFSTR("KXCoreFilterColorEnhancer"), nullptr));
        mAuto->configure(mRaw.get(), mColor.get());
    }

    /// Switches automatic development on with the amounts, and gives it stored values for "basic".
    void loadValues(float amount, float toneAmount, int whiteBalance, std::optional<int> amountVersion,
                    std::initializer_list<std::tuple<CFStringRef, float, float>> values)
    {
        setRaw(kKXDevelopEnableAutoDevelop, true);
        mRaw->filter()->setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR("basic"));
        mRaw->filter()->setParamFloat(kKXDevelopAutoDevelopAmount, amount);
        mRaw->filter()->setParamFloat(kKXDevelopAutoDevelopToneAmount, toneAmount);
        mRaw->filter()->setParamFloat(kKXDevelopAutoDevelopColorAmount, 1);
        mRaw->filter()->setParamInt(kKXDevelopWhiteBalance, whiteBalance);
        const CFMutableDictionaryPtr entries = CFDictionary::make();
        for (const auto& [key, value, offset] : values)
            entries->set(key, CFDictionary::make({{CFSTR("value"), value}, {CFSTR("offset"), offset}}));
        const CFMutableDictionaryPtr info
            = CFDictionary::make({{CFSTR("auto_develop_methods"), CFDictionary::make({{CFSTR("basic"), entries}})},
                                  {CFSTR("auto_develop_image_id"), "photo-1"}});
        if (amountVersion)
            info->set(CFSTR("auto_amount_version"), *amountVersion);
        ASSERT_OK(mAuto->loadInfo(info.get()));
    }

    void setRaw(CFStringRef key, bool value) { mRaw->filter()->setParamBool(key, value); }
    float raw(CFStringRef key) const { return mRaw->paramFloat(key); }

    const KXSharedPtrCpp<KXCoreStackItem> mRaw = KXMakeShared<KXCoreStackItem>();
    const KXSharedPtrCpp<KXCoreStackItem> mColor = KXMakeShared<KXCoreStackItem>();
    const KXSharedPtrCpp<KXCoreStackAutoDevelop> mAuto = KXMakeShared<KXCoreStackAutoDevelop>();
};

/// A stack controller that answers only what automatic development asks of it.
class PhotoCtrlr final : public IKXCoreStackCtrlr {
public:
    QString modelID() override { return id; }
    int maxCPUs() override { return 2; }
    /// A grey picture whose red is a little above the mean of the photos that models learn from.
    int createGammaCorrectedAutoMip(__KXImage*& image) override
    {
        ++mips;
        KXImagePtr pixels = KXImageMake({0, 0, 16, 16}, 16, 3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint16_t* pixel = pixels->row<uint16_t>(y) + 3 * x;
                pixel[0] = uint16_t(std::lround((0.485f + 2 * 0.229f) * 65535));
                pixel[1] = uint16_t(std::lround(0.456f * 65535));
                pixel[2] = uint16_t(std::lround(0.406f * 65535));
            }
        image = pixels.detach();
        return 0;
    }
    QString id = "photo-2";
    int mips = 0;
};

} // namespace

TEST_F(AutoDevelopTest, BlendsValuesByTheAmountInBothVersions)
{
    struct Case {
        const char* what;
        std::optional<int> version;
        float amount;
        float expected;
    };
    const Case cases[] = {
        {"version 2", 2, 0.5f, 0.5f},
        {"version 1, from an archive without a version", std::nullopt, 0.5f, 0.45f},
        {"version 1 with no amount: offset and base", std::nullopt, 0.0f, 0.1f},
    };
    for (const Case& test : cases) {
        loadValues(test.amount, 1, 1, test.version, {{kKXDevelopExposure, 0.8f, 0.1f}});
        mAuto->update();
        EXPECT_NEAR(raw(kKXDevelopExposure), test.expected, 1e-6) << test.what;
    }
    EXPECT_EQ(mAuto->amountVersion(), 1);

    // A value beyond the range is written as its end.
    loadValues(1, 1, 1, 2, {{kKXDevelopExposure, 9.0f, 0}});
    mAuto->update();
    EXPECT_FLOAT_EQ(raw(kKXDevelopExposure), 5);
}

TEST_F(AutoDevelopTest, LeavesColourToTheUserOutsideAutomaticWhiteBalance)
{
    mRaw->filter()->setParamFloat(kKXDevelopTemp, 0.25f);
    loadValues(1, 1, 0, 2, {{kKXDevelopExposure, 0.3f, 0}, {kKXDevelopTemp, 1.5f, 0}});
    mAuto->update();
    EXPECT_FLOAT_EQ(raw(kKXDevelopExposure), 0.3f);
    EXPECT_FLOAT_EQ(raw(kKXDevelopTemp), 0.25f);
    mRaw->filter()->setParamInt(kKXDevelopWhiteBalance, 1);
    mAuto->update();
    EXPECT_FLOAT_EQ(raw(kKXDevelopTemp), 1.5f);
}

TEST_F(AutoDevelopTest, TakesADragOnADrivenSliderAsAnOffset)
{
    loadValues(0.5f, 1, 1, 2, {{kKXDevelopExposure, 0.8f, 0}});
    mAuto->update();
    mAuto->setTrackingKey(kKXDevelopExposure);
    mRaw->filter()->setParamFloat(kKXDevelopExposure, 1.2f);
    mAuto->update();
    mAuto->setTrackingKey(nullptr);
    EXPECT_FLOAT_EQ(mAuto->valueInfos()[0].offset, 0.8f);
    EXPECT_FLOAT_EQ(raw(kKXDevelopExposure), 1.2f);

    // The offset goes into the archive with the value, and comes back.
    const CFMutableDictionaryPtr info = CFDictionary::make();
    ASSERT_OK(mAuto->createInfo(info.get()));
    const auto reloaded = KXMakeShared<KXCoreStackAutoDevelop>();
    reloaded->configure(mRaw.get(), mColor.get());
    ASSERT_OK(reloaded->loadInfo(info.get()));
    EXPECT_TRUE(CFEqual(reloaded->cachedMethod(), CFSTR("basic")));
    EXPECT_EQ(reloaded->modelID(), "photo-1");
    EXPECT_TRUE(reloaded->valueInfos()[0].valid);
    EXPECT_FLOAT_EQ(reloaded->valueInfos()[0].offset, 0.8f);
    EXPECT_FALSE(reloaded->valueInfos()[1].valid);
    EXPECT_FALSE(reloaded->dirty());
}

TEST_F(AutoDevelopTest, ReadsOldArchivesAndWritesNothingUncomputed)
{
    const CFMutableDictionaryPtr empty = CFDictionary::make();
    ASSERT_OK(mAuto->createInfo(empty.get()));
    EXPECT_EQ(empty->count(), 0);

    ASSERT_OK(mAuto->loadInfo(CFDictionary::make({{CFSTR("auto_tone"), 2},
                                                  {CFSTR("white_balance"), 3},
                                                  {CFSTR("auto_color"), true},
                                                  {CFSTR("auto_tone_fade"), 0.25f}})
                                  .get()));
    EXPECT_TRUE(mAuto->enabled());
    EXPECT_TRUE(CFEqual(mAuto->method(), CFSTR("pellard")));
    EXPECT_EQ(mAuto->amountVersion(), 1);
    EXPECT_EQ(mRaw->paramInt(kKXDevelopWhiteBalance), 1);
    EXPECT_FLOAT_EQ(raw(kKXDevelopAutoDevelopAmount), 0.25f);
    EXPECT_TRUE(mAuto->dirty());
}

TEST_F(AutoDevelopTest, SwitchingRestoresTheUsersValues)
{
    // Off before ever on: the bases and white-balance mode 0.
    mRaw->filter()->setParamFloat(kKXDevelopExposure, 0.7f);
    setRaw(kKXDevelopEnableAutoDevelop, true);
    mAuto->setEnabled(false);
    EXPECT_FLOAT_EQ(raw(kKXDevelopExposure), 0);
    EXPECT_EQ(mRaw->paramInt(kKXDevelopWhiteBalance), 0);

    // On captures the user's values once; off puts them back.
    mRaw->filter()->setParamFloat(kKXDevelopExposure, 0.4f);
    mAuto->setEnabled(true);
    EXPECT_EQ(mRaw->paramInt(kKXDevelopWhiteBalance), KXCoreStackAutoDevelop::defaultWhiteBalanceMode());
    mRaw->filter()->setParamFloat(kKXDevelopExposure, 2);
    mAuto->setEnabled(false);
    EXPECT_FLOAT_EQ(raw(kKXDevelopExposure), 0.4f);
    EXPECT_FALSE(mAuto->enabled());
}

// Before it is finalised an automatic development knows no methods; its default is then the basic one.
TEST_F(AutoDevelopTest, ADefaultMethodIsThereBeforeTheMethodsAreKnown)
{
    const auto fresh = KXMakeShared<KXCoreStackAutoDevelop>();
    ASSERT_TRUE(fresh->supportedMethods().empty());
    EXPECT_EQ(fresh->defaultMethod().method, "basic");
}

TEST_F(AutoDevelopTest, KnowsItsMethodsAndForgetsValuesOfAnotherImage)
{
    // Configured, it drives fifteen keys, each within its filter's range.
    const auto configured = KXMakeShared<KXCoreStackAutoDevelop>();
    configured->configure(mRaw.get(), mColor.get());
    EXPECT_EQ(configured->valueKeys().size(), 15u);
    EXPECT_EQ(configured->valueInfos().size(), 15u);
    EXPECT_FLOAT_EQ(configured->valueKeys()[0].maximum, 5);

    // The installed models come first, then the two methods that need none.
    const std::vector<KXCoreStackAutoDevelopMethod> methods = KXCoreStackAutoDevelop::methods();
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[methods.size() - 2].method, "basic");
    EXPECT_EQ(methods.back().method, "pellard");
    EXPECT_FALSE(methods.back().general);

    loadValues(1, 1, 1, 2, {{kKXDevelopExposure, 0.5f, 0}});
    mRaw->filter()->setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR(""));
    PhotoCtrlr ctrlr;
    mAuto->finalize(&ctrlr);
    // Not a RAW photo: "pellard" isn't offered, "basic" becomes the method, and values of another image go.
    EXPECT_EQ(mAuto->supportedMethods().size(), methods.size() - 1);
    EXPECT_EQ(mAuto->supportedMethods().back().method, "basic");
    EXPECT_EQ(KXQtStringUtils::createQStringFromCFStringRef(mAuto->method()), mAuto->defaultMethod().method);
    EXPECT_EQ(mAuto->modelID(), "photo-2");
    EXPECT_FALSE(mAuto->cachedMethod());
    EXPECT_TRUE(mAuto->dirty());
    EXPECT_TRUE(mAuto->mobileSafe());
    mRaw->filter()->setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR("AutoDevelop.missing"));
    EXPECT_FALSE(mAuto->mobileSafe());

    ASSERT_OK(mAuto->makeUnique("photo-2", "photo-3"));
    EXPECT_EQ(mAuto->modelID(), "photo-3");
    mAuto->reset();
    EXPECT_EQ(KXQtStringUtils::createQStringFromCFStringRef(mAuto->method()), mAuto->defaultMethod().method);
}

TEST_F(AutoDevelopTest, ComputesWithAModelOnceAndKeepsTheValuesInTheArchive)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    registerAutoDevelopArchive(folder.path(), "AutoDevelop.test.7");
    const std::vector<KXCoreStackAutoDevelopMethod> methods = KXCoreStackAutoDevelop::methods();
    ASSERT_EQ(methods.front().method, "AutoDevelop.test.7");
    EXPECT_EQ(methods.front().rank, 1);

    KXCoreStackAutoDevelop::setDefaultContrastBias(0.25f);
    setRaw(kKXDevelopEnableAutoDevelop, true);
    mRaw->filter()->setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR("AutoDevelop.test.7"));
    mRaw->filter()->setParamInt(kKXDevelopWhiteBalance, 1);
    PhotoCtrlr ctrlr;
    mAuto->compute(&ctrlr, nullptr);
    KXCoreStackAutoDevelop::setDefaultContrastBias(0);

    // The model sees the picture in sRGB: the exposure follows the red of the converted picture.
    __KXImage* mip = nullptr;
    ASSERT_OK(ctrlr.createGammaCorrectedAutoMip(mip));
    const KXImagePtr picture = KXAdoptC(mip);
    ASSERT_OK(KXColorProfileConvertProfile(KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get(),
                                           KXColorProfileCreateStandard(kKXColorProfileSRGB).get(), picture.get(),
                                           picture.get(), picture->bounds()));
    const float red = float(picture->row<uint16_t>(0)[0]) / 65535;
    const float exposure = (0.1f * (red - 0.485f) / 0.229f + 1) / 2 * 10 - 5;
    ASSERT_TRUE(CFEqual(mAuto->cachedMethod(), CFSTR("AutoDevelop.test.7")));
    EXPECT_EQ(mAuto->modelID(), "photo-2");
    EXPECT_NEAR(raw(kKXDevelopExposure), exposure, 2e-3);
    EXPECT_GT(exposure, 1.0f);
    EXPECT_NEAR(raw(kKXDevelopContrast), 0.25f, 1e-5); // The model's 0, and the contrast bias.
    EXPECT_NEAR(raw(kKXDevelopTemp), 1.0f, 1e-5);
    EXPECT_NEAR(raw(kKXDevelopTint), -0.5f, 1e-5);
    // Not a RAW photo: no Kelvin values.
    EXPECT_FALSE(mAuto->valueInfos()[11].valid);

    // Computed once: a second call, and an object reloaded from the archive, don't run the model again.
    mAuto->compute(&ctrlr, nullptr);
    EXPECT_EQ(ctrlr.mips, 2);
    const CFMutableDictionaryPtr info = CFDictionary::make();
    ASSERT_OK(mAuto->createInfo(info.get()));
    const auto reopened = KXMakeShared<KXCoreStackAutoDevelop>();
    reopened->configure(mRaw.get(), mColor.get());
    ASSERT_OK(reopened->loadInfo(info.get()));
    mRaw->filter()->setParamFloat(kKXDevelopExposure, 0);
    reopened->compute(&ctrlr, nullptr);
    reopened->applyInfo();
    EXPECT_EQ(ctrlr.mips, 2); // The one above, for the reference.
    EXPECT_NEAR(raw(kKXDevelopExposure), exposure, 2e-3);
}

// What an automatic development takes without its stack items: a fresh object, one configured with missing
// items, and one whose develop item holds another filter. Each answers as though switched off, instead of reading
// through a missing item or filter.
TEST_F(AutoDevelopTest, RefusesWhatItCannotTake)
{
    struct Row {
        const char* what;
        KXSharedPtrCpp<KXCoreStackAutoDevelop> automatic;
    };
    const auto fresh = KXMakeShared<KXCoreStackAutoDevelop>();
    const auto noItems = KXMakeShared<KXCoreStackAutoDevelop>();
    noItems->configure(nullptr, nullptr);
    const auto colourOnly = KXMakeShared<KXCoreStackAutoDevelop>();
    colourOnly->configure(mColor.get(), mColor.get());
    const Row rows[] = {
        {"never configured", fresh},
        {"configured without items", noItems},
        {"a develop item of another filter", colourOnly},
    };
    PhotoCtrlr ctrlr;
    for (const Row& row : rows) {
        KXCoreStackAutoDevelop& automatic = *row.automatic;
        EXPECT_FALSE(automatic.enabled()) << row.what;
        EXPECT_EQ(automatic.rawFilter(), nullptr) << row.what;
        EXPECT_FALSE(automatic.dirty()) << row.what;
        EXPECT_TRUE(automatic.mobileSafe()) << row.what;
        automatic.update();
        automatic.compute(&ctrlr, nullptr);
        automatic.finalize(&ctrlr);
        EXPECT_FALSE(automatic.cachedMethod()) << row.what;
        EXPECT_EQ(ctrlr.mips, 0) << row.what;
        // Without a develop filter nothing supports the reference preview.
        for (const KXCoreStackAutoDevelopMethod& method : automatic.supportedMethods())
            EXPECT_NE(method.method, "pellard") << row.what;
    }
    EXPECT_EQ(fresh->method(), nullptr);
    EXPECT_EQ(noItems->valueKeys().size(), 15u);
    EXPECT_FLOAT_EQ(noItems->valueKeys()[0].maximum, 0);
}

/// Whether a photo's document offers the reference-preview method, whose preview its stack reads ahead while it builds
/// the base pixels: exactly where the file's embedded preview reads as the method reads it, for a DNG of the tests and
/// a camera's.
TEST(AutoDevelopReference, IsOfferedWhereThePhotosEmbeddedPreviewReads)
{
    const QTemporaryDir folder;
    SyntheticDNG plain;
    const QString withoutPreview = folder.filePath("plain.dng");
    ASSERT_TRUE(plain.write(withoutPreview));
    QStringList photos {withoutPreview};
    if (const QString camera = samplePath("raw/nikon_d5000_ev0.dng"); QFileInfo::exists(camera))
        photos << camera;
    for (const QString& photo : photos) {
        const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
        options->previewSize = {256, 256};
        KXImageFormatOptionsSetPreviewTypes(options.get(), kKXImageFormatEmbeddedPreviewOnly
                                                               | kKXImageFormatIgnoreXMPSidecar | kKXImageFormatBySize);
        __KXDoc* read = nullptr;
        const bool reads
            = KXImageFormatGetPreviews2(CFURL::fromPath(photo).get(), options.get(), nullptr, &read) == kKXNoError
           && read;
        const KXDocPtr held = KXAdoptC(read);

        const KXSharedPtrC<__KXDoc> doc = openDocWithSensorData(photo);
        ASSERT_TRUE(doc) << photo.toStdString();
        KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
        ASSERT_OK(buildPCDocCtrlr(doc.get(), 2, docCtrlr));
        KXCoreStackLayer* layer = docCtrlr->targetLayer();
        auto* stack = layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
        ASSERT_TRUE(stack) << photo.toStdString();
        auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle());
        ASSERT_TRUE(tone && tone->rawFilter() && tone->rawFilter()->rawData()) << photo.toStdString();
        // The RAW library answers for itself where its file holds the camera's preview: the camera's does.
        EXPECT_EQ(tone->rawFilter()->rawData()->supportsPreviewMatch(), photo != withoutPreview) << photo.toStdString();
        const std::vector<KXCoreStackAutoDevelopMethod>& methods = tone->supportedAutoDevelopMethods();
        EXPECT_EQ(std::any_of(methods.begin(), methods.end(),
                              [](const KXCoreStackAutoDevelopMethod& method) { return method.method == "pellard"; }),
                  reads)
            << photo.toStdString();
    }
}

/// The reference-preview method on a camera's photo: the sliders that the matcher solves on the file alone, less what
/// the photo's own development already adds to them (its calibration's exposure and shadows biases).
TEST(AutoDevelopReference, WritesTheMatchedSlidersLessWhatThePhotosDevelopmentAdds)
{
    const QString camera = samplePath("raw/nikon_d5000_ev0.dng");
    if (!QFileInfo::exists(camera))
        GTEST_SKIP() << "no camera sample";
    const KXSharedPtrC<__KXDoc> doc = openDocWithSensorData(camera);
    ASSERT_TRUE(doc);
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_OK(buildPCDocCtrlr(doc.get(), 2, docCtrlr));
    KXCoreStackLayer* layer = docCtrlr->targetLayer();
    auto* stack = layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
    ASSERT_TRUE(stack);
    auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle());
    ASSERT_TRUE(tone && tone->rawFilter() && tone->rawFilter()->rawProxy());
    KXCoreFilter* develop = tone->rawStackItem()->filter();
    develop->setParamBool(kKXDevelopEnableAutoDevelop, true);
    develop->setParamCFString(kKXDevelopAutoDevelopMethod, CFSTR("pellard"));

    const auto matched = [&] {
        const auto automatic = KXMakeShared<KXCoreStackAutoDevelop>();
        automatic->configure(tone->rawStackItem(), tone->colorStackItem());
        automatic->compute(stack, nullptr);
        return automatic;
    };
    const KXSharedPtrCpp<KXCoreStackAutoDevelop> plain = matched();
    ASSERT_TRUE(CFEqual(plain->cachedMethod(), CFSTR("pellard")));
    ASSERT_TRUE(plain->valueInfos()[0].valid && plain->valueInfos()[4].valid);

    KXRAWCALIBRATION calibration;
    calibration.version = 1;
    calibration.evBias = 0.5f;
    calibration.shadowBias = 0.2f;
    tone->rawFilter()->rawProxy()->setCalibration(calibration);
    const KXSharedPtrCpp<KXCoreStackAutoDevelop> calibrated = matched();
    ASSERT_TRUE(calibrated->valueInfos()[0].valid && calibrated->valueInfos()[4].valid);
    // Exposure is written in stops, five to the matcher's slider.
    EXPECT_NEAR(calibrated->valueInfos()[0].value, plain->valueInfos()[0].value - 0.5f, 1e-4);
    EXPECT_NEAR(calibrated->valueInfos()[4].value, plain->valueInfos()[4].value - 0.2f, 1e-4);
    EXPECT_NEAR(calibrated->valueInfos()[1].value, plain->valueInfos()[1].value, 1e-4);
}

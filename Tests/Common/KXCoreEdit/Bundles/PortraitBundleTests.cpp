/*
 * Checks how a portrait bundle keeps one face's geometry and retouch settings in its four filters,
 * and what becomes of them in archives, styles, masks and renders. Most tests build a bundle with
 * `makePortrait`, describe a face with `placeFace`, and then write an archive, load one or render.
 * The default-style tests also run a `StyleService`, which fills a style map shared by all bundles
 * and empties it again when it ends. The default style strength is shared in the same way, so a
 * test that depends on it sets it first. Tests that need the photo's size put the bundle into a
 * group of a model whose controller supplies it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <thread>

namespace {

// The order matters: tests pick archive items by index, 0 for skin, 1 for eyes, 2 for mouth and 3
// for face.
const QList<QString> kFilters {"KXCoreFilterSkinEnhancer", "KXCoreFilterEyeEnhancer", "KXCoreFilterMouthEnhancer",
                               "KXCoreFilterFaceEnhancer"};

// The check does not end the test, so a failed cast comes back as a null pointer.
KXSharedPtrCpp<KXCoreStackBundlePortrait> makePortrait()
{
    auto bundle = KXDynamicCast<KXCoreStackBundlePortrait>(makeBundle("bundle_portrait", kFilters));
    EXPECT_TRUE(bundle);
    return bundle;
}

/// A face at (40, 30), 30 pixels wide, with both eyes and a mouth.
void placeFace(KXCoreStackBundlePortrait& bundle)
{
    // The eye and face filters each hold the face's centre, width and angle. Keep the two in step:
    // the three-item archive test expects the face filter to be rebuilt from the eye filter with
    // these same numbers.
    KXCoreFilterEyeEnhancer* eyes = bundle.eyeFilter();
    eyes->setFaceCenter({40, 30});
    eyes->setFaceWidth(30);
    eyes->setFaceAngle(12);
    eyes->setLeftEye({30, 20, 8, 4}, 0, 1);
    eyes->setRightEye({44, 20, 8, 4}, 0, 1);
    const _KXPointF brow[] {{30, 16}, {32, 15}, {34, 15}, {36, 15}, {38, 16}};
    eyes->setLeftBrow(brow);
    bundle.mouthFilter()->setMouthRect({34, 36, 12, 6}, 0, 1);
    bundle.skinEnhancer()->setFaceWidth(30);
    // The style tests look for this colour again after a style with another one has been loaded.
    bundle.skinEnhancer()->setSkinColor({0.8f, 0.6f, 0.5f});
    bundle.faceFilter()->setFace({40, 30}, 30, 12);
}

using PortraitBundleRender = RenderTest;

/// A style preset: its name, whether it came with the application, and the archive of its settings (a damaged preset
/// holds something else than a dictionary).
struct Style {
    // Also the key under which `StyleService` gives the identifier, so names must differ within
    // one service.
    QString name;
    bool factory = true;
    // Borrowed, so it has to live until the `StyleService` constructor returns. Null stands for an
    // empty dictionary.
    CFPropertyListRef settings = nullptr;
};

/// Runs a settings service of the test's own whose portrait category holds `styles`, and fills the style map from it.
/// Gives each style's identifier by name.
class StyleService {
public:
    // The steps build on each other: the service must run before anything is saved, the presets
    // need the category's identifier, and the style map is read last. Failures are only noted,
    // because a constructor cannot use the fatal checks.
    explicit StyleService(const std::vector<Style>& styles)
    {
        auto params = KXMakeShared<KXNDServiceParams>();
        // Database and presets both go into the temporary folder, so a run leaves nothing behind
        // and finds nothing from an earlier one.
        params->setDatabaseLocation(KXQtPath(mFolder.path() + "/db", true));
        params->setUserPresetFileLocation(KXQtPath(mFolder.path() + "/presets", true));
        params->setWriteSidecarFiles(false);
        params->setMachineUUID("machine");
        // The service is one shared instance for the whole process, so two `StyleService` objects
        // must not exist at once.
        mService = KXNDService::sharedInstanceAddRef();
        EXPECT_EQ(mService->initialize(params.get()), kKXNoError);
        auto category = KXMakeShared<KXNDPresetCategory>();
        category->setName("Portrait");
        category->setType("portrait");
        category->setUsage(kKXNDUsageStyle);
        category->setPluginID({kKXVeskPluginIDPriskPortrait});
        EXPECT_EQ(mService->saveCategory(category.get(), {}), kKXNoError);
        for (const Style& style : styles) {
            auto preset = KXMakeShared<KXNDPresetWrapper>();
            preset->setName(style.name);
            preset->setUsage(kKXNDUsageStyle);
            preset->addPluginID(kKXVeskPluginIDPriskPortrait);
            preset->setFactory(style.factory);
            CFMutableDictionaryPtr empty = __CFDictionary::make();
            // The settings are stored as a property list, which can hold an array or a string as
            // well as a dictionary; that is how a damaged preset gets in.
            const CFDataPtr data
                = CFPropertyListWrite(style.settings ? style.settings : empty.get(), kCFPropertyListXMLFormat_v1_0);
            preset->setData(data.get(), true);
            preset->addCategoryMembership(category->uuid());
            EXPECT_EQ(mService->savePreset(preset.get(), false, {}), kKXNoError);
            // A second style of the same name would overwrite the first one's identifier here.
            uuids[style.name] = QByteArray::fromStdString(preset->uuid());
        }
        // Has to follow the loop, since the map is filled from the presets that are saved by now.
        KXCoreStackBundlePortrait::loadDefaultStyleMap();
    }
    ~StyleService()
    {
        // The own reference goes first, then the service, and only then is the map loaded again;
        // loaded earlier, it would be filled from the service that is still running.
        mService = nullptr;
        KXNDService::shutdown();
        // Without a running service the map is empty again.
        KXCoreStackBundlePortrait::loadDefaultStyleMap();
    }

    // Look names up with `at`, which throws for a style that was not given to the constructor.
    std::map<QString, QByteArray> uuids;

private:
    // Members are destroyed after the destructor's body, so the folder is removed only once the
    // service has shut down.
    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXNDService> mService;
};

} // namespace

TEST(PortraitBundle, AThreeItemArchiveGainsTheFaceFilterWhereTheEyesHaveTheFace)
{
    auto source = makePortrait();
    placeFace(*source);
    // Whitening and age have nothing to do with the face's position; they show that the conversion
    // keeps the rest of the archive.
    source->eyeFilter()->setWhitening(0.6f);
    source->setAge(33);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(info->get<QString>(kKXPortraitFaceID).isEmpty());
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    ASSERT_TRUE(items && items->count() == 4);
    // The older form: skin, eyes and mouth only, the face nowhere but in the eye filter.
    CFMutableArrayPtr legacy = CFArray::make();
    // Leaves out item 3, the face filter.
    for (CFIndex i = 0; i < 3; ++i)
        legacy->append(CFTypePtr::retain(items->at(i)));
    // `items` is borrowed from `info` and may be gone once its key is replaced, so it is not read
    // after this. `legacy` holds its own references to the three items.
    info->set(kKXCoreStackKeyItems, legacy);
    info->set(kKXPortraitAutoDefault, false);

    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundlePortrait>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    // Three items were read and four children result: the bundle has added the face filter itself.
    ASSERT_EQ(loaded->childCount(), 4);
    KXCoreFilterFaceEnhancer* face = loaded->faceFilter();
    ASSERT_TRUE(face);
    // The archive had no face item, so these values can only have come from the eye filter.
    EXPECT_EQ(face->faceCenter(), (_KXPointF {40, 30}));
    EXPECT_EQ(face->faceWidth(), 30);
    EXPECT_EQ(face->faceAngle(), 12);
    EXPECT_EQ(loaded->eyeFilter()->whitening(), 0.6f);
    EXPECT_EQ(loaded->age(), 33);
    EXPECT_EQ(loaded->faceID(), source->faceID());

    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    EXPECT_EQ(again->get<CFArrayRef>(kKXCoreStackKeyItems)->count(), 4);
    // The converted bundle writes the four-item form, and a fresh bundle that reads it equals the
    // converted one, so the conversion is needed just once.
    auto reread = makePortrait();
    ASSERT_EQ(reread->loadInfo(nullptr, again), kKXNoError);
    EXPECT_TRUE(*reread == *loaded);
    EXPECT_EQ(reread->faceFilter()->faceCenter(), (_KXPointF {40, 30}));
}

// What the portrait's steps would read through a null: an archive too short to take the face filter at its place, one
// whose eye filter is not one (the face keeps its own position), and a face-finding render without a stack
// controller that can build it.
TEST(PortraitBundle, RefusesWhatItCannotTake)
{
    auto source = makePortrait();
    placeFace(*source);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);
    info->set(kKXPortraitAutoDefault, false);
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    // Builds each archive on a copy, so `info` and the borrowed `items` stay whole for the next
    // case. An index may be given twice.
    const auto withItems = [&](std::initializer_list<CFIndex> kept) {
        CFMutableArrayPtr some = CFArray::make();
        for (const CFIndex i : kept)
            some->append(CFTypePtr::retain(items->at(i)));
        CFMutableDictionaryPtr copy = info->copy();
        copy->set(kKXCoreStackKeyItems, some);
        return copy;
    };
    // Skin and eyes alone leave place 2 empty, so the face filter cannot go to place 3.
    auto shortOne = makePortrait();
    EXPECT_EQ(shortOne->loadInfo(nullptr, withItems({0, 1}).get()), kKXErrBadData) << "two items";
    auto noEyes = makePortrait();
    // The count is right, but a mouth filter stands where the eye filter belongs. The load still
    // succeeds, only without a face to copy.
    EXPECT_EQ(noEyes->loadInfo(nullptr, withItems({0, 2, 2}).get()), kKXNoError) << "no eye filter";
    ASSERT_TRUE(noEyes->faceFilter());
    // The expected width is that of an untouched bundle, not the 30 that `placeFace` gave the
    // source.
    EXPECT_EQ(noEyes->faceFilter()->faceWidth(), makePortrait()->faceFilter()->faceWidth());

    KXCoreImage* image = nullptr;
    EXPECT_EQ(KXCoreStackBundlePortrait::createScaledImage(nullptr, 0.5f, image), kKXErrBadParam);
    // A controller of another kind is refused with the same code as none at all.
    TestStackCtrlr notAStack;
    EXPECT_EQ(KXCoreStackBundlePortrait::createScaledImage(&notAStack, 0.5f, image), kKXErrBadParam);
    EXPECT_FALSE(image);

    // A stack that answers its image request with nothing gives the face finder nothing to render.
    class EmptyStack final : public KXCoreStackCtrlr {
    public:
        // Reports success but gives no image, so a caller that looks at the code alone would go on
        // with a null pointer.
        int createImage(KXCoreStackCreateImageParams&, KXCoreImage*& out) override
        {
            out = nullptr;
            return kKXNoError;
        }
        int createNamedImage(const QString&, KXCoreStackCreateImageParams&, KXCoreImage*& out) override
        {
            out = nullptr;
            return kKXErrNotImplemented;
        }
        int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
        {
            copy = nullptr;
            return kKXErrNotImplemented;
        }
    };
    const auto empty = KXMakeShared<EmptyStack>();
    __KXImage* pixels = nullptr;
    // The missing image becomes an error of its own, although the stack reported none.
    EXPECT_EQ(KXCoreStackBundlePortrait::createScaledPixels(empty.get(), 0.5f, pixels), kKXErrFailed);
    EXPECT_FALSE(pixels);

    // A default style whose stored settings are no archive of a bundle is refused as damaged, and the bundle keeps
    // what it had.
    const CFMutableArrayPtr list = CFArray::make();
    // The array and the string both carry the word "items", so a search for it would succeed; only
    // their type tells them from a dictionary.
    list->append(CFMake(QString("items")));
    const CFTypePtr text = CFMake(QString("items"));
    const struct {
        const char* what;
        CFPropertyListRef settings;
    } styles[] = {{"a style of an array", list.get()}, {"a style of a string", text.get()}};
    for (const auto& row : styles) {
        SCOPED_TRACE(row.what);
        auto bundle = makePortrait();
        placeFace(*bundle);
        bundle->eyeFilter()->setWhitening(0.3f);
        // Strength 1, gender 1 and age 40 together ask for "Default*M31Subtle", the style that
        // holds the damaged settings.
        KXCoreStackBundlePortrait::setDefaultStyle(1);
        bundle->setGender(1);
        bundle->setAge(40);
        // Lives for one pass of the loop, so the next pass starts with an empty style map.
        const StyleService service({{"Default"}, {"Default*M31Subtle", true, row.settings}});
        ASSERT_EQ(bundle->defaultStyleUUID(), service.uuids.at("Default*M31Subtle"));
        EXPECT_EQ(bundle->loadAutoDefault(), kKXErrBadData);
        // Whitening and the number of children are as before, so the refusal comes before anything
        // in the bundle is replaced.
        EXPECT_FLOAT_EQ(bundle->eyeFilter()->whitening(), 0.3f);
        EXPECT_EQ(bundle->childCount(), 4);
    }
}

TEST(PortraitBundle, AStyleCarriesNoFace)
{
    auto bundle = makePortrait();
    placeFace(*bundle);
    bundle->setAge(40);
    bundle->setGender(2);
    // Set on purpose: the archive of a style must still read as false here.
    bundle->setIsPreset(true);
    // The settings object serves as the archive delegate, and its context makes `createInfo` leave
    // out what belongs to one face.
    auto style = KXMakeShared<PCStackSettings>(QStringList {QStringLiteral("group_portrait")});
    style->setContext(kKXCoreStackArchiveContextStyle);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(style.get(), info), kKXNoError);
    EXPECT_FALSE(info->contains(kKXCoreStackBundleKeyMask));
    EXPECT_FALSE(info->contains(kKXPortraitAge));
    EXPECT_FALSE(info->contains(kKXPortraitGender));
    EXPECT_FALSE(info->contains(kKXPortraitFaceID));
    EXPECT_FALSE(info->get<bool>(kKXPortraitIsPreset));
    EXPECT_TRUE(info->contains(kKXPortraitAutoDefault));
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    ASSERT_TRUE(items && items->count() == 4);
    // Gives the filter parameters of item `i`, borrowed from `info`. The numbers below follow the
    // order in `kFilters`.
    const auto params
        = [&](int i) { return CFCast<CFDictionary>(items->at(i))->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams); };
    EXPECT_FALSE(params(0)->contains(kKXPortraitEnhancerSkinColor));
    EXPECT_FALSE(params(0)->contains(kKXPortraitEnhancerFaceWidth));
    EXPECT_FALSE(params(1)->contains(kKXEyeEnhancerLeftCenter));
    EXPECT_FALSE(params(1)->contains(kKXEyeEnhancerLeftBrow));
    // The eye filter loses its geometry but keeps its adjustments, which are what a style is for.
    EXPECT_TRUE(params(1)->contains(kKXEyeEnhancerWhitening));
    EXPECT_FALSE(params(2)->contains(kKXMouthEnhancerLeft));
    EXPECT_FALSE(params(3)->contains(kKXFaceEnhancerFaceCenter));
}

// A style carries no thumbnail: loading one keeps the face's own.
TEST(PortraitBundle, LoadingAStyleKeepsTheFacesThumbnail)
{
    auto bundle = makePortrait();
    const KXImagePtr face = KXImageMake({0, 0, 8, 8}, 8, 4);
    bundle->setThumbImage(face.get());
    auto style = KXMakeShared<PCStackSettings>(QStringList {QStringLiteral("group_portrait")});
    style->setContext(kKXCoreStackArchiveContextStyle);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(style.get(), info), kKXNoError);
    EXPECT_FALSE(info->contains(CFSTR("RasterImageData")));
    ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
    // Compares pointers: the bundle still holds the very same image, not one like it.
    EXPECT_EQ(bundle->thumbImage(), face.get());
}

TEST(PortraitBundle, TheFaceWarpIsLeftOutOfPlainPreviews)
{
    auto bundle = makePortrait();
    placeFace(*bundle);
    // The warp needs something to do, or both renders would return the input and the preview case
    // would show nothing.
    bundle->faceFilter()->setEnabled(true);
    bundle->faceFilter()->setSlimFace(1);
    // `createTransformedImage` is called on its own here, without the full render before it, so
    // the test maps the face's coordinates itself.
    bundle->faceFilter()->remapCoordinate(nullptr);
    const auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    params.setPreview(true);
    KXCoreImage* out = nullptr;
    ASSERT_EQ(bundle->createTransformedImage(params, input.get(), out), kKXNoError);
    // The input itself comes back with a reference for the caller, so it has to be adopted like a
    // new image.
    EXPECT_EQ(KXAdopt(out), input);
    params.setPreview(false);
    ASSERT_EQ(bundle->createTransformedImage(params, input.get(), out), kKXNoError);
    const auto warped = KXAdopt(out);
    EXPECT_TRUE(warped && warped != input);
}

TEST(PortraitBundle, TheDefaultStyleSuitsTheFace)
{
    auto bundle = makePortrait();
    // The strength is static and so shared by all bundles, while gender and age belong to this
    // one.
    KXCoreStackBundlePortrait::setDefaultStyle(1);
    // Gender and age act as if rounded to whole numbers: 1.4 counts as 1, which gives M, and 30.6
    // counts as 31, which opens the bracket M31. Below, 15.4 stays in the bracket from 1 and 15.6
    // reaches the one from 16.
    bundle->setGender(1.4f);
    bundle->setAge(30.6f);
    EXPECT_EQ(bundle->defaultStyleName(), "Default*M31Subtle");
    bundle->setAge(15.4f);
    EXPECT_EQ(bundle->defaultStyleName(), "Default*M1Subtle");
    bundle->setAge(15.6f);
    bundle->setGender(2);
    KXCoreStackBundlePortrait::setDefaultStyle(2);
    EXPECT_EQ(bundle->defaultStyleName(), "Default*F16Strong");
    // A value that is not a strength is kept, and names the nearest strength rather than a word past the table's end.
    KXCoreStackBundlePortrait::setDefaultStyle(7);
    EXPECT_EQ(KXCoreStackBundlePortrait::getDefaultStyle(), 7);
    EXPECT_EQ(bundle->defaultStyleName(), "Default*F16Strong");
    // 0.3 counts as 0, which is neither gender, so the name has no bracket and no strength.
    bundle->setGender(0.3f);
    EXPECT_EQ(bundle->defaultStyleName(), "Default");
    // Puts back the value 1, because the strength outlives this test.
    KXCoreStackBundlePortrait::setDefaultStyle(1);
}

// The default styles are the factory presets of the portrait category named "Default" or "Default*…"; the one that
// suits the face is loaded into the bundle, without its skin colour.
TEST(PortraitBundle, TheDefaultStylesAreTheFactoryPortraitStyles)
{
    auto source = makePortrait();
    placeFace(*source);
    source->eyeFilter()->setWhitening(0.6f);
    // Differs from the colour `placeFace` gives, so the check after the load can tell the style's
    // colour from the face's.
    source->skinEnhancer()->setSkinColor({0.1f, 0.2f, 0.3f});
    CFMutableDictionaryPtr strong;
    ASSERT_EQ(source->createInfo(nullptr, strong), kKXNoError);

    auto bundle = makePortrait();
    placeFace(*bundle);
    // Strength 2, gender 2 and age 15.6, taken as 16, ask for "Default*F16Strong".
    KXCoreStackBundlePortrait::setDefaultStyle(2);
    bundle->setGender(2);
    bundle->setAge(15.6f);
    {
        // One preset for each case: the fallback, the style that suits the face, a suitable name
        // on a preset that is not factory made, and a name that merely begins like a default
        // style.
        const StyleService service(
            {{"Default"}, {"Default*F16Strong", true, strong.get()}, {"Default*M31Subtle", false}, {"Defaults", true}});
        EXPECT_EQ(bundle->defaultStyleUUID(), service.uuids.at("Default*F16Strong"));
        ASSERT_EQ(bundle->loadAutoDefault(), kKXNoError);
        EXPECT_FLOAT_EQ(bundle->eyeFilter()->whitening(), 0.6f);
        EXPECT_FLOAT_EQ(bundle->skinEnhancer()->skinColor().x, 0.8f) << "the face keeps its skin colour";

        // Age 60 leaves the bracket from 16, and the service has no style for the new one.
        bundle->setAge(60);
        EXPECT_EQ(bundle->defaultStyleUUID(), service.uuids.at("Default")) << "a missing style falls back";
        // These values ask for "Default*M31Subtle". The service has a preset of that name, but not
        // a factory one.
        KXCoreStackBundlePortrait::setDefaultStyle(1);
        bundle->setGender(1);
        bundle->setAge(31);
        EXPECT_EQ(bundle->defaultStyleUUID(), service.uuids.at("Default")) << "a user's preset is no default style";
    }
    // The service ended with the block above and took the map's content with it.
    EXPECT_TRUE(bundle->defaultStyleUUID().isEmpty());
    EXPECT_NE(bundle->loadAutoDefault(), kKXNoError) << "an empty map finds no preset";
}

// The face's thumbnail is 26 pixels high, halved down from the photo as often as it is more than twice that, in eight
// bits without transparency, in the photo's own colour space.
TEST(PortraitBundle, TheThumbnailIsTwentySixOpaquePixelsHigh)
{
    auto bundle = makePortrait();
    const KXImagePtr picture = makeTestPicture({0, 0, 200, 240}, {.depth = 16, .planes = 4});
    // The face is 120 high: halved to 60, which is still more than 52, then to 30, and scaled from
    // there to 26. The width keeps the proportion, 100 * 26 / 120 = 21.7, which gives 22.
    ASSERT_EQ(bundle->addThumbImage(picture.get(), {10, 20, 100, 120}), kKXNoError);
    const __KXImage* const thumbnail = bundle->thumbImage();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(KXImageGetBounds(thumbnail).height, 26);
    EXPECT_EQ(KXImageGetBounds(thumbnail).width, 22);
    EXPECT_EQ(thumbnail->depth(), 8);
    EXPECT_EQ(thumbnail->planes(), 3);
    EXPECT_EQ(thumbnail->params().colorSpace, picture->params().colorSpace);
}

TEST(PortraitBundle, AStyleNeverBringsASkinColour)
{
    auto bundle = makePortrait();
    placeFace(*bundle);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // `style` refers to the dictionary that `info` holds. The checks below read `info`, so the
    // colour must be removed in place.
    CFDictionaryRef style = info.get();
    KXCoreStackBundlePortrait::fixUpStyle(style);
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    const CFDictionaryRef skin = CFCast<CFDictionary>(items->at(0))->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams);
    EXPECT_FALSE(skin->contains(kKXPortraitEnhancerSkinColor));
    // Only the colour is taken out; other values of the face, such as its width, are left to the
    // caller.
    EXPECT_TRUE(skin->contains(kKXPortraitEnhancerFaceWidth));

    auto copy = makePortrait();
    copy->copyAuxProperties(bundle.get());
    EXPECT_EQ(copy->faceID(), bundle->faceID());
}

TEST(PortraitBundle, AFaceIsSetUpInItsFiltersAndMaskOnlyInAPhotoWithASize)
{
    // The photo's size comes from the controller, and the bundle reaches it only as part of a
    // group in the model.
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_portrait");
    model.insertNodeAtIndex(group, -1);
    auto bundle = makePortrait();
    group->insertNodeAtIndex(bundle, -1);
    ctrlr.rect = {};
    EXPECT_NE(bundle->addFaceMask({100, 200, 100, 120}), kKXNoError) << "no photo, no mask scale";
    EXPECT_FALSE(bundle->hasMask());

    ctrlr.rect = {0, 0, 4500, 3000};
    // The two refusals come before the successful call, because afterwards a mask would exist and
    // `hasMask` could no longer show that they made none.
    EXPECT_NE(bundle->addFaceMask({100, 200, 0, 0}), kKXNoError) << "a face without size has no mask and no thumbnail";
    EXPECT_FALSE(bundle->hasMask());
    EXPECT_FALSE(bundle->thumbImage());
    ASSERT_EQ(bundle->addFaceMask({100, 200, 100, 120}), kKXNoError);
    EXPECT_EQ(bundle->skinEnhancer()->faceWidth(), 100);
    // The centre of the rectangle: 100 + 100 / 2 = 150 and 200 + 120 / 2 = 260.
    EXPECT_EQ(bundle->eyeFilter()->faceCenter(), (_KXPointF {150, 260}));
    EXPECT_EQ(bundle->faceFilter()->faceWidth(), 100);
    EXPECT_TRUE(bundle->hasMask());
}

TEST(PortraitBundle, TheStyleMapServesManyThreads)
{
    // Declared before the threads and joined on before it ends, so the map stays filled for as
    // long as they look things up.
    const StyleService service({{"Default"}});
    const QByteArray uuid = service.uuids.at("Default");
    KXCoreStackBundlePortrait::setDefaultStyle(1);
    // Faces of every gender and age bracket: each looks up a style that the map lacks, which adds it, and falls back.
    std::vector<KXSharedPtrCpp<KXCoreStackBundlePortrait>> faces;
    // Genders alternate between 1 and 2, and ages run from 10 to 94 in steps of 12. Each thread
    // gets a bundle of its own, so the style map is what they share.
    for (int t = 0; t < 8; ++t) {
        faces.push_back(makePortrait());
        faces.back()->setGender(float(1 + t % 2));
        faces.back()->setAge(float(10 + 12 * t));
    }
    std::vector<std::thread> threads;
    // Atomic because all eight threads add to it.
    std::atomic<int> found = 0;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                found += faces[size_t(t)]->defaultStyleUUID() == uuid;
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after every thread has been joined. A single lookup that missed the fallback would
    // leave the sum below 4000.
    EXPECT_EQ(found, 8 * 500);
}

// The bundle's own road: it prepares its four filters, chains them and warps the result, alike on both paths.
TEST_F(PortraitBundleRender, ItsImageIsTheRetouchedAndWarpedFace)
{
    TestStackCtrlr ctrlr;
    // The photo has the size of the input image, so mapping the face into the render leaves its
    // coordinates as they are, which the check of the eye centres relies on.
    ctrlr.rect = {0, 0, 96, 72};
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_portrait");
    model.insertNodeAtIndex(group, -1);
    auto bundle = makePortrait();
    group->insertNodeAtIndex(bundle, -1);
    placeFace(*bundle);
    bundle->eyeFilter()->setEnabled(true);
    bundle->eyeFilter()->setBrightness(0.8f);
    bundle->mouthFilter()->setEnabled(true);
    bundle->faceFilter()->setEnabled(true);
    bundle->faceFilter()->setSlimFace(1);
    bundle->faceFilter()->setFillLight(0.5f);

    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 96, 72});
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(bundle->createImage(params, input.get(), out), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(out);
    ASSERT_TRUE(image && image != input);
    EXPECT_EQ(params.maskPreview().mode(), kKXCoreViewMaskPreviewOff);
    // The filters saw the face through the bundle: the eye filter's centres are where the eyes were placed.
    EXPECT_EQ(bundle->eyeFilter()->mappedLeftCenter(), bundle->eyeFilter()->leftCenter());
    const KXImagePtr gpu = renderImage(image, kOnGPU);
    const KXImagePtr cpu = renderImage(image, kOnCPU);
    const KXImagePtr before = renderImage(input, kOnCPU);
    ASSERT_TRUE(gpu && cpu && before);
    // Agreement alone would also hold if neither path changed anything, so the next check asks for
    // a visible difference from the input.
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.01f, 0.01f));
    EXPECT_GT(maxDifference(cpu.get(), before.get()), 0.05f);
    // Far from the face the photo stays.
    const _KXVec4F far = KXImageGetPixel(cpu.get(), 92, 70);
    // The point (92, 70) lies 52 pixels to the right of the face's centre and 40 below it, while
    // the face is only 30 wide.
    const _KXVec4F was = KXImageGetPixel(before.get(), 92, 70);
    EXPECT_NEAR(far.x, was.x, 0.005f);
    EXPECT_NEAR(far.y, was.y, 0.005f);
}

// The face's mask takes in its eyes and its mouth, wherever the skin mask ends.
TEST_F(PortraitBundleRender, TheMaskReachesTheEyesAndTheMouth)
{
    TestStackCtrlr ctrlr;
    ctrlr.rect = {0, 0, 96, 72};
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_portrait");
    model.insertNodeAtIndex(group, -1);
    auto bundle = makePortrait();
    group->insertNodeAtIndex(bundle, -1);
    placeFace(*bundle);
    // A skin mask over the forehead only.
    ASSERT_EQ(bundle->addFaceMask({30, 0, 20, 12}), kKXNoError);
    // The mask rectangle covers x 30 to 50 and y 0 to 12. The eyes begin at y 20 and the mouth at
    // y 36, so neither is inside it.
    ASSERT_TRUE(bundle->hasMask());
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 96, 72});
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(bundle->createImage(params, input.get(), out), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(out);
    ASSERT_TRUE(image);
    // The render stored its brush image under the ID in `params`, so the entry exists only after
    // `createImage`.
    KXCoreStackCacheEntry* entry = bundle->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->brushImage());
    // The entry keeps its own reference to the image, so the shared pointer passed on needs
    // another one.
    const KXImagePtr brush = renderImage(KXRetain(entry->brushImage()), kOnCPU);
    ASSERT_TRUE(brush);
    EXPECT_GT(KXImageGetPixel(brush.get(), 40, 4).x, 0.9f) << "the skin mask";
    // The middle of the left eye's rectangle, 30 + 8 / 2 and 20 + 4 / 2. The point for the mouth
    // is found the same way: 34 + 12 / 2 and 36 + 6 / 2.
    EXPECT_GT(KXImageGetPixel(brush.get(), 34, 22).x, 0.5f) << "the left eye";
    EXPECT_GT(KXImageGetPixel(brush.get(), 40, 39).x, 0.9f) << "the mouth";
    // Without this check a brush that is white everywhere would pass the three above.
    EXPECT_LT(KXImageGetPixel(brush.get(), 80, 60).x, 0.1f) << "outside the face";
}

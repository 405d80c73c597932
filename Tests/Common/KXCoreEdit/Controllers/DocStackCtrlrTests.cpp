/*
 * Exercises the document-level stack controller, which makes its crop, dust, text and watermark
 * groups on demand and keeps one bundle in each. Most tests call a setter or a make method on the
 * controller and then read the result from the group or bundle in its model. Two helpers watch the
 * side effects: a listener records model change messages, and a probe bundle records crop changes
 * passed on to it. The bundle descriptions are registered once for the suite, before any test asks
 * for a group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWatermark.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace {

class DocStackCtrlr : public testing::Test {
protected:
    // Runs once before the first test of the suite. The registered descriptions outlive the suite,
    // so a group that already has some is skipped. A failed ASSERT leaves this function at once,
    // and the groups after it stay unregistered.
    static void SetUpTestSuite()
    {
        // The first entry spells out std::pair to give the list its element type; the braced
        // entries after it are converted to that type.
        for (const auto& [group, json] :
             {std::pair {KXCoreStackSchema::kGroupCrop, KXCoreStackSchema::kCropBundleInfo},
              {KXCoreStackSchema::kGroupVisualizeDust, KXCoreStackSchema::kVisualizeDustBundleInfo},
              {KXCoreStackSchema::kGroupText, KXCoreStackSchema::kTextBundleInfo},
              {KXCoreStackSchema::kGroupWatermark, KXCoreStackSchema::kWatermarkBundleInfo}}) {
            if (KXCoreStackCtrlr::bundleInfos(group).empty())
                ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(group, json), kKXNoError);
        }
    }
};

/// Keeps the changes of every model message.
class Changes final : public KXCoreStackListener {
public:
    // Copies the needed fields out of each change, because the message is only lent for the
    // duration of the call. Several changes in one message give several entries, so the size of
    // seen counts changes and not messages.
    void stackModelDidChange(KXCoreStackChangeMsg* message) override
    {
        for (const auto& change : message->changes())
            seen.push_back({change->type(), change->groupID(), change->bundle()});
    }
    struct Seen {
        KXCoreStackChangeType type;
        QString group;
        // Not owned. It is meant for comparing with the bundle of a document that is still alive.
        KXCoreStackBundle* bundle;
    };
    std::vector<Seen> seen;
};

} // namespace

TEST_F(DocStackCtrlr, NewControllerHasNoGroupsAndTurnsNothing)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    EXPECT_EQ(doc->canvasRect100(), _KXRectF {});
    EXPECT_FALSE(doc->canvasChanged());
    EXPECT_EQ(doc->renderWeight(), 500);
    EXPECT_TRUE(doc->isDocStack());
    EXPECT_FALSE(doc->allowRotate());
    EXPECT_EQ(doc->stackModel()->childCount(), 0);
    EXPECT_EQ(doc->ctrlrClassID(), "stack_ctrlr_doc_id");
    EXPECT_EQ(doc->mapPoint()->transformImageCreators().size(), 1u);
}

TEST_F(DocStackCtrlr, DustViewIsOneTemporaryGroupOfOneBundle)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    doc->setVisualizeDust(true);
    // The repeated call has to find the group made by the first. A second bundle would show in the
    // group's child count of 1, and a second group in the model's count of 0 at the end.
    doc->setVisualizeDust(true);
    KXCoreStackGroup* group = doc->groupWithClassID(KXCoreStackSchema::kGroupVisualizeDust);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->temporary());
    EXPECT_TRUE(group->sortByWeight());
    EXPECT_EQ(group->weight(), 2000);
    EXPECT_EQ(group->childCount(), 1);
    EXPECT_TRUE(doc->visualizeDust());
    doc->setVisualizeDust(false);
    EXPECT_FALSE(doc->visualizeDust());
    // Turning the view off takes away the group itself, not only the bundle inside it.
    EXPECT_EQ(doc->stackModel()->childCount(), 0);
}

namespace {

/// A bundle that notes the crop changes handed to it.
class CropProbe final : public KXCoreStackBundle {
public:
    // Reached when the document's crop changes, through the group that holds this bundle. One call
    // adds one entry, so a change that is held back leaves the size of seen as it was.
    int crop(const KXCoreCropParams& params) override
    {
        seen.push_back(params);
        return 0;
    }
    std::vector<KXCoreCropParams> seen;
};

// A document whose one group holds a crop probe, cropped and straightened by 2 degrees.
struct ProbedDoc {
    // These pointers own the objects for the whole test, which lets makeProbedDoc pass raw
    // pointers into the model.
    KXSharedPtrCpp<KXCoreStackCtrlrDoc> doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    KXSharedPtrCpp<KXCoreStackGroup> group = KXMakeShared<KXCoreStackGroup>();
    KXSharedPtrCpp<CropProbe> probe = KXMakeShared<CropProbe>();
    // Kept beside the document so that a test can alter one field and set the whole crop again.
    KXCoreStackCropInfo crop;
};

// Fills a struct given by reference because the ASSERT macros need a function that returns void. A
// fatal failure ends only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void makeProbedDoc(ProbedDoc& made)
{
    made.doc->setCanvasRect100({0, 0, 400, 300});
    made.group->setClassID("group_probe");
    ASSERT_EQ(made.doc->insertGroupAtIndex(made.group.get(), 0), kKXNoError);
    ASSERT_EQ(made.group->insertNodeAtIndex(made.probe.get(), -1), kKXNoError);
    made.crop.enabled = true;
    made.crop.rect = {40, 30, 200, 100};
    made.crop.angle = 2;
    // Set last, when the probe is already in the model, so that this first change reaches it. A
    // test therefore starts with one entry in seen, unless it clears the list.
    ASSERT_EQ(made.doc->setCropInfo(made.crop), kKXNoError);
}

} // namespace

// The bundles learn a straightening in radians, and a change of less than a tenth of a degree isn't one.
TEST_F(DocStackCtrlr, BundlesFollowAStraighteningInRadians)
{
    ProbedDoc made;
    ASSERT_NO_FATAL_FAILURE(makeProbedDoc(made));
    auto& doc = made.doc;
    auto& probe = made.probe;
    auto& crop = made.crop;
    ASSERT_EQ(probe->seen.size(), 1u);
    // The crop info holds degrees and the crop parameters hold radians: 2 degrees arrive as about
    // 0.0349.
    EXPECT_NEAR(probe->seen[0].newAngle, 2 * std::numbers::pi / 180, 1e-6);

    // The step from 2 to 2.05 is 0.05 degrees, below the tenth that counts as a straightening, and
    // the rectangle stays the same.
    crop.angle = 2.05f;
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);
    EXPECT_EQ(probe->seen.size(), 1u) << "a twentieth of a degree changes no bundle";

    crop.angle = 3;
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);
    ASSERT_EQ(probe->seen.size(), 2u);
    // The previous angle is 2.05 and not 2, so the small step was stored although no bundle heard
    // of it. The probe sees a change from about 0.0358 to 0.0524 radians.
    EXPECT_NEAR(probe->seen[1].previousAngle, 2.05 * std::numbers::pi / 180, 1e-6);
    EXPECT_NEAR(probe->seen[1].newAngle, 3 * std::numbers::pi / 180, 1e-6);
}

// An archive reloaded into the crop bundle tells the bundles the straightening it brings, in radians too.
TEST_F(DocStackCtrlr, ACropReloadedFromAnArchiveTellsTheBundlesItsStraighteningInRadians)
{
    ProbedDoc made;
    ASSERT_NO_FATAL_FAILURE(makeProbedDoc(made));
    auto& doc = made.doc;
    auto& probe = made.probe;
    auto& crop = made.crop;
    KXCoreStackBundleCrop* bundle = nullptr;
    ASSERT_EQ(doc->makeCropBundle(bundle), kKXNoError);
    ASSERT_NE(bundle, nullptr);
    // The bundle takes 5 degrees only while the archive is written, then goes back to the 2
    // degrees of the probed document. Without that return the reload would bring the angle the
    // bundle already has, and there would be no change to report. The braces give enabled, angle
    // and rectangle in that order.
    bundle->setCropInfo({true, 5, {50, 40, 180, 90}});
    CFMutableDictionaryPtr archive;
    ASSERT_EQ(bundle->createInfo(nullptr, archive), kKXNoError);
    bundle->setCropInfo(crop);

    // Drops the entry from makeProbedDoc and whatever the direct setCropInfo calls may have added,
    // so the single entry expected below can come only from reloadInfo.
    probe->seen.clear();
    ASSERT_EQ(bundle->reloadInfo(archive.get()), kKXNoError);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_NEAR(probe->seen[0].previousAngle, 2 * std::numbers::pi / 180, 1e-6);
    // The archive's 5 degrees arrive as about 0.0873 radians, against about 0.0349 before the
    // reload.
    EXPECT_NEAR(probe->seen[0].newAngle, 5 * std::numbers::pi / 180, 1e-6);
    EXPECT_EQ(probe->seen[0].newCropRect, (_KXRectF {50, 40, 180, 90}));
}

TEST_F(DocStackCtrlr, CropFollowsThroughInfoCopyAndRectangles)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    doc->setCanvasRect100({0, 0, 400, 300});
    // As long as no crop is set, the filtered rectangle is the whole canvas.
    EXPECT_EQ(doc->filteredImageRectAt100(), (_KXRectF {0, 0, 400, 300}));
    KXCoreStackCropInfo crop;
    crop.enabled = true;
    crop.rect = {40, 30, 200, 100};
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);
    KXCoreStackCropInfo read;
    ASSERT_EQ(doc->cropInfo(read), kKXNoError);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.rect, crop.rect);
    ASSERT_NE(doc->cropBundle(), nullptr);
    EXPECT_EQ(doc->groupWithClassID(KXCoreStackSchema::kGroupCrop)->weight(), 500);

    // The source gets an ID of its own, so the copy can be checked for a different one. An empty
    // ID would differ too, which is why emptiness is checked separately.
    doc->setModelID("doc-model");
    KXSharedPtrCpp<KXCoreStackCtrlr> copy;
    ASSERT_EQ(doc->createCopy(copy.outRef(), KXCoreStackCopyParams::makeCreateNewPixelsUnique()), kKXNoError);
    // The copy comes back as the base controller type; the cast gives null if it isn't a document
    // controller.
    auto* copied = dynamic_cast<KXCoreStackCtrlrDoc*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->canvasRect100(), doc->canvasRect100());
    EXPECT_NE(copied->modelID(), doc->modelID());
    EXPECT_FALSE(copied->modelID().isEmpty());
    KXCoreStackCropInfo copiedCrop;
    ASSERT_EQ(copied->cropInfo(copiedCrop), kKXNoError);
    EXPECT_EQ(copiedCrop.rect, crop.rect);

    // An archive whose model has no width keeps the canvas.
    auto empty = KXMakeShared<KXCoreStackCtrlrDoc>();
    // The width is 0 but the height is 50, so a load that took this canvas over would visibly
    // replace the 400 by 300 one.
    empty->setCanvasRect100({0, 0, 0, 50});
    __CFDictionary* info = nullptr;
    ASSERT_EQ(empty->createInfo(nullptr, info), kKXNoError);
    // Takes over the reference that createInfo handed out and releases it at the end of the test;
    // info stays usable until then.
    const auto held = KXAdoptC(info);
    ASSERT_EQ(doc->loadInfo(info), kKXNoError);
    EXPECT_EQ(doc->canvasRect100(), (_KXRectF {0, 0, 400, 300}));
}

// The text and watermark groups are made once, with their weights, each holding one bundle of its kind; the
// accessors answer none until then.
TEST_F(DocStackCtrlr, TextAndWatermarkBundlesAreMadeOnceInTheirGroups)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    EXPECT_EQ(doc->textGroup(), nullptr);
    EXPECT_EQ(doc->textBundle(), nullptr);
    EXPECT_EQ(doc->watermarkBundle(), nullptr);
    EXPECT_FALSE(doc->getTextSettings());

    KXCoreStackBundleText* text = nullptr;
    ASSERT_EQ(doc->makeTextBundle(text), kKXNoError);
    ASSERT_NE(text, nullptr);
    KXCoreStackBundleText* again = nullptr;
    ASSERT_EQ(doc->makeTextBundle(again), kKXNoError);
    EXPECT_EQ(again, text);
    EXPECT_EQ(doc->textBundle(), text);
    ASSERT_NE(doc->textGroup(), nullptr);
    EXPECT_EQ(doc->textGroup()->weight(), 1000);
    EXPECT_EQ(doc->textGroup()->childCount(), 1);
    EXPECT_EQ(text->classID(), KXCoreStackSchema::kBundleText);

    KXCoreStackBundleWatermark* watermark = nullptr;
    ASSERT_EQ(doc->makeWatermarkBundle(watermark), kKXNoError);
    ASSERT_NE(watermark, nullptr);
    EXPECT_EQ(doc->watermarkBundle(), watermark);
    KXCoreStackGroup* group = doc->groupWithClassID(KXCoreStackSchema::kGroupWatermark);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->weight(), 400);
    ASSERT_EQ(doc->makeWatermarkBundle(watermark), kKXNoError);
    EXPECT_EQ(group->childCount(), 1);
    // Four make calls leave two groups, one for text and one for the watermark.
    EXPECT_EQ(doc->stackModel()->childCount(), 2);
}

// The document's text is set through the text bundle, which is made on first use; every change tells the listeners
// with one modify change naming the text group and bundle.
TEST_F(DocStackCtrlr, DocumentTextIsSetOnItsBundleAndAnnounced)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    Changes changes;
    // Added before the first text is set, since that change is one of the three counted below.
    ASSERT_EQ(doc->broadcaster()->addListener(&changes), kKXNoError);

    const auto elements = KXMakeShared<KXCoreStackTextElements>();
    const auto first = KXMakeShared<KXCoreStackTextElement>("a", "<p>first</p>", QRectF(0.1, 0.1, 0.5, 0.2));
    elements->addElement(first.get());
    // The temporary pointer lets go of this element at the end of the statement, so the list has
    // to keep it alive by itself.
    elements->addElement(KXMakeShared<KXCoreStackTextElement>("b", "<p>second</p>", QRectF(0.2, 0.6, 0.5, 0.2)).get());
    ASSERT_EQ(doc->setTextSettings(elements.get()), kKXNoError);
    ASSERT_NE(doc->textBundle(), nullptr);
    auto stored = doc->getTextSettings();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->textElements().size(), 2u);
    EXPECT_EQ(stored->textElements()[1]->html(), "<p>second</p>");

    // Has the ID and rectangle of the first element, so the html is the only thing that differs.
    const auto edited = KXMakeShared<KXCoreStackTextElement>("a", "<p>edited</p>", QRectF(0.1, 0.1, 0.5, 0.2));
    ASSERT_EQ(doc->setSettingsForTextElement(edited.get()), kKXNoError);
    EXPECT_EQ(doc->textBundle()->textElement()->html(), "<p>edited</p>");

    ASSERT_EQ(doc->showTextToolArea("a", true), kKXNoError);
    EXPECT_TRUE(doc->textBundle()->showTextToolArea());

    // One change each for setting the list, editing the element and showing the tool area. Making
    // the group and bundle on first use adds no entry of its own.
    ASSERT_EQ(changes.seen.size(), 3u);
    for (const auto& seen : changes.seen) {
        EXPECT_EQ(seen.type, kKXCoreStackChangeModify);
        EXPECT_EQ(seen.group, KXCoreStackSchema::kGroupText);
        EXPECT_EQ(seen.bundle, doc->textBundle());
    }
    EXPECT_EQ(doc->textGroup()->childCount(), 1);
    // The listener is a local that is destroyed before the document, so it is taken off while both
    // still exist.
    ASSERT_EQ(doc->broadcaster()->removeListener(&changes), kKXNoError);
}

// The document image hands the crop to the text filter, so the text turns with it; an image asked without text
// leaves the text bundle as enabled or disabled as it was.
TEST_F(DocStackCtrlr, DocumentImageGivesTheTextTheCropAndKeepsItsState)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    doc->setCanvasRect100({0, 0, 400, 300});
    KXCoreStackBundleText* text = nullptr;
    ASSERT_EQ(doc->makeTextBundle(text), kKXNoError);
    ASSERT_NE(text->textFilter(), nullptr);
    KXCoreStackCropInfo crop;
    crop.enabled = true;
    crop.angle = 4.0f;
    crop.rect = {40, 30, 200, 100};
    ASSERT_EQ(doc->setCropInfo(crop), kKXNoError);

    // A plain colour fill as large as the canvas serves as the input image, so no layer is needed.
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent({0, 0, 400, 300});
    const KXSharedPtrCpp<KXCoreImage> input = fill->outputImage();
    // Covers all four pairs of bundle state and text request. The telling pair is an enabled
    // bundle with text not shown: if the bundle were switched off for the image and not switched
    // on again, enabled() would answer false.
    for (const bool enabled : {true, false})
        for (const bool show : {true, false}) {
            text->setEnabled(enabled);
            KXCoreStackCreateImageParams params;
            params.setShowText(show);
            KXSharedPtrCpp<KXCoreImage> image;
            ASSERT_EQ(doc->createDocImage(params, input.get(), image.outRef()), kKXNoError);
            ASSERT_TRUE(image);
            EXPECT_EQ(text->enabled(), enabled) << show;
            // The filter's crop info is in degrees, as set on the document, unlike the radians
            // that bundles receive in their crop parameters.
            EXPECT_FLOAT_EQ(text->textFilter()->cropInfo().angle, 4.0f);
        }
}

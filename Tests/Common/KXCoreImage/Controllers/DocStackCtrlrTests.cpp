/*
 * Takes a document stack controller through its starting state, the temporary group that shows
 * dust, and a crop. Each test makes its own controller; what they share is the static bundle
 * registry, which the suite's setup fills for the crop and dust groups before the first test asks
 * for a bundle. The crop test follows one rectangle through setCropInfo, cropInfo and createCopy,
 * and ends by loading an archive into the controller that already has a canvas.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreImage/Stack/KXCoreStackModel.h"
#include "Platform/Foundation/CFDictionary.h"

#include <gtest/gtest.h>

namespace {

class DocStackCtrlr : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The registry is reached through static calls, so another suite in the same program may
        // have filled it already. A group is registered here just when it has no bundle infos yet.
        for (const auto& [group, json] :
             {std::pair {KXCoreStackSchema::kGroupCrop, KXCoreStackSchema::kCropBundleInfo},
              {KXCoreStackSchema::kGroupVisualizeDust, KXCoreStackSchema::kVisualizeDustBundleInfo}}) {
            if (KXCoreStackCtrlr::bundleInfos(group).empty())
                ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(group, json), kKXNoError);
        }
    }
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
    // Turning the view on twice must leave one group with one bundle; a second call that added
    // another bundle would make the child count below 2.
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
    // Turning the view off takes the group away with its bundle, so the model is back to no
    // children at all.
    EXPECT_EQ(doc->stackModel()->childCount(), 0);
}

TEST_F(DocStackCtrlr, CropFollowsThroughInfoCopyAndRectangles)
{
    auto doc = KXMakeShared<KXCoreStackCtrlrDoc>();
    doc->setCanvasRect100({0, 0, 400, 300});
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

    // The id is set before copying so that the copy's id is compared with a real value. The copy
    // keeps the canvas and the crop but has to get an id of its own, and a copy that merely lost
    // its id fails the isEmpty check.
    doc->setModelID("doc-model");
    KXSharedPtrCpp<KXCoreStackCtrlr> copy;
    ASSERT_EQ(doc->createCopy(copy.outRef(), KXCoreStackCopyParams::makeCreateNewPixelsUnique()), kKXNoError);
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
    // If loadInfo took this rectangle over, the other controller's canvas would shrink from 400 by
    // 300 to 0 by 50.
    empty->setCanvasRect100({0, 0, 0, 50});
    __CFDictionary* info = nullptr;
    ASSERT_EQ(empty->createInfo(nullptr, info), kKXNoError);
    const auto held = KXAdoptC(info);
    ASSERT_EQ(doc->loadInfo(info), kKXNoError);
    EXPECT_EQ(doc->canvasRect100(), (_KXRectF {0, 0, 400, 300}));
}

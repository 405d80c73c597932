/*
 * Checks how a layer node archives its two stacks, the image stack and the layer stack, and which
 * of them it targets. The layer brings its own layer stack, but the image stack has to be set from
 * outside before either saving or loading works. One test makes a round trip through a dictionary,
 * and the other switches the target.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <gtest/gtest.h>

namespace {

// The smallest controller a layer can hold as its image stack. Its copy carries over nothing but
// the model ID.
class ImageCtrlr final : public KXCoreStackCtrlr {
public:
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        auto made = KXMakeShared<ImageCtrlr>();
        made->setModelID(modelID());
        // detach passes the reference to the caller, who then has to release the copy.
        copy = made.detach();
        return kKXNoError;
    }
};

} // namespace

TEST(StackLayer, ArchivesBothStacksAndNeedsThem)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    EXPECT_EQ(layer->classID(), "layer");
    EXPECT_EQ(layer->type(), kKXCoreStackNodeTypeBundle);
    EXPECT_EQ(layer->targetStackCtrlr(), layer->layerStackCtrlr());
    CFMutableDictionaryPtr info;
    EXPECT_EQ(layer->createInfo(nullptr, info), kKXErrBadData);

    auto image = KXMakeShared<ImageCtrlr>();
    image->setModelID("photo-7");
    layer->setImageStackCtrlr(image);
    ASSERT_EQ(layer->createInfo(nullptr, info), kKXNoError);
    ASSERT_TRUE(info->contains(kKXCoreStackKeyImageStack));
    ASSERT_TRUE(info->contains(kKXCoreStackKeyLayerStack));

    auto loaded = KXMakeShared<KXCoreStackLayer>();
    // Loading fills an existing image stack and does not create one, so it fails until a
    // controller is set.
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
    loaded->setImageStackCtrlr(KXMakeShared<ImageCtrlr>().get());
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->modelID(), "photo-7");
    EXPECT_EQ(loaded->targetStackCtrlr(), loaded->layerStackCtrlr());
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    // Archiving the loaded layer again must give an equal dictionary, which shows that nothing was
    // lost on the way.
    EXPECT_TRUE(CFEqual(info, again));

    info->remove(kKXCoreStackKeyLayerStack);
    EXPECT_EQ(loaded->loadInfo(nullptr, info), kKXErrBadData);
    EXPECT_EQ(loaded->loadInfo(nullptr, nullptr), kKXErrNoObject);
}

TEST(StackLayer, TargetsTheImageStackForItsBundles)
{
    auto layer = KXMakeShared<KXCoreStackLayer>();
    layer->setImageStackCtrlr(KXMakeShared<ImageCtrlr>().get());
    // The result tells whether the target changed. A null bundle moves it from the layer stack to
    // the image stack, so the same call again returns false.
    EXPECT_TRUE(layer->setTargetBundle(nullptr));
    EXPECT_EQ(layer->targetStackCtrlr(), layer->imageStackCtrlr());
    EXPECT_FALSE(layer->setTargetBundle(nullptr));
    EXPECT_EQ(layer->copy(nullptr, KXCoreStackCopyParams()), kKXErrNoObject);
}

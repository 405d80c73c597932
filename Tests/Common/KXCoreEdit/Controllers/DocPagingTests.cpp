/*
 * Sends a layer's chroma pixels out to CPU memory and back into base pixel textures, and compares
 * them with the source picture after each move. The paging calls go to the document controller,
 * while their effect is read on the image controller of its single layer, so the layer has to be
 * inserted first.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

class DocPaging : public RenderTest {};

} // namespace

TEST_F(DocPaging, PagedOutAndInTheBasePixelsStayTheSame)
{
    // The registry is static and shared by every test in the process, so the group is registered
    // only when the lookup finds nothing.
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                       KXCoreStackCtrlrLayer::kBundleLayer)) {
        const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
        KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager);
    }
    auto doc = KXMakeShared<KXCoreStackDocCtrlr>();
    doc->docStackCtrlr()->setCanvasRect100({0, 0, 64, 48});
    auto layer = KXMakeShared<KXCoreStackLayer>();
    auto image = KXMakeShared<StackCtrlrTestKind>();
    image->setOrigRectAt100({0, 0, 64, 48});
    layer->setImageStackCtrlr(image);
    ASSERT_EQ(doc->insertLayerAtIndex(layer, 0), kKXNoError);
    doc->setUseBasePixelTextures(true);
    EXPECT_TRUE(image->useBasePixelTextures());
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    image->setChromaPixels(pixels);

    ASSERT_EQ(doc->releaseBasePixelTexturesToMemory(), kKXNoError);
    EXPECT_FALSE(doc->useBasePixelTextures());
    EXPECT_FALSE(image->useBasePixelTextures());
    ASSERT_NE(image->chromaMips()->cpuPixels(), nullptr);
    // The CPU copy must match the source exactly; the half float tolerance is granted only after
    // the round trip, when the picture is rendered on the GPU.
    EXPECT_EQ(maxDifference(image->chromaMips()->cpuPixels(), pixels), 0.0f);
    EXPECT_EQ(doc->releaseBasePixelTexturesToMemory(), kKXNoError) << "nothing left to page out";

    ASSERT_EQ(doc->restoreBasePixelTexturesFromMemory(), kKXNoError);
    EXPECT_TRUE(doc->useBasePixelTextures());
    EXPECT_TRUE(image->useBasePixelTextures());
    // The borrowed image pointer is retained for the shared pointer, and a missing image becomes
    // an empty one.
    const KXImagePtr rendered = renderImage(
        image->chromaMips()->coreImage() ? KXRetain(image->chromaMips()->coreImage()) : KXSharedPtrCpp<KXCoreImage>(),
        kOnGPU);
    ASSERT_NE(rendered, nullptr);
    EXPECT_LE(maxDifference(rendered, pixels), kHalfFloatTolerance);
}

/*
 * Checks the request object that carries scale, flags, progress, delegate and callback into image
 * creation, and the mask preview inside it. Plain values are compared with their defaults and
 * after each setter. The progress and the delegate are shared by copies rather than cloned, so
 * those tests follow the reference counts through copy, assignment, self-assignment and release.
 * Bundles are bare addresses that are compared and not followed.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

/// Ends image creation at one chosen bundle, and counts the questions.
class EndAt final : public IKXCoreStackCreateImageDelegate {
public:
    explicit EndAt(KXCoreStackNode* bundle)
        : mBundle(bundle)
    {
    }
    bool shouldEndImageCreation(KXCoreStackNode* bundle) override
    {
        ++asked;
        return bundle == mBundle;
    }
    int asked = 0;

private:
    // Not counted and not followed; it may be null, and then the question about no bundle is the
    // one that ends the creation.
    KXCoreStackNode* mBundle;
};

int refs(const void* handle)
{
    // A cast from void* adjusts no address, so this is right only for a handle whose counted base
    // lies at its very start.
    return static_cast<const CBaseCore*>(handle)->RefCount();
}

KXCoreStackNode* fakeBundle(uintptr_t address)
{
    return reinterpret_cast<KXCoreStackNode*>(address);
}

} // namespace

TEST(CreateImageParams, NewRequestHasTheDocumentedValues)
{
    const KXCoreStackCreateImageParams params;
    EXPECT_EQ(params.scaleFactor(), 1.0f);
    EXPECT_EQ(params.fitScaleFactor(), 0.0f);
    EXPECT_EQ(params.devicePixelRatio(), 1.0f);
    EXPECT_EQ(params.downSampleScale(), 1.0f);
    EXPECT_EQ(params.completeScaleFactor(), 1.0f);
    EXPECT_TRUE(params.renderID().isEmpty());
    EXPECT_FALSE(params.downSample() || params.upSample() || params.preview() || params.rasterizingMask());
    EXPECT_TRUE(params.showText());
    EXPECT_TRUE(params.transformImage());
    EXPECT_FALSE(params.applyDisplayProfile());
    EXPECT_EQ(params.cachePixels(), kKXCoreStackCachePixelsNone);
    EXPECT_EQ(params.defaultMaskType(), kKXCoreStackDefaultMaskNone);
    EXPECT_EQ(params.progress(), nullptr);
    EXPECT_EQ(params.softProof(), nullptr);
    EXPECT_EQ(params.stackDocCtrlr(), nullptr);
    EXPECT_EQ(params.roi(), _KXRectF {});
    EXPECT_FALSE(params.maskPreview().hasMask());
    EXPECT_EQ(params.maskPreview().maskBundleIndex(), -1);
    EXPECT_EQ(params.maskPreview().overlayAmount(), 0.5f);
    // Red at half opacity, in the order red, green, blue, alpha.
    EXPECT_EQ(params.maskPreview().overlayColor(), (_KXVec4F {1, 0, 0, 0.5f}));
    EXPECT_TRUE(params.maskPreview().overlayShowAffected());

    EXPECT_EQ(KXCoreStackCreateImageParams("Previewer").renderID(), "Previewer");
}

TEST(CreateImageParams, CompleteScaleDividesByTheDownSampleScale)
{
    KXCoreStackCreateImageParams params;
    params.setScaleFactor(0.5f);
    params.setDownSampleScale(2.0f);
    // 0.5 / 2 = 0.25. These values are exact in binary, so plain equality is enough here.
    EXPECT_EQ(params.completeScaleFactor(), 0.25f);
}

TEST(CreateImageParams, DownSampleSetsBothFlagsAndUpSampleOnlyItsOwn)
{
    KXCoreStackCreateImageParams params;
    params.setDownSample(true);
    EXPECT_TRUE(params.downSample());
    EXPECT_TRUE(params.upSample());
    // Clearing writes both flags too, so an up-sample choice made earlier doesn't survive this
    // call; set it afterwards, as below.
    params.setDownSample(false);
    EXPECT_FALSE(params.downSample());
    EXPECT_FALSE(params.upSample());
    params.setUpSample(true);
    EXPECT_FALSE(params.downSample());
    EXPECT_TRUE(params.upSample());
}

TEST(CreateImageParams, CopiesShareTheProgressAndTheDelegate)
{
    auto progress = KXProgressCreate();
    auto delegate = KXMakeShared<EndAt>(fakeBundle(0x40));
    KXCoreStackCreateImageParams params("r");
    params.setProgress(progress);
    params.setCreateImageDelegate(delegate);
    // The local handle and the parameters hold one reference each.
    EXPECT_EQ(refs(progress), 2);
    {
        KXCoreStackCreateImageParams copy(params);
        EXPECT_EQ(refs(progress), 3);
        EXPECT_EQ(delegate->RefCount(), 3);
        // The cancel is set through the original and read through the copy, which proves that both
        // hold the same progress and that a running request can be stopped from outside.
        KXProgressSetCancel(params.progress());
        EXPECT_TRUE(KXProgressGetCancel(copy.progress()));
        EXPECT_TRUE(copy.shouldEndImageCreationHere(fakeBundle(0x40)));
        EXPECT_EQ(delegate->asked, 1);

        KXCoreStackCreateImageParams assigned;
        assigned = copy;
        // Local handle, original, copy and assigned copy make 4; leaving the scope drops the last
        // two, back to 2.
        EXPECT_EQ(refs(progress), 4);
    }
    EXPECT_EQ(refs(progress), 2);
    EXPECT_EQ(delegate->RefCount(), 2);
    // Setting null must release the held object, or the count would stay at 2.
    params.setProgress(nullptr);
    params.setCreateImageDelegate(nullptr);
    EXPECT_EQ(refs(progress), 1);
    EXPECT_EQ(delegate->RefCount(), 1);
}

TEST(CreateImageParams, SelfAssignmentKeepsTheSharedObjectsAlive)
{
    auto progress = KXProgressCreate();
    auto delegate = KXMakeShared<EndAt>(nullptr);
    KXCoreStackCreateImageParams params;
    params.setProgress(progress);
    params.setCreateImageDelegate(delegate);
    // From here on the parameters own the only references. An assignment that released the old
    // object before taking the new one would destroy both objects and leave dangling pointers.
    progress.reset();
    delegate.reset();
    KXCoreStackCreateImageParams& self = params;
    params = self;
    // The setter meets the same danger as the assignment, since its argument is the object it
    // already holds.
    params.setProgress(params.progress());
    ASSERT_NE(params.progress(), nullptr);
    // Exactly 1 shows that the object was neither lost nor retained once too often.
    EXPECT_EQ(refs(params.progress()), 1);
    EXPECT_TRUE(params.shouldEndImageCreationHere(nullptr));
}

TEST(CreateImageParams, WithoutDelegateOrCallbackNothingIsAsked)
{
    KXCoreStackCreateImageParams params;
    EXPECT_FALSE(params.shouldEndImageCreationHere(nullptr));
    EXPECT_FALSE(params.shouldEndImageCreationHere(fakeBundle(0x80)));
    EXPECT_EQ(params.updateDisplayProgress("Masks", 1, 3), 0);

    QString seen;
    params.setDisplayProgressCB([&](const QString& stage, int current, int total) {
        seen = QString("%1 %2/%3").arg(stage).arg(current).arg(total);
        return 7;
    });
    // The callback travels with the copy. It captures the local string by reference, so it may be
    // called only while that string lives.
    const KXCoreStackCreateImageParams copy = params;
    EXPECT_EQ(copy.updateDisplayProgress("Masks", 1, 3), 7);
    EXPECT_EQ(seen, "Masks 1/3");
}

TEST(MaskPreview, MaskIsSetOnlyWithABundle)
{
    KXCoreViewMaskPreview preview;
    EXPECT_FALSE(preview.hasMask());
    // Index 0 is a valid index, yet without a bundle it doesn't make a mask; clearing puts the
    // index back to -1.
    preview.setMaskBundleIndex(0);
    EXPECT_FALSE(preview.hasMask());
    preview.clearMask();
    EXPECT_EQ(preview.maskBundleIndex(), -1);
    preview.setOverlayColor(QColor(0, 255, 0, 255));
    // Channels of 0 to 255 are stored as 0 to 1, so 255 becomes 1.
    EXPECT_EQ(preview.overlayColor(), (_KXVec4F {0, 1, 0, 1}));
}

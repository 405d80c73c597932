/*
 * Checks that a match-colour bundle keeps a reference picture itself and a colour table in its
 * filter, and when each of them is archived, loaded, cleared or needed for a render. The archive
 * test runs one bundle's state through a single dictionary: `createInfo` fills it, the test
 * removes or adds keys, and `loadInfo` or `reloadInfo` reads it into a second bundle, so its steps
 * depend on their order. The other two tests render outside a stack, once with the filter in place
 * and once without it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMatchColor.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Answers only the question of which kind of archive is being written, the one thing that varies
// between the `createInfo` calls below.
class ContextDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    explicit ContextDelegate(KXCoreStackArchiveContext context)
        : mContext(context)
    {
    }
    KXCoreStackArchiveContext context() override { return mContext; }

private:
    KXCoreStackArchiveContext mContext;
};

// The checks here do not end the test, so a failed cast gives the caller a null pointer.
KXSharedPtrCpp<KXCoreStackBundleMatchColor> makeMatchColor()
{
    auto bundle
        = KXDynamicCast<KXCoreStackBundleMatchColor>(makeBundle("bundle_match_color", {"KXCoreFilterMatchColor"}));
    EXPECT_TRUE(bundle && bundle->matchColorFilter());
    return bundle;
}

// Callers pass `reference().get()` from a temporary that dies at the end of that statement, so
// they count on the bundle keeping its own hold on the pixels.
KXImagePtr reference()
{
    const KXImagePtr pixels = KXImageMake({0, 0, 30, 20}, 8, 3);
    KXImageFillColor(pixels, {0.8f, 0.4f, 0.1f, 1}, 0, 2);
    return pixels;
}

} // namespace

TEST(MatchColorBundle, KeepsItsReferenceAndTableInDocumentsButNotInPresets)
{
    auto bundle = makeMatchColor();
    ASSERT_TRUE(bundle);
    bundle->setRefPixels(reference().get());
    const float table[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // `table` is an array here, so `sizeof` gives its full size in bytes: six floats, 24 bytes.
    bundle->matchColorFilter()->setColorData(CFData::make(table, sizeof table).get());
    bundle->matchColorFilter()->setColorDataDim(2);

    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    EXPECT_TRUE(info->contains(CFSTR("ref_pixels")));
    EXPECT_FALSE(info->contains(CFSTR("color_data"))) << "not without a delegate";
    // A delegate alone is not enough to get the table written: the context it reports decides.
    ContextDelegate preset(kKXCoreStackArchiveContextPreset);
    ASSERT_OK(bundle->createInfo(&preset, info));
    EXPECT_FALSE(info->contains(CFSTR("color_data")));
    // This archive has to be the last one written, because every load below starts from the table
    // and dimension it holds.
    ContextDelegate document(kKXCoreStackArchiveContextPhotoSettings);
    ASSERT_OK(bundle->createInfo(&document, info));
    EXPECT_EQ(info->find<int>(CFSTR("color_data_dimension")), 2);

    auto loaded = makeMatchColor();
    // Reading the table needs no delegate, although writing it does.
    ASSERT_OK(loaded->loadInfo(nullptr, info));
    ASSERT_TRUE(loaded->refPixels());
    EXPECT_EQ(KXImageGetBounds(loaded->refPixels()).width, 30);
    EXPECT_EQ(loaded->matchColorFilter()->colorDataDim(), 2);
    EXPECT_TRUE(loaded->matchColorFilter()->hasColorData());

    // `loaded` still has its table from the load above, so the load has to clear it actively
    // rather than skip the absent key.
    info->remove(CFSTR("color_data"));
    ASSERT_OK(loaded->loadInfo(nullptr, info));
    EXPECT_FALSE(loaded->matchColorFilter()->hasColorData()) << "an archive without the table clears it";

    ASSERT_OK(loaded->reset());
    EXPECT_FALSE(loaded->refPixels());
    EXPECT_FALSE(loaded->matchColorFilter()->hasColorData());

    // A dimension without its table is kept as read; no dictionary at all is refused.
    info->set(CFSTR("color_data_dimension"), 3);
    ASSERT_OK(loaded->reloadInfo(info));
    EXPECT_EQ(loaded->matchColorFilter()->colorDataDim(), 3);
    EXPECT_FALSE(loaded->matchColorFilter()->hasColorData());
    EXPECT_EQ(loaded->loadInfo(nullptr, nullptr), kKXErrBadParam);
    EXPECT_EQ(loaded->reloadInfo(nullptr), kKXErrBadParam);
    EXPECT_FLOAT_EQ(KXCoreStackBundleMatchColor::computeReferenceScaleFactor({0, 0, 600, 400}), 0.5f);
}

TEST(MatchColorBundle, ComputesItsTableFromThePhotoBelowOnlyInAStack)
{
    // The bundle is put into no model, so it has no controller to ask for the photo below.
    auto bundle = makeMatchColor();
    bundle->setRefPixels(reference().get());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // A reference and no table: the photo below is needed, and only a stack controller builds it.
    EXPECT_EQ(bundle->createImage(params, makeGreyImage().get(), out.outRef()), kKXErrNoObject);
    // The same call now succeeds, which ties the refusal above to the reference and not to the
    // parameters or the input.
    bundle->setRefPixels(nullptr);
    EXPECT_OK(bundle->createImage(params, makeGreyImage().get(), out.outRef())) << "nothing to match";
}

// A match-colour bundle without its filter (none, or one of another class) takes and drops a reference, archives and
// renders without a table, and refuses an archive that leaves it so, rather than reach through the missing filter.
TEST(MatchColorBundle, WithoutItsFilterItHasNoTableAndRefusesToLoad)
{
    // A complete archive, so that the refusals at the end can only come from the items put into
    // it.
    auto whole = makeMatchColor();
    CFMutableDictionaryPtr info;
    ASSERT_OK(whole->createInfo(nullptr, info));
    for (const QList<QString>& filters : {QList<QString> {}, QList<QString> {"KXTestCountingFilter"}}) {
        SCOPED_TRACE(filters.isEmpty() ? "no filter" : "another filter");
        auto bare = KXDynamicCast<KXCoreStackBundleMatchColor>(makeBundle("bundle_match_color", filters));
        ASSERT_TRUE(bare);
        ASSERT_FALSE(bare->matchColorFilter());
        bare->setRefPixels(reference().get());
        EXPECT_TRUE(bare->refPixels());
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> out;
        // A reference without a table made the render fail in the test above; with no filter to
        // take a table, none is asked for.
        EXPECT_OK(bare->createImage(params, makeGreyImage().get(), out.outRef())) << "no table to compute";
        CFMutableDictionaryPtr written;
        EXPECT_OK(bare->createInfo(nullptr, written));
        EXPECT_FALSE(written->contains(CFSTR("color_data")));
        EXPECT_OK(bare->reset());
        EXPECT_FALSE(bare->refPixels());
        // A copy keeps `info` whole for the second pass. The bundle's own items go into it, so the
        // archive describes the very bundle that loads it and lacks only the match-colour filter.
        CFMutableDictionaryPtr stripped = info->copy();
        stripped->set(kKXCoreStackKeyItems, written->get<CFArrayRef>(kKXCoreStackKeyItems));
        EXPECT_EQ(bare->loadInfo(nullptr, stripped.get()), kKXErrBadData);
        EXPECT_EQ(bare->reloadInfo(stripped.get()), kKXErrBadData);
    }
}

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <set>

namespace {

KXCoreMLSegmentAnythingPrompts points(int count, float shift = 0)
{
    KXCoreMLSegmentAnythingPrompts prompts;
    for (int i = 0; i < count; ++i)
        prompts.addPoint({10.0f * float(i) + shift, 5}, i % 2 == 1);
    return prompts;
}

/// The indices whose masks the state holds.
std::set<int64_t> held(const KXCoreMLSegmentAnythingMaskState& state)
{
    std::set<int64_t> indices;
    for (int64_t i = 0; i < int64_t(state.size()); ++i) {
        KXCoreMLSegmentAnythingMaskState probe(state);
        KXCoreMLSegmentAnythingPrompts prefix;
        for (int64_t k = 0; k <= i; ++k)
            prefix.addPrompt(state.prompts()[size_t(k)]);
        probe.setPrompts(prefix);
        if (probe.hasLatestPixels())
            indices.insert(i);
    }
    return indices;
}

class PresetDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    KXCoreStackArchiveContext context() override { return kKXCoreStackArchiveContextPreset; }
};

} // namespace

TEST(AISegmentAnythingState, TheMasksOfTheLastThreePrefixesAreKept)
{
    KXCoreMLSegmentAnythingMaskState state;
    EXPECT_TRUE(state.hasLatestPixels()) << "no prompts need no mask";
    int64_t index = 7;
    EXPECT_FALSE(state.latestMaskPixelsCopy(index));
    EXPECT_EQ(index, -1);

    const KXImagePtr mask = KXImageMake({0, 0, 4, 4}, 16, 1);
    // Five prompts added one at a time, each with its mask.
    for (int i = 1; i <= 5; ++i) {
        state.setPrompts(points(i));
        EXPECT_FALSE(state.hasLatestPixels());
        state.setMaskPixels(i - 1, mask.get());
        EXPECT_TRUE(state.hasLatestPixels());
    }
    EXPECT_EQ(held(state), (std::set<int64_t> {2, 3, 4}));
    ASSERT_TRUE(state.latestMaskPixelsCopy(index));
    EXPECT_EQ(index, 4);

    // A prompt moved by half a pixel is the same prompt.
    state.setPrompts(points(5, 0.5f));
    EXPECT_EQ(held(state), (std::set<int64_t> {2, 3, 4}));
    // Changing prompt 3 of 5 drops the masks from 3 on.
    KXCoreMLSegmentAnythingPrompts changed;
    for (int i = 0; i < 5; ++i)
        if (i == 3)
            changed.addRect({0, 0, 20, 20}, false);
        else
            changed.addPrompt(points(5)[size_t(i)]);
    state.setPrompts(changed);
    EXPECT_EQ(held(state), (std::set<int64_t> {2}));

    // The matting version keeps the masks; the model version and paint-out don't.
    state.setMattingVersion(2);
    EXPECT_EQ(held(state), (std::set<int64_t> {2}));
    KXCoreMLSegmentAnythingMaskState copy(state);
    EXPECT_EQ(copy, state);
    EXPECT_EQ(held(copy), (std::set<int64_t> {2}));
    state.setPaintOut(true);
    EXPECT_TRUE(held(state).empty());
    copy.setVersionID(4);
    EXPECT_TRUE(held(copy).empty());
    EXPECT_NE(copy, state);

    // A turned state carries its prompts and no masks.
    KXCoreMLSegmentAnythingMaskState fresh;
    fresh.setPrompts(points(2));
    fresh.setMaskPixels(1, mask.get());
    QMatrix4x4 shift;
    shift.translate(100, 0);
    const auto moved = fresh.transformed(shift);
    EXPECT_FLOAT_EQ(moved->prompts()[1].point.x, 110);
    EXPECT_FALSE(moved->latestMaskPixelsCopy());
    _KXRectF from {0, 0, 100, 100};
    _KXRectF to {0, 0, 200, 50};
    const auto remapped = fresh.containerRectChanged(from, to);
    EXPECT_FLOAT_EQ(remapped->prompts()[1].point.x, 20);
    EXPECT_FLOAT_EQ(remapped->prompts()[1].point.y, 2.5f);
}

// A move swaps: the target takes the source's fields and masks, the source the target's.
TEST(AISegmentAnythingState, AMoveSwapsEveryField)
{
    const KXImagePtr mask = KXImageMake({0, 0, 4, 4}, 16, 1);
    KXCoreMLSegmentAnythingMaskState source;
    source.setVersionID(3);
    source.setPrompts(points(2));
    source.setMaskPixels(1, mask.get());
    source.setPaintOut(false);
    source.setMattingVersion(2);
    KXCoreMLSegmentAnythingMaskState target;
    target.setPrompts(points(1));
    target.setPaintOut(true);

    target = std::move(source);
    EXPECT_EQ(target.versionID(), 3);
    EXPECT_EQ(target.prompts().size(), 2u);
    EXPECT_FALSE(target.paintOut());
    EXPECT_EQ(target.mattingVersion(), 2);
    EXPECT_EQ(held(target), (std::set<int64_t> {1}));
    EXPECT_EQ(source.versionID(), 0);
    EXPECT_EQ(source.prompts().size(), 1u);
    EXPECT_TRUE(source.paintOut());
    EXPECT_EQ(source.mattingVersion(), -1);
    EXPECT_TRUE(held(source).empty());

    KXCoreMLSegmentAnythingMaskState built(std::move(target));
    EXPECT_EQ(built.versionID(), 3);
    EXPECT_EQ(held(built), (std::set<int64_t> {1}));
    EXPECT_EQ(target.versionID(), 0);
    EXPECT_TRUE(target.prompts().empty());
    EXPECT_TRUE(held(target).empty());
}

TEST(AISegmentAnythingState, TheArchiveKeepsPromptsAndSettings)
{
    KXCoreMLSegmentAnythingMaskState state;
    KXCoreMLSegmentAnythingPrompts prompts;
    prompts.addPoint({3, 4}, false);
    prompts.addRect({1, 2, 30, 40}, true);
    state.setPrompts(prompts);
    state.setVersionID(2);
    state.setPaintOut(true);
    state.setMattingVersion(3);
    CFMutableDictionaryPtr info;
    ASSERT_OK(state.createInfo(nullptr, info));
    EXPECT_EQ(info->get(CFSTR("version"), 0), 2);
    EXPECT_EQ(info->get(CFSTR("matting_version"), 0), 3);
    const auto archived = info->find<CFArrayRef>(CFSTR("prompts"));
    ASSERT_TRUE(archived && *archived);
    ASSERT_EQ((*archived)->count(), 2);
    EXPECT_TRUE(CFCast<CFDictionary>((*archived)->at(1))->get(CFSTR("negative_sample"), false));

    KXCoreMLSegmentAnythingMaskState loaded;
    ASSERT_OK(loaded.loadInfo(nullptr, info.get()));
    EXPECT_EQ(loaded, state);
    EXPECT_EQ(loaded.prompts()[1].rect, (_KXRectF {1, 2, 30, 40}));

    // A preset leaves the matting version out; an archive without a version is version 513.
    PresetDelegate preset;
    CFMutableDictionaryPtr forPreset;
    ASSERT_OK(state.createInfo(&preset, forPreset));
    EXPECT_FALSE(forPreset->contains(CFSTR("matting_version")));
    info->remove(CFSTR("version"));
    ASSERT_OK(loaded.loadInfo(nullptr, info.get()));
    EXPECT_EQ(loaded.versionID(), KXCoreMLSegmentAnythingMaskState::kArchiveDefaultVersion);

    // A prompt of an unknown type spoils the load, which leaves the state as it was.
    const CFMutableDictionaryPtr bad = info->copy();
    const CFMutableArrayPtr badPrompts = (*archived)->copy();
    CFMutableDictionaryPtr odd = CFCast<CFDictionary>((*archived)->at(0))->copy();
    odd->set(CFSTR("type"), 5);
    badPrompts->append(odd.get());
    bad->set(CFSTR("prompts"), badPrompts.get());
    EXPECT_EQ(loaded.loadInfo(nullptr, bad.get()), kKXErrBadParam);
    EXPECT_EQ(loaded.size(), 2u);
}

// A colour mask stored before its segment-anything state kept a matting version opens on a machine without a matting
// model: the version stays unresolved, to be the latest when the mask is built.
TEST(AISegmentAnythingState, AColourMaskWithoutAMattingVersionOpensWithoutAMattingModel)
{
    KXCoreMLInferenceService::sharedInstance().archiveManager().clear();
    int latest = -1;
    ASSERT_NE(KXCoreMLImageMatting::latestVersion(latest), kKXNoError) << "no matting model is installed";

    KXCoreMLSegmentAnythingMaskState state;
    state.setPrompts(points(2));
    state.setMattingVersion(2);
    KXCoreStackMaskBundleColor mask;
    ASSERT_OK(mask.setSegmentAnythingMaskState(&state));
    CFMutableDictionaryPtr info;
    ASSERT_OK(mask.createInfo(nullptr, info));
    const CFDictionaryRef stored = info->get<CFDictionaryRef>(CFSTR("segment_anything_mask_state"), nullptr);
    ASSERT_TRUE(stored);
    const CFMutableDictionaryPtr older = stored->copy();
    older->remove(CFSTR("matting_version"));
    info->set(CFSTR("segment_anything_mask_state"), older.get());
    // The mask itself is older still: its quick-mask matting version is looked up, and finding none is no error.
    info->remove(CFSTR("ai_quickmask_matting_version"));

    KXCoreStackMaskBundleColor loaded;
    ASSERT_OK(loaded.loadInfo(nullptr, info.get()));
    EXPECT_EQ(loaded.aiQuickMaskMattingVersion(), -1);
    ASSERT_TRUE(loaded.segmentAnythingMaskState());
    EXPECT_EQ(loaded.segmentAnythingMaskState()->mattingVersion(), -1);
    EXPECT_EQ(loaded.segmentAnythingMaskState()->size(), 2u);

    // A state loaded again from such a record keeps the version it had.
    KXCoreMLSegmentAnythingMaskState again;
    again.setMattingVersion(5);
    ASSERT_OK(again.loadInfo(nullptr, older.get()));
    EXPECT_EQ(again.mattingVersion(), 5);
}

// AI masks stored without a matting version open on a machine without a matting model, their version unresolved.
TEST(AISegmentAnythingState, AIMasksWithoutAMattingVersionOpenWithoutAMattingModel)
{
    KXCoreMLInferenceService::sharedInstance().archiveManager().clear();
    int latest = -1;
    ASSERT_NE(KXCoreMLImageMatting::latestVersion(latest), kKXNoError) << "no matting model is installed";

    KXCoreStackMaskBundleMaskAI first;
    first.setCategories({3});
    CFMutableDictionaryPtr info;
    ASSERT_OK(first.createInfo(nullptr, info));
    info->remove(CFSTR("matting_version"));
    KXCoreStackMaskBundleMaskAI loadedFirst;
    ASSERT_OK(loadedFirst.loadInfo(nullptr, info.get()));
    CFMutableDictionaryPtr again;
    ASSERT_OK(loadedFirst.createInfo(nullptr, again));
    EXPECT_EQ(again->get(CFSTR("matting_version"), 7), -1);
    EXPECT_EQ(loadedFirst.categories(), (std::set<unsigned int> {3}));

    KXCoreStackMaskBundleMaskAI2 second;
    second.setCategories({2});
    ASSERT_OK(second.createInfo(nullptr, info));
    info->remove(CFSTR("ai_quickmask_matting_version"));
    KXCoreStackMaskBundleMaskAI2 loadedSecond;
    ASSERT_OK(loadedSecond.loadInfo(nullptr, info.get()));
    EXPECT_EQ(loadedSecond.mattingVersion(), -1);
}

// A state stored without a matting version takes the latest installed one.
TEST(AISegmentAnythingState, AStateWithoutAMattingVersionTakesTheLatestInstalledOne)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    registerModelArchive(
        writeModelArchive(folder.path(), "ImageMatting4", problemManifest("image-matting", 4), QByteArray("model")));
    int latest = -1;
    ASSERT_OK(KXCoreMLImageMatting::latestVersion(latest));
    ASSERT_EQ(latest, 4);

    KXCoreMLSegmentAnythingMaskState state;
    state.setPrompts(points(1));
    CFMutableDictionaryPtr info;
    ASSERT_OK(state.createInfo(nullptr, info));
    info->remove(CFSTR("matting_version"));
    KXCoreMLSegmentAnythingMaskState loaded;
    ASSERT_OK(loaded.loadInfo(nullptr, info.get()));
    EXPECT_EQ(loaded.mattingVersion(), 4);
    QFile::remove(installedModelArchivePath("ImageMatting4"));
    KXCoreMLInferenceService::sharedInstance().archiveManager().clear();
}

// What an archive can hold that is no prompt list: the load refuses it, or reads it as no prompts, and never reads
// through what isn't there.
TEST(AISegmentAnythingState, RefusesWhatItCannotTake)
{
    const auto archiveWithPrompts = [](CFMutableArrayPtr prompts) {
        CFMutableDictionaryPtr info = __CFDictionary::make();
        info->set(CFSTR("prompts"), prompts.get());
        info->set(CFSTR("matting_version"), 1);
        return info;
    };
    const struct {
        const char* input;
        CFMutableDictionaryPtr info;
        int expected;
        size_t prompts;
    } rows[] = {
        {"a prompt that is a number, not a dictionary", archiveWithPrompts(__CFArray::make({5})), kKXErrBadParam, 2},
        {"no archive at all", nullptr, kKXNoError, 0},
    };
    for (const auto& row : rows) {
        KXCoreMLSegmentAnythingMaskState state;
        state.setPrompts(points(2));
        EXPECT_EQ(state.loadInfo(nullptr, row.info.get()), row.expected) << row.input;
        EXPECT_EQ(state.size(), row.prompts) << row.input;
    }
}

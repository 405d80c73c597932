/*
 * Checks the parts of the preview service that work without starting it: state and flag names, the
 * rules for queueing and finishing, job parameters and the list of mip levels. Protected state
 * rules are reached through a subclass that only widens access, and no test initializes the
 * service. Each test builds its own objects, so the tests share no state and need no order among
 * themselves.
 */
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/PreviewService/KXMipList.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

/// Reaches the service's protected state rules without a running service.
class StateRules : public KXPreviewSvc {
public:
    using KXPreviewSvc::isValidStateToQueueJob;
    using KXPreviewSvc::setEntryStateToNotProcessing;
};

TEST(PreviewSvcStates, NamesAndRules)
{
    EXPECT_EQ(KXPreviewSvc::getNameForPreviewState(kPreviewEntryCompositeTooSmall), "kPreviewEntryCompositeTooSmall");
    // A value outside the named states, below or above, yields an empty name.
    for (int unnamed : {8, -1, 9})
        EXPECT_EQ(KXPreviewSvc::getNameForPreviewState(KXPreviewSvcState(unnamed)), "");
    EXPECT_EQ(KXPreviewSvc::getNameFromPreviewFlags(0), "");
    // Bits without a name are skipped and leave no stray separator behind.
    EXPECT_EQ(KXPreviewSvc::getNameFromPreviewFlags(64 + 256 + 1024), "");
    // Names come out in ascending bit order, joined by a comma and a space.
    EXPECT_EQ(KXPreviewSvc::getNameFromPreviewFlags(2 + 4 + 8),
              "kKXImageFormatGetMetaData, kKXImageFormatExtractThumbnail, kKXImageFormatBySize");
    EXPECT_EQ(KXPreviewSvc::getNameFromPreviewFlags(128 + 512),
              "kKXImageFormatCompositePreview, kKXImageFormatGetComposite");
    StateRules rules;
    // The loop runs one past the last named state. States 3, 4 and 8 are neither final nor
    // queueable, so the two rules are not opposites of each other.
    for (int state = 0; state <= 8; ++state) {
        const bool final = state == 1 || state == 5 || state == 7;
        const bool queueable = state == 0 || state == 2 || state == 6;
        EXPECT_EQ(rules.isFinalState(KXPreviewSvcState(state)), final) << state;
        EXPECT_EQ(rules.isValidStateToQueueJob(KXPreviewSvcState(state)), queueable) << state;
    }
}

TEST(PreviewSvcStates, PuttingBackToRest)
{
    StateRules rules;
    struct Case {
        KXPreviewSvcState from;
        bool oneShot;
        KXPreviewSvcState to;
    };
    // The first five states are already at rest and stay as they are, even FileNotValid with
    // one-shot set. Only the last two rows move: without one-shot the entry becomes Good, with it
    // NoMoreProcessing.
    for (const Case& c : {Case {kPreviewEntryError, false, kPreviewEntryError},
                          Case {kPreviewEntryNoMoreProcessing, false, kPreviewEntryNoMoreProcessing},
                          Case {kPreviewEntryFileNotValid, true, kPreviewEntryFileNotValid},
                          Case {kPreviewEntryCompositeTooSmall, false, kPreviewEntryCompositeTooSmall},
                          Case {kPreviewEntryCancelled, false, kPreviewEntryCancelled},
                          Case {kPreviewEntryEmpty, false, kPreviewEntryGood},
                          Case {kPreviewEntryLoading, true, kPreviewEntryNoMoreProcessing}}) {
        const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
        entry->setState(c.from);
        entry->setOneShot(c.oneShot);
        rules.setEntryStateToNotProcessing(entry);
        EXPECT_EQ(entry->getState(), c.to) << c.from;
    }
}

TEST(PreviewSvcStates, RefusedInputs)
{
    StateRules rules;
    struct Case {
        const char* input;
        std::function<void()> run;
    };
    // This case has no expectation: it passes if the call returns on a null entry instead of
    // dereferencing it.
    const Case cases[] = {
        {"no entry to put back to rest", [&] { rules.setEntryStateToNotProcessing(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        c.run();
    }
}

TEST(PreviewSvcParams, DefaultsPriorityAndValidity)
{
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>();
    EXPECT_EQ(params->priority(), -1);
    EXPECT_EQ(params->originalPriority(), -1);
    EXPECT_EQ(params->stateID(), -1);
    EXPECT_EQ(params->getClient(), -1);
    EXPECT_EQ(params->threads(), 1);
    EXPECT_TRUE(params->readFromDiskCache() && params->retainInMemory() && params->cacheResults());
    EXPECT_TRUE(params->applyColorProfile() && params->applySettingsIfNotCached() && params->saveToDiskCache());
    EXPECT_EQ(params->blurhashAspectRatio(), 1.0f);
    EXPECT_EQ(params->resizeImplementation(), 1);
    EXPECT_FALSE(params->valid()) << "no path";
    // Setting -1 must not count as the first priority, or the 5 set below would not be recorded as
    // the original.
    params->setPriority(-1);
    EXPECT_EQ(params->originalPriority(), -1);
    params->setUrl(KXQtPath("/photos/a.jpg"));
    params->setJobFlags(8);
    EXPECT_FALSE(params->valid()) << "flags without a priority";
    // The first real priority is kept as the original while later ones replace only the current
    // one: 5 then 7 leaves 7 current and 5 original.
    params->setPriority(5);
    params->setPriority(7);
    EXPECT_EQ(params->priority(), 7);
    EXPECT_EQ(params->originalPriority(), 5);
    EXPECT_TRUE(params->valid());

    // The key derives from the path until an explore key is set, which then takes precedence. With
    // neither, it is empty.
    EXPECT_EQ(params->makeDiskCacheKey(), KXImageCache::makeID(KXQtPath("/photos/a.jpg")));
    params->setExploreKey(KXExploreKey(std::string("key-1"), KXExploreKey::kOriginExploreService));
    EXPECT_EQ(params->makeDiskCacheKey(), "key-1");
    EXPECT_EQ(KXMakeShared<KXPreviewSvcParams>()->makeDiskCacheKey(), "");
}

TEST(PreviewSvcParams, ComputeStepsComeBackByStageInOrder)
{
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>();
    EXPECT_TRUE(params->findComputeSteps(KXPreviewSvcParams::kComputeStepAfterLoad).isEmpty());
    // Each step returns its own number, so the results below show which steps came back and in
    // what order. The 9 belongs to the other stage and must not appear.
    params->addComputeStep(KXPreviewSvcParams::kComputeStepAfterLoad, false, [](auto*, auto*, auto*) { return 1; });
    params->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, true, [](auto*, auto*, auto*) { return 9; });
    params->addComputeStep(KXPreviewSvcParams::kComputeStepAfterLoad, true, [](auto*, auto*, auto*) { return 2; });
    const auto steps = params->findComputeSteps(KXPreviewSvcParams::kComputeStepAfterLoad);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].step(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(steps[1].step(nullptr, nullptr, nullptr), 2);
    EXPECT_TRUE(steps[1].runWhenCached);
    params->setPhotoSettings(nullptr);
    EXPECT_FALSE(params->hasPhotoSettings());
    // Starts as a non-null dummy, never dereferenced, so the null check below proves that a failed
    // lookup resets the output.
    KXNDPresetWrapper* found = reinterpret_cast<KXNDPresetWrapper*>(1);
    EXPECT_FALSE(params->getSettings("type", found));
    EXPECT_EQ(found, nullptr);
}

TEST(PreviewSvcMipList, LevelsReferencesAndTurns)
{
    const KXSharedPtrCpp<KXMipList> mips = KXMakeShared<KXMipList>();
    EXPECT_TRUE(mips->empty());
    EXPECT_EQ(mips->memoryKB(), 0u);
    // Turning an empty list succeeds rather than reporting an error.
    EXPECT_OK(mips->rotate90(true));
    const KXImagePtr first = KXImageMake({0, 0, 64, 32}, 8, 4);
    const KXImagePtr second = KXImageMake({0, 0, 32, 16}, 8, 4);
    mips->add(1, first);
    // Adding the same image to the same level again must not leak a reference: the count stays 2,
    // one for the local pointer and one for the list.
    mips->add(1, first);
    EXPECT_EQ(first->RefCount(), 2) << "one reference, held by the list";
    mips->add(3, second);
    EXPECT_EQ(mips->mipAtLevel(2), nullptr);
    // Four bytes a pixel: 8192 bytes plus 2048 bytes is 10240, or 10 KB. The gap at level 2 adds
    // nothing.
    EXPECT_EQ(mips->memoryKB(), uint64_t(64 * 4 * 32 + 32 * 4 * 16) / 1024);
    ASSERT_OK(mips->rotate90(true));
    EXPECT_EQ(KXImageGetWidth(mips->mipAtLevel(1)), 32);
    EXPECT_EQ(KXImageGetHeight(mips->mipAtLevel(1)), 64);
    EXPECT_EQ(first->RefCount(), 1) << "the turned image replaced it";

    const KXSharedPtrCpp<KXMipList> other = KXMakeShared<KXMipList>();
    other->add(3, first);
    other->add(4, first);
    KXMipList& target = *mips;
    // Assignment merges rather than replaces: level 1 survives, level 4 is added, and level 3,
    // held by both, takes the source's image.
    target = *other;
    EXPECT_EQ(mips->levels(), (QList<int> {1, 3, 4}));
    EXPECT_EQ(mips->mipAtLevel(3), first.get());
    const KXSharedPtrCpp<KXMipList> holes = KXMakeShared<KXMipList>();
    holes->add(3, nullptr);
    holes->add(4, second);
    // Unlike the assignment above, this fills only levels without an image, so level 4 keeps its
    // own although the source has one there too.
    holes->addMips(*other);
    EXPECT_EQ(holes->mipAtLevel(3), first.get()) << "a null level is filled";
    EXPECT_EQ(holes->mipAtLevel(4), second.get()) << "a held level stays";
    mips->clear();
    EXPECT_TRUE(mips->empty());
    EXPECT_TRUE(mips->levels().isEmpty());
}

} // namespace

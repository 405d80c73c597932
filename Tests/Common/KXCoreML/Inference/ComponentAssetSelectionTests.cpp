/*
 * Checks that the pick among the listed assets depends on what runs here, then on version, then on
 * place in the list.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

TEST(ComponentModelAssets, BestIsTheNewestThatRunsHereAndTheEarlierOfEquals)
{
    const KXCoreMLInferenceService& manager = KXCoreMLInferenceService::sharedInstance();
    KXComponentMgrAsset best;
    // b and c tie at 2 and b stands first; the 9 loses because an mlmodelc asset does not run
    // here.
    ASSERT_OK(manager.selectBestComponentManagerAsset({modelAsset("a", 1, {}), modelAsset("b", 2, {}),
                                                       modelAsset("c", 2, {}), modelAsset("apple", 9, {}, "mlmodelc")},
                                                      best));
    EXPECT_EQ(best.uuid, "b");

    // The marked uuid would reveal a failing call that writes to its result.
    KXComponentMgrAsset untouched;
    untouched.uuid = "kept";
    EXPECT_EQ(manager.selectBestComponentManagerAsset({modelAsset("apple", 9, {}, "mlmodelc")}, untouched),
              kKXErrNoSuitableAsset);
    EXPECT_EQ(manager.selectBestComponentManagerAsset({}, untouched), kKXErrNoSuitableAsset);
    EXPECT_EQ(untouched.uuid, "kept");
}

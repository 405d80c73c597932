#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// The service starts once per process: its shutdown is final.
class ServiceEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        startDefaultConfig();
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    }
    void TearDown() override { KXCoreMLInferenceService::sharedInstance().shutdown(); }
};

testing::Environment* const kServiceEnvironment = testing::AddGlobalTestEnvironment(new ServiceEnvironment);

} // namespace

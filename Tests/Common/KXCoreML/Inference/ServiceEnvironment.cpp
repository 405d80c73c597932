#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {

/// The service starts once per process: its shutdown is final.
class ServiceEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        writeUsersDeviceChoices();
        startDefaultConfig();
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    }
    void TearDown() override { KXCoreMLInferenceService::sharedInstance().shutdown(); }

private:
    /// What a user chose on an earlier run: the CPU for one model, and for another a GPU that this machine hasn't.
    /// The configuration is read, as at every start, before the ML devices are known.
    static void writeUsersDeviceChoices()
    {
        const QString folder
            = KXQtPathUtils::getUserAppDataPathForProduct(CFStringToQString(kKXProductPriskLayers), {}, true);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/KXConfig.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"class_id": "KXConfigModel", "version": 1, "children": [
            {"class_id": "inference_service", "display_name": "Inference service", "items": [
                {"name": "devices", "display_name": "Devices", "value_type": 1000, "value": [
                    {"model": "kx.test.on-cpu", "device": [-1, -1, -1]},
                    {"model": "kx.test.on-gone-gpu", "device": [4318, 9999, 0]}]}]}]})");
    }
};

testing::Environment* const kServiceEnvironment = testing::AddGlobalTestEnvironment(new ServiceEnvironment);

} // namespace

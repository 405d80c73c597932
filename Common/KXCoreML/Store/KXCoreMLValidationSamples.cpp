#include "Common/KXCoreML/Store/KXCoreMLValidationSamples.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXUtils.h"

#include <chrono>
#include <map>
#include <mutex>

namespace {

std::mutex gSlotsMutex;
std::map<std::string, int>* gSlots = nullptr; // Guarded by `gSlotsMutex`; lives until the process ends.

} // namespace

bool KXCoreMLValidationSamples::claimValidationSampleSlot(CFStringRef modelID)
{
    std::string key = CFStringToStdString(modelID);
    if (key.empty())
        key = "unknown";
    std::lock_guard lock(gSlotsMutex);
    if (!gSlots)
        gSlots = new std::map<std::string, int>;
    int& count = (*gSlots)[key];
    if (count >= kMaxSamplesPerModel)
        return false;
    ++count;
    return true;
}

CFMutableDictionaryPtr
KXCoreMLValidationSamples::createValidationSampleDictionary(CFStringRef modelID, uint64_t jobID, uint64_t batchIndex,
                                                            const std::vector<KXCoreMLFeatureValue>& inputs,
                                                            const std::vector<KXCoreMLFeatureValue>& outputs)
{
    const CFMutableDictionaryPtr inputValues = KXCoreMLTensorSerialization::createFeatureValuesDictionary(inputs);
    const CFMutableDictionaryPtr outputValues = KXCoreMLTensorSerialization::createFeatureValuesDictionary(outputs);
    const CFStringPtr sampleID = CFString::fromUTF8(
        QString::asprintf("job-%llu-batch-%llu", (unsigned long long)jobID, (unsigned long long)batchIndex)
            .toStdString());
    CFMutableDictionaryPtr sample = CFDictionary::make();
    if (!modelID || !inputValues || !outputValues || !sampleID || !sample)
        return {};
    sample->set(CFSTR("schema_version"), int64_t(1));
    sample->set(CFSTR("model_id"), CFTypePtr::retain(modelID));
    sample->set(CFSTR("sample_id"), sampleID);
    sample->set(CFSTR("job_id"), int64_t(jobID));
    sample->set(CFSTR("batch_index"), int64_t(batchIndex));
    sample->set(CFSTR("inputs"), inputValues);
    sample->set(CFSTR("outputs"), outputValues);
    return sample;
}

void KXCoreMLValidationSamples::writeValidationSample(CFStringRef modelID, uint64_t jobID, uint64_t batchIndex,
                                                      const std::vector<KXCoreMLFeatureValue>& inputs,
                                                      const std::vector<KXCoreMLFeatureValue>& outputs)
{
    if (!modelID || !claimValidationSampleSlot(modelID))
        return;
    const int status = [&]() -> int {
        CFURLPtr diagnostics;
        KX_TRY(KXFileMgrGetFolderPathCopy(kKXFolderDomainUser, kKXFolderTypeDiagnostics, CFSTR("+raw"),
                                          diagnostics.out()));
        KX_REQUIRE(diagnostics, kKXErrMemory);
        const CFURLPtr examples
            = diagnostics->appending(CFStringToQString(modelID) + ".kxml", true)->appending("examples", true);
        KX_REQUIRE(examples, kKXErrMemory);
        if (!KXFileMgrPathExists(examples))
            KX_TRY(KXFileMgrCreateDirectory(examples));
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const QString name = QString::asprintf(
            "job-%llu-batch-%llu-%llu.plist", (unsigned long long)jobID, (unsigned long long)batchIndex,
            (unsigned long long)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        const CFURLPtr path
            = CFURLPtr::adopt(KXFileMgrCreateUniquePathName(examples, CFString::make(name).get(), true));
        KX_REQUIRE(path, kKXErrMemory);
        const CFMutableDictionaryPtr sample
            = createValidationSampleDictionary(modelID, jobID, batchIndex, inputs, outputs);
        KX_REQUIRE(sample, kKXErrMemory);
        CFDataPtr data;
        KX_TRY(KXUtilsCreatePropertyListData(sample.get(), kCFPropertyListBinaryFormat_v1_0, data.out()));
        KX_TRY(KXFileMgrWriteFileContents(data, path));
        return kKXNoError;
    }();
    if (status != kKXNoError)
        KXLog("Inference: Failed to write CoreML diagnostic sample err=%d", status);
}

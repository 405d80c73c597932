/*
 * Runs models on accelerators, compares the outputs with a reference and writes the results as
 * rows of a CSV report. modelValidationReport drives it: it opens the file, has
 * collectValidationTargets pair models with devices, writes the skipped models and then handles
 * the targets one by one. The reference is either outputs recorded in example files or a CPU run
 * whose inputs are then replayed on the target. Both kinds of run go through runValidation, which
 * uses the shared model cache under mCacheMutex. A model that fails to run becomes a row and does
 * not stop the report, whereas cancellation does.
 */
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLReportUtils.h"
#include "Common/KXCoreML/Inference/KXCoreMLValidationComparison.h"
#include "Common/KXCoreML/Inference/KXCoreMLValidationFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXUtils.h"

#include <QCoreApplication>

#include <fstream>
#include <random>
#include <set>

namespace {

constexpr size_t kMaxExamples = 5;

struct KXCoreMLValidationTarget {
    KXString modelID;
    KXCoreMLManifest manifest;
    KXCoreMLArchiveDeviceSource source;
};

struct KXCoreMLValidationSkippedModel {
    KXString modelID;
    KXCoreMLManifest manifest;
    KXCoreMLArchiveDeviceSource source;
    std::string failureCategory;
    std::string notes;
};

// With empty outputs, an example can only supply inputs, and the CPU has to produce the reference
// for them.
struct KXCoreMLValidationExample {
    std::vector<KXCoreMLFeatureValue> inputs;
    std::vector<KXCoreMLFeatureValue> outputs;
};

// The 24 names must keep the order in which writeValidationRow streams its values, since nothing
// else ties a value to its column. A new column has to go into both at the same position.
constexpr const char* kHeader
    = "timestamp,model_id,target_execution_provider,target_device_name,vendor_id,device_id,"
      "overall_status,failure_category,comparison_status,reference_error,target_error,sample_count,"
      "sample_source,passed_samples,failed_samples,warning_samples,output_name,max_abs_error,mean_abs_error,"
      "rmse,normalized_rmse,p95_abs_error,percent_over_tolerance,notes\n";

// Creates the folder if it is missing and asks for a unique path in it based on report.csv. A path
// that exists but is not a folder gives kKXErrBadParam. On success the caller's pointer owns the
// URL.
int createReportFileURL(CFURLRef folder, CFURLPtr& file)
{
    if (!KXFileMgrPathExists(folder))
        KX_TRY(KXFileMgrCreateDirectory(folder));
    KX_REQUIRE(KXFileMgrIsDir(folder), kKXErrBadParam);
    file = KXAdoptC(KXFileMgrCreateUniquePathName(folder, CFSTR("report.csv"), true));
    KX_REQUIRE(file, kKXErrMemory);
    return kKXNoError;
}

// Identifies a source by provider, vendor and device ID. Provider "EP" with vendor 1 and device 23
// gives "EP|1|23"; the separators keep it apart from vendor 12 with device 3. The device must not
// be null.
std::string validationTargetKey(const KXCoreMLArchiveDeviceSource& source)
{
    return source.device->executionProvider + "|" + std::to_string(source.device->id.vendorID) + "|"
         + std::to_string(source.device->id.deviceID);
}

// Fills result with at most kMaxExamples examples from the model's own folder below examples. The
// list is cleared first, so a null argument or a folder that can't be listed leaves it empty, and
// validation goes on without real inputs.
void loadValidationExamples(CFStringRef modelID, CFURLRef examples, std::vector<KXCoreMLValidationExample>& result)
{
    result.clear();
    if (!modelID || !examples) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }
    const CFURLPtr folder = examples->appending(CFStringToQString(modelID) + ".kxml/examples", true);
    if (!folder) {
        KX_LOGGED(kKXErrMemory);
        return;
    }
    CFArrayPtr paths;
    if (KX_LOGGED(KXFileMgrGetFolderPathsCopy(folder, false, true, paths.out())) != kKXNoError || !paths)
        return;
    for (const CFTypePtr& path : *paths) {
        const CFURLPtr file = KXAdoptC(KXFileMgrCreateFileSystemRepresentation(CFCast<CFString>(path), false));
        CFDataPtr data;
        if (KX_LOGGED(KXFileMgrGetFileContentsCopy(file, data.out())) != kKXNoError)
            return;
        CFTypePtr list;
        // A file that is no property list, or that has no decodable inputs, is passed over so that
        // a stray file does not end the scan.
        if (KXUtilsCreatePropertyListFromData(data, kCFPropertyListImmutable, list.out()) != kKXNoError)
            continue;
        const CFDictionaryRef root = CFCast<CFDictionary>(list);
        const CFDictionaryRef inputs = root ? CFCast<CFDictionary>(root->value(CFSTR("inputs"))) : nullptr;
        KXCoreMLValidationExample example;
        if (!inputs || KXCoreMLTensorSerialization::featureValuesFromDictionary(inputs, example.inputs) != kKXNoError)
            continue;
        // Outputs are optional, so the result of decoding them is ignored and the example still
        // counts for its inputs. root can't be null here, because inputs was found in it.
        if (const CFDictionaryRef outputs = CFCast<CFDictionary>(root->value(CFSTR("outputs"))))
            KXCoreMLTensorSerialization::featureValuesFromDictionary(outputs, example.outputs);
        result.push_back(std::move(example));
    }
    // Shuffling before the cut makes the choice independent of the folder order. Of 12 usable
    // files 5 random ones stay; of 3, all stay. The seed is drawn anew on each call, so two
    // reports may rest on different examples.
    std::mt19937 generator(std::random_device {}());
    std::shuffle(result.begin(), result.end(), generator);
    if (result.size() > kMaxExamples)
        result.resize(kMaxExamples);
}

// The defaults describe a row for which nothing ran, which is why skipped models pass an empty
// initializer. Canceled rows initialize it by position, so the order of the fields matters.
struct RowCounts {
    int referenceError = 0;
    int targetError = 0;
    uint64_t samples = 0;
    const char* source = "none";
    uint64_t passed = 0;
    uint64_t failed = 0;
};

// Writes one line in the column order of kHeader. A null device, as for a skipped model, gives
// empty names and zero IDs. Non-empty notes take the place of the comparison's own.
void writeValidationRow(std::ofstream& file, const KXString& modelID, const std::shared_ptr<KXCoreMLDevice>& device,
                        const char* overall, const std::string& category, const RowCounts& counts,
                        const KXCoreMLValidationComparison& comparison, const std::string& notes)
{
    file << csvQuoted(currentLocalTimestamp()) << ',' << csvQuoted(utf8StringFromCFString(modelID.toCFString())) << ','
         << csvQuoted(device ? device->executionProvider : "") << ',' << csvQuoted(device ? device->name : "") << ','
         << (device ? device->id.vendorID : 0) << ',' << (device ? device->id.deviceID : 0) << ',' << csvQuoted(overall)
         << ',' << csvQuoted(category) << ',' << csvQuoted(comparison.status) << ',' << counts.referenceError << ','
         << counts.targetError << ',' << counts.samples << ',' << csvQuoted(counts.source) << ',' << counts.passed
         << ',' << counts.failed << ',' << comparison.warningSamples << ',' << csvQuoted(comparison.outputName) << ','
         << comparison.maxAbsError << ',' << comparison.meanAbsError << ',' << comparison.rmse << ','
         << comparison.normalizedRMSE << ',' << comparison.p95AbsError << ',' << comparison.percentOverTolerance << ','
         << csvQuoted(notes.empty() ? comparison.notes : notes) << '\n';
    // Flushing each row keeps the finished ones in the file even if a later run brings the process
    // down.
    file.flush();
}

// For rows without a comparison: the error measures keep the defaults of their type.
KXCoreMLValidationComparison statusOnly(const char* status)
{
    KXCoreMLValidationComparison comparison;
    comparison.status = status;
    return comparison;
}

/// Each model's distinct accelerators to validate on, those that support the model first; a model that no
/// accelerator may run is skipped.
void collectValidationTargets(const std::unordered_map<KXString, KXCoreMLManifest>& manifests,
                              KXCoreMLArchiveManager& archives, const KXCoreMLConfigureParams& base,
                              const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                              std::vector<KXCoreMLValidationTarget>& targets,
                              std::vector<KXCoreMLValidationSkippedModel>& skipped)
{
    // The CPU is left out because it serves as the reference.
    std::vector<std::shared_ptr<KXCoreMLDevice>> accelerators;
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        if (!(device->id == kKXCoreMLDeviceIDCPU))
            accelerators.push_back(device);
    }
    for (const auto& [modelID, manifest] : manifests) {
        std::vector<KXCoreMLArchiveDeviceSource> sources;
        if (!archives.archiveDeviceSources(modelID.toCFString(), base, accelerators, sources)) {
            skipped.push_back({modelID,
                               manifest,
                               {},
                               "no_allowed_target_ep",
                               "No allowed non-CPU execution provider was available for this model"});
            continue;
        }
        // The set starts empty for each model, so only repeats within a model are dropped. Two
        // identical cards share a key and the first stands for both, while one card under two
        // providers gives two targets.
        std::set<std::string> seen;
        for (const KXCoreMLArchiveDeviceSource& source : sources) {
            if (source.device && seen.insert(validationTargetKey(source)).second)
                targets.push_back({modelID, manifest, source});
        }
    }
    // Stable, so the order within each half is kept. If A and C support their model and B does
    // not, A, B, C becomes A, C, B. Nothing is removed; B still runs, only later.
    std::ranges::stable_partition(targets, [](const KXCoreMLValidationTarget& target) {
        return target.source.source.supportedByDevice(target.source.device, false);
    });
}

/// The inputs of a model's examples, and those of the examples that also recorded their outputs, with the outputs.
struct ValidationExamples {
    std::vector<KXCoreMLValidationFeatureProvider::Sample> realInputs;
    std::vector<KXCoreMLValidationFeatureProvider::Sample> recordedInputs;
    std::vector<KXCoreMLValidationFeatureProvider::Sample> recordedOutputs;
};

// Sorts the examples into the three lists. Five examples with inputs, two of them with outputs,
// give five realInputs and two recorded pairs; an example without inputs is dropped.
// recordedInputs and recordedOutputs grow together, so equal positions belong to the same example.
ValidationExamples validationExamples(CFStringRef modelID, CFURLRef examplesFolder)
{
    std::vector<KXCoreMLValidationExample> examples;
    loadValidationExamples(modelID, examplesFolder, examples);
    ValidationExamples samples;
    for (const KXCoreMLValidationExample& example : examples) {
        if (!example.inputs.empty())
            samples.realInputs.push_back(example.inputs);
        if (!example.inputs.empty() && !example.outputs.empty()) {
            samples.recordedInputs.push_back(example.inputs);
            samples.recordedOutputs.push_back(example.outputs);
        }
    }
    return samples;
}

/// The row of a target that ran: failed, warned or passed, as its outputs compare with the reference's.
void writeComparisonRow(std::ofstream& file, const KXCoreMLValidationTarget& target, RowCounts counts,
                        const KXCoreMLValidationComparison& comparison)
{
    const std::shared_ptr<KXCoreMLDevice>& device = target.source.device;
    if (comparison.status == "failed") {
        // A failure without a count of failed samples is charged to all of them. With 5 samples,
        // failedSamples 2 gives 2 failed and 3 passed, and 0 gives 5 failed and 0 passed.
        const uint64_t failed = comparison.failedSamples ? comparison.failedSamples : counts.samples;
        counts.failed = failed;
        // The counts are unsigned, so a bare subtraction would wrap round if failed exceeded
        // samples.
        counts.passed = counts.samples > failed ? counts.samples - failed : 0;
        writeValidationRow(file, target.modelID, device, "failed", comparison.failureCategory, counts, comparison, {});
        return;
    }
    // Samples with a warning count as passed too; their number has its own column, filled from the
    // comparison.
    counts.passed = counts.samples;
    const bool warned = comparison.status == "warning";
    writeValidationRow(file, target.modelID, device, warned ? "warning" : "passed",
                       warned ? comparison.failureCategory : std::string(), counts, comparison, {});
}

} // namespace

// Evaluates one model on the samples of provider, from which the caller then reads the outputs.
// The mutex is held from checkout to checkin, so other code that locks it waits for the whole run.
int KXCoreMLInferenceService::runValidation(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                            const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                                            IKXCoreMLFeatureProvider* provider, __KXProgress* progress)
{
    std::lock_guard lock(mCacheMutex);
    std::shared_ptr<KXCoreMLModel> model;
    int status
        = mModelCache.checkoutModelCopy(mArchiveManager, modelID, params, devices, progress, mServiceProgress, model);
    if (status == kKXNoError && model) {
        KXCoreMLEvaluateParams evaluate;
        evaluate.setMaxBatchSize(1);
        status = model->evaluate(evaluate, provider, progress);
    }
    // Reached after a failed evaluation as well, with the same ID and params as the checkout, so
    // that the two stay paired.
    mModelCache.checkinModel(modelID, params, std::move(model));
    return status;
}

// Returns kKXNoError even when models failed, because their outcome is in the rows. Errors come
// from preparing the file, listing the devices, starting the progress stage or cancellation.
// randomSampleCount matters only for targets without recorded outputs.
int KXCoreMLInferenceService::modelValidationReport(__KXProduct* product, __KXProgress* progress,
                                                    CFURLRef examplesFolder, CFURLRef reportFolder,
                                                    uint64_t randomSampleCount, double absoluteTolerance,
                                                    double relativeTolerance)
{
    KX_REQUIRE(reportFolder, kKXErrNoObject);
    KX_REQUIRE(examplesFolder, kKXErrNoObject);
    const CFURLPtr folder = KXRetainC(reportFolder);
    std::ofstream file;
    bool stageBegun = false;
    // The work sits in a lambda so that each early return still passes through the cleanup after
    // it: ending the stage if one was begun, closing the file and copying the log.
    const int status = [&]() -> int {
        CFURLPtr url;
        KX_TRY(createReportFileURL(folder, url));
        const std::unique_ptr<char, decltype(&std::free)> path(KXFileMgrGetFileSystemRepresentationUTF8Copy(url),
                                                               std::free);
        KX_REQUIRE(path, kKXErrMemory);
        file.open(path.get(), std::ios::out | std::ios::trunc);
        KX_REQUIRE(file.is_open(), kKXErrMemory);
        file << kHeader;

        KXCoreMLConfigureParams base;
        base.setProduct(product);
        base.setIgnoreAllowDeny(true);
        // The reference and target parameters are both copies of base, so they differ only in the
        // device ID.
        KXCoreMLConfigureParams reference = base;
        reference.setDeviceID(kKXCoreMLDeviceIDCPU);

        std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
        std::vector<std::shared_ptr<KXCoreMLDevice>> cpus;
        KX_TRY(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));
        KX_TRY(KXCoreMLDeviceManager::sharedInstance().enumerateDevicesByID({kKXCoreMLDeviceIDCPU}, cpus));

        std::vector<KXCoreMLValidationTarget> targets;
        std::vector<KXCoreMLValidationSkippedModel> skipped;
        collectValidationTargets(manifests(), mArchiveManager, base, devices, targets, skipped);

        if (progress) {
            // Each skipped model and each target is one unit. With 2 skipped and 3 targets the
            // total is 5, and the first finished target reports 2 + 0 + 1 = 3.
            KX_TRY(KXProgressDoProgressBeginNextStage(
                progress, QCoreApplication::translate("KXCoreMLInferenceService", "Validating AI Execution Providers"),
                int64_t(targets.size() + skipped.size())));
            stageBegun = true;
        }
        for (size_t i = 0; i < skipped.size(); ++i) {
            writeValidationRow(file, skipped[i].modelID, nullptr, "skipped", skipped[i].failureCategory, {},
                               statusOnly("skipped"), skipped[i].notes);
            if (progress)
                KXProgressDoProgressUpdateStage(progress, int64_t(i + 1));
        }

        for (size_t t = 0; t < targets.size(); ++t) {
            const KXCoreMLValidationTarget& target = targets[t];
            const std::shared_ptr<KXCoreMLDevice>& device = target.source.device;
            KXCoreMLConfigureParams targetParams = base;
            targetParams.setDeviceID(device ? device->id : kKXCoreMLDeviceIDNone);
            // Checked before any work on a target. The current and all later targets get a
            // canceled row, so none is missing from the report: canceling at t = 2 of 5 writes
            // rows for 2, 3 and 4.
            if (progress && KXProgressGetCancel(progress)) {
                for (size_t rest = t; rest < targets.size(); ++rest)
                    writeValidationRow(file, targets[rest].modelID, targets[rest].source.device, "failed", "canceled",
                                       {kKXErrCancelled, kKXErrCancelled, 0, "none", 0, 0}, statusOnly("failed"),
                                       "Canceled before attempt started");
                return kKXErrCancelled;
            }

            // Loaded again for each target, so two devices of one model may be validated on
            // different random picks.
            ValidationExamples examples = validationExamples(target.modelID.toCFString(), examplesFolder);
            RowCounts counts;
            std::vector<KXCoreMLValidationFeatureProvider::Sample> inputs;
            std::vector<KXCoreMLValidationFeatureProvider::Sample> referenceOutputs;
            if (examples.recordedInputs.empty()) {
                // Without recorded outputs the CPU's outputs are the reference.
                const size_t realCount = examples.realInputs.size();
                // The real inputs are moved away here, so their number has to be taken beforehand.
                const auto provider = KXMakeShared<KXCoreMLValidationFeatureProvider>(
                    target.modelID.toCFString(), randomSampleCount, std::move(examples.realInputs));
                const int run = runValidation(target.modelID.toCFString(), reference, cpus, provider, progress);
                // Read back from the provider because it can hold random samples besides the real
                // ones, and the target has to get the same set.
                inputs = provider->inputs();
                referenceOutputs = provider->outputs();
                counts.samples = inputs.size();
                // With 3 real inputs, 3 in total give "real" and 8 in total "mixed"; with no real
                // ones it is "random". If there are no inputs at all, the source stays "none".
                if (!inputs.empty())
                    counts.source = realCount == 0 ? "random" : inputs.size() == realCount ? "real" : "mixed";
                // Without reference outputs there is nothing to compare with, so the target is not
                // run and all samples count as failed. The code goes to reference_error, while
                // target_error stays 0.
                if (run != kKXNoError) {
                    counts.referenceError = run;
                    counts.failed = counts.samples;
                    writeValidationRow(file, target.modelID, device, "failed", "reference_run_failure", counts,
                                       statusOnly("failed"), "CPU reference path failed before target validation");
                    if (progress)
                        KXProgressDoProgressUpdateStage(progress, int64_t(skipped.size() + t + 1));
                    continue;
                }
            } else {
                // A single recorded example is enough to come here. Examples without outputs are
                // then left out, no random samples are added and the CPU is not run: of 5 examples
                // with 2 recorded, 2 are used.
                inputs = std::move(examples.recordedInputs);
                referenceOutputs = std::move(examples.recordedOutputs);
                counts.samples = inputs.size();
                counts.source = "real";
            }

            // The random count is 0, since an extra sample would have no counterpart in
            // referenceOutputs.
            const auto provider
                = KXMakeShared<KXCoreMLValidationFeatureProvider>(target.modelID.toCFString(), 0, inputs);
            const int run = runValidation(target.modelID.toCFString(), targetParams, {device}, provider, progress);
            if (run != kKXNoError) {
                counts.targetError = run;
                counts.failed = counts.samples;
                writeValidationRow(file, target.modelID, device, "failed", "target_run_failure", counts,
                                   statusOnly("failed"), "Target execution provider failed to load or run");
            } else {
                writeComparisonRow(file, target, counts,
                                   compareValidationOutputs(referenceOutputs, provider->outputs(), absoluteTolerance,
                                                            relativeTolerance));
            }
            if (progress)
                KXProgressDoProgressUpdateStage(progress, int64_t(skipped.size() + t + 1));
        }
        return kKXNoError;
    }();
    if (stageBegun)
        KXProgressDoProgressEndStage(progress);
    if (file.is_open())
        file.close();
    copyAppLogToReportFolder(product, folder);
    // Cancellation is passed on without a log entry; other errors are logged.
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

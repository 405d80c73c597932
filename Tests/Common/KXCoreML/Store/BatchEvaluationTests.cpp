#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

// The batch loop of every engine, on an engine and a provider of the test's own that record what they are asked.

namespace {

/// Passes each batch's input tensor on as its output and counts its calls.
class RecordingEngine final : public KXCoreMLModelPrivate {
public:
    explicit RecordingEngine(const KXCoreMLShape& declared)
    {
        mInputInfos = {KXCoreMLValueInfo(CFSTR("in"), declared, kKXCoreMLTensorFloat32)};
        mOutputInfos = {KXCoreMLValueInfo(CFSTR("out"), declared, kKXCoreMLTensorFloat32)};
    }

    CFStringRef engine() const override { return CFSTR("recording"); }
    uint64_t estimatedMemoryRequirements() const override { return 0; }
    int configureWithArchive(const KXCoreMLConfigureParams&, const std::shared_ptr<KXCoreMLDevice>&,
                             KXCoreMLArchiveReader*) override
    {
        return kKXErrNotImplemented;
    }
    int allocateInputTensors(const KXCoreMLValueInfo* infos, const KXCoreMLShape* shapes, uint64_t count,
                             KXCoreMLFeatureValue* values) override
    {
        std::lock_guard lock(mMutex);
        for (uint64_t i = 0; i < count; ++i) {
            values[i].setTensor(KXCoreMLTensor(shapes[i], infos[i].dtype()));
            allocated.push_back(shapes[i]);
        }
        return kKXNoError;
    }
    int evaluateBatch(const KXCoreMLFeatureValue* inputs, uint64_t inputCount, KXCoreMLFeatureValue* outputs,
                      uint64_t outputCount) override
    {
        std::lock_guard lock(mMutex);
        EXPECT_EQ(inputCount, 1u);
        EXPECT_EQ(outputCount, 1u);
        EXPECT_EQ(CFStringToQString(outputs[0].name()), "out");
        evaluated.push_back(*inputs[0].tensor().data<float>());
        outputs[0].setTensor(inputs[0].tensor());
        return kKXNoError;
    }

    std::mutex mMutex;
    std::vector<KXCoreMLShape> allocated; // Guarded by `mMutex`.
    std::vector<float> evaluated;         // Guarded by `mMutex`: the first item of each batch evaluated.
};

/// Marks each batch's tensor with its first item, and records the batches it hands out and gets back.
class RecordingProvider final : public IKXCoreMLFeatureProvider {
public:
    explicit RecordingProvider(int64_t items)
        : mItems(items)
    {
    }

    int64_t batchCount() const override { return mItems; }
    int shapeForTensors(const KXCoreMLEvaluateParams&, const KXCoreMLValueInfo*, uint64_t count, int64_t,
                        KXCoreMLShape* shapes) override
    {
        EXPECT_EQ(count, 1u);
        if (shape)
            shapes[0] = *shape;
        return kKXNoError;
    }
    int inputBatchTensors(const KXCoreMLEvaluateParams&, KXCoreMLFeatureValue* values, uint64_t,
                          int64_t batchIndex) override
    {
        std::lock_guard lock(mMutex);
        inputs.push_back(batchIndex);
        inputThreads.insert(std::this_thread::get_id());
        EXPECT_EQ(CFStringToQString(values[0].name()), "in");
        *values[0].tensor().data<float>() = float(batchIndex);
        if (batchIndex == cancelAt)
            KXProgressSetCancel(progress);
        return batchIndex == failInputAt ? kKXErrBadParam : kKXNoError;
    }
    int outputBatchTensors(const KXCoreMLEvaluateParams&, const KXCoreMLFeatureValue* values, uint64_t,
                           int64_t batchIndex) override
    {
        std::lock_guard lock(mMutex);
        EXPECT_EQ(*values[0].tensor().data<float>(), float(batchIndex));
        outputs.emplace_back(batchIndex, values[0].tensor().shape()[0]);
        return batchIndex == failOutputAt ? kKXErrWrite : kKXNoError;
    }

    std::optional<KXCoreMLShape> shape;
    int64_t failInputAt = -1;
    int64_t failOutputAt = -1;
    int64_t cancelAt = -1;
    __KXProgress* progress = nullptr;

    std::mutex mMutex;
    std::vector<int64_t> inputs;                      // Guarded by `mMutex`.
    std::set<std::thread::id> inputThreads;           // Guarded by `mMutex`.
    std::vector<std::pair<int64_t, int64_t>> outputs; // Guarded by `mMutex`: first item and item count.

private:
    const int64_t mItems;
};

KXCoreMLEvaluateParams evaluateParams(uint64_t batchSize, uint64_t threads, bool dump = false)
{
    KXCoreMLEvaluateParams params;
    params.setMaxBatchSize(batchSize);
    params.setMaxThreads(threads);
    params.setValidationDump(dump);
    return params;
}

TEST(BatchEvaluation, ItemsRunInBatchesOnOneThreadOrPipelinedWhenThereAreTwoFullBatches)
{
    struct Case {
        const char* name;
        int64_t items;
        uint64_t batchSize;
        uint64_t threads;
        bool dump;
        bool pipelined;
        std::vector<std::pair<int64_t, int64_t>> batches;
    };
    const Case cases[] {
        {"no items", 0, 4, 2, false, false, {}},
        {"serial", 10, 4, 1, false, false, {{0, 4}, {4, 4}, {8, 2}}},
        {"one full batch", 7, 4, 2, false, false, {{0, 4}, {4, 3}}},
        {"two full batches", 8, 4, 2, false, true, {{0, 4}, {4, 4}}},
        {"many batches", 23, 2, 2, false, true, {}},
        {"validation samples", 8, 4, 2, true, false, {{0, 4}, {4, 4}}},
        {"batch size 0", 3, 0, 1, false, false, {{0, 1}, {1, 1}, {2, 1}}},
        // A provider that answers a count below 0 has no items: nothing is asked of it or of the engine.
        {"a negative item count", -5, 4, 2, false, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingEngine engine(KXCoreMLShape {-1, 2});
        const auto provider = KXMakeShared<RecordingProvider>(test.items);
        const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
        const int64_t items = std::max<int64_t>(test.items, 0);
        ASSERT_OK(KXProgressDoProgressBeginNextStage(progress.get(), "Using AI Magic", items));
        ASSERT_OK(
            engine.evaluate(evaluateParams(test.batchSize, test.threads, test.dump), provider.get(), progress.get()));

        std::vector<std::pair<int64_t, int64_t>> batches = test.batches;
        if (batches.empty())
            for (int64_t first = 0; first < test.items; first += int64_t(test.batchSize))
                batches.emplace_back(first, std::min<int64_t>(int64_t(test.batchSize), test.items - first));
        // Pipelined batches may come back in any order, but each exactly once.
        std::vector<std::pair<int64_t, int64_t>> delivered = provider->outputs;
        if (test.pipelined)
            std::ranges::sort(delivered);
        EXPECT_EQ(delivered, batches);
        EXPECT_EQ(engine.evaluated.size(), batches.size());
        EXPECT_EQ(KXProgressGetStageValue(progress.get()), items);
        EXPECT_EQ(provider->inputs.size(), batches.size());
        if (test.items > 0)
            EXPECT_EQ(provider->inputThreads.contains(std::this_thread::get_id()), !test.pipelined);
    }
}

// What the model's own steps would write through: no place for the bytes of an entry.
TEST(ModelImplementation, RefusesWhatItCannotTake)
{
    RecordingEngine engine(KXCoreMLShape {-1, 2});
    CFDataRef data = reinterpret_cast<CFDataRef>(&engine);
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"an entry without a place for it", [&] { return engine.extractDataCopy(CFSTR("weights"), nullptr); },
         kKXErrBadParam},
        {"an entry of a model without an archive", [&] { return engine.extractDataCopy(CFSTR("weights"), &data); },
         kKXErrNoObject},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.what;
    EXPECT_EQ(data, nullptr);
}

TEST(BatchEvaluation, AFreeDimensionHoldsTheBatchAndTheShapeMustFitTheDeclaredOne)
{
    struct Case {
        KXCoreMLShape provided;
        int status;
        KXCoreMLShape bound;
    };
    // A provider that leaves the declared shape as it is hands back the runtime's -1 for the free dimension: it holds
    // the batch too, where a tensor of -1 items could not be made.
    for (const Case& test :
         {Case {{0, 3, 8, 8}, kKXNoError, {2, 3, 8, 8}}, Case {{-1, 3, 8, 8}, kKXNoError, {2, 3, 8, 8}},
          Case {{3, 8, 8}, kKXNoError, {1, 3, 8, 8}}, Case {{2, 4, 8, 8}, kKXErrBadParam, {}}}) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int64_t>(test.provided.begin(), test.provided.end())));
        RecordingEngine engine(KXCoreMLShape {-1, 3, 8, 8});
        const auto provider = KXMakeShared<RecordingProvider>(2);
        provider->shape = test.provided;
        EXPECT_EQ(engine.evaluate(evaluateParams(2, 1), provider.get(), nullptr), test.status);
        if (test.status != kKXNoError) {
            EXPECT_TRUE(engine.allocated.empty());
            EXPECT_TRUE(provider->inputs.empty());
            continue;
        }
        ASSERT_EQ(engine.allocated.size(), 1u);
        EXPECT_EQ(engine.allocated[0], test.bound);
    }
}

TEST(BatchEvaluation, AFailureOrACancelInAnyStageEndsEveryStage)
{
    struct Case {
        const char* name;
        uint64_t threads;
        int64_t failInputAt;
        int64_t failOutputAt;
        int64_t cancelAt;
        int status;
    };
    const Case cases[] {
        {"input fails, serial", 1, 8, -1, -1, kKXErrBadParam}, {"input fails, pipelined", 2, 8, -1, -1, kKXErrBadParam},
        {"output fails, serial", 1, -1, 0, -1, kKXErrWrite},   {"output fails, pipelined", 2, -1, 0, -1, kKXErrWrite},
        {"cancel, serial", 1, -1, -1, 8, kKXErrCancelled},     {"cancel, pipelined", 2, -1, -1, 8, kKXErrCancelled},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingEngine engine(KXCoreMLShape {-1, 2});
        const auto provider = KXMakeShared<RecordingProvider>(40);
        const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
        provider->failInputAt = test.failInputAt;
        provider->failOutputAt = test.failOutputAt;
        provider->cancelAt = test.cancelAt;
        provider->progress = progress.get();
        const LogCapture log;
        EXPECT_EQ(engine.evaluate(evaluateParams(4, test.threads), provider.get(), progress.get()), test.status);
        // The failed batch never reaches the engine, and a cancel logs nothing.
        if (test.failInputAt >= 0)
            EXPECT_EQ(std::ranges::count(engine.evaluated, float(test.failInputAt)), 0);
        if (test.status == kKXErrCancelled)
            EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Event")));
        else
            EXPECT_THAT(log.text(), testing::HasSubstr("Event " + std::to_string(test.status)));
        // In the serial loop the batch that saw the cancel still finishes, and the next one never starts.
        if (test.threads == 1 && test.cancelAt >= 0) {
            EXPECT_EQ(provider->inputs, (std::vector<int64_t> {0, 4, 8}));
            EXPECT_EQ(provider->outputs.size(), 3u);
        }
        // What failed or was cancelled on the way in is never delivered. The pipeline hands out the freshest batch
        // first, so a failing delivery may come last.
        if (test.failOutputAt < 0)
            EXPECT_LT(provider->outputs.size(), 10u);
        EXPECT_LE(std::ranges::count_if(provider->outputs, [&](const auto& batch) { return batch.first == 0; }), 1);
    }
}

} // namespace

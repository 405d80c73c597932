/*
 * Runs the inference service as a client would: a test writes a small ONNX model into an archive,
 * installs it, and schedules a job under the archive's base name. The job's provider supplies the
 * inputs, receives the outputs and records what was called, and the assertions read that record.
 * The service, the device manager and the configuration are shared by the whole process, so the
 * tests give their models names of their own and a changed setting has to be set again. Further
 * tests cover the job, model, policy and configuration classes directly, and one starts this
 * program a second time to watch how it exits.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Config/KXConfigItemInferenceDevice.h"
#include "Common/DeferredJobs/PCDeferredJobSegmentAnythingPreview.h"
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray& kManifest = kOneOnnxModelManifest;

/// Writes a model archive of one ONNX model.
CFURLPtr writeArchive(KXCoreMLArchiveWriter& writer, const QString& path, const QByteArray& model, uint64_t version,
                      bool everything)
{
    // The file's base name becomes the model ID that jobs use, so ConvFlat.kxmlc is run as
    // ConvFlat. The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without
    // a value and this function has to return the URL.
    const CFURLPtr url = CFURL::fromPath(path);
    EXPECT_OK(writer.create(url, version, everything));
    EXPECT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
    EXPECT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    EXPECT_OK(writer.close());
    return url;
}

/// A [1, 1, H, W] image in, the same out.
class PlaneProvider final : public KXCoreMLFeatureProvider {
public:
    // The input must hold width * height values, row by row, since inputDataToTensor copies the
    // whole vector into a tensor of that size.
    PlaneProvider(int width, int height, std::vector<float> input)
        : mWidth(width)
        , mHeight(height)
        , mInput(std::move(input))
    {
    }

    int64_t batchCount() const override { return 1; }
    // Height comes before width here, the reverse of the constructor: a 13 wide, 7 high plane
    // gives {1, 1, 7, 13}.
    int shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape) override
    {
        shape = {1, 1, mHeight, mWidth};
        return kKXNoError;
    }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor) override
    {
        // The copy below goes by the length of mInput and does not look at the tensor's size, so
        // shape and type have to be compared first.
        if (tensor.shape() != KXCoreMLShape({1, 1, mHeight, mWidth}) || tensor.dtype() != kKXCoreMLTensorFloat32)
            return kKXErrBadParam;
        std::copy(mInput.begin(), mInput.end(), tensor.data<float>());
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor& tensor) override
    {
        mOutputShape = tensor.shape();
        // The values are copied out, so a test can read them after the job has ended, whatever
        // becomes of the tensor.
        mOutput.assign(tensor.data<float>(), tensor.data<float>() + tensor.shape().numel());
        return kKXNoError;
    }
    int didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status, __KXProgress*) override
    {
        mEvaluated = status;
        return kKXNoError;
    }
    void didDropJob(const KXCoreMLEvaluateParams&, int status) override { mDropped = status; }

    std::vector<float> mOutput;
    KXCoreMLShape mOutputShape;
    // Both start at -1, which stands for a callback that has not come; a successful evaluation
    // records 0.
    int mEvaluated = -1;
    int mDropped = -1;

private:
    int mWidth;
    int mHeight;
    std::vector<float> mInput;
};

/// A plain zero-padded convolution.
std::vector<float> convolve(const std::vector<float>& image, int width, int height, const std::vector<float>& kernel,
                            int size, float bias)
{
    // The result has the size of the image, as the model's output does with its padding.
    std::vector<float> result(image.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Summed in double, so that the reference adds little rounding of its own to the
            // comparison with the runtime's floats.
            double sum = bias;
            for (int ky = 0; ky < size; ++ky) {
                for (int kx = 0; kx < size; ++kx) {
                    // The kernel is centred on the pixel and not flipped, as in ONNX Conv. With
                    // size 3, size / 2 is 1, so at x = 0 the first column reads sx = -1; leaving
                    // such a term out is the same as padding with zero.
                    const int sx = x + kx - size / 2;
                    const int sy = y + ky - size / 2;
                    if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                        sum += double(image[size_t(sy * width + sx)]) * kernel[size_t(ky * size + kx)];
                }
            }
            result[size_t(y * width + x)] = float(sum);
        }
    }
    return result;
}

/// The threads of this process that bear the worker's name, which the threads of the runtime's sessions take from it.
/// The main thread, named after this program, is not one of them.
int inferenceThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // Linux lists the main thread under the process's own ID, which is how it is told from the
        // others.
        if (task.path().filename() == std::to_string(::getpid()))
            continue;
        std::string name;
        // A thread that ended after the directory was listed cannot be read; its name stays empty
        // and it is not counted.
        std::getline(std::ifstream(task.path() / "comm"), name);
        // The kernel keeps 15 characters of a thread's name, and this prefix is exactly that long.
        // A longer one would match nothing and make the count 0.
        count += name.starts_with("KXCoreMLInferen");
    }
    return count;
}

/// How the other process of the exit test ends when the exit handlers found the service's threads still running.
constexpr int kThreadsLeftAtExit = 3;

// The folder goes away with each test, but nothing here takes its archives out of the service. A
// later test must not count on a name being free again, nor run a model of an earlier one.
class InferenceService : public testing::Test {
protected:
    QTemporaryDir mFolder;
};

TEST_F(InferenceService, TheCPUIsADeviceOfTheRuntime)
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    ASSERT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));
    // Fatal, because front() of an empty vector is undefined.
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front()->executionProvider, "CPUExecutionProvider");
    EXPECT_EQ(devices.front()->id, kKXCoreMLDeviceIDCPU);
    EXPECT_TRUE(devices.front()->epDevice);
    EXPECT_EQ(devices.front()->compileCacheKey.size(), 32u);
    EXPECT_TRUE(KXCoreMLDeviceManager::sharedInstance().backendPolicy().valid());

    // A job that names no device runs on the first-ranked one, with the CPU as fallback.
    std::vector<std::shared_ptr<KXCoreMLDevice>> matched;
    // Each of the two requested IDs has to yield an entry; the None ID is resolved and not passed
    // over.
    ASSERT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevicesByID(
        {kKXCoreMLDeviceIDNone, kKXCoreMLDeviceIDCPU}, matched));
    EXPECT_EQ(matched.size(), 2u);
}

TEST_F(InferenceService, AConvolutionFromEveryKindOfArchiveMatchesAPlainOne)
{
    const int width = 13;
    const int height = 7;
    // The kernel is not symmetric and the image is not square, so a flipped or transposed kernel,
    // or width and height exchanged, would change the result.
    const std::vector<float> kernel {0.1f, -0.2f, 0.3f, 0.05f, 1.5f, -0.4f, 0.2f, 0.25f, -0.1f};
    // The fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> values(-1, 1);
    std::vector<float> image(size_t(width * height));
    for (float& value : image)
        value = values(random);
    const std::vector<float> expected = convolve(image, width, height, kernel, 3, 0.5f);
    const QByteArray model = OnnxWriter::convolution(kernel, 3, 0.5f);

    KXCoreMLArchiveWriterFlat flat;
    KXCoreMLArchiveWriterFlat scrambled;
    KXCoreMLArchiveWriterZip zip;
    // One model goes through three containers, which must not change a value of the output. The
    // name in each pair has to equal the base name of its file, since the job finds the model by
    // it.
    const std::pair<QString, CFURLPtr> archives[] = {
        {"ConvFlat", writeArchive(flat, mFolder.filePath("ConvFlat.kxmlc"), model, 0, false)},
        {"ConvScrambled", writeArchive(scrambled, mFolder.filePath("ConvScrambled.kxmlc"), model, 2, true)},
        {"ConvZip", writeArchive(zip, mFolder.filePath("ConvZip.zip"), model, 2, true)},
    };
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    for (const auto& [name, url] : archives) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_OK(installModelArchive(url));
        const auto provider = KXMakeShared<PlaneProvider>(width, height, image);
        KXCoreMLInferenceJob job;
        job.setModelID(CFString::make(name).get());
        job.setProvider(provider);
        EXPECT_TRUE(service.canScheduleJob(job));
        ASSERT_OK(service.scheduleJobSync(job));
        EXPECT_EQ(provider->mEvaluated, 0);
        EXPECT_EQ(provider->mOutputShape, KXCoreMLShape({1, 1, height, width}));
        // The sizes are compared with a fatal check, because the loop below indexes the output by
        // the length of the expected values.
        ASSERT_EQ(provider->mOutput.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(provider->mOutput[i], expected[i], 1e-5) << i;
    }
}

TEST_F(InferenceService, JobsThatCannotRunEndCleanly)
{
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    const auto provider = KXMakeShared<PlaneProvider>(4, 4, std::vector<float>(16));
    KXCoreMLInferenceJob job;
    job.setProvider(provider);
    // The job has a provider but no model ID, so it is turned away as incomplete, not as a model
    // that was not found.
    EXPECT_EQ(service.scheduleJobSync(job), kKXErrNoObject);

    // Logged, a job that never started shows no times rather than their distance from the clock's origin.
    KXConfig* config = KXConfig::sharedInstance();
    // The line looked for below appears once the service logs at this priority. The setting
    // belongs to the whole process, so it is changed again after the capture ends.
    ASSERT_OK(config->setValueInt("inference_service", "log_priority", 0));
    config->broadcastConfigChange();
    {
        const LogCapture log;
        job.setModelID(CFSTR("NoSuchModel"));
        // The service takes the new log priority when the change reaches it, which may be a moment after the
        // broadcast: the job is run again until its line is logged.
        const std::string line = "Inference: Running model=NoSuchModel count=1 latency=0ms eval=0ms total=0ms";
        // Stops as soon as the line is found. With 100 attempts and a pause of 50 ms before all
        // but the first, it gives up after about 5 seconds. Each attempt also checks that the job
        // fails the same way.
        for (int attempt = 0; attempt < 100 && log.text().find(line) == std::string::npos; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(service.scheduleJobSync(job), kKXErrNotFound);
            EXPECT_EQ(provider->mDropped, kKXErrNotFound);
        }
        EXPECT_THAT(log.text(), testing::HasSubstr(line));
    }
    // Without this the priority of 0 would stay in force for the tests that run later in this
    // process.
    ASSERT_OK(config->setValueInt("inference_service", "log_priority", 2147483647));
    config->broadcastConfigChange();

    // A synchronous job reports through its return value and may not carry a done callback. The
    // model ID still names no model, so getting kKXErrBadData in place of kKXErrNotFound shows
    // that the job is refused before the lookup.
    job.setDoneCallback([](int, IKXCoreMLFeatureProvider*) {});
    EXPECT_EQ(service.scheduleJobSync(job), kKXErrBadData);

    // A job cancelled before it starts never reaches a model.
    KXCoreMLInferenceJob cancelled;
    cancelled.setModelID(CFSTR("NoSuchModel"));
    cancelled.setProvider(provider);
    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress);
    cancelled.setProgress(progress);
    // The provider still holds kKXErrNotFound from the jobs above; the reset makes the last check
    // depend on this job.
    provider->mDropped = -1;
    // The model does not exist, so kKXErrCancelled shows that the cancel is noticed before the
    // model is looked up.
    EXPECT_EQ(service.scheduleJobSync(cancelled), kKXErrCancelled);
    EXPECT_EQ(provider->mDropped, kKXErrCancelled);
}

// The user's file is read before the ML devices are known, so a choice can't be judged then: had it been, every
// chosen GPU would have looked gone. Once the service has its devices, the choice of one that is gone is dropped
// and the others stay.
TEST(InferenceConfig, DropsTheChoiceOfAGoneDeviceOnceTheDevicesAreKnown)
{
    // The cast gives null both for a missing item and for one of another type, and the check below
    // covers the two.
    auto* devices = dynamic_cast<KXConfigItemInferenceDevice*>(
        KXConfig::sharedInstance()->configItem("inference_service", "devices"));
    ASSERT_TRUE(devices);
    // This test makes no choice itself: the configuration must already name the CPU for this model
    // when the test starts.
    EXPECT_EQ(devices->deviceForModel(CFSTR("kx.test.on-cpu")), kKXCoreMLDeviceIDCPU);
    // A default-made ID is the answer for a model without a choice, so the dropped one looks as if
    // it had not been made.
    EXPECT_EQ(devices->deviceForModel(CFSTR("kx.test.on-gone-gpu")), KXCoreMLDeviceID {});

    QJsonObject written;
    ASSERT_OK(devices->createInfo(written));
    // What would be written holds the CPU choice alone; the dropped one does not come back through
    // the saved form.
    EXPECT_EQ(written["value"].toArray().size(), 1);
}

TEST(InferenceJob, ValuesAndTypeIDs)
{
    KXCoreMLInferenceJob job;
    EXPECT_FALSE(job.valid());
    // An empty ID counts as none, so the job stays invalid even after it gets a provider. It takes
    // both a provider and an ID with text.
    job.setModelID(CFSTR(""));
    const auto provider = KXMakeShared<PlaneProvider>(1, 1, std::vector<float>(1));
    job.setProvider(provider);
    EXPECT_FALSE(job.valid());
    job.setModelID(CFSTR("m"));
    EXPECT_TRUE(job.valid());
    // A valid job still needs something to run on. The refusal comes before the start is noted, as
    // the unset start time below shows.
    EXPECT_EQ(job.run(nullptr, nullptr), kKXErrNoObject);
    EXPECT_EQ(job.startTime(), KXCoreMLInferenceJob::Clock::time_point());

    // A move takes the job's fields and times and leaves the source empty, without times.
    const auto created = job.createTime();
    KXCoreMLInferenceJob moved(std::move(job));
    EXPECT_TRUE(moved.valid());
    EXPECT_EQ(moved.createTime(), created);
    // Reading the source after the move is intended, since its emptied state is part of what the
    // move promises.
    EXPECT_FALSE(job.valid()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(job.createTime(), KXCoreMLInferenceJob::Clock::time_point());
    EXPECT_EQ(job.endTime(), KXCoreMLInferenceJob::Clock::time_point());

    KXCoreMLConfigureParams a;
    KXCoreMLConfigureParams b;
    // Neither the source URL nor the diagnostic log ID takes part in the comparison: a has
    // neither, yet the two are equal.
    b.setSourceURL(CFURL::fromPath("/a").get());
    b.setDiagnosticLogID("x");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.loadURL(), b.sourceURL());
    // Once there is a compiled URL, it takes the place of the source as the one to load.
    b.setCompiledURL(CFURL::fromPath("/b").get());
    EXPECT_EQ(b.loadURL(), b.compiledURL());

    // The first type, the segment-anything decoder's, was taken as the library loaded.
    EXPECT_EQ(PCDeferredJobSegmentAnythingPreview::decoderJobTypeID(), 1000u);
    // Growth is checked and not a step of one, because type IDs come from one sequence for the
    // process and other tests draw from it too.
    const uint64_t first = KXCoreMLInferenceJob::createJobTypeID();
    EXPECT_GT(first, 1000u);
    EXPECT_GT(KXCoreMLInferenceJob::createJobTypeID(), first);
}

// A model that was never configured answers without an engine: no values (an index is out of range), and 1026
// without a log line.
TEST(InferenceModel, AModelNeverConfiguredHasNothingToGive)
{
    KXCoreMLModel model;
    const LogCapture log;
    EXPECT_EQ(model.inputCount(), 0u);
    EXPECT_THROW(model.inputInfoAtIndex(3), std::out_of_range);
    EXPECT_THROW(model.outputInfoAtIndex(0), std::out_of_range);
    // Starts as a pointer that is not null and is not read through, so the null found afterwards
    // must have been stored by the failing call.
    CFDataRef data = reinterpret_cast<CFDataRef>(&model);
    EXPECT_EQ(model.extractDataCopy(CFSTR("weights"), &data), kKXErrNoObject);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(model.configureWithArchive({}, nullptr, nullptr), kKXErrNoObject);
    // Covers the calls above; what the two below log is not looked at.
    EXPECT_EQ(log.text(), "");

    // Out-arguments that are missing are refused rather than written through.
    EXPECT_EQ(model.extractDataCopy(CFSTR("weights"), nullptr), kKXErrNoObject);
    EXPECT_EQ(model.compileWithArchive({}, nullptr, nullptr, nullptr), kKXErrBadParam);
}

TEST(ExecutionProviders, LibraryNames)
{
    struct Case {
        const char* name;
        bool provider;
    };
    // The prefix is matched by exact case and the ending in either case. Nothing needs to stand
    // between them, so the bare providers_.so passes, while a name without the ending does not.
    const Case cases[] = {
        {"libonnxruntime_providers_openvino.so", true},  {"libonnxruntime_providers_openvino.SO", true},
        {"libOnnxruntime_providers_openvino.so", false}, {"libonnxruntime_providers_.so", true},
        {"libonnxruntime_providers_openvino", false},    {"..", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(KXCoreMLModelONNX::isProviderLibraryName(test.name), test.provider) << test.name;
    // Without a device the settings go under AUTO. The folder is put into JSON, so its backslash
    // and its quote each gain a backslash.
    EXPECT_EQ(KXCoreMLModelONNX::openVINOLoadConfig(nullptr, "a\\b\"c"), R"({"AUTO":{"CACHE_DIR":"a\\b\"c"}})");
    // Without a cache folder there is nothing to configure, and the result is empty even though a
    // device is named.
    EXPECT_EQ(KXCoreMLModelONNX::openVINOLoadConfig("GPU", ""), "");
}

} // namespace

namespace {

/// Items of four values each; item i holds i, i + 0.25, ...
class BatchProvider final : public KXCoreMLFeatureProvider {
public:
    // An item starts as -1, a value that no output can have, so one that was not delivered stands
    // out.
    explicit BatchProvider(int64_t items)
        : mSeen(size_t(items), -1)
        , mItems(items)
    {
    }

    int64_t batchCount() const override { return mItems; }
    // The first dimension tells how many items this batch holds, which may be fewer than the
    // maximum. In the batch that starts at 4, item 1 fills places 4 to 7 with 5, 5.25, 5.5 and
    // 5.75. Quarters are exact in a float, so the test can compare without a tolerance.
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override
    {
        const KXCoreMLShape shape = tensor.shape();
        for (int64_t item = 0; item < shape[0]; ++item)
            for (int64_t i = 0; i < 4; ++i)
                tensor.data<float>()[item * 4 + i] = float(batchIndex + item) + float(i) * 0.25f;
        // The lock covers the record alone; the tensor is filled before it, so a pipelined job is
        // not held up by the copying.
        std::lock_guard lock(mMutex);
        mCalls.push_back({batchIndex, shape[0]});
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override
    {
        std::lock_guard lock(mMutex);
        // The last of an item's four values is kept, so item 5 leaves 5.75. That shows both that
        // the item arrived and that it landed at its own index.
        for (int64_t item = 0; item < tensor.shape()[0]; ++item)
            mSeen[size_t(batchIndex + item)] = tensor.data<float>()[item * 4 + 3];
        return kKXNoError;
    }

    std::mutex mMutex;
    std::vector<std::pair<int64_t, int64_t>> mCalls; // Guarded by `mMutex`.
    std::vector<float> mSeen;                        // Guarded by `mMutex`.

private:
    int64_t mItems;
};

TEST_F(InferenceService, BatchesRunSeriallyAndPipelinedWithAFreeBatchDimension)
{
    KXCoreMLArchiveWriterFlat writer;
    // The first dimension is free and named N, so the same model takes batches of 4 and the
    // shorter last one of 2.
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("Batches.kxmlc"), OnnxWriter::identity({{0, "N"}, {4}}), 2, false);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(installModelArchive(url));
    // One thread runs the stages of a batch one after another, two let them overlap; the calls and
    // results must be the same.
    for (const uint64_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        const auto provider = KXMakeShared<BatchProvider>(10);
        KXCoreMLInferenceJob job;
        job.setModelID(CFSTR("Batches"));
        job.setProvider(provider);
        job.setMaxBatchSize(4);
        job.setMaxThreads(threads);
        ASSERT_OK(service.scheduleJobSync(job));
        // Ten items in batches of at most four start at 0, 4 and 8, and the last holds 2. The
        // order is part of the check: the inputs are asked for in sequence with two threads as
        // well.
        EXPECT_THAT(provider->mCalls,
                    testing::ElementsAre(std::pair<int64_t, int64_t> {0, 4}, std::pair<int64_t, int64_t> {4, 4},
                                         std::pair<int64_t, int64_t> {8, 2}));
        for (int64_t item = 0; item < 10; ++item)
            EXPECT_EQ(provider->mSeen[size_t(item)], float(item) + 0.75f);
    }
}

/// Hands the model input tensors of its own memory in place of those that the engine made.
class OwnMemoryProvider final : public KXCoreMLFeatureProvider {
public:
    int64_t batchCount() const override { return 1; }
    int inputBatchTensors(const KXCoreMLEvaluateParams&, KXCoreMLFeatureValue* values, uint64_t count, int64_t) override
    {
        for (uint64_t i = 0; i < count; ++i) {
            // The new tensor copies the shape of the one it replaces and is filled with values, so
            // the memory it lies in is what gives the engine cause to refuse it.
            KXCoreMLTensor own(values[i].tensor().shape(), kKXCoreMLTensorFloat32);
            std::fill_n(own.data<float>(), own.shape().numel(), 1.0f);
            values[i].setTensor(own);
        }
        return kKXNoError;
    }
    // Has nothing to do, as inputBatchTensors above supplies the values and does not call on to
    // it.
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor&) override
    {
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor&) override
    {
        ++outputs;
        return kKXNoError;
    }
    // Counts the outputs handed over, so a test can show that a refused job delivered none.
    int outputs = 0;
};

TEST_F(InferenceService, AnInputTensorOutsideTheRuntimesMemoryIsRefused)
{
    // The runtime reads only the values that it made: another tensor's memory holds no value of it.
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("OwnMemory.kxmlc"), OnnxWriter::identity({{1}, {4}}), 2, false);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(installModelArchive(url));
    const auto provider = KXMakeShared<OwnMemoryProvider>();
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("OwnMemory"));
    job.setProvider(provider);
    EXPECT_EQ(service.scheduleJobSync(job), kKXErrBadParam);
    EXPECT_EQ(provider->outputs, 0);
}

TEST_F(InferenceService, AModelWithAnInputThatIsNoTensorDoesNotLoad)
{
    // A sequence, as a model file may declare, has no tensor type and shape to read.
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("SequenceInput.kxmlc"), OnnxWriter::sequenceLength(), 2, false);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(installModelArchive(url));
    const auto provider = KXMakeShared<OwnMemoryProvider>();
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("SequenceInput"));
    job.setProvider(provider);
    // The archive installs without an error; the failure appears when the job has the model
    // loaded. It reaches the caller as kKXErrMemory, not as the kKXErrNotFound of an unknown name.
    EXPECT_EQ(service.scheduleJobSync(job), kKXErrMemory);
    EXPECT_EQ(provider->outputs, 0);
}

TEST_F(InferenceService, TheShippedPolicyAllowsTheCPU)
{
    const KXCoreMLBackendPolicy& policy = KXCoreMLDeviceManager::sharedInstance().backendPolicy();
    // Tied to the policy that the program ships with: a new revision there needs a new number
    // here.
    EXPECT_EQ(policy.revision(), 1);
    EXPECT_TRUE(policy.allowsExecutionProviderRegistration("CPUExecutionProvider"));
    // Provider names are compared by exact case.
    EXPECT_FALSE(policy.allowsExecutionProviderRegistration("cpuexecutionprovider"));
    EXPECT_FALSE(policy.installationID().empty());
}

} // namespace

namespace {

TEST_F(InferenceService, ModelsAreFoundByProblemAndVersion)
{
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    KXString model;
    int version = 0;
    // Nothing may have installed a model for this problem yet, so other tests in this process have
    // to keep away from the name sharpen.
    EXPECT_EQ(service.latestModelIDForProblem(CFSTR("sharpen"), version, model), kKXErrNotFound);
    EXPECT_FALSE(service.modelSupported(CFSTR("sharpen"), 1));

    int discovered = 0;
    // The pointer is the key by which the callback is taken out again below. That has to happen
    // before the test returns, since the callback writes to a local variable and the service
    // outlives it.
    service.addModelsDiscoveredCallback([&](const void*) { ++discovered; }, this);
    const QByteArray identity = OnnxWriter::identity({{1}, {4}});
    // The highest version is installed neither first nor last, so a lookup that went by the order
    // of registration would give 1 or 2 in place of 3.
    for (const int problemVersion : {1, 3, 2}) {
        const QByteArray manifest = QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>problems</key><dict><key>sharpen</key><dict><key>version</key><integer>%1</integer></dict></dict>
</dict></plist>)")
                                        .arg(problemVersion)
                                        .toUtf8();
        KXCoreMLArchiveWriterFlat writer;
        const CFURLPtr url = CFURL::fromPath(mFolder.filePath(QString("Sharpen%1.kxmlc").arg(problemVersion)));
        ASSERT_OK(writer.create(url, 0, false));
        ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()));
        ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(identity).get()));
        ASSERT_OK(writer.close());
        // The count is compared before and after each installation, so one call too many for an
        // earlier model cannot hide a missing one for this.
        const int before = discovered;
        ASSERT_OK(installModelArchive(url));
        EXPECT_GT(discovered, before) << "each registration tells the callbacks";
    }
    service.removeModelsDiscoveredCallback(this);

    ASSERT_OK(service.latestModelIDForProblem(CFSTR("sharpen"), version, model));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(model.toStdString(), "Sharpen3");
    ASSERT_OK(service.modelIDForProblem(CFSTR("sharpen"), 2, model));
    EXPECT_EQ(model.toStdString(), "Sharpen2");
    KXString none;
    // A given version has to match exactly; 4 does not fall back to the 3 that is there.
    EXPECT_EQ(service.modelIDForProblem(CFSTR("sharpen"), 4, none), kKXErrNotFound);
    EXPECT_TRUE(service.modelSupported(CFSTR("sharpen"), 1));

    std::vector<KXCoreMLManifest> manifests;
    ASSERT_OK(service.manifestsForProblem(CFSTR("sharpen"), manifests));
    // The manifests come newest first, although they were installed as 1, 3, 2. A manifest that
    // does not name the problem would add -1 and break the match.
    std::vector<int> versions;
    for (const KXCoreMLManifest& manifest : manifests)
        versions.push_back(manifest.problemVersion(CFSTR("sharpen"), version) ? version : -1);
    EXPECT_THAT(versions, testing::ElementsAre(3, 2, 1));

    // A caller's own list of problems, longer than the sets that the selector matches, is compared as far as a set
    // goes: it is never read past its end.
    std::vector<KXCoreMLProblemID> longer {{CFSTR("sharpen"), 3}, {CFSTR("denoise"), 9}};
    KXString found;
    // The list is both input and output. It goes in with two problems and comes back as the set
    // that matched, which holds sharpen at version 3 and no longer denoise.
    ASSERT_OK(service.latestModelIDForSelector(
        KXCoreMLProblemIDSetSelector(KXCoreMLProblemIDSelector(CFSTR("sharpen"))), longer, found));
    EXPECT_EQ(found.toStdString(), "Sharpen3");
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer.front().version(), 3);
}

} // namespace

namespace {

/// Puts a tensor of its own in place of the engine's.
class SwappingProvider final : public KXCoreMLFeatureProvider {
public:
    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape) override
    {
        shape = {1, 1, 4, 4};
        return kKXNoError;
    }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor) override
    {
        // The new tensor has the very shape that shapeForTensor gave, and the float type, so what
        // is wrong with it is that the engine did not make it.
        tensor = KXCoreMLTensor({1, 1, 4, 4}, kKXCoreMLTensorFloat32);
        std::fill_n(tensor.data<float>(), 16, 0.0f);
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor&) override
    {
        return kKXNoError;
    }
};

TEST_F(InferenceService, AnInputThatIsNotTheEnginesOwnIsRefused)
{
    KXCoreMLArchiveWriterFlat writer;
    // A single 1 in the middle of the kernel passes the image through unchanged. The model itself
    // is sound, which leaves the exchanged tensor as the cause of the refusal.
    const CFURLPtr url = writeArchive(writer, mFolder.filePath("Swapped.kxmlc"),
                                      OnnxWriter::convolution({0, 0, 0, 0, 1, 0, 0, 0, 0}, 3, 0), 0, false);
    ASSERT_OK(installModelArchive(url));
    const auto provider = KXMakeShared<SwappingProvider>();
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("Swapped"));
    job.setProvider(provider);
    // The same answer as for a tensor exchanged through inputBatchTensors; here it is exchanged
    // through the reference given to inputDataToTensor.
    EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), kKXErrBadParam);
}

} // namespace

namespace {

// Shape, Input and Output come up for a batch, and the batch number chosen in the provider applies
// to them. Finish is the one didEvaluate call at the end, where that number plays no part. The
// values appear as 0 to 3 in the trace of a failed case.
enum class Stage { Shape, Input, Output, Finish };

/// Fails, or cancels its job, at one stage of one batch.
class FailingProvider final : public KXCoreMLFeatureProvider {
public:
    // The provider keeps a reference of its own to the progress, since it cancels through it in
    // the middle of the job.
    FailingProvider(Stage stage, int64_t batch, int status, __KXProgress* progress)
        : mStage(stage)
        , mBatch(batch)
        , mStatus(status)
        , mProgress(KXRetainC(progress))
    {
    }

    int64_t batchCount() const override { return 6; }
    int shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batch, KXCoreMLShape&) override
    {
        return outcome(Stage::Shape, batch);
    }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batch, KXCoreMLTensor&) override
    {
        return outcome(Stage::Input, batch);
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batch, const KXCoreMLTensor&) override
    {
        return outcome(Stage::Output, batch);
    }
    int didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status, __KXProgress*) override
    {
        mEvaluated = status;
        // A cancel that arrives after the last batch: only the end of the progress stage sees it.
        if (mStage == Stage::Finish && mStatus == kKXErrCancelled)
            KXProgressSetCancel(mProgress);
        // A plain failure is returned, but a cancel is not: the call reports no error, so the job
        // has to find the cancel through its progress.
        return mStage == Stage::Finish && mStatus != kKXErrCancelled ? mStatus : kKXNoError;
    }

    // Atomic, as didEvaluate may run on a thread of the service while the test reads the value on
    // its own.
    std::atomic<int> mEvaluated = -1;

private:
    // Decides for the three batch stages. With Input and batch 2, the inputs at 0 and 1 go
    // through, and the one at 2 fails or cancels. The batch number is compared with the index of a
    // batch's first item, so some batch has to begin at exactly that item.
    int outcome(Stage stage, int64_t batch)
    {
        if (stage != mStage || batch != mBatch)
            return kKXNoError;
        if (mStatus == kKXErrCancelled) {
            // A cancel from outside: the job notices it between batches.
            KXProgressSetCancel(mProgress);
            return kKXNoError;
        }
        return mStatus;
    }

    Stage mStage;
    int64_t mBatch;
    int mStatus;
    KXSharedPtrC<__KXProgress> mProgress;
};

TEST_F(InferenceService, FailuresAndCancelsAtEveryStageEndTheJobCleanly)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("Stages.kxmlc"), OnnxWriter::identity({{0, "N"}, {4}}), 0, false);
    ASSERT_OK(installModelArchive(url));
    for (const uint64_t threads : {1, 2}) {
        for (const Stage stage : {Stage::Shape, Stage::Input, Stage::Output, Stage::Finish}) {
            for (const int status : {int(kKXErrBadData), int(kKXErrCancelled)}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, stage " << int(stage) << ", " << status);
                // A new progress for each case, because a cancel stays set and would end the next
                // job before it started.
                const auto progress = KXProgressCreate();
                const auto provider = KXMakeShared<FailingProvider>(stage, 2, status, progress);
                KXCoreMLInferenceJob job;
                job.setModelID(CFSTR("Stages"));
                job.setProvider(provider);
                job.setProgress(progress);
                job.setMaxThreads(threads);
                // The provider's own code must come through unchanged, whether it was returned or
                // came about through the cancel.
                EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), status);
                // At Finish the batches had all succeeded before the provider acted, so
                // didEvaluate was told of no error. At the earlier stages it is called with the
                // failure, which shows that it runs for jobs that go wrong too.
                EXPECT_EQ(provider->mEvaluated, stage == Stage::Finish ? kKXNoError : status);
                // The progress stage is run to its end on failure as well, so a caller's progress
                // is not left partly done.
                EXPECT_EQ(KXProgressGetStageValue(progress), KXProgressGetStageCount(progress)) << "stage completed";
            }
        }
    }
}

} // namespace

namespace {

/// Records the order in which jobs run; the first one can hold the worker until it is let go.
class OrderProvider final : public KXCoreMLFeatureProvider {
public:
    // The order and its mutex are held by reference and must outlive the jobs. A provider made
    // without a gate has an invalid future and does not wait.
    OrderProvider(std::vector<int>& order, std::mutex& mutex, int name, std::shared_future<void> gate = {})
        : mOrder(order)
        , mMutex(mutex)
        , mName(name)
        , mGate(std::move(gate))
    {
    }

    // Runs on the service's side as a job begins, and is the one place where the order is
    // recorded. A promise can be set once and throws the second time, so each provider can serve a
    // single evaluation.
    int willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*) override
    {
        mStarted.set_value();
        // The wait comes before the lock; taken the other way round, the held job would keep the
        // mutex for as long as the gate is shut.
        if (mGate.valid())
            mGate.wait();
        std::lock_guard lock(mMutex);
        mOrder.push_back(mName);
        return kKXNoError;
    }
    // No batches: the job goes through willEvaluate and ends without touching a tensor.
    int64_t batchCount() const override { return 0; }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor&) override
    {
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor&) override
    {
        return kKXNoError;
    }
    void didDropJob(const KXCoreMLEvaluateParams&, int status) override { mDropped = status; }

    std::promise<void> mStarted;
    std::atomic<int> mDropped = -1;

private:
    std::vector<int>& mOrder;
    std::mutex& mMutex;
    int mName;
    std::shared_future<void> mGate;
};

TEST_F(InferenceService, JobsRunByPriorityThenInQueueOrderAndCancelledOnesAreDropped)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("Ordered.kxmlc"), OnnxWriter::identity({{1}, {4}}), 0, false);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(installModelArchive(url));

    // The jobs and their callbacks refer to these locals, so the test waits until all six
    // callbacks have come before it reads them.
    std::vector<int> order;
    std::mutex mutex;
    std::promise<void> release;
    const auto blocker = KXMakeShared<OrderProvider>(order, mutex, 0, release.get_future().share());
    std::future<void> blockerStarted = blocker->mStarted.get_future();
    std::atomic<int> finished = 0;
    std::atomic<int> cancelledCallbacks = 0;
    // Each job counts itself in when it ends, whether it ran or was dropped; a cancelled one is
    // counted a second time on its own.
    const auto queue = [&](IKXCoreMLFeatureProvider* provider, uint64_t priority, uint64_t typeID) {
        KXCoreMLInferenceJob job;
        job.setModelID(CFSTR("Ordered"));
        job.setProvider(provider);
        job.setPriority(priority);
        job.setJobTypeID(typeID);
        job.setDoneCallback([&](int status, IKXCoreMLFeatureProvider*) {
            if (status == kKXErrCancelled)
                ++cancelledCallbacks;
            ++finished;
        });
        EXPECT_OK(service.scheduleJob(job));
    };
    // The blocker occupies the worker before anything else is queued. Without it, the first of the
    // five could start before the others arrived, and the order would show their arrival and not
    // their priority.
    queue(blocker, 0, 0);
    blockerStarted.wait();

    const uint64_t dropped = KXCoreMLInferenceJob::createJobTypeID();
    std::vector<KXSharedPtrCpp<OrderProvider>> providers;
    // Priority and type of the jobs named 1 to 5. The 9 goes first, then the remaining 5, then the
    // two with priority 1 in the order they were queued: 5, 2, 1, 4, after the blocker's 0. Job 3
    // is missing because its type is cancelled.
    const std::pair<uint64_t, uint64_t> jobs[] = {{1, 0}, {5, 0}, {5, dropped}, {1, 0}, {9, 0}};
    for (int i = 0; i < 5; ++i) {
        providers.push_back(KXMakeShared<OrderProvider>(order, mutex, i + 1));
        queue(providers.back(), jobs[i].first, jobs[i].second);
    }
    // Type 0 is what jobs without a type carry, and cancelling it drops none of them: the four
    // waiting ones still run.
    service.cancelJobsByTypeID(0, true);
    service.cancelJobsByTypeID(dropped, false);
    // Checked while the worker is still held, so the provider must have heard of the drop by the
    // time the cancelling call returns.
    EXPECT_EQ(providers[2]->mDropped, kKXErrCancelled);
    release.set_value();
    // Five jobs that run and the one that was cancelled make six, since a dropped job gets its
    // done callback too.
    ASSERT_TRUE(waitUntil([&] { return finished == 6; }));
    std::lock_guard lock(mutex);
    EXPECT_THAT(order, testing::ElementsAre(0, 5, 2, 1, 4));
    EXPECT_EQ(cancelledCallbacks, 1);
}

} // namespace

namespace {

TEST_F(InferenceService, ArchivesInTheProductsModelFolderAreRegistered)
{
    __KXProduct* product = KXProductGetProduct(kKXProductPriskLayers);
    CFURLPtr folder;
    // The archive has to lie in the product's own folder and not in the fixture's, because
    // registerArchives is given a product and no path.
    ASSERT_OK(KXProductGetSupportURLCopy(product, true, kKXProductSupportAIModels, nullptr, true, folder.out()));
    KXCoreMLArchiveWriterFlat writer;
    writeArchive(writer, folder->path() + "/Installed.kxmlc", OnnxWriter::identity({{1}, {4}}), 2, true);
    writeFile(folder->path() + "/Notes.txt", "not an archive");

    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    // The text file beside the archive is passed over and does not make the registration fail.
    ASSERT_OK(service.registerArchives(product));
    EXPECT_TRUE(service.manifests().contains(KXString("Installed")));
    EXPECT_FALSE(service.manifests().contains(KXString("Notes")));
}

// An archive registered anew under the name of one that has run, with other weights, runs its own weights: the model
// of the first is loaded and idle, and must not be handed out for the second.
TEST_F(InferenceService, AnArchiveRegisteredAgainUnderItsNameRunsItsOwnWeights)
{
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    const std::vector<float> image {1, 2, 3, 4, 5, 6};
    // Returns a copy of the output, so results can be compared after the job and its provider are
    // gone.
    const auto run = [&](const QString& name) {
        const auto provider = KXMakeShared<PlaneProvider>(3, 2, image);
        KXCoreMLInferenceJob job;
        job.setModelID(CFString::make(name).get());
        job.setProvider(provider);
        EXPECT_OK(service.scheduleJobSync(job));
        return provider->mOutput;
    };
    const auto scaled = [&](float factor) {
        std::vector<float> values = image;
        for (float& value : values)
            value *= factor;
        return values;
    };
    // The second archive has the same base name in both cases. In the first its path differs from
    // the old one, in the second the path is the same and just the content has changed, so neither
    // the name nor the path is enough to tell the models apart.
    const struct {
        const char* name;
        const char* secondFolder; ///< Where the second archive lies: beside the first, or in its place.
    } cases[] = {{"ReplacedElsewhere", "other"}, {"ReplacedInPlace", ""}};
    for (const auto& [name, secondFolder] : cases) {
        SCOPED_TRACE(name);
        KXCoreMLArchiveWriterFlat first;
        // A 1x1 kernel holding 2 doubles each value, so 1 to 6 become 2 to 12. Whole numbers this
        // small are exact in a float, and the vectors can be compared for equality.
        ASSERT_OK(installModelArchive(writeArchive(first, mFolder.filePath(QString(name) + ".kxmlc"),
                                                   OnnxWriter::convolution({2}, 1, 0), 0, false)
                                          .get()));
        EXPECT_EQ(run(name), scaled(2));
        // An empty name gives the fixture's folder itself, where mkpath finds nothing to make and
        // still succeeds.
        const QDir folder(mFolder.filePath(secondFolder));
        ASSERT_TRUE(folder.mkpath("."));
        KXCoreMLArchiveWriterFlat second;
        ASSERT_OK(installModelArchive(writeArchive(second, folder.filePath(QString(name) + ".kxmlc"),
                                                   OnnxWriter::convolution({3}, 1, 0), 0, false)
                                          .get()));
        EXPECT_EQ(run(name), scaled(3));
        // The second run may be served by the model that the first left idle, and that has to be
        // the new one as well.
        EXPECT_EQ(run(name), scaled(3));
    }
}

} // namespace

namespace {

TEST_F(InferenceService, APreloadedModelIsTakenFromTheCache)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url
        = writeArchive(writer, mFolder.filePath("Preloaded.kxmlc"), OnnxWriter::identity({{1}, {4}}), 0, false);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(installModelArchive(url));

    // Begun before the preload is scheduled, so its line cannot be missed.
    const LogCapture log;
    const auto countLoads = [&] {
        const std::string text = log.text();
        size_t count = 0;
        // The space at the end of the text keeps a model whose name merely begins with Preloaded
        // from being counted.
        for (size_t at = text.find("Loading model=Preloaded "); at != std::string::npos;
             at = text.find("Loading model=Preloaded ", at + 1))
            ++count;
        return count;
    };
    std::vector<int> order;
    std::mutex mutex;
    const auto provider = KXMakeShared<OrderProvider>(order, mutex, 1);
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("Preloaded"));
    job.setProvider(provider);
    service.scheduleJobPreload(job);
    // The preload gives back no status, so its line in the log is the sign that it has got to the
    // model.
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 1; }));
    ASSERT_OK(service.scheduleJobSync(job));
    // Still one load after the job has run: it took the preloaded model and did not load another.
    EXPECT_EQ(countLoads(), 1u);
    // The provider was asked once, by the job itself. The preload used the same job but must not
    // evaluate it.
    EXPECT_THAT(order, testing::ElementsAre(1));
}

// A process that ends without shutting the service down, a model's session open, stops the worker and lets the
// runtime go as its main thread ends: the exit handlers, and the statics they destroy, find none of their threads.
TEST_F(InferenceService, AProcessThatEndsWithAModelOpenStopsTheServiceBeforeItsStatics)
{
    // The same program is started again with a filter for one test, which is disabled and so needs
    // the extra flag to run.
    const ProgramResult child = runProgram(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=InferenceService.DISABLED_EndsWithAModelOpen"});
    // An assertion that fails in the other process makes gtest exit with 1, while
    // kThreadsLeftAtExit says that the threads were still there.
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString() << child.errors.toStdString();
    // A filter that matches no test also exits with 0, so a renamed test would pass unnoticed
    // without this look at the output.
    EXPECT_TRUE(child.output.contains("[ RUN      ] InferenceService.DISABLED_EndsWithAModelOpen"))
        << child.output.toStdString();
}

// The other process of the exit test, which that test runs.
TEST_F(InferenceService, DISABLED_EndsWithAModelOpen)
{
    // Disabled because it ends the process it runs in and would take the remaining tests of a
    // normal run with it.
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr archive
        = writeArchive(writer, mFolder.filePath("ConvExit.kxmlc"), OnnxWriter::convolution({1}, 1, 0), 0, false);
    ASSERT_OK(installModelArchive(archive));
    const auto provider = KXMakeShared<PlaneProvider>(4, 3, std::vector<float>(12, 1.0f));
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("ConvExit"));
    job.setProvider(provider);
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    // The threads have to exist at this point, or finding none of them at the exit would prove
    // nothing.
    ASSERT_GT(inferenceThreads(), 0);
    // Registered last, this handler runs first: nothing the process made has been destroyed yet.
    std::atexit([] { std::_Exit(inferenceThreads() == 0 ? EXIT_SUCCESS : kThreadsLeftAtExit); });
    // std::exit destroys the main thread's thread_local objects first and then runs the handlers,
    // so the service must have stopped by the time the handler counts. It does not unwind the
    // stack: the job and its provider are still alive, as in a process that ends without any
    // shutdown.
    std::exit(EXIT_SUCCESS);
}

} // namespace

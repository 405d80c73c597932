/*
 * Checks how diagnostic samples of model evaluations are claimed, written and read back. The
 * fixture moves HOME to a temporary folder and builds one small set of inputs and outputs, which
 * its tests write and then look for under "+raw/<model>.kxml/examples". Quotas are counted per
 * model id in static functions and outlive a single test, so each test works with model ids of its
 * own. The written property list is decoded by Python, independently of the code that wrote it.
 */
#include "Common/KXCoreML/Store/KXCoreMLValidationSamples.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// Points the diagnostics folder, the user's home, at a temporary one.
class ValidationSamples : public testing::Test {
protected:
    void SetUp() override
    {
        // Kept so that TearDown can put it back: the environment belongs to the whole process, and
        // later tests would otherwise inherit a folder that is deleted with this fixture.
        mHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(mFolder.path()));
        KXCoreMLTensor input({1, 2}, kKXCoreMLTensorFloat32);
        input.data<float>()[0] = 0.5f;
        input.data<float>()[1] = 2;
        KXCoreMLTensor output({1}, kKXCoreMLTensorFloat32);
        output.data<float>()[0] = 1.25f;
        // One usable value and one without a name on the input side, one usable value and one
        // without a tensor on the output side: the second of each pair must not reach the file.
        mInputs = {KXCoreMLFeatureValue(CFSTR("x"), input), KXCoreMLFeatureValue(nullptr, input)};
        mOutputs = {KXCoreMLFeatureValue(CFSTR("y"), output), KXCoreMLFeatureValue(CFSTR("empty"))};
    }
    void TearDown() override { qputenv("HOME", mHome); }

    QStringList samples(const QString& model) const
    {
        return QDir(mFolder.filePath("+raw/" + model + ".kxml/examples")).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir mFolder;
    QByteArray mHome;
    std::vector<KXCoreMLFeatureValue> mInputs;
    std::vector<KXCoreMLFeatureValue> mOutputs;
};

// A model id without text counts its samples under "unknown".
TEST(ValidationSampleQuota, AnEmptyModelIDSharesTheQuotaOfUnknown)
{
    // Uses up the whole quota through the empty id, so the refusal under "unknown" can only come
    // from a shared count.
    for (int i = 0; i < KXCoreMLValidationSamples::kMaxSamplesPerModel; ++i)
        EXPECT_TRUE(KXCoreMLValidationSamples::claimValidationSampleSlot(CFSTR(""))) << i;
    EXPECT_FALSE(KXCoreMLValidationSamples::claimValidationSampleSlot(CFSTR("unknown")));
}

TEST_F(ValidationSamples, EachModelWritesAtMostItsQuotaOfBinarySamples)
{
    const LogCapture log;
    // 30 batches against a quota of 25: batches 0 to 24 are written, and 25 to 29 are dropped
    // without a log line.
    for (uint64_t batch = 0; batch < 30; ++batch)
        KXCoreMLValidationSamples::writeValidationSample(CFSTR("Dumped"), 7, batch, mInputs, mOutputs);
    // The same job and batch again, as a second evaluation of the job would write it.
    KXCoreMLValidationSamples::writeValidationSample(CFSTR("Again"), 7, 0, mInputs, mOutputs);
    KXCoreMLValidationSamples::writeValidationSample(CFSTR("Again"), 7, 0, mInputs, mOutputs);
    KXCoreMLValidationSamples::writeValidationSample(nullptr, 7, 0, mInputs, mOutputs);
    EXPECT_EQ(log.text(), "");

    const QStringList files = samples("Dumped");
    EXPECT_EQ(files.size(), 25);
    // The digits after the batch number tell apart files of the same job and batch, which is why
    // "Again" ends up with two.
    EXPECT_TRUE(files.filter(QRegularExpression("^job-7-batch-24-\\d+\\.plist$")).size() == 1);
    EXPECT_TRUE(files.filter("batch-25-").isEmpty());
    EXPECT_EQ(samples("Again").size(), 2);
    EXPECT_FALSE(QDir(mFolder.filePath("+raw")).exists("(null).kxml"));

    const QString path = mFolder.filePath("+raw/Dumped.kxml/examples/" + files.filter("batch-3-").first());
    // JSON has no type for bytes, so each data blob becomes a list of numbers: two floats of 4
    // bytes give 8 entries.
    const ProgramResult read = runPython(R"(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
assert data.startswith(b"bplist00")
sample = plistlib.loads(data)
for side in ("inputs", "outputs"):
    for value in sample[side].values():
        value["data"] = list(value["data"])
print(json.dumps(sample))
)",
                                         {path});
    ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
    const QJsonObject sample = QJsonDocument::fromJson(read.output).object();
    EXPECT_EQ(sample.keys(),
              QStringList({"batch_index", "inputs", "job_id", "model_id", "outputs", "sample_id", "schema_version"}));
    EXPECT_EQ(sample["schema_version"].toInt(), 1);
    EXPECT_EQ(sample["model_id"].toString(), "Dumped");
    EXPECT_EQ(sample["sample_id"].toString(), "job-7-batch-3");
    EXPECT_EQ(sample["job_id"].toInt(), 7);
    EXPECT_EQ(sample["batch_index"].toInt(), 3);
    // Values without a name or without data are left out.
    EXPECT_EQ(sample["inputs"].toObject().keys(), QStringList({"x"}));
    EXPECT_EQ(sample["outputs"].toObject().keys(), QStringList({"y"}));
    EXPECT_EQ(sample["inputs"]["x"]["data"].toArray().size(), 8) << "two floats";
}

TEST_F(ValidationSamples, AFailedWriteIsLoggedOnce)
{
    // A plain file takes the name of the model's folder, so the examples folder can't be created
    // beneath it.
    writeFile(mFolder.filePath("+raw/Blocked.kxml"), "a file where the model folder goes");
    const LogCapture log;
    KXCoreMLValidationSamples::writeValidationSample(CFSTR("Blocked"), 1, 0, mInputs, mOutputs);
    const std::string text = log.text();
    const std::string line = "Inference: Failed to write CoreML diagnostic sample err=";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence are at the same position only if the line was logged once.
    EXPECT_EQ(text.find(line), text.rfind(line));
}

} // namespace

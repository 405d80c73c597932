/*
 * Tests the inference service from start to shutdown on a runtime that offers an accelerator
 * besides the CPU. One global environment writes a user's configuration, starts the service before
 * the first test and keeps the log of that start; the tests then share this one service, its
 * devices and the configuration. Tests that need a model register a convolution archive under a
 * name of their own and look for that name in logs and reports, so that models of other tests
 * don't disturb them. They cover device ranking and choice, the provider catalog, the fallback to
 * the CPU, and the validation and compile reports.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Config/KXConfigItemInferenceDevice.h"
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXUtils.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

// These run on a runtime with one accelerator more than this machine has: a device whose sessions run on the CPU.

namespace {

/// What the library logged while the service started.
std::string gStartupLog;

/// The accelerator that the runtime adds.
constexpr KXCoreMLDeviceID kAccelerator {0x1234, 0x42, 0};

// The steps in SetUp depend on their order: the configuration file must exist before the
// configuration is read, and the runtime's path and the WinML permission must be set before the
// service starts.
class FakeRuntimeEnvironment final : public testing::Environment {
public:
    void SetUp() override
    {
        writeUsersDeviceChoices();
        startDefaultConfig();
        ASSERT_OK(setConfigString("inference_service", "ort_runtime_path", KX_FAKE_RUNTIME_FOLDER));
        ASSERT_OK(KXConfig::sharedInstance()->setValueBool("inference_service", "allow_winml", true));
        // Captures from here on, so the kept text holds the service's start and not the set-up
        // before it.
        const LogCapture log;
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        gStartupLog = log.text();
    }
    void TearDown() override { KXCoreMLInferenceService::sharedInstance().shutdown(); }

private:
    /// What a user chose on an earlier run: the accelerator for one model, and for another a GPU that this machine
    /// hasn't. The configuration is read, as at every start, before the ML devices are enumerated.
    static void writeUsersDeviceChoices()
    {
        const QString folder
            = KXQtPathUtils::getUserAppDataPathForProduct(CFStringToQString(kKXProductPriskLayers), {}, true);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/KXConfig.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // JSON has no hexadecimal numbers: 4660 is 0x1234 and 66 is 0x42, so the first entry names
        // kAccelerator. The second matches no device that the runtime lists.
        file.write(R"({"class_id": "KXConfigModel", "version": 1, "children": [
            {"class_id": "inference_service", "display_name": "Inference service", "items": [
                {"name": "devices", "display_name": "Devices", "value_type": 1000, "value": [
                    {"model": "kx.test.on-accelerator", "device": [4660, 66, 0]},
                    {"model": "kx.test.on-gone-gpu", "device": [4318, 9999, 0]}]}]}]})");
    }
};

// The initialiser runs before main, which is early enough for googletest to set the environment up
// ahead of the first test. Googletest owns the object and deletes it, so nothing here may.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new FakeRuntimeEnvironment);

/// A [1, 1, 4, 4] plane of ones.
class OnesProvider final : public KXCoreMLFeatureProvider {
public:
    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape) override
    {
        shape = {1, 1, 4, 4};
        return kKXNoError;
    }
    int inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor) override
    {
        // Writes 1 * 1 * 4 * 4 = 16 floats, which must agree with the shape given above.
        std::fill_n(tensor.data<float>(), 16, 1.0f);
        return kKXNoError;
    }
    int outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, const KXCoreMLTensor& tensor) override
    {
        // Index 5 is row 1, column 1, a pixel with all four neighbours inside the plane. The
        // convolution gives a quarter of the sum of the neighbours, so ones give 4 * 0.25 = 1
        // here, whereas a corner would give only 0.5.
        mCentre = tensor.data<float>()[5];
        return kKXNoError;
    }

    float mCentre = 0;
};

TEST(Accelerator, RanksFirstAndCarriesItsIdentity)
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    ASSERT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));
    // The added accelerator and the CPU. It must be exactly two, as the checks below index both.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->executionProvider, "OpenVINOExecutionProvider");
    EXPECT_EQ(devices[0]->type, kKXCoreMLDeviceTypeGPU);
    EXPECT_EQ(devices[0]->id, KXCoreMLDeviceID({0x1234, 0x42, 0}));
    EXPECT_TRUE(devices[0]->compilesAheadOfTime);
    EXPECT_EQ(devices[1]->id, kKXCoreMLDeviceIDCPU);
    EXPECT_NE(devices[0]->compileCacheKey, devices[1]->compileCacheKey);
}

// The user's choice of a device that is on the machine, but not yet enumerated when the configuration is read at
// start, is kept; judged at that read, it would have looked gone and been lost. A device that is gone is dropped once
// the devices are known.
TEST(DeviceChoice, AChosenDeviceThatIsHereSurvivesTheStart)
{
    // A precondition for the rest: if the accelerator weren't known, dropping its choice would be
    // right and the test would prove nothing.
    ASSERT_TRUE(KXCoreMLDeviceManager::sharedInstance().exists(kAccelerator));
    auto* devices = dynamic_cast<KXConfigItemInferenceDevice*>(
        KXConfig::sharedInstance()->configItem("inference_service", "devices"));
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->deviceForModel(CFSTR("kx.test.on-accelerator")), kAccelerator);
    // A model without a valid choice gets the default-constructed ID.
    EXPECT_EQ(devices->deviceForModel(CFSTR("kx.test.on-gone-gpu")), KXCoreMLDeviceID {});

    QJsonObject written;
    // Looks at what would be saved: of the two entries in the user's file only the accelerator's
    // is left, so the dropped one isn't written back.
    ASSERT_OK(devices->createInfo(written));
    EXPECT_EQ(written["value"].toArray().size(), 1);
}

TEST(Catalog, ProvidersAreMadeReadyAndRegisteredWhenThePolicyAllows)
{
    // Builds the start of a log line: "skip" with "QNNExecutionProvider" looks for "Inference:
    // WinML provider action=skip engine=ort provider=QNNExecutionProvider". As it matches a
    // substring, an empty tail leaves the rest of the line open.
    const auto line = [](const char* action, const char* provider, const char* tail) {
        return testing::HasSubstr(std::string("Inference: WinML provider action=") + action
                                  + " engine=ort provider=" + provider + tail);
    };
    // The catalog lists this provider with a ready state of 2 rather than 0, so it has to be
    // installed before it can be registered.
    EXPECT_THAT(gStartupLog,
                line("install", "OpenVINOExecutionProvider", " version=1.0 packageFamilyName=Vendor.OpenVINO"));
    EXPECT_THAT(gStartupLog, line("installed", "OpenVINOExecutionProvider", ""));
    EXPECT_THAT(gStartupLog, line("register", "OpenVINOExecutionProvider", ""));
    EXPECT_THAT(gStartupLog, line("skip", "QNNExecutionProvider", ""));
    // This is the QNN provider: it is certified and has ready state 0, yet is skipped, so the
    // policy alone decides here.
    EXPECT_THAT(gStartupLog, testing::HasSubstr("certification=Certified reason=disabled_by_policy"));
    // Only version 3.0 of the CPU provider has certification 2 in the catalog, so this line can
    // come from no other entry.
    EXPECT_THAT(gStartupLog, testing::HasSubstr("certification=Uncertified reason=uncertified"));
    EXPECT_THAT(gStartupLog,
                testing::HasSubstr("action=ready_failed engine=ort provider=CPUExecutionProvider version=4.0"));
    // The very status that the catalog's WinMLEpEnsureReady returns for the package Vendor.Broken,
    // logged unchanged.
    EXPECT_THAT(gStartupLog, testing::HasSubstr("reason=ensure_ready_failed status=0x80004005"));
    // The library that the catalog names doesn't exist, so the runtime refuses it.
    EXPECT_THAT(gStartupLog, testing::HasSubstr("Inference: Error engine=ort severity=fatal message="));
    EXPECT_THAT(gStartupLog, testing::Not(testing::HasSubstr("reason=source=WinMLEpCatalog")));
    // One library refused and one provider not made ready don't keep the service from starting.
    EXPECT_THAT(gStartupLog, testing::HasSubstr("Inference: Initialized engine=winml"));
}

TEST(Accelerator, AJobFallsBackToTheCPUWhenTheDeviceFails)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "FallbackConvolution");
    // The runtime reads this variable each time a session is given the accelerator, so it must be
    // set before the job loads its model.
    qputenv("KX_FAKE_DEVICE_FAILS", "1");
    const LogCapture log;
    const auto provider = KXMakeShared<OnesProvider>();
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("FallbackConvolution"));
    job.setProvider(provider);
    const int status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
    // Unset before the status is asserted: a failing ASSERT leaves the test at once, and the
    // variable would make the accelerator fail in later tests too.
    qunsetenv("KX_FAKE_DEVICE_FAILS");
    ASSERT_OK(status);
    EXPECT_FLOAT_EQ(provider->mCentre, 1.0f);
    // Shows that another device was tried first; the right result alone could also come from a job
    // that went straight to the CPU.
    EXPECT_THAT(log.text(), testing::HasSubstr("Failed to load model=FallbackConvolution for device="));
}

TEST(Accelerator, TheValidationReportComparesItWithTheCPU)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "ValidatedConvolution");
    const QString reports = folder.filePath("reports");
    const CFURLPtr examples = CFURL::fromPath(folder.filePath("examples"), true);
    const CFURLPtr reportFolder = CFURL::fromPath(reports, true);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    // Nothing has made the examples folder, so there are no recorded examples and the three
    // samples are random ones.
    ASSERT_OK(service.modelValidationReport(KXProductGetProduct(kKXProductPriskLayers), nullptr, examples, reportFolder,
                                            3, 0.01, 0.001));
    // The same report folder again: the second report must get a file of its own beside the first,
    // which is why two files are expected below.
    ASSERT_OK(service.modelValidationReport(KXProductGetProduct(kKXProductPriskLayers), nullptr, examples, reportFolder,
                                            0, 0.01, 0.001));

    const QStringList files = QDir(reports).entryList({"report*.csv"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    // Gathers this model's rows from both files. They are compared in any order, so the test
    // doesn't depend on which file name sorts first. In the rows, 4660 and 66 are the
    // accelerator's 0x1234 and 0x42.
    std::vector<std::string> rows;
    for (const QString& file : files) {
        const QList<QByteArray> lines = readFile(reports + "/" + file).split('\n');
        EXPECT_TRUE(lines[0].startsWith("timestamp,model_id,target_execution_provider,"));
        for (const QByteArray& line : lines) {
            if (line.contains("\"ValidatedConvolution\",\"OpenVINOExecutionProvider\""))
                rows.push_back(line.toStdString());
        }
    }
    // Three random samples, then none at all; both pass.
    EXPECT_THAT(rows, testing::UnorderedElementsAre(
                          testing::HasSubstr(",4660,66,\"passed\",\"\",\"passed\",0,0,3,\"random\",3,0,0,"),
                          testing::HasSubstr(",4660,66,\"passed\",\"\",\"passed\",0,0,0,\"none\",0,0,0,")));

    // Cancelled before the first target.
    const auto progress = KXProgressCreate();
    // Cancelled before the call rather than during it, so the outcome doesn't depend on timing.
    KXProgressSetCancel(progress);
    EXPECT_EQ(service.modelValidationReport(nullptr, progress, examples, reportFolder, 1, 0.01, 0.001),
              kKXErrCancelled);
    // Here the report folder is the path of an existing CSV file, which must be turned down as a
    // bad parameter.
    EXPECT_EQ(service.modelValidationReport(nullptr, nullptr, examples,
                                            CFURL::fromPath(reports + "/" + files.first()).get(), 1, 0.01, 0.001),
              kKXErrBadParam);
}

} // namespace

namespace {

/// The rows of a CSV file after its header, each field without its quotes.
std::vector<QStringList> csvRows(const QString& path)
{
    std::vector<QStringList> rows;
    const QList<QByteArray> lines = readFile(path).split('\n');
    // Starts at 1 to pass over the header. A file that ends in a newline gives an empty last line,
    // which is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        QStringList fields;
        // Splits at each comma, also inside quotes, so a column number holds only if no field
        // before it contains a comma. The line "a",1 gives the fields a and 1.
        for (const QByteArray& field : lines[i].split(','))
            fields.push_back(QString::fromUtf8(field).remove('"'));
        rows.push_back(fields);
    }
    return rows;
}

TEST(Compile, AnArchiveCompiledForADeviceAllowsOnlyThatDevice)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "CompiledConvolution");
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    ASSERT_OK(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));
    // The accelerator ranks first, so the front is the accelerator and the back is the CPU.
    const std::shared_ptr<KXCoreMLDevice> accelerator = devices.front();

    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    ASSERT_OK(KXCoreMLArchiveCreateReaderForURL(CFURL::fromPath(folder.filePath("CompiledConvolution.kxmlc")).get(),
                                                reader.out()));
    KXCoreMLConfigureParams params;
    // Neither cache nor device exists in the fresh folder, so compiling has to create them.
    const CFURLPtr compiledURL = CFURL::fromPath(folder.filePath("cache/device/CompiledConvolution.kxmlc"));
    params.setCompiledURL(compiledURL);
    KXSharedPtrCpp<KXCoreMLArchiveWriter> writer;
    KXCoreMLModel model;
    ASSERT_OK(model.compileWithArchive(params, accelerator, reader, writer.out()));
    EXPECT_TRUE(writer);
    // After a success no temporary file may be left beside the finished archive.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("cache/device/CompiledConvolution.kxmlc.tmp")));
    KXSharedPtrCpp<KXCoreMLArchiveWriter> again;
    // Compiling to the same place again must report the taken name instead of replacing the
    // archive.
    EXPECT_EQ(model.compileWithArchive(params, accelerator, reader, again.out()), kKXErrNameTaken);

    KXSharedPtrCpp<KXCoreMLArchiveReader> compiled;
    ASSERT_OK(KXCoreMLArchiveCreateReaderForURL(compiledURL, compiled.out()));
    EXPECT_EQ(compiled->encryptVersion(), 2u);
    ASSERT_EQ(compiled->manifest().modelInfos().size(), 1u);
    const KXCoreMLModelInfo& info = compiled->manifest().modelInfos().front();
    EXPECT_TRUE(info.supportedByDevice(accelerator, false));
    // The accelerator's sessions really run on the CPU, yet the CPU is refused: what counts is the
    // identity of the device that the archive was compiled for.
    EXPECT_FALSE(info.supportedByDevice(devices.back(), false));
    ASSERT_EQ(info.allowList().size(), 1u);
    EXPECT_EQ(info.allowList()[0].mDevice.vendorID, 0x1234);
    EXPECT_EQ(info.allowList()[0].mDevice.deviceID, 0x42);
    EXPECT_EQ(info.allowList()[0].mDeviceTypes, uint32_t(kKXCoreMLDeviceTypeGPU));

    // The compiled model runs.
    KXCoreMLModel loaded;
    // A new model object, configured from the reader of the compiled file, so the run uses what
    // was written to disk and nothing left over in the model that compiled it.
    ASSERT_OK(loaded.configureWithArchive({}, accelerator, compiled));
    const auto provider = KXMakeShared<OnesProvider>();
    ASSERT_OK(loaded.evaluate({}, provider, nullptr));
    EXPECT_FLOAT_EQ(provider->mCentre, 1.0f);
}

// The report works in a folder of its own in the shared temporary folder, and deletes only that: a folder that another
// user made there under the report's name, or a link there to someone's files, is left alone.
TEST(Compile, TheReportWorksInAFolderOfItsOwn)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "OwnFolderConvolution");
    ASSERT_TRUE(QDir(folder.path()).mkpath("tmp") && QDir(folder.path()).mkpath("decoy"));
    const QString kept = folder.filePath("decoy/kept.txt");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone's");
    file.close();
    // The link bears the report's name and leads to the decoy folder. If the report cleaned up
    // under that fixed name, kept.txt could go with it, so the file's survival is the proof.
    ASSERT_TRUE(QFile::link(folder.filePath("decoy"), folder.filePath("tmp/KXCoreMLCompileReport")));
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; isNull below tells them apart, so the earlier state comes back exactly.
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", folder.filePath("tmp").toLocal8Bit());
    const CFURLPtr reportFolder = CFURL::fromPath(folder.filePath("reports"), true);
    // The status is only stored here and checked once TMPDIR is restored. Leaving the test earlier
    // would keep TMPDIR pointing into a folder that is deleted with the test.
    const int status
        = KXCoreMLInferenceService::sharedInstance().modelCompileReport(nullptr, nullptr, reportFolder, 60000, 1);
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    EXPECT_OK(status);
    EXPECT_TRUE(QFile::exists(kept));
}

TEST(Compile, TheReportCompilesForEveryCompilingDevice)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "ReportedConvolution");
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    const QString reports = folder.filePath("reports");
    const CFURLPtr reportFolder = CFURL::fromPath(reports, true);
    ASSERT_OK(service.modelCompileReport(nullptr, nullptr, reportFolder, 60000, 1));

    // Column 1 of report.csv holds the model. value() gives an empty string where a row is too
    // short, and a model that isn't found gives an empty row.
    const auto rowOf = [](const std::vector<QStringList>& rows, const QString& model) {
        for (const QStringList& row : rows) {
            if (row.value(1) == model)
                return row;
        }
        return QStringList();
    };
    const QStringList row = rowOf(csvRows(reports + "/report.csv"), "ReportedConvolution");
    // Must stop the test on failure, as the lines below index the row directly and an empty row
    // has no field 2.
    ASSERT_EQ(row.size(), 12);
    EXPECT_EQ(row[2], "OpenVINOExecutionProvider");
    EXPECT_EQ(row[6], "success") << row.join(',').toStdString();
    EXPECT_EQ(row[7], "0");
    std::vector<QString> stages;
    // This log has the model in column 2 and the stage in column 7, unlike report.csv. The stages
    // are compared in the order of the file, and exactly four of them also rule out a second
    // attempt at this model.
    for (const QStringList& line : csvRows(reports + "/compile_report.wal.csv")) {
        if (line.value(2) == "ReportedConvolution")
            stages.push_back(line.value(7));
    }
    EXPECT_THAT(stages, testing::ElementsAre("resolve_start", "resolved", "compile_start", "compile_done"));
    EXPECT_FALSE(QDir(reports + "/ort_logs").entryList(QDir::Files).isEmpty());

    // No orphan allowed: nothing is compiled.
    ASSERT_OK(service.modelCompileReport(nullptr, nullptr, reportFolder, 60000, 0));
    const QStringList files = QDir(reports).entryList({"report*.csv"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    bool aborted = false;
    // Looks through both reports, since the test doesn't assume which name the second run's file
    // gets. A report without the model yields an empty string, which simply doesn't match.
    for (const QString& file : files)
        aborted
            = aborted || rowOf(csvRows(reports + "/" + file), "ReportedConvolution").value(6) == "aborted_orphan_limit";
    EXPECT_TRUE(aborted);
    EXPECT_EQ(service.modelCompileReport(nullptr, nullptr, nullptr, 1, 1), kKXErrNoObject);
}

} // namespace

namespace {

TEST(Compile, AttemptsLeftRunningPastTheirTimeOutAreReportedAndKeepTheRuntimeUp)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "OrphanedConvolution");
    const QString reports = folder.filePath("reports");
    // With a time-out of 0 an attempt is overdue almost as soon as it starts, and the limit of 100
    // orphans leaves room for many of them before the report gives up.
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().modelCompileReport(
        nullptr, nullptr, CFURL::fromPath(reports, true).get(), 0, 100));
    int orphaned = 0;
    for (const QStringList& row : csvRows(reports + "/report.csv")) {
        // Which attempts are overtaken depends on timing, so the rows are counted and the test
        // asks only for at least one.
        if (row.value(6) == "timeout_orphaned") {
            ++orphaned;
            EXPECT_EQ(row.value(8), "0");
            EXPECT_THAT(row.value(11).toStdString(), testing::HasSubstr("Compile thread was detached"));
        }
    }
    // Shutting the service down at the end waits for these workers, which still use the runtime.
    EXPECT_GT(orphaned, 0);
}

} // namespace

namespace {

TEST(Accelerator, RecordedExamplesWithOutputsAreTheReference)
{
    QTemporaryDir folder;
    registerConvolutionArchive(folder.path(), "RecordedConvolution");
    // Recorded examples lie in a folder named after the model, below the examples folder that is
    // given to the report.
    const QString examples = folder.filePath("examples/RecordedConvolution.kxml/examples");
    ASSERT_TRUE(QDir().mkpath(examples));
    // Two recorded batches with the outputs that the convolution gives, and one without outputs.
    for (int i = 0; i < 3; ++i) {
        KXCoreMLTensor input({1, 1, 4, 4}, kKXCoreMLTensorFloat32);
        KXCoreMLTensor output({1, 1, 4, 4}, kKXCoreMLTensorFloat32);
        for (int j = 0; j < 16; ++j) {
            input.data<float>()[j] = float(i + 1);
            const int x = j % 4;
            const int y = j / 4;
            // Counts the neighbours inside the plane: 2 in a corner, 3 on an edge, 4 within. In
            // the second batch, where every input is 2, a corner gives 0.25 * 2 * 2 = 1 and an
            // inner pixel gives 2.
            const int neighbours = (x > 0) + (x < 3) + (y > 0) + (y < 3);
            output.data<float>()[j] = 0.25f * float(i + 1) * float(neighbours);
        }
        const CFMutableDictionaryPtr sample = CFDictionary::make({
            {CFSTR("inputs"),
             KXCoreMLTensorSerialization::createFeatureValuesDictionary({KXCoreMLFeatureValue(CFSTR("X"), input)})},
        });
        // The last sample, i = 2, carries inputs only, so there is nothing recorded to compare it
        // with.
        if (i < 2)
            sample->set(CFSTR("outputs"), KXCoreMLTensorSerialization::createFeatureValuesDictionary(
                                              {KXCoreMLFeatureValue(CFSTR("Y"), output)}));
        CFDataPtr bytes;
        ASSERT_OK(KXUtilsCreatePropertyListData(sample, kCFPropertyListBinaryFormat_v1_0, bytes.out()));
        writeFile(examples + QString("/sample%1.plist").arg(i), bytes->toQByteArray());
    }
    // A file that can't be parsed must be passed over without making the whole report fail.
    writeFile(examples + "/broken.plist", "not a property list");

    const QString reports = folder.filePath("reports");
    // Asks for up to 4 samples, but only the two with outputs count. The row must therefore say 2
    // "real" samples, not filled up with random ones.
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().modelValidationReport(
        nullptr, nullptr, CFURL::fromPath(folder.filePath("examples"), true).get(),
        CFURL::fromPath(reports, true).get(), 4, 0.01, 0.001));
    QString row;
    for (const QByteArray& line : readFile(reports + "/report.csv").split('\n')) {
        if (line.contains("\"RecordedConvolution\""))
            row = QString::fromUtf8(line);
    }
    // The recorded outputs are exactly what the model gives, so every error is 0.
    EXPECT_TRUE(row.contains(R"("passed","","passed",0,0,2,"real",2,0,0,"",0,0,0,0,0,0,)")) << row.toStdString();
}

} // namespace

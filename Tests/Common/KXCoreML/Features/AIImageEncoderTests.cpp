/*
 * These tests drive the image encoder and the image classifier, mostly through synchronous
 * inference jobs, on small models whose weights are chosen so that the right output can be worked
 * out by hand. A test registers a model archive, hands the provider a one-colour photo, runs the
 * job under the archive's model ID and then reads the result from the provider. The fixture starts
 * the engine and the inference service once and shares one temporary folder for the archives,
 * while the death test does its own startup in a child process. The remaining tests call the
 * classifier's tensor methods directly, or load small JSON files into the class tables.
 */
#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXCoreML/Features/KXCoreMLClassNames.h"
#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"
#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

/// A photo of one colour.
KXImagePtr plainImage(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    // The bounds start at (3, -2) rather than at zero, so code that mixes up absolute and relative
    // coordinates gives itself away. row() takes the absolute y, which for a height of 30 runs
    // from -2 to 27, while the index into the row starts at 0.
    KXImagePtr image = KXImageMake({3, -2, width, height}, 8, 3);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->row<uint8_t>(-2 + y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = red;
            row[3 * x + 1] = green;
            row[3 * x + 2] = blue;
        }
    }
    return image;
}

// A 3 × 3 identity as the weights hands each channel mean through unchanged, so an output is that
// mean plus its bias.
const std::vector<float> kIdentity3 {1, 0, 0, 0, 1, 0, 0, 0, 1};

class AIFeatureModelsTest : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // The engine comes up before the service. The death test below leaves this step out on
        // purpose.
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder with the archives in it.
        delete sFolder;
        sFolder = nullptr;
    }

    // Runs one job to its end on the calling thread. The job gets the provider as a plain pointer,
    // so the caller must hold its shared pointer across the call, and reads the results from the
    // provider afterwards.
    static int run(CFStringRef model, IKXCoreMLFeatureProvider* provider)
    {
        KXCoreMLInferenceJob job;
        job.setModelID(model);
        job.setProvider(provider);
        return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

// The catalog encodes photo pixels with no imaging engine running: the encoder reads them as they are, with no render.
TEST(AIImageEncoderDeathTest, EncodesPixelsWithoutAnImagingEngine)
{
    // The "threadsafe" style starts the test binary anew for the child, which then runs only this
    // test. An engine that another suite started in the parent is therefore not there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto encode = [] {
        // Exit code 3 tells a service that didn't start from a wrong encoding, which ends with 1.
        if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false)
            != kKXNoError)
            std::_Exit(3);
        QTemporaryDir folder;
        registerModelArchive(writeEncoderArchive(folder.path(), "Embedder8", 8, 3, kIdentity3, {0, 0, 0.5f}));
        const KXImagePtr photo = plainImage(40, 30, 255, 0, 102);
        const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
        encoder->initializeWithColorProfile(photo.get(), nullptr);
        KXCoreMLInferenceJob job;
        job.setModelID(CFSTR("Embedder8"));
        job.setProvider(encoder.get());
        const int status = KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
        const KXCoreMLTensor& latents = encoder->latents();
        // The order of the checks matters: the data is read only after the status and the shape
        // have shown that there are three values. The first one is the red mean, 255 / 255 = 1,
        // plus a bias of 0.
        const bool encoded = status == kKXNoError && latents.shape() == KXCoreMLShape {1, 3}
                          && std::abs(latents.data<float>()[0] - 1.0f) < 1e-5f;
        // EXPECT_EXIT matches its pattern against what the child writes to stderr, so the status
        // has to go there to be seen.
        std::fprintf(stderr, "status %d\n", status);
        // _Exit leaves at once, without running static destructors or exit handlers, so the code
        // stands for the encoding alone and not for some trouble at shutdown.
        std::_Exit(encoded ? 0 : 1);
    };
    EXPECT_EXIT(encode(), testing::ExitedWithCode(0), "status 0");
}

TEST_F(AIFeatureModelsTest, TheEncoderGivesTheModelsOutputForTheImage)
{
    // The model sees the photo squashed to 8 × 8, each channel's samples over 255: its output is the channel means.
    registerModelArchive(writeEncoderArchive(sFolder->path(), "Embedder8", 8, 3, kIdentity3, {0, 0, 0.5f}));
    const KXImagePtr photo = plainImage(40, 30, 255, 0, 102);
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The same photo goes in once as plain pixels and once wrapped as an engine image. Both ways
    // must give the same latents.
    for (const bool engineImage : {false, true}) {
        const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
        if (engineImage)
            ASSERT_OK(encoder->initializeWithColorProfile(KXCoreImage::imageFromKXImage(photo).get(), sRGB.get()));
        else
            ASSERT_OK(encoder->initializeWithColorProfile(photo.get(), sRGB.get()));
        ASSERT_OK(run(CFSTR("Embedder8"), encoder.get()));
        const KXCoreMLTensor& latents = encoder->latents();
        // The parentheses keep the preprocessor from splitting the macro's argument at the comma
        // inside the braces.
        ASSERT_EQ(latents.shape(), (KXCoreMLShape {1, 3}));
        const float* values = latents.data<float>();
        EXPECT_NEAR(values[0], 1.0f, 1e-5f);
        EXPECT_NEAR(values[1], 0.0f, 1e-5f);
        // 102 / 255 is 0.4, and the bias adds 0.5, so 0.9 is expected. The bias shows that the
        // value went through the model and isn't just the input handed back.
        EXPECT_NEAR(values[2], 102 / 255.0f + 0.5f, 1e-5f);
    }

    // Without an input there is nothing to encode.
    const auto empty = KXMakeShared<KXCoreMLImageEncoder>();
    // The same model ran twice just above, so the refusal is due to the encoder without an image.
    EXPECT_EQ(run(CFSTR("Embedder8"), empty.get()), kKXErrBadParam);
}

TEST_F(AIFeatureModelsTest, TheEncodersImageSizeComesFromTheCallerTheManifestOrTheDefault)
{
    // Each model takes one size only, so a run succeeds only where the encoder chose that size.
    const QByteArray bare = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array></dict></plist>)";
    registerModelArchive(writeModelArchive(sFolder->path(), "Embedder256", bare,
                                           OnnxWriter::settingsRegressor(3, 256, 3, kIdentity3, {0, 0, 0})));
    registerModelArchive(writeEncoderArchive(sFolder->path(), "Embedder16", 16, 3, kIdentity3, {0, 0, 0}));
    const KXImagePtr photo = plainImage(20, 10, 10, 20, 30);
    struct Case {
        const char* model;
        int64_t callerSize;
        bool runs;
    };
    // In the third row the caller asks for 8 and the model takes 16 only, so the run must fail.
    // Had the manifest won, it would succeed.
    const Case cases[] = {
        {"Embedder256", 0, true}, // No "preprocessing": 256 × 256.
        {"Embedder16", 0, true},  // The manifest's size.
        {"Embedder16", 8, false}, // The caller's size wins over the manifest's.
        {"Embedder256", 16, false},
    };
    for (const Case& item : cases) {
        const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
        ASSERT_OK(encoder->initializeWithColorProfile(photo.get(), nullptr));
        // A 0 in the table means that the setter isn't called at all, which leaves the choice to
        // the manifest or the default.
        if (item.callerSize > 0)
            encoder->setImageSize(item.callerSize);
        const int status = run(CFString::make(item.model).get(), encoder.get());
        // Only success or failure is compared. The code itself goes into the message, since the
        // table doesn't pin which error a wrong size gives.
        EXPECT_EQ(status == kKXNoError, item.runs) << item.model << " " << item.callerSize << ": " << status;
    }
}

TEST_F(AIFeatureModelsTest, TheClassifierReportsMappedClassesFromItsThreshold)
{
    // Logits: 8 × the red mean + 2.2 - 8 (probability 0.9002 for a red photo), 2.19 (0.8993), 0, 5 unmapped, 5 beyond
    // the mapping.
    std::vector<float> weights(15, 0.0f);
    // The 15 weights are three channels for each of five logits. Only red to the first logit is
    // set, so the other four logits equal their bias whatever the photo.
    weights[0] = 8;
    const std::vector<float> bias {2.2f - 8, 2.19f, 0, 5, 5};
    // Four entries for five logits: -1 marks the fourth as unmapped, and the fifth has no entry.
    // Both have a logit of 5, a probability of about 0.993, so they would lead the list if they
    // weren't dropped.
    const std::vector<int> classes {10, 11, 12, -1};
    registerModelArchive(writeClassifierArchive(sFolder->path(), "Classifier", 8, weights, bias, classes));
    // With a threshold of 0.5 the logit 0 lies exactly on it, as its probability is 0.5. Class 12
    // is expected, so the threshold itself counts as reached.
    registerModelArchive(writeClassifierArchive(sFolder->path(), "ClassifierHalf", 8, weights, bias, classes, 0.5));
    const KXImagePtr red = plainImage(40, 30, 255, 0, 0);
    struct Case {
        const char* model;
        std::vector<int> found;
    };
    for (const Case& item : {Case {"Classifier", {10}}, Case {"ClassifierHalf", {10, 11, 12}}}) {
        const auto classifier = KXMakeShared<KXCoreMLImageClassifier>();
        ASSERT_OK(classifier->setInputImage(red.get()));
        ASSERT_OK(run(CFString::make(item.model).get(), classifier.get())) << item.model;
        std::vector<int> found;
        for (const KXCoreMLClass& entry : classifier->classes()) {
            found.push_back(entry.classID);
            EXPECT_TRUE(entry.name.isEmpty());
        }
        EXPECT_EQ(found, item.found) << item.model;
        // This has to stop the test, because front() of an empty vector is undefined.
        ASSERT_FALSE(classifier->classes().empty());
        EXPECT_NEAR(classifier->classes().front().score, 1 / (1 + std::exp(-2.2f)), 1e-4f);
    }

    // A black photo brings the first logit down to 2.2 - 8.
    const auto classifier = KXMakeShared<KXCoreMLImageClassifier>();
    ASSERT_OK(classifier->setInputImage(plainImage(10, 10, 0, 0, 0).get()));
    ASSERT_OK(run(CFSTR("Classifier"), classifier.get()));
    // The second class stays at 0.8993, just short of the default threshold, so nothing is
    // reported. An empty list is still a successful run.
    EXPECT_TRUE(classifier->classes().empty());

    // Without a photo, or a model without "classes", nothing runs.
    const auto blind = KXMakeShared<KXCoreMLImageClassifier>();
    EXPECT_EQ(run(CFSTR("Classifier"), blind.get()), kKXErrNoObject);
    registerModelArchive(writeModelArchive(sFolder->path(), "Unmapped", kOneOnnxModelManifest,
                                           OnnxWriter::settingsRegressor(3, 8, 5, weights, bias)));
    const auto unmapped = KXMakeShared<KXCoreMLImageClassifier>();
    ASSERT_OK(unmapped->setInputImage(red.get()));
    EXPECT_EQ(run(CFSTR("Unmapped"), unmapped.get()), kKXErrNotFound);
}

TEST(AIClassifier, TensorsOfAnotherElementTypeOrSizeAreNeitherWrittenNorReadPastTheirEnd)
{
    const KXImagePtr photo = plainImage(2, 2, 255, 0, 0);
    const auto classifier = KXMakeShared<KXCoreMLImageClassifier>();
    ASSERT_OK(classifier->setInputImage(photo.get()));
    // The shape fits the 2 × 2 photo, so only the element type can be refused. Twelve halves take
    // 24 bytes where twelve floats would need 48.
    const GuardedTensor halves(KXCoreMLShape {1, 3, 2, 2}, kKXCoreMLTensorFloat16);
    KXCoreMLTensor input = halves.tensor;
    EXPECT_EQ(classifier->inputDataToTensor({}, nullptr, 0, input), kKXErrBadFormat);
    // Here the type is right but there is room for 3 values instead of 12.
    const GuardedTensor smaller(KXCoreMLShape {1, 3, 1, 1}, kKXCoreMLTensorFloat32);
    input = smaller.tensor;
    EXPECT_EQ(classifier->inputDataToTensor({}, nullptr, 0, input), kKXErrSizeMismatch);
    const GuardedTensor logits(KXCoreMLShape {1, 8}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(classifier->outputDataFromTensor({}, nullptr, 0, logits.tensor), kKXErrGeneric);
}

namespace {

KXQtPath writeText(const QTemporaryDir& folder, const char* name, const QByteArray& text)
{
    // The QFile closes when it goes out of scope, so the text is on disk by the time the caller
    // opens the returned path.
    QFile file(folder.filePath(name));
    // An ASSERT would not compile here, as it returns without a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return KXQtPath(file.fileName());
}

} // namespace

TEST(AIClassTables, TheClassModelMergesFilesAndAnswersParents)
{
    const QTemporaryDir folder;
    KXCoreMLClassModel model;
    // Class 5 comes twice with different names, and the later entry wins.
    ASSERT_OK(model.initialize(writeText(folder, "first.json", R"({"model": [
        {"vyn": 5, "oi": "/m/dog", "parent": 3}, {"vyn": 3, "oi": "/m/animal"}, {"vyn": 7}, {"vyn": 9, "parent": -2},
        {"vyn": 5, "oi": "/m/hound", "parent": 3}]})")));
    // The second file renames class 3 only. Class 5 must survive it, which shows that a further
    // initialize adds to the table instead of replacing it.
    ASSERT_OK(model.initialize(writeText(folder, "second.json", R"({"model": [{"vyn": 3, "oi": "/m/beast"}]})")));
    std::string name = "kept";
    EXPECT_TRUE(model.idToOpenImagesClass(5, name));
    EXPECT_EQ(name, "/m/hound");
    EXPECT_TRUE(model.idToOpenImagesClass(3, name));
    EXPECT_EQ(name, "/m/beast");
    name = "kept";
    EXPECT_FALSE(model.idToOpenImagesClass(4, name));
    EXPECT_EQ(name, "kept");
    int id = -1;
    EXPECT_TRUE(model.openImagesClassToID("", id));
    EXPECT_EQ(id, 7);
    EXPECT_FALSE(model.openImagesClassToID("/m/cat", id));
    EXPECT_EQ(id, 7);
    int parent = -1;
    EXPECT_TRUE(model.parent(5, parent));
    EXPECT_EQ(parent, 3);
    // Unlike the name lookups, parent() writes its output even when it returns false: 0 for a
    // class without a parent and for an unknown class, and the stored value for a negative one
    // such as -2.
    EXPECT_FALSE(model.parent(3, parent));
    EXPECT_EQ(parent, 0);
    EXPECT_FALSE(model.parent(9, parent));
    EXPECT_EQ(parent, -2);
    EXPECT_FALSE(model.parent(4, parent));
    EXPECT_EQ(parent, 0);
    // A file that isn't there is a failure; text that isn't JSON loads nothing.
    EXPECT_EQ(model.initialize(KXQtPath(folder.filePath("none.json"))), kKXErrFileNotFound);
    EXPECT_OK(model.initialize(writeText(folder, "bad.json", "not json")));
    EXPECT_TRUE(model.idToOpenImagesClass(5, name));
}

TEST(AIClassTables, TheClassNamesComeFromTheFirstKey)
{
    const QTemporaryDir folder;
    KXCoreMLClassNames names;
    // Class 5 comes twice under "en", and the later name wins. "Chien", under the second key, must
    // not replace it.
    ASSERT_OK(names.initialize(writeText(folder, "names.json", R"({"en": [{"id": 5, "string": "Dog"},
        {"id": 6, "string": "Cat"}, {"id": 5, "string": "Hound"}], "fr": [{"id": 5, "string": "Chien"}]})")));
    QString name = "kept";
    EXPECT_TRUE(names.lookup(5, name));
    EXPECT_EQ(name, "Hound");
    EXPECT_FALSE(names.lookup(7, name));
    EXPECT_EQ(name, "Hound");
    // An empty object keeps the names; a first key without an array empties them.
    EXPECT_EQ(names.initialize(writeText(folder, "empty.json", "{}")), kKXErrFailed);
    EXPECT_TRUE(names.lookup(6, name));
    EXPECT_EQ(names.initialize(KXQtPath(folder.filePath("none.json"))), kKXErrFileNotFound);
    EXPECT_OK(names.initialize(writeText(folder, "plain.json", R"({"a": 1})")));
    EXPECT_FALSE(names.lookup(6, name));
}

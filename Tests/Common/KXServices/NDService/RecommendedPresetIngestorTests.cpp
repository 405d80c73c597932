/*
 * Runs the preset ingestor as the feature provider of a synchronous inference job and checks what
 * it holds afterwards. The suite starts the engine and then the inference service, and registers a
 * small model archive from a temporary folder. The test writes a red PNG and a JSON sidecar there,
 * hands both paths to an ingestor, runs the job, and reads the preset and the latents back from
 * that same ingestor.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetIngestor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

class AIPresetIngestorTest : public RenderTest {
protected:
    // A failed ASSERT_OK returns from here at once, so the folder and the model may not exist; the
    // folder pointer is then still null.
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // The identity weights and zero offsets pass the three means through unchanged, so a pure
        // red photo gives about 1, 0, 0.
        sFolder = new QTemporaryDir;
        // The embedding is the photo's channel means.
        registerModelArchive(
            writeEncoderArchive(sFolder->path(), "IngestEmbedder8", 8, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds after a setup that stopped
        // early.
        delete sFolder;
        sFolder = nullptr;
    }

    static int run(IKXCoreMLFeatureProvider* provider)
    {
        KXCoreMLInferenceJob job;
        job.setModelID(CFSTR("IngestEmbedder8"));
        job.setProvider(provider);
        return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(AIPresetIngestorTest, SettingsWithoutEffectsGiveNoPresetAndTheEmbeddingIsMade)
{
    KXImagePtr photo = KXImageMake({0, 0, 16, 12}, 8, 3);
    ASSERT_OK(KXImageFillColor(photo.get(), {1, 0, 0, 1}, 0, 2));
    CFDataRef png = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(photo.get(), kKXImageFormatPNG, &png));
    const CFDataPtr encoded = KXAdoptC(png);
    const QString photoPath = sFolder->filePath("red.png");
    QFile file(photoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(CFDataGetBytePtr(encoded.get())), CFDataGetLength(encoded.get()));
    // Closed before the job runs, so that buffered bytes are in the file when the ingestor opens
    // it.
    file.close();

    // An edit without effects.
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    const __CFData* made = nullptr;
    ASSERT_OK(doc->createArchive(nullptr, made));
    const CFDataPtr archive = KXAdoptC(made);
    const QByteArray data(reinterpret_cast<const char*>(CFDataGetBytePtr(archive.get())),
                          CFDataGetLength(archive.get()));
    // The archive travels as base64 text. The second setting, "b", is an empty object without data
    // and must not make the job fail.
    QJsonObject record {{"metadata", QJsonObject {{"name", "edit"}}}, {"data", QString::fromLatin1(data.toBase64())}};
    const QString sidecarPath = sFolder->filePath("red.json");
    QFile sidecar(sidecarPath);
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write(
        QJsonDocument(QJsonObject {{"settings", QJsonObject {{"a", record}, {"b", QJsonObject {}}}}}).toJson());
    sidecar.close();

    // A sidecar that isn't there counts as no settings: the job succeeds and still makes the
    // embedding.
    for (const QString& sidecarFile : {sidecarPath, sFolder->filePath("missing.json")}) {
        // A fresh ingestor for each sidecar, so no result can be left over from the pass before.
        const auto ingestor = KXMakeShared<KXCoreMLRecommendedPresetIngestor>();
        ingestor->setImagePath(KXQtPath(photoPath));
        ingestor->setSidecarPath(KXQtPath(sidecarFile));
        ASSERT_OK(run(ingestor.get())) << sidecarFile.toStdString();
        EXPECT_EQ(ingestor->preset(), nullptr);
        const KXCoreMLTensor& latents = ingestor->latents();
        // Stops the test before the reads below could index past a shorter tensor.
        ASSERT_EQ(latents.shape().numel(), 3);
        EXPECT_NEAR(latents.data<float>()[0], 1.0f, 0.02f);
        EXPECT_NEAR(latents.data<float>()[1], 0.0f, 0.02f);
    }

    // A photo that can't be opened fails before the sidecar is read.
    const auto missing = KXMakeShared<KXCoreMLRecommendedPresetIngestor>();
    missing->setImagePath(KXQtPath(sFolder->filePath("none.png")));
    // This sidecar is the one that worked above, so only the photo can cause the failure.
    missing->setSidecarPath(KXQtPath(sidecarPath));
    EXPECT_NE(run(missing.get()), kKXNoError);
}

/*
 * Builds small model archives for tests and makes the inference service see them. A manifest is
 * assembled as plist text, an ONNX model comes from OnnxWriter, and both go as "manifest" and
 * "model.onnx" into a `.kxmlc` file in the caller's folder. Registering copies that file into the
 * product's AI-model folder and has the shared service register the product's archives. That
 * folder and the service outlive the calling function, so archives of equal name replace each
 * other there.
 */
#include "Tests/Support/ModelFixtures.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The metadata is the manifest's plist text as Base64. `modelType` and the problem names go into
// the XML unescaped, so they must not contain '<' or '&'. With no problems the "problems"
// dictionary is still there, but empty.
KXComponentMgrAsset modelAsset(const QString& uuid, int version, std::vector<std::pair<QString, int>> problems,
                               const QString& modelType)
{
    QByteArray plist = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>)"
                     + modelType.toUtf8()
                     + R"(</string><key>file</key><string>m</string></dict></array><key>problems</key><dict>)";
    for (const auto& [name, problemVersion] : problems)
        plist += "<key>" + name.toUtf8() + "</key><dict><key>version</key><integer>"
               + QByteArray::number(problemVersion) + "</integer></dict>";
    plist += "</dict></dict></plist>";
    KXComponentMgrAsset asset;
    asset.uuid = uuid;
    asset.type = kKXComponentAssetTypeAIModel;
    asset.version = version;
    asset.metadata = QString::fromLatin1(plist.toBase64());
    return asset;
}

const QByteArray kOneOnnxModelManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
</dict></plist>)";

void registerConvolutionArchive(const QString& folder, const QString& name)
{
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder + "/" + name + ".kxmlc");
    ASSERT_OK(writer.create(url, 2, true));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kOneOnnxModelManifest).get()));
    // The four weights of 0.25 sum to 1: neighbours of 1, 2, 3 and 4 give 2.5, and a flat area
    // keeps its value. The padding is zeros, so in a flat image of 1 an edge pixel gives 0.75 and
    // a corner 0.5.
    const QByteArray model = OnnxWriter::convolution({0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0}, 3, 0);
    ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    ASSERT_OK(writer.close());
    registerModelArchive(url.get());
}

void registerAutoDevelopArchive(const QString& folder, const QString& name)
{
    // The settings stand in the order of the model's outputs. Contrast alone carries a value
    // range, 0 to 2, and haze is the one entry that isn't predicted.
    static const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>settings</key><array>
  <dict><key>key</key><string>exposure</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-5</real><key>conversion_max</key><real>5</real></dict>
  <dict><key>key</key><string>contrast</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-1</real><key>conversion_max</key><real>1</real>
    <key>value_min</key><real>0</real><key>value_max</key><real>2</real></dict>
  <dict><key>key</key><string>temperature_relative</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-4</real><key>conversion_max</key><real>4</real></dict>
  <dict><key>key</key><string>tint_relative</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-4</real><key>conversion_max</key><real>4</real></dict>
  <dict><key>key</key><string>white_balance_delta_x</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-0.1</real><key>conversion_max</key><real>0.1</real></dict>
  <dict><key>key</key><string>white_balance_delta_y</string><key>predicts</key><true/>
    <key>conversion_min</key><real>-0.1</real><key>conversion_max</key><real>0.1</real></dict>
  <dict><key>key</key><string>haze</string><key>predicts</key><false/>
    <key>conversion_min</key><real>-1</real><key>conversion_max</key><real>1</real></dict>
</array>
</dict></plist>)";
    constexpr int kOutputs = 7;
    // One row of seven per channel: channel c into output o is at c * 7 + o, so green into
    // temperature_relative would be index 9.
    std::vector<float> weights(size_t(3 * kOutputs), 0.0f);
    weights[0] = 0.1f; // Red's mean into the exposure.
    // Mapping [-1, 1] to the conversion range -4 to 4 turns 0.25 into 1 and -0.125 into -0.5;
    // contrast's -1 stays -1 until its value range lifts it to 0. Haze's 0.9 belongs to the
    // setting marked as not predicted, so it shows up if that mark is ignored.
    const std::vector<float> bias {0.0f, -1.0f, 0.25f, -0.125f, 0.0f, 0.0f, 0.9f};
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(folder + "/" + name + ".kxmlc");
    ASSERT_OK(writer.create(url, 2, true));
    ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
    const QByteArray model = OnnxWriter::settingsRegressor(3, 8, kOutputs, weights, bias);
    ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    ASSERT_OK(writer.close());
    registerModelArchive(url.get());
}

namespace {

// An entry's position is the model's class index: {7, 2} maps index 0 to class 7 and index 1 to
// class 2. `more` lands beside "classes" in the outer dictionary, so it must consist of whole key
// and value pairs.
QByteArray classesManifest(const std::vector<int>& classes, const QByteArray& more = {})
{
    QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>classes</key><array>)";
    for (const int classId : classes)
        manifest += "<integer>" + QByteArray::number(classId) + "</integer>";
    manifest += "</array>" + more + "</dict></plist>";
    return manifest;
}

} // namespace

QString writeModelArchive(const QString& folder, const QString& name, const QByteArray& manifest,
                          const QByteArray& model)
{
    const QString path = folder + "/" + name + ".kxmlc";
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(path);
    EXPECT_OK(writer.create(url, 2, true));
    EXPECT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()));
    EXPECT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    EXPECT_OK(writer.close());
    return path;
}

// Joins the path without looking for the archive, which need not exist. An empty string means that
// the support folder could not be had, which callers have to check.
QString installedModelArchivePath(const QString& name)
{
    CFURLPtr folder;
    if (KXProductGetSupportURLCopy(KXProductGetProduct(kKXProductPriskLayers), true, kKXProductSupportAIModels, nullptr,
                                   true, folder.out())
            != kKXNoError
        || !folder)
        return {};
    return QDir(folder->path()).filePath(name + ".kxmlc");
}

int installModelArchive(CFURLRef url)
{
    KX_REQUIRE(url, kKXErrNoObject);
    // Made absolute so that a relative path can still equal the target below. completeBaseName
    // drops the last suffix alone: "a.b.kxmlc" gives "a.b".
    const QString source = QFileInfo(url->path()).absoluteFilePath();
    // The service takes the archives of the folder that end in ".kxmlc", whatever their kind.
    const QString target = installedModelArchivePath(QFileInfo(source).completeBaseName());
    KX_REQUIRE(!target.isEmpty(), kKXErrNotFound);
    // An archive already in place is left alone, as removing the target would delete the source
    // itself. Otherwise the old file goes first, since QFile::copy doesn't overwrite. The result
    // of remove isn't needed: a missing file is fine, and one that stays makes the copy fail.
    if (target != source) {
        QFile::remove(target);
        KX_REQUIRE(QFile::copy(source, target), kKXErrFailed);
    }
    return KXCoreMLInferenceService::sharedInstance().archiveManager().registerArchives(
        KXProductGetProduct(kKXProductPriskLayers));
}

void registerModelArchive(CFURLRef url)
{
    ASSERT_OK(installModelArchive(url));
}

void registerModelArchive(const QString& path)
{
    registerModelArchive(CFURL::fromPath(path).get());
}

// `size` goes into both the manifest and the model's input, which keeps the two in step. `weights`
// needs 3 * `outputs` values and `bias` needs `outputs`.
QString writeEncoderArchive(const QString& folder, const QString& name, int size, int outputs,
                            const std::vector<float>& weights, const std::vector<float>& bias)
{
    const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>preprocessing</key><dict>
  <key>image_size</key><integer>)"
                              + QByteArray::number(size) + R"(</integer>
  <key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
  <key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array>
</dict>
</dict></plist>)";
    return writeModelArchive(folder, name, manifest, OnnxWriter::settingsRegressor(3, size, outputs, weights, bias));
}

QString writeClassifierArchive(const QString& folder, const QString& name, int size, const std::vector<float>& weights,
                               const std::vector<float>& bias, const std::vector<int>& classes, double threshold)
{
    // Below 0 the key is left out, while 0 itself is written. 17 significant digits let a double
    // be read back exactly; 0.1 becomes 0.10000000000000001.
    const QByteArray more
        = threshold >= 0 ? "<key>threshold</key><real>" + QByteArray::number(threshold, 'g', 17) + "</real>" : "";
    return writeModelArchive(folder, name, classesManifest(classes, more),
                             OnnxWriter::settingsRegressor(3, size, int(bias.size()), weights, bias));
}

QString writePanopticArchive(const QString& folder, const QString& name,
                             const OnnxWriter::PanopticDetections& detections, const std::vector<int>& classes)
{
    return writeModelArchive(folder, name, classesManifest(classes), OnnxWriter::panoptic(detections));
}

void registerPanopticArchive(const QString& folder, const QString& name,
                             const OnnxWriter::PanopticDetections& detections, const std::vector<int>& classes)
{
    registerModelArchive(writePanopticArchive(folder, name, detections, classes));
}

// `more` goes after the closed "problems" dictionary, at the level of "models"; `problem` is put
// in unescaped.
QByteArray problemManifest(const QString& problem, int version, const QByteArray& more)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>problems</key><dict><key>)"
         + problem.toUtf8() + "</key><dict><key>version</key><integer>" + QByteArray::number(version)
         + "</integer></dict></dict>" + more + "</dict></plist>";
}

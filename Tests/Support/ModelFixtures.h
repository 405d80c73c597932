#pragma once

#include "Common/Components/KXComponentMgrAsset.h"

#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/OnnxWriter.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

/// A model archive's manifest naming one ONNX model, in the entry "model.onnx".
extern const QByteArray kOneOnnxModelManifest;

/// An AI-model asset whose model manifest runs `modelType` and carries the problems given as name and version.
KXComponentMgrAsset modelAsset(const QString& uuid, int version, std::vector<std::pair<QString, int>> problems,
                               const QString& modelType = "onnx");

/// Writes `folder`/`name`.kxmlc, a model archive of a 3 × 3 convolution that averages the four neighbours of a pixel,
/// and registers it with the inference service. A failure fails the test.
void registerConvolutionArchive(const QString& folder, const QString& name);

/// Writes `folder`/`name`.kxmlc, a model archive of an automatic development model whose manifest declares the
/// predicted settings, and registers it with the inference service. The model takes the mean of each channel of an
/// 8 by 8 "image": exposure is 0.1 times the normalised red mean, the other outputs are constants that decode to
/// contrast 0 (clamped), temperature 1, tint -0.5 and white balance deltas of 0. A failure fails the test.
void registerAutoDevelopArchive(const QString& folder, const QString& name);

/// Writes `folder`/`name`.kxmlc, a model archive of the panoptic model of `detections` whose manifest maps class
/// index i to `classes`[i], and registers it with the inference service. A failure fails the test.
void registerPanopticArchive(const QString& folder, const QString& name,
                             const OnnxWriter::PanopticDetections& detections, const std::vector<int>& classes);

/// Writes `folder`/`name`.kxmlc holding `manifest` and the ONNX model, and returns its path. A failure fails the test.
QString writeModelArchive(const QString& folder, const QString& name, const QByteArray& manifest,
                          const QByteArray& model);
/// Puts an archive file into the user's AI-model folder of the product that the tests run as (kKXProductPriskLayers),
/// replacing one of its name, and registers that product's archives with the inference service again.
int installModelArchive(CFURLRef url);
/// Where `installModelArchive` puts the archive of that model name.
QString installedModelArchivePath(const QString& name);
/// The same; a failure fails the test.
void registerModelArchive(CFURLRef url);
void registerModelArchive(const QString& path);

/// An image embedder for the image encoder: its manifest's "preprocessing" asks for `size` × `size` pixels with a
/// mean of 0 and a deviation of 1, and the model gives [1, outputs]: the mean of each channel (each in [0, 1]) times
/// `weights` (3 rows of `outputs`) plus `bias`. Returns the archive's path.
QString writeEncoderArchive(const QString& folder, const QString& name, int size, int outputs,
                            const std::vector<float>& weights, const std::vector<float>& bias);
/// A photo classifier of an input of [1, 3, size, size]: the logits [1, K] are the mean of each channel times `weights`
/// (3 rows of K) plus `bias`; the manifest maps output i to `classes`[i], and carries `threshold` when it is 0 or more.
QString writeClassifierArchive(const QString& folder, const QString& name, int size, const std::vector<float>& weights,
                               const std::vector<float>& bias, const std::vector<int>& classes, double threshold = -1);
/// The archive of `registerPanopticArchive`, written only.
QString writePanopticArchive(const QString& folder, const QString& name,
                             const OnnxWriter::PanopticDetections& detections, const std::vector<int>& classes);

/// A manifest naming "model.onnx" that solves `problem` at `version`, with `more` (plist keys and values) added.
QByteArray problemManifest(const QString& problem, int version, const QByteArray& more = {});

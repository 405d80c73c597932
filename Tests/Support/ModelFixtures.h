#pragma once

#include "Common/Components/KXComponentMgrAsset.h"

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

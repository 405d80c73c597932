#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QMatrix4x4>

class KXCoreImage;
class KXCoreImageDesc;
class KXGPUVertexData;

/// The vertex data of a filter that draws one quad, `quad`, over the output rectangle `rect` and looks its pixels up
/// through matrices: the quad's corners and their unit coordinates, and the matrices that take those unit coordinates
/// to the input's image coordinates and the input's image coordinates to its texture's.
int KXCoreGeometryQuadVertexData(_KXRectF rect, _KXRectF quad, const KXCoreImage& input, KXGPUVertexData& data,
                                 QMatrix4x4& vertexToImage, QMatrix4x4& imageToTexture);

/// `desc` with a fourth plane where it has three: what a geometry filter's mapping leaves uncovered is transparent, so
/// that what lies below shows there, and a CPU picture of three planes takes the fourth that the GPU's textures always
/// have. Without it a CPU export of a turned photo without alpha shows black where its preview shows what lies below.
KXCoreImageDesc KXCoreGeometryDescWithAlpha(KXCoreImageDesc desc);

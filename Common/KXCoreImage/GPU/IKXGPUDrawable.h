#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXGeometry.h"

#include <string>
#include <vector>

class KXGPUBlend;
struct KXGPUSamplerDesc;
class KXGPUShaderVariables;
class KXGPUSpirvCode;
class KXGPUTexture;
class KXGPUVertexData;
class QMatrix4x4;
class QPainter;
class QRect;

/// What a render asks of the thing it draws: its kernels, their variables and inputs, or a painter's drawing. The
/// engine hands its filters to the GPU layer through this, which lies below them. Called on the rendering thread
/// while the render lasts; the drawable outlives it.
class IKXGPUDrawable {
public:
    virtual ~IKXGPUDrawable() = default;

    virtual std::string name() const = 0;
    /// Whether it paints with QPainter rather than drawing with kernels.
    virtual bool useQPainter() const = 0;
    virtual void drawQPainter(QPainter& painter, const QRect& bounds) const = 0;
    virtual KXGPUFormat outputPixelFormat() const = 0;

    virtual int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) = 0;
    virtual int vertexData(_KXRectF rect, KXGPUVertexData* data) const = 0;
    virtual KXGPUSpirvCode* vertexListingSpirV() const = 0;
    virtual KXGPUSpirvCode* fragmentListingSpirV() const = 0;
    virtual int updateShaderVariables(KXGPUShaderVariables* variables) const = 0;
    /// The textures that the kernels sample, in binding order; null for an input that has none.
    virtual std::vector<KXGPUTexture*> inputTexturesForRender(KXGPUDeviceType engine) const = 0;
    virtual int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const = 0;
};

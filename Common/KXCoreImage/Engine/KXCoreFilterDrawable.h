#pragma once

#include "Common/KXCoreImage/GPU/IKXGPUDrawable.h"

class KXCoreFilter;

/// A filter as a GPU render draws it. It holds the filter, which the caller keeps alive while the render lasts.
class KXCoreFilterDrawable final : public IKXGPUDrawable {
public:
    explicit KXCoreFilterDrawable(KXCoreFilter& filter)
        : mFilter(filter)
    {
    }

    std::string name() const override;
    bool useQPainter() const override;
    void drawQPainter(QPainter& painter, const QRect& bounds) const override;
    KXGPUFormat outputPixelFormat() const override;
    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    KXGPUSpirvCode* vertexListingSpirV() const override;
    KXGPUSpirvCode* fragmentListingSpirV() const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    std::vector<KXGPUTexture*> inputTexturesForRender(KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;

private:
    KXCoreFilter& mFilter;
};

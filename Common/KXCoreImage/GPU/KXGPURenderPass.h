/*
 * Describes a single draw into a target, first as a request and then as a reusable pass. The
 * request names a texture and two kernels, while the pass holds the image to draw into along with
 * geometry, blend and viewport. Between uses a reset clears the pass, after which it has no target
 * until one is set again.
 */
#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPass.h"
#include "Platform/Core/KXGeometry.h"

#include <string>

class KXGPUBlend;
class KXGPUGeometry;
class KXGPUSpirvCode;
class KXGPUTexture;
class KXGPUVertexData;

/// The request for a render pass.
struct KXGPUGraphicsRenderPassDesc {
    std::string name;
    _KXRectF viewport {}; ///< In the target's pixels.
    // Held by plain pointer, as are the kernels, so their owners must keep them alive while the
    // request is in use.
    KXGPUTexture* targetTexture = nullptr;
    KXGPUSpirvCode* vertexCode = nullptr;
    KXGPUSpirvCode* fragmentCode = nullptr;
    // Shared, so the request keeps the vertex data alive, and the blend likewise.
    std::shared_ptr<KXGPUVertexData> vertexData;
    std::shared_ptr<KXGPUBlend> blend;
};

/// A pass of one draw into a target image.
class KXGPURenderPass : public KXGPUPass {
public:
    explicit KXGPURenderPass(KXGPUContext* context);

    /// Drops the target and the inputs and empties the viewport.
    void reset() override;
    void images(std::unordered_set<KXGPUImage*>& images) const override;

    // Null before the first setTargetImage and after a reset.
    const std::shared_ptr<KXGPUImage>& targetImage() const { return mTargetImage; }
    void setTargetImage(std::shared_ptr<KXGPUImage> image) { mTargetImage = std::move(image); }

    const std::shared_ptr<KXGPUGeometry>& geometry() const { return mGeometry; }
    // Hands the data on to the geometry; the pass keeps no pointer of its own to it.
    void setVertexData(std::shared_ptr<KXGPUVertexData> vertexData);

    const std::shared_ptr<KXGPUBlend>& blend() const { return mBlend; }
    void setBlend(std::shared_ptr<KXGPUBlend> blend) { mBlend = std::move(blend); }

    _KXRectF viewport() const { return mViewport; }
    void setViewport(_KXRectF viewport) { mViewport = viewport; }

private:
    std::shared_ptr<KXGPUImage> mTargetImage;
    // Set in the constructor and not replaced afterwards.
    std::shared_ptr<KXGPUGeometry> mGeometry;
    std::shared_ptr<KXGPUBlend> mBlend;
    _KXRectF mViewport {};
};

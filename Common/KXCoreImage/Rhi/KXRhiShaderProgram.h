#pragma once

#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"

#include <QtGui/private/qrhi_p.h>

#include <string>
#include <vector>

class KXCoreFilter;
class KXGPUSpirvCode;

/// What a program's two kernels bind.
struct KXRhiBindingLayout {
    bool hasVertexUniforms = false;
    bool hasFragmentUniforms = false;
    int vertexUboBinding = -1;
    int fragmentUboBinding = -1;
    std::vector<KXGPUResourceBindingDesc> bindings; ///< Of both kernels, by binding, then kind.
};

/// The resources of one draw. All are borrowed.
struct KXRhiDrawResources {
    struct UniformBlock {
        QRhiBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    struct SampledTexture {
        QRhiTexture* texture = nullptr;
        QRhiSampler* sampler = nullptr;
    };

    UniformBlock vertexBlock;
    UniformBlock fragmentBlock;
    std::vector<SampledTexture> textures; ///< One for each of the layout's bindings.
};

/// A filter's vertex and fragment kernels, baked into the shaders that Qt's RHI takes. Used on the RHI's thread.
class KXRhiShaderProgram {
public:
    using Bindings = QList<QRhiShaderResourceBinding>;

    /// Takes the filter's name and kernels, and bakes them.
    int initializeFromFilter(const KXCoreFilter* filter);

    /// Bakes each stage that isn't baked yet.
    int bake();

    int reflect(bool requireSampledImage, KXRhiBindingLayout& layout) const;

    /// Bindings without buffers or textures, which tell a pipeline what to expect.
    int makeLayoutBindings(const KXRhiBindingLayout& layout, QRhiSampler* sampler, Bindings& bindings) const;
    int makeBindings(const KXRhiBindingLayout& layout, const KXRhiDrawResources& resources, Bindings& bindings) const;

    const std::string& name() const { return mName; }
    const KXGPUSpirvCode* vertexCode() const { return mVertexCode; }
    const KXGPUSpirvCode* fragmentCode() const { return mFragmentCode; }
    const QShader& vertexShader() const { return mVertexShader; }
    const QShader& fragmentShader() const { return mFragmentShader; }

    static int bakeShader(const char* name, const KXGPUSpirvCode* code, QShader::Stage stage, QShader& shader);
    static int spirvToGlsl(const KXGPUSpirvCode* code, std::string& glsl);

    /// Removes the redeclared block of built-in outputs, which the baker's other targets can't take.
    static void stripPerVertexBlock(std::string& glsl);

    /// The binding of the kernel's first uniform block, or -1.
    static int uboBinding(const KXGPUSpirvCode* code);

private:
    QRhiShaderResourceBinding::StageFlags stagesUsing(const KXGPUResourceBindingDesc& resource) const;

    std::string mName = "KXRhiShaderProgram";
    const KXGPUSpirvCode* mVertexCode = nullptr;
    const KXGPUSpirvCode* mFragmentCode = nullptr;
    QShader mVertexShader;
    QShader mFragmentShader;
};

/*
 * Turns a filter's SPIR-V vertex and fragment code into baked QShaders and works out which uniform
 * blocks and sampled images they bind. Baking goes from SPIR-V through SPIRV-Cross to GLSL, and
 * from there through QShaderBaker, while reflection reads the original SPIR-V. `reflect` fills a
 * layout that both `makeLayoutBindings` and `makeBindings` take, the first for a pipeline and the
 * second for a draw. Both append in the same order, vertex uniforms, fragment uniforms, then
 * textures, so that a draw's bindings stay compatible with the pipeline's. The code pointers are
 * borrowed, so the filter's listings must outlive their use here.
 */
#include "Common/KXCoreImage/Rhi/KXRhiShaderProgram.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXErrors.h"

#include <QtShaderTools/private/qshaderbaker_p.h>

#include <spirv_cross_c.h>

#include <memory>

namespace {

using Binding = QRhiShaderResourceBinding;

// Written into the generated GLSL as `#version 440`, for QShaderBaker to read.
constexpr unsigned kGlslVersion = 440;

/// A GLSL compiler for a module, with the context that owns all that the compiler hands out.
class CrossCompiler {
public:
    // Each failure leaves `mCompiler` null, which callers test through `get()`. Taking ownership
    // hands the parsed module to the compiler, so no copy is made.
    explicit CrossCompiler(const KXGPUSpirvCode& code)
    {
        spvc_context context = nullptr;
        if (spvc_context_create(&context) != SPVC_SUCCESS)
            return;
        mContext.reset(context);
        spvc_parsed_ir module = nullptr;
        if (spvc_context_parse_spirv(context, code.code(), code.workdCount(), &module) == SPVC_SUCCESS)
            spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, module, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &mCompiler);
    }

    /// Null if the module can't be read.
    spvc_compiler get() const { return mCompiler; }

private:
    // Destroying the context also frees the compiler, its options, its resource lists and the
    // compiled source, so results that must last are copied out first.
    std::unique_ptr<spvc_context_s, void (*)(spvc_context)> mContext {nullptr, spvc_context_destroy};
    spvc_compiler mCompiler = nullptr;
};

const char* stageName(QShader::Stage stage)
{
    switch (stage) {
    case QShader::VertexStage: return "vertex";
    case QShader::FragmentStage: return "fragment";
    case QShader::ComputeStage: return "compute";
    default: return "unknown";
    }
}

// A stage without code or uniforms succeeds and leaves `binding` as it was, which is -1 after
// `reflect` has reset the layout. A stage that has uniforms must yield a binding, or the whole
// reflection fails.
int reflectUniforms(const KXGPUSpirvCode* code, QShader::Stage stage, bool& hasUniforms, int& binding)
{
    hasUniforms = code && code->hasUniforms();
    if (!hasUniforms)
        return kKXNoError;
    binding = KXRhiShaderProgram::uboBinding(code);
    if (binding < 0)
        KXLogUTF8("KXRhiBlitter: %s shader has uniforms, but no reflected UBO binding", stageName(stage));
    KX_REQUIRE(binding >= 0, kKXErrBadData);
    return kKXNoError;
}

bool isSampledImage(const KXGPUResourceBindingDesc& resource)
{
    return resource.kind == KXGPUResourceBindingKind::SampledImage;
}

int addUniformBlock(int binding, Binding::StageFlag stage, const KXRhiDrawResources::UniformBlock& block,
                    KXRhiShaderProgram::Bindings& bindings)
{
    // A uniform binding with an explicit range needs a positive size. The offset comes from the
    // caller and must meet the RHI's uniform buffer alignment.
    KX_REQUIRE(block.buffer && block.size > 0, kKXErrNoObject);
    bindings.append(Binding::uniformBuffer(binding, stage, block.buffer, int(block.offset), int(block.size)));
    return kKXNoError;
}

} // namespace

// A stage's baked shader is dropped when its code pointer changes. If a second filter shares the
// vertex listing but brings another fragment listing, `bake` redoes the fragment stage alone. The
// comparison is by address, not by content.
int KXRhiShaderProgram::initializeFromFilter(const KXCoreFilter* filter)
{
    KX_REQUIRE(filter && filter->vertexListingSpirV() && filter->fragmentListingSpirV(), kKXErrNoObject);
    mName = filter->name();
    if (mVertexCode != filter->vertexListingSpirV())
        mVertexShader = {};
    if (mFragmentCode != filter->fragmentListingSpirV())
        mFragmentShader = {};
    mVertexCode = filter->vertexListingSpirV();
    mFragmentCode = filter->fragmentListingSpirV();
    return bake();
}

// A stage that fails stays invalid and is tried again on the next call, while a vertex shader that
// was baked before a fragment failure is kept.
int KXRhiShaderProgram::bake()
{
    KX_REQUIRE(mVertexCode && mFragmentCode, kKXErrNoObject);
    if (!mVertexShader.isValid())
        KX_TRY(bakeShader(mName.c_str(), mVertexCode, QShader::VertexStage, mVertexShader));
    if (!mFragmentShader.isValid())
        KX_TRY(bakeShader(mName.c_str(), mFragmentCode, QShader::FragmentStage, mFragmentShader));
    return kKXNoError;
}

// QShaderBaker takes Vulkan-style GLSL as its source, not SPIR-V, hence the detour through
// `spirvToGlsl`. One bake yields SPIR-V 1.0 and 1.2, Metal and HLSL variants, from which the RHI
// picks what its backend takes.
int KXRhiShaderProgram::bakeShader(const char* name, const KXGPUSpirvCode* code, QShader::Stage stage, QShader& shader)
{
    std::string glsl;
    KX_TRY(spirvToGlsl(code, glsl));
    if (stage == QShader::VertexStage)
        stripPerVertexBlock(glsl);

    QShaderBaker baker;
    baker.setGeneratedShaderVariants({QShader::StandardShader});
    baker.setGeneratedShaders({
        {QShader::SpirvShader, QShaderVersion(100)},
        {QShader::SpirvShader, QShaderVersion(120)},
        {QShader::MslShader, QShaderVersion(12)},
        {QShader::HlslShader, QShaderVersion(50)},
    });
    baker.setSourceString(QByteArray::fromStdString(glsl), stage);
    shader = baker.bake();
    if (!shader.isValid()) {
        KXLogUTF8("KXRhiBlitter: QShaderBaker failed for %s %s: %s", name ? name : "unknown", stageName(stage),
                  qUtf8Printable(baker.errorMessage()));
        return KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

int KXRhiShaderProgram::spirvToGlsl(const KXGPUSpirvCode* code, std::string& glsl)
{
    glsl.clear();
    KX_REQUIRE(code, kKXErrNoObject);
    const CrossCompiler compiler(*code);
    spvc_compiler_options options = nullptr;
    KX_REQUIRE(compiler.get() && spvc_compiler_create_compiler_options(compiler.get(), &options) == SPVC_SUCCESS,
               kKXErrBadData);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, kGlslVersion);
    // Vulkan semantics keep the binding numbers and separate uniform blocks in the text, so the
    // baked shader agrees with what `reflect` reads from the SPIR-V.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_TRUE);
    // With this option SPIRV-Cross redeclares `gl_PerVertex` in vertex shaders, the block that
    // `stripPerVertexBlock` then removes.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
    // Options take effect once installed, so this has to come before the compile.
    spvc_compiler_install_compiler_options(compiler.get(), options);

    const char* source = nullptr;
    KX_REQUIRE(spvc_compiler_compile(compiler.get(), &source) == SPVC_SUCCESS, kKXErrBadData);
    // The text belongs to the compiler's context, which goes away on return, so it is copied here.
    glsl = source;
    return kKXNoError;
}

// Without the block, `start` is `npos`, the second search finds nothing either and the text stays
// unchanged. Otherwise the erased range runs from `out` through `};` and the line breaks after it.
// If nothing follows, the count is larger than what remains and `erase` stops at the end of the
// string.
void KXRhiShaderProgram::stripPerVertexBlock(std::string& glsl)
{
    constexpr std::string_view kBlockEnd = "};";
    const size_t start = glsl.find("out gl_PerVertex");
    const size_t end = glsl.find(kBlockEnd, start);
    if (end != std::string::npos)
        glsl.erase(start, glsl.find_first_not_of("\r\n", end + kBlockEnd.size()) - start);
}

// Null code, an unreadable module and a module without uniform blocks all give -1. Further blocks
// after the first are not reported.
int KXRhiShaderProgram::uboBinding(const KXGPUSpirvCode* code)
{
    if (!code)
        return -1;
    const CrossCompiler compiler(*code);
    spvc_resources resources = nullptr;
    if (!compiler.get() || spvc_compiler_create_shader_resources(compiler.get(), &resources) != SPVC_SUCCESS)
        return -1;
    const spvc_reflected_resource* blocks = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &blocks, &count);
    return count > 0 ? int(spvc_compiler_get_decoration(compiler.get(), blocks[0].id, SpvDecorationBinding)) : -1;
}

// Merges the resources of both stages into one list. Its order matters later, since `makeBindings`
// pairs entry 0 with texture 0, entry 1 with texture 1 and so on.
int KXRhiShaderProgram::reflect(bool requireSampledImage, KXRhiBindingLayout& layout) const
{
    layout = {};
    KX_TRY(reflectUniforms(mVertexCode, QShader::VertexStage, layout.hasVertexUniforms, layout.vertexUboBinding));
    KX_TRY(
        reflectUniforms(mFragmentCode, QShader::FragmentStage, layout.hasFragmentUniforms, layout.fragmentUboBinding));
    for (const KXGPUSpirvCode* code : {mVertexCode, mFragmentCode}) {
        if (!code)
            continue;
        for (const KXGPUResourceBindingDesc& resource : code->resourceBindings())
            KXGPUMergeResourceBinding(layout.bindings, resource);
    }

    if (requireSampledImage && std::ranges::none_of(layout.bindings, isSampledImage)) {
        KXLogUTF8("KXRhiBlitter: shader has no reflected sampled image binding");
        return KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

// Matches on both binding number and kind. An image that both kernels sample at binding 1 gets
// both stage flags in a single entry, rather than one entry for each stage.
Binding::StageFlags KXRhiShaderProgram::stagesUsing(const KXGPUResourceBindingDesc& resource) const
{
    const auto uses
        = [&](const KXGPUSpirvCode* code) { return code && code->hasResourceBinding(resource.binding, resource.kind); };
    Binding::StageFlags stages;
    stages.setFlag(Binding::VertexStage, uses(mVertexCode));
    stages.setFlag(Binding::FragmentStage, uses(mFragmentCode));
    return stages;
}

// The null buffers and textures are placeholders: a pipeline needs the binding numbers, types and
// stages, not the contents. On an unsupported kind, `bindings` keeps the entries added so far, so
// use it only on success.
int KXRhiShaderProgram::makeLayoutBindings(const KXRhiBindingLayout& layout, QRhiSampler* sampler,
                                           Bindings& bindings) const
{
    bindings.clear();
    if (layout.hasVertexUniforms)
        bindings.append(Binding::uniformBuffer(layout.vertexUboBinding, Binding::VertexStage, nullptr));
    if (layout.hasFragmentUniforms)
        bindings.append(Binding::uniformBuffer(layout.fragmentUboBinding, Binding::FragmentStage, nullptr));
    for (const KXGPUResourceBindingDesc& resource : layout.bindings) {
        if (!isSampledImage(resource)) {
            KXLogUTF8("KXRhiBlitter: unsupported reflected resource binding kind");
            return KX_LOGGED(kKXErrBadData);
        }
        bindings.append(Binding::sampledTexture(int(resource.binding), stagesUsing(resource), nullptr, sampler));
    }
    return kKXNoError;
}

// Builds the real bindings of one draw, in the order of `makeLayoutBindings`. A change to the
// order, stages or types in one has to be made in the other.
int KXRhiShaderProgram::makeBindings(const KXRhiBindingLayout& layout, const KXRhiDrawResources& resources,
                                     Bindings& bindings) const
{
    bindings.clear();
    if (layout.hasVertexUniforms)
        KX_TRY(addUniformBlock(layout.vertexUboBinding, Binding::VertexStage, resources.vertexBlock, bindings));
    if (layout.hasFragmentUniforms)
        KX_TRY(addUniformBlock(layout.fragmentUboBinding, Binding::FragmentStage, resources.fragmentBlock, bindings));

    // Extra textures are ignored, but too few fail before the loop can index past the end: a
    // layout with two images needs at least two entries.
    KX_REQUIRE(resources.textures.size() >= layout.bindings.size(), kKXErrBadData);
    for (size_t index = 0; index < layout.bindings.size(); ++index) {
        const KXGPUResourceBindingDesc& resource = layout.bindings[index];
        const auto [texture, sampler] = resources.textures[index];
        KX_REQUIRE(isSampledImage(resource) && texture && sampler, kKXErrBadData);
        bindings.append(Binding::sampledTexture(int(resource.binding), stagesUsing(resource), texture, sampler));
    }
    return kKXNoError;
}

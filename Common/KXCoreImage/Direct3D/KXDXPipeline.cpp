/*
 * Turns a pipeline's SPIR-V kernels into Direct3D 12 programs, root signatures and pipeline
 * states. Making a pipeline runs in a fixed order: the programs are taken from the pipeline cache
 * or else translated, compiled and stored, then the root signature is built, then the state that
 * refers to both. The root signature step also records which root parameter serves which binding,
 * and the index lookups answer from that record. For graphics, the vertex layout and topology have
 * to be loaded beforehand, because the state is built from the members they are copied to.
 */
#include "Common/KXCoreImage/Direct3D/KXDXPipeline.h"

#include "Common/KXCoreImage/Direct3D/KXDXBlend.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/Direct3D/KXDXVertexData.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

constexpr uint32_t kNoIndex = KXDXRootSignatureBuilder::kNoIndex;

// Leaves the index untouched when the binding is absent, so callers must look at the result before
// using it.
bool lookUp(const std::map<uint32_t, uint32_t>& indices, uint32_t binding, uint32_t& index)
{
    const auto found = indices.find(binding);
    if (found == indices.end())
        return false;
    index = found->second;
    return true;
}

// The result points into the array and owns nothing: the program must stay alive and unchanged for
// as long as the description is used.
D3D12_SHADER_BYTECODE bytecode(const QByteArray& program)
{
    return {program.constData(), size_t(program.size())};
}

} // namespace

KXDXPipeline::KXDXPipeline(KXGPUDevice* device)
    : KXGPUPipeline(device)
{
}

KXDXPipeline::~KXDXPipeline() = default;

KXDXDevice* KXDXPipeline::dxDevice() const
{
    return dynamic_cast<KXDXDevice*>(device());
}

// Null when the device is missing or of another kind, or when its cache is. The program steps then
// go on without a cache, but the pipeline state steps fail with kKXErrBadData.
KXDXPipelineCache* KXDXPipeline::cache() const
{
    KXDXDevice* device = dxDevice();
    return device ? dynamic_cast<KXDXPipelineCache*>(device->pipelineCache()) : nullptr;
}

// Null tells the caller that the kernel takes no uniforms, or that there is no compute kernel, so
// there is no layout to fill.
KXGPUUboInfo* KXDXPipeline::computeUboInfo()
{
    return computeCode() && computeCode()->hasUniforms() ? &mComputeUboInfo : nullptr;
}

void KXDXPipeline::setDebugName(ID3D12Object* object, const QString& suffix) const
{
    if (object)
        object->SetName((name() + suffix).toStdWString().c_str());
}

// Has to run before makeGraphicsPipeline, and a later change of layout takes effect only when the
// state is made again.
int KXDXPipeline::loadVertexDataDesc(KXGPUVertexData* vertexData)
{
    const auto* layout = dynamic_cast<const KXDXVertexData*>(vertexData);
    KX_REQUIRE(layout, kKXErrBadData);
    mPrimitiveTopology = layout->primitiveTopology();
    mPrimitiveTopologyType = layout->primitiveTopologyType();
    mInputElements = layout->inputElements();
    return kKXNoError;
}

bool KXDXPipeline::computeUboRootIndex(uint32_t& index) const
{
    if (mComputeLayout.uboRootIndex == kNoIndex)
        return false;
    index = mComputeLayout.uboRootIndex;
    return true;
}

bool KXDXPipeline::computeTextureRootIndex(uint32_t binding, uint32_t& index) const
{
    return lookUp(mComputeLayout.textures, binding, index);
}

bool KXDXPipeline::computeSamplerRootIndex(uint32_t binding, uint32_t& index) const
{
    return lookUp(mComputeLayout.samplers, binding, index);
}

bool KXDXPipeline::computeStorageRootIndex(uint32_t binding, uint32_t& index) const
{
    return lookUp(mComputeLayout.storage, binding, index);
}

bool KXDXPipeline::graphicsTextureRootIndex(uint32_t binding, uint32_t& index) const
{
    return lookUp(mGraphicsTextureRootIndices, binding, index);
}

bool KXDXPipeline::graphicsSamplerRootIndex(uint32_t binding, uint32_t& index) const
{
    return lookUp(mGraphicsSamplerRootIndices, binding, index);
}

// Whatever the reason that the lookup fails, the program is made from the kernel's code, so a
// missing or unreadable record costs time but isn't an error. The kernel is checked here because
// createComputeRootSignature dereferences it unchecked.
int KXDXPipeline::makeComputePipeline()
{
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Compute && computeCode(), kKXErrBadData);
    if (findComputeProgram() != kKXNoError)
        KX_TRY(makeComputeProgram());
    KX_TRY(createComputeRootSignature());
    return KX_LOGGED(createComputePipelineState());
}

int KXDXPipeline::findComputeProgram()
{
    KXDXPipelineCache* programs = cache();
    const QString programName = KXDXPipelineCache::computeProgramName(name());
    KXDXPipelineCache::ComputeProgram record;
    // The record is asked for by name and by a hash of the kernel's code, so both take part in
    // finding a match.
    if (!programs
        || !programs->findComputeProgram(programName, KXDXPipelineCache::computeProgramHash(computeCode()), record))
        return kKXErrNotFound;

    int status = KXDXShaderCompiler::blobFromBytes(record.computeProgram, mComputeProgram);
    if (status == kKXNoError)
        status = KXDXPipelineCache::uboInfoFromBytes(record.computeUniformLayout, &mComputeUboInfo);
    if (status != kKXNoError) {
        // The program counts as not found: it is made again, and its store replaces the record.
        KX_LOGGED(status);
        // Clears what was restored before the failure, since the program may have been read
        // although its uniform layout was not.
        mComputeProgram.clear();
        mComputeUboInfo = {};
        return status;
    }
    return kKXNoError;
}

// Runs only when a program is made, so a program found in the cache writes no text, even with
// debugging enabled. The suffix keeps the texts of one pipeline's vertex and fragment kernels in
// separate files.
int KXDXPipeline::translate(const KXGPUSpirvCode* code, bool isVertex, const char* suffix, std::string& hlsl) const
{
    KX_REQUIRE(code, kKXErrBadData);
    const KXElapsedTime timer(KXGPUDeviceMgr::logPipelineCreation());
    // The guard reports on every way out, so the time includes writing the debug text and also
    // covers failed translations.
    const auto report = qScopeGuard([&] { timer.logReport("spirvToHlsl"); });
    KX_TRY(KXDXShaderCompiler::spirvToHlsl(code, isVertex, hlsl));
    KXDXDevice* device = dxDevice();
    if (!device || !device->debugEnabled())
        return kKXNoError;

    // The text goes where it can be read while the kernel is debugged.
    KXQtPath folder;
    KX_TRY(KXQtPathUtils::createPlusRawDirectory(folder));
    const QString path = QDir(folder.path()).filePath(name() + suffix);
    // An older text of the same name is removed first. On a debugging device, a failure to remove
    // or write the file fails the whole translation.
    if (QFile::exists(path))
        KX_REQUIRE(QFile::remove(path), kKXErrFileStatus);
    return KX_LOGGED(KXQtPathUtils::writeFileContents(QByteArray::fromStdString(hlsl), KXQtPath(path)));
}

int KXDXPipeline::makeComputeProgram()
{
    mComputeProgram.clear();
    std::string hlsl;
    KX_TRY(translate(computeCode(), false, ".comp", hlsl));
    KX_TRY(KXDXShaderCompiler::compileHLSL(hlsl, KXDXShaderCompiler::Stage::Compute, mComputeProgram));
    // The uniform layout is read from the compiled program, so this has to follow the compilation.
    // Storing comes last, when both parts are complete.
    KX_TRY(KXDXShaderCompiler::reflectUboInfo(mComputeProgram, &mComputeUboInfo));
    if (KXDXPipelineCache* programs = cache()) {
        programs->storeComputeProgram(KXDXPipelineCache::computeProgramName(name()),
                                      KXDXPipelineCache::computeProgramHash(computeCode()), mComputeProgram,
                                      &mComputeUboInfo);
    }
    return kKXNoError;
}

int KXDXPipeline::createComputeRootSignature()
{
    KXDXRootSignatureBuilder builder;
    // Fills mComputeLayout, from which the compute root index lookups answer; before this step
    // they have no valid indices to give.
    KX_TRY(builder.addCompute(*computeCode(), mComputeLayout));
    KX_TRY(builder.create(dxDevice(), mComputeRootSignature, mComputeRootSignatureBytes));
    setDebugName(mComputeRootSignature.get(), " Compute");
    return kKXNoError;
}

int KXDXPipeline::createComputePipelineState()
{
    KXDXPipelineCache* states = cache();
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Compute && states && mComputeRootSignature
                   && !mComputeProgram.isEmpty(),
               kKXErrBadData);
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc {};
    desc.pRootSignature = mComputeRootSignature.get();
    desc.CS = bytecode(mComputeProgram);
    // The description holds just a pointer to the root signature, so the serialized bytes are
    // passed as well to let the name reflect its content.
    const QString stateName = KXDXPipelineCache::computePipelineStateName(desc, mComputeRootSignatureBytes);
    KX_TRY(states->makeComputePipelineState(stateName, desc, mComputePipelineState));
    setDebugName(mComputePipelineState.get(), " Compute");
    return kKXNoError;
}

// The kernels aren't checked here: when the cache has no program, translate rejects a missing
// vertex or fragment kernel with kKXErrBadData.
int KXDXPipeline::makeGraphicsPipeline()
{
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Graphics, kKXErrBadData);
    if (findGraphicsProgram() != kKXNoError)
        KX_TRY(makeGraphicsProgram());
    KX_TRY(createGraphicsRootSignature());
    return KX_LOGGED(createGraphicsPipelineState());
}

int KXDXPipeline::findGraphicsProgram()
{
    KXDXPipelineCache* programs = cache();
    const QString programName = KXDXPipelineCache::graphicsProgramName(name());
    KXDXPipelineCache::GraphicsProgram record;
    if (!programs
        || !programs->findGraphicsProgram(programName,
                                          KXDXPipelineCache::graphicsProgramHash(vertexCode(), fragmentCode()), record))
        return kKXErrNotFound;

    // Four parts are restored in turn, and the first failure skips the rest. They are kept all or
    // none, so that a program is never paired with another's uniform layout.
    int status = KXDXShaderCompiler::blobFromBytes(record.vertexProgram, mVertexProgram);
    if (status == kKXNoError)
        status = KXDXShaderCompiler::blobFromBytes(record.pixelProgram, mPixelProgram);
    if (status == kKXNoError)
        status = KXDXPipelineCache::uboInfoFromBytes(record.vertexUniformLayout, &mVertexUboInfo);
    if (status == kKXNoError)
        status = KXDXPipelineCache::uboInfoFromBytes(record.fragmentUniformLayout, &mFragmentUboInfo);
    if (status != kKXNoError) {
        KX_LOGGED(status);
        mVertexProgram.clear();
        mPixelProgram.clear();
        mVertexUboInfo = {};
        mFragmentUboInfo = {};
        return status;
    }
    return kKXNoError;
}

int KXDXPipeline::makeGraphicsProgram()
{
    const KXElapsedTime timer(KXGPUDeviceMgr::logPipelineCreation());
    const auto report = qScopeGuard([&] { timer.logReport("makeGraphicsProgram"); });
    mVertexProgram.clear();
    mPixelProgram.clear();
    std::string vertexText;
    std::string fragmentText;
    // Both kernels are translated before either is compiled, so a kernel that can't be translated
    // fails before any compilation is spent.
    KX_TRY(translate(vertexCode(), true, ".vert", vertexText));
    KX_TRY(translate(fragmentCode(), false, ".frag", fragmentText));
    KX_TRY(KXDXShaderCompiler::compileHLSL(vertexText, KXDXShaderCompiler::Stage::Vertex, mVertexProgram));
    KX_TRY(KXDXShaderCompiler::reflectUboInfo(mVertexProgram, &mVertexUboInfo));
    KX_TRY(KXDXShaderCompiler::compileHLSL(fragmentText, KXDXShaderCompiler::Stage::Fragment, mPixelProgram));
    KX_TRY(KXDXShaderCompiler::reflectUboInfo(mPixelProgram, &mFragmentUboInfo));
    if (KXDXPipelineCache* programs = cache()) {
        programs->storeGraphicsProgram(KXDXPipelineCache::graphicsProgramName(name()),
                                       KXDXPipelineCache::graphicsProgramHash(vertexCode(), fragmentCode()),
                                       mVertexProgram, mPixelProgram, &mVertexUboInfo, &mFragmentUboInfo);
    }
    return kKXNoError;
}

int KXDXPipeline::createGraphicsRootSignature()
{
    // Direct3D needs this flag for a pipeline whose vertices come through an input layout.
    KXDXRootSignatureBuilder builder(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    // Cleared so that making the pipeline again doesn't keep bindings from the previous time.
    mGraphicsBindings.clear();
    mGraphicsTextureRootIndices.clear();
    mGraphicsSamplerRootIndices.clear();
    const bool vertexUniforms = vertexCode() && vertexCode()->hasUniforms();
    if (vertexUniforms)
        builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, D3D12_SHADER_VISIBILITY_VERTEX);
    // The fragment uniforms take the next free register: 1 when the vertex kernel has uniforms
    // too, 0 when it has none.
    if (fragmentCode() && fragmentCode()->hasUniforms())
        builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, vertexUniforms ? 1 : 0,
                                   D3D12_SHADER_VISIBILITY_PIXEL);

    for (const KXGPUResourceBindingDesc& resource : resourceBindings()) {
        // Drawing kernels take sampled textures only.
        KX_REQUIRE(resource.kind == KXGPUResourceBindingKind::SampledImage, kKXErrBadData);
        const bool byVertex = vertexCode() && vertexCode()->hasResourceBinding(resource.binding, resource.kind);
        const bool byFragment = fragmentCode() && fragmentCode()->hasResourceBinding(resource.binding, resource.kind);
        // A texture used by one stage is visible to that stage alone. One used by both gets a
        // single table visible to all stages, and so does one that neither kernel reports.
        const D3D12_SHADER_VISIBILITY visibility = byVertex && !byFragment ? D3D12_SHADER_VISIBILITY_VERTEX
                                                 : byFragment && !byVertex ? D3D12_SHADER_VISIBILITY_PIXEL
                                                                           : D3D12_SHADER_VISIBILITY_ALL;
        const uint32_t texture
            = builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, resource.binding, visibility);
        // Samplers need a table of their own, because Direct3D doesn't let them share one with
        // textures. The binding number can be the same for both, since textures and samplers have
        // separate register spaces.
        const uint32_t sampler
            = builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, resource.binding, visibility);
        mGraphicsTextureRootIndices[resource.binding] = texture;
        mGraphicsSamplerRootIndices[resource.binding] = sampler;
        mGraphicsBindings.push_back(resource);
    }
    KX_TRY(builder.create(dxDevice(), mGraphicsRootSignature, mGraphicsRootSignatureBytes));
    setDebugName(mGraphicsRootSignature.get(), QString());
    return kKXNoError;
}

int KXDXPipeline::createGraphicsPipelineState()
{
    KXDXPipelineCache* states = cache();
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Graphics && states && mGraphicsRootSignature, kKXErrBadData);
    // The description is a member that outlives this call, and it points into the programs and
    // mInputElements. Changing any of those leaves its pointers stale until the state is made
    // again.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc = mGraphicsDesc;
    desc = {};
    desc.pRootSignature = mGraphicsRootSignature.get();
    desc.VS = bytecode(mVertexProgram);
    desc.PS = bytecode(mPixelProgram);
    const auto* blendState = dynamic_cast<const KXDXBlend*>(blend().get());
    // Without a Direct3D blend, the description of a default-constructed one is used.
    desc.BlendState = blendState ? blendState->blendDesc() : KXDXBlend().blendDesc();
    // The cleared description has a mask of zero, which would discard every sample.
    desc.SampleMask = 0xFFFFFFFF;
    // Fill and cull modes must be set, as zero is not a valid value for either.
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    desc.RasterizerState.DepthClipEnable = TRUE;
    desc.InputLayout = {mInputElements.data(), UINT(mInputElements.size())};
    desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    desc.PrimitiveTopologyType = mPrimitiveTopologyType;
    desc.NumRenderTargets = 1;
    // The state fits render targets of this format only, so another frame buffer format needs
    // another state. Depth and stencil tests stay off, from the cleared description.
    desc.RTVFormats[0] = KXDXDevice::GPUFormatToDXFormat(frameBufferFormat());
    desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    const QString stateName = KXDXPipelineCache::graphicsPipelineStateName(desc, mGraphicsRootSignatureBytes);
    KX_TRY(states->makeGraphicsPipelineState(stateName, desc, mGraphicsPipelineState));
    setDebugName(mGraphicsPipelineState.get(), QString());
    return kKXNoError;
}

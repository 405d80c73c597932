/*
 * Reads a SPIR-V module with SPIRV-Cross and records its uniform block, sampled images, storage
 * images and storage buffers. Construction runs initialize, which checks the words, calls reflect
 * and turns the library's exceptions into a status. Embedded kernels go through forKernel, which
 * keeps one reflected object per kernel in a table shared by the whole process.
 */
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"

#include "Platform/Core/KXErrors.h"

#include <spirv_cross/spirv_cross.hpp>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

using spirv_cross::Compiler;
using spirv_cross::Resource;

uint32_t bindingOf(const Compiler& compiler, const Resource& resource)
{
    return compiler.get_decoration(resource.id, spv::DecorationBinding);
}

// Falls back on the name attached to the variable's id when the resource itself carries none.
QString nameOf(const Compiler& compiler, const Resource& resource)
{
    return QString::fromStdString(resource.name.empty() ? compiler.get_name(resource.id) : resource.name);
}

// Takes the block's name, size and member offsets from its type, since these describe the layout
// that KXGPUShaderVariables later writes into.
void addBlock(const Compiler& compiler, const Resource& block, KXGPUUboInfo& info)
{
    const spirv_cross::SPIRType& type = compiler.get_type(block.base_type_id);
    info.name = compiler.get_name(block.base_type_id);
    info.size = compiler.get_declared_struct_size(type);
    for (uint32_t index = 0; index < type.member_types.size(); ++index) {
        // A member without a name is logged but still added, so the rest of the block is reflected
        // as usual.
        const std::string& name = compiler.get_member_name(block.base_type_id, index);
        if (name.empty())
            KX_LOGGED(kKXErrBadData);
        info.addMember(name, compiler.type_struct_member_offset(type, index),
                       compiler.get_declared_struct_member_size(type, index));
    }
}

} // namespace

KXGPUSpirvCode::KXGPUSpirvCode(const std::vector<uint32_t>& words)
    : KXGPUSpirvCode(words.data(), static_cast<uint32_t>(words.size()))
{
}

KXGPUSpirvCode::KXGPUSpirvCode(const uint32_t* words, uint32_t wordCount)
    : mWords(words)
    , mWordCount(wordCount)
{
    // The status can't be returned from a constructor. Reflection starts with the uniform buffers;
    // push constants have to be asked for through initialize.
    initialize(false);
}

KXGPUSpirvCode* KXGPUSpirvCode::forKernel(const KXKernel* kernel)
{
    if (!kernel)
        return nullptr;

    // Never destroyed: a device that is still running at exit points into it.
    static auto& codes = *new std::unordered_map<const KXKernel*, KXGPUSpirvCode>;
    static std::mutex mutex;

    // The lock also covers the reflection of a new kernel, so two threads that ask for the same
    // one can't both build it; the second waits and gets the finished object.
    std::scoped_lock lock(mutex);
    // The object is built only if the kernel's address isn't in the table yet. An unordered_map
    // doesn't move its elements when it grows, so the returned pointers stay valid.
    return &codes.try_emplace(kernel, kernel->words.data(), static_cast<uint32_t>(kernel->words.size())).first->second;
}

int KXGPUSpirvCode::initialize(bool usePushConstants)
{
    mSamplerNames.clear();
    mSamplerBindingSlots.clear();
    mResourceBindings.clear();
    KX_REQUIRE(mWords, kKXErrBadData);
    // SPIRV-Cross throws on input that it can't parse, and callers expect a status, so the
    // exception stops here.
    try {
        reflect(usePushConstants);
    } catch (const spirv_cross::CompilerError& error) {
        KXLogUTF8("KXGPUSpirvCode::initialize> %s", error.what());
        return KX_LOGGED(kKXErrBadData);
    }
    return kKXNoError;
}

void KXGPUSpirvCode::reflect(bool usePushConstants)
{
    using enum KXGPUResourceBindingKind;

    const Compiler compiler(mWords, mWordCount);
    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();

    for (const Resource& block : usePushConstants ? resources.push_constant_buffers : resources.uniform_buffers)
        addBlock(compiler, block, mUboInfo);

    for (const Resource& image : resources.sampled_images)
        addSampler(nameOf(compiler, image), bindingOf(compiler, image));

    for (const Resource& image : resources.storage_images) {
        // For a storage image, the read-only mark sits on the variable itself, unlike for the
        // buffers below.
        const bool readOnly = compiler.has_decoration(image.id, spv::DecorationNonWritable);
        addResourceBinding(nameOf(compiler, image), bindingOf(compiler, image),
                           readOnly ? ReadOnlyStorageImage : StorageImage);
    }

    for (const Resource& buffer : resources.storage_buffers) {
        // GLSL's `readonly` decorates the block's members, which the block's flags take into account.
        const bool readOnly = compiler.get_buffer_block_flags(buffer.id).get(spv::DecorationNonWritable);
        addResourceBinding(nameOf(compiler, buffer), bindingOf(compiler, buffer),
                           readOnly ? ReadOnlyStorageBuffer : StorageBuffer);
    }
}

bool KXGPUSpirvCode::hasResourceBinding(uint32_t binding, KXGPUResourceBindingKind kind) const
{
    return std::ranges::any_of(mResourceBindings, [&](const KXGPUResourceBindingDesc& desc) {
        return desc.binding == binding && desc.kind == kind;
    });
}

void KXGPUSpirvCode::addResourceBinding(const QString& name, uint32_t binding, KXGPUResourceBindingKind kind)
{
    KXGPUMergeResourceBinding(mResourceBindings, {binding, kind, name});
}

// A name keeps its first binding, while the slots gather every binding. If one name is added at 1
// and then at 3, samplerNames gives 1 and samplerBindingSlots holds both.
void KXGPUSpirvCode::addSampler(const QString& name, uint32_t binding)
{
    mSamplerNames.try_emplace(name, binding);
    mSamplerBindingSlots.insert(binding);
    addResourceBinding(name, binding, KXGPUResourceBindingKind::SampledImage);
}

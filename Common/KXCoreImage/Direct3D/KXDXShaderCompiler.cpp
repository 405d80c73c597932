/*
 * Translates SPIR-V into HLSL with SPIRV-Cross, loads the DirectX Shader Compiler at run time, and
 * checks stored shader containers. The translation doesn't depend on that compiler and keeps its
 * state in a context that lasts for one call. Functions that do depend on it consult one
 * process-wide record, filled on first use, and report its status if loading failed. blobFromBytes
 * and uboMemberName work on their arguments alone.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <spirv_cross/spirv_cross_c.h>

#include <QtEndian>

#include <dlfcn.h>

#include <mutex>
#include <string_view>

namespace {

// 62 is SPIRV-Cross's form of shader model 6.2, and has to agree with the 6_2 profiles that
// profile returns.
constexpr unsigned kShaderModel = 62;

// The uniform blocks of the kernels name their members with one of these prefixes, in this order of preference.
constexpr const char* kUboPrefixes[] = {"uboFrag_", "uboVert_", "ubo_", "uboComp_"};

// The two interfaces of the compiler's library that compiling needs, by their identifiers.
constexpr GUID kCLSIDDxcCompiler = {0x73e22d93, 0xe6ce, 0x47f3, {0xb5, 0xbf, 0xf0, 0x66, 0x4f, 0x39, 0xc1, 0xb0}};
constexpr GUID kCLSIDDxcUtils = {0x6245d6af, 0x66e0, 0x48fd, {0x80, 0xb4, 0x4d, 0x27, 0x17, 0x96, 0x74, 0x8c}};
constexpr GUID kIIDDxcCompiler3 = {0x228b4687, 0x5a6a, 0x4730, {0x90, 0x0c, 0x97, 0x02, 0xb2, 0x20, 0x3f, 0x54}};
constexpr GUID kIIDDxcUtils = {0x4605c4cb, 0x2019, 0x492a, {0xad, 0xa4, 0x65, 0xf2, 0x0b, 0xb7, 0xd6, 0x7f}};

using DxcCreateInstanceProc = HRESULT(__attribute__((ms_abi)) *)(REFCLSID, REFIID, void**);

/// The compiler's library and its two process-wide objects, made once.
struct Compiler {
    // Stays open, because the two objects below run code inside it.
    void* library = nullptr;
    KXDXPtr<IUnknown> compiler;
    KXDXPtr<IUnknown> utils;
    // Keeps this value when the library or its entry point isn't found, which callers tell apart
    // from a failing HRESULT of the creation calls.
    int status = kKXErrNotImplemented;
};

Compiler& sharedCompiler()
{
    static Compiler compiler;
    static std::once_flag once;
    // A failure is remembered too, so a library installed later isn't picked up until the process
    // restarts. Threads that arrive during the load wait for it to finish.
    std::call_once(once, [] {
        compiler.library = dlopen(KXDXShaderCompiler::kLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!compiler.library)
            return;
        auto create = reinterpret_cast<DxcCreateInstanceProc>(dlsym(compiler.library, "DxcCreateInstance"));
        if (!create)
            return;
        const HRESULT made
            = create(kCLSIDDxcCompiler, kIIDDxcCompiler3, reinterpret_cast<void**>(compiler.compiler.out()));
        const HRESULT madeUtils = create(kCLSIDDxcUtils, kIIDDxcUtils, reinterpret_cast<void**>(compiler.utils.out()));
        compiler.status = SUCCEEDED(made) && SUCCEEDED(madeUtils) ? kKXNoError : int(FAILED(made) ? made : madeUtils);
    });
    return compiler;
}

void logSpirvCrossError(void*, const char* error)
{
    KXLogUTF8("SPIRV-Cross: %s", error);
}

} // namespace

int KXDXShaderCompiler::spirvToHlsl(const KXGPUSpirvCode* code, bool isVertex, std::string& hlsl)
{
    KX_REQUIRE(code && code->code(), kKXErrBadData);
    return spirvToHlsl(code->code(), size_t(code->workdCount()), isVertex, hlsl);
}

int KXDXShaderCompiler::spirvToHlsl(const uint32_t* words, size_t wordCount, bool isVertex, std::string& hlsl)
{
    KX_REQUIRE(words && wordCount > 0, kKXErrBadData);
    spvc_context context = nullptr;
    KX_REQUIRE(spvc_context_create(&context) == SPVC_SUCCESS, kKXErrMemory);
    // Destroying the context frees everything made from it, including the parsed code, the
    // compiler and the source text, on each return path below.
    const std::unique_ptr<spvc_context_s, void (*)(spvc_context)> owner(context, spvc_context_destroy);
    spvc_context_set_error_callback(context, logSpirvCrossError, nullptr);

    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    KX_REQUIRE(spvc_context_parse_spirv(context, words, wordCount, &ir) == SPVC_SUCCESS, kKXErrBadData);
    // The compiler takes over the parsed form, so ir must not be used after this call.
    KX_REQUIRE(spvc_context_create_compiler(context, SPVC_BACKEND_HLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler)
                   == SPVC_SUCCESS,
               kKXErrBadData);
    KX_REQUIRE(spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS, kKXErrBadData);

    struct Option {
        spvc_compiler_option option;
        unsigned value;
    };
    // These settings must agree with the tables that KXDXRootSignatureBuilder::addCompute lays
    // out: read-only storage buffers and images become SRVs in t registers, writable ones UAVs in
    // u registers. Native 16-bit types need shader model 6.2 or later. The y flip is for vertex
    // kernels, as Vulkan's clip space points y down and Direct3D's points it up.
    const Option table[] = {
        {SPVC_COMPILER_OPTION_HLSL_SHADER_MODEL, kShaderModel},
        {SPVC_COMPILER_OPTION_HLSL_POINT_SIZE_COMPAT, 1},
        {SPVC_COMPILER_OPTION_HLSL_POINT_COORD_COMPAT, 1},
        {SPVC_COMPILER_OPTION_HLSL_SUPPORT_NONZERO_BASE_VERTEX_BASE_INSTANCE, 0},
        {SPVC_COMPILER_OPTION_HLSL_FORCE_STORAGE_BUFFER_AS_UAV, 0},
        {SPVC_COMPILER_OPTION_HLSL_NONWRITABLE_UAV_TEXTURE_AS_SRV, 1},
        {SPVC_COMPILER_OPTION_HLSL_ENABLE_16BIT_TYPES, 1},
        {SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, isVertex ? 1u : 0u},
    };
    for (const Option& entry : table)
        KX_REQUIRE(spvc_compiler_options_set_uint(options, entry.option, entry.value) == SPVC_SUCCESS, kKXErrBadData);
    KX_REQUIRE(spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS, kKXErrBadData);

    const char* source = nullptr;
    KX_REQUIRE(spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS && source, kKXErrBadData);
    // Copied while the context is alive, since source points into its memory.
    hlsl = source;
    return kKXNoError;
}

bool KXDXShaderCompiler::compilerAvailable()
{
    return sharedCompiler().status == kKXNoError;
}

const wchar_t* KXDXShaderCompiler::profile(Stage stage)
{
    switch (stage) {
    case Stage::Vertex: return L"vs_6_2";
    case Stage::Fragment: return L"ps_6_2";
    case Stage::Compute: return L"cs_6_2";
    }
    return L"";
}

int KXDXShaderCompiler::compileHLSL(const std::string& source, Stage stage, QByteArray& dxil)
{
    KX_REQUIRE(!source.empty(), kKXErrBadData);
    const Compiler& compiler = sharedCompiler();
    if (compiler.status == kKXErrNotImplemented)
        return KX_NOT_BUILT("kernels on Direct3D 12 without the DirectX Shader Compiler");
    KX_TRY(compiler.status);
    // The compiler's own interfaces are only reached on a platform that ships it.
    (void)stage;
    (void)dxil;
    return KX_NOT_BUILT("DXIL compilation through the DirectX Shader Compiler");
}

// One prefix at most is removed: "uboFrag_alpha" becomes "alpha", while "ubo_uboVert_x" becomes
// "uboVert_x". A null name gives an empty string, and a name without a prefix comes back whole.
std::string KXDXShaderCompiler::uboMemberName(const char* name)
{
    if (!name)
        return {};
    const std::string_view text(name);
    for (const char* prefix : kUboPrefixes) {
        if (text.starts_with(prefix))
            return std::string(text.substr(std::string_view(prefix).size()));
    }
    return std::string(text);
}

int KXDXShaderCompiler::reflectUboInfo(const QByteArray& program, KXGPUUboInfo* info)
{
    KX_REQUIRE(!program.isEmpty() && info, kKXErrBadData);
    // Cleared before the library is consulted, so a failure leaves no members from an earlier
    // program.
    info->clearMembers();
    const Compiler& compiler = sharedCompiler();
    if (compiler.status == kKXErrNotImplemented)
        return KX_NOT_BUILT("kernels on Direct3D 12 without the DirectX Shader Compiler");
    KX_TRY(compiler.status);
    return KX_NOT_BUILT("DXIL compilation through the DirectX Shader Compiler");
}

// The header holds a 4-byte magic, a 16-byte checksum, a version, the total size at offset 24 and
// a chunk count, 32 bytes in all, as KXDXMakeShaderContainer writes it. A 100-byte record whose
// header says 120 is refused. The program is emptied first, so a refused record leaves it empty.
int KXDXShaderCompiler::blobFromBytes(const QByteArray& bytes, QByteArray& program)
{
    program.clear();
    constexpr qsizetype kHeaderBytes = 32;
    constexpr qsizetype kSizeOffset = 24;
    KX_REQUIRE(bytes.size() >= kHeaderBytes && bytes.startsWith("DXBC")
                   && qFromLittleEndian<quint32>(bytes.constData() + kSizeOffset) == quint32(bytes.size()),
               kKXErrBadData);
    program = bytes;
    return kKXNoError;
}

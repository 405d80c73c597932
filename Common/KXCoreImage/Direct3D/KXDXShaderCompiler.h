#pragma once

#include <QByteArray>

#include <string>

class KXGPUSpirvCode;
struct KXGPUUboInfo;

/// Turns the kernels' SPIR-V into what Direct3D 12 runs: HLSL text through SPIRV-Cross, then DXIL through the
/// DirectX Shader Compiler, which is loaded by its library's name on first use. Where that library is missing, no
/// kernel can be compiled and the device says so, so that the engine keeps to Vulkan. Safe on any thread: the
/// process-wide compiler objects are made once, under a lock.
class KXDXShaderCompiler {
public:
    enum class Stage {
        Vertex,
        Fragment,
        Compute,
    };

    /// The file name that the compiler's library is loaded by.
    static constexpr const char* kLibraryName = "libdxcompiler.so";

    /// HLSL text for shader model 6.2. Fails with kKXErrBadData for words that SPIRV-Cross refuses; `hlsl` is then
    /// left alone. Vertex kernels negate their output's y.
    static int spirvToHlsl(const KXGPUSpirvCode* code, bool isVertex, std::string& hlsl);
    static int spirvToHlsl(const uint32_t* words, size_t wordCount, bool isVertex, std::string& hlsl);

    /// Compiles HLSL text into DXIL for a stage, with the entry point "main". Fails with kKXErrNotImplemented where the
    /// compiler's library can't be loaded.
    static int compileHLSL(const std::string& source, Stage stage, QByteArray& dxil);

    /// The layout of the uniform block of a compiled program, from the program's reflection data. Only the compiler's
    /// library reads that, so this fails with kKXErrNotImplemented where the library is missing.
    static int reflectUboInfo(const QByteArray& program, KXGPUUboInfo* info);

    /// Stored byte code as a program: it must be a whole shader container (its magic, and the size that its header
    /// gives), else kKXErrBadData, so that a damaged record is compiled again.
    static int blobFromBytes(const QByteArray& bytes, QByteArray& program);

    /// Whether the compiler's library can be loaded here.
    static bool compilerAvailable();

    /// The name of a uniform member without the first of the block prefixes that it starts with.
    static std::string uboMemberName(const char* name);

    /// The profile of a stage, such as "cs_6_2".
    static const wchar_t* profile(Stage stage);
};

/*
 * Checks the two steps from a SPIR-V kernel to a Direct3D shader: translation to HLSL, tried on
 * the kernels in the build folder and on bad input, and compilation of HLSL, tried only where the
 * compiler is absent. The naming of uniform members is tested by itself with a table of cases.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The words of a kernel as the build embeds them: numbers separated by commas.
std::vector<uint32_t> readEmbeddedWords(const QString& path)
{
    QFile file(path);
    std::vector<uint32_t> words;
    // A file that can't be opened gives no words, which the caller's size check turns into a
    // failure.
    if (!file.open(QIODevice::ReadOnly))
        return words;
    for (const QByteArray& item : file.readAll().split(',')) {
        bool ok = false;
        // Base 0 accepts decimal and 0x notation alike.
        const uint32_t word = item.trimmed().toUInt(&ok, 0);
        if (ok)
            words.push_back(word);
    }
    return words;
}

} // namespace

TEST(DirectXShaderCompiler, EveryKernelOfTheTreeBecomesHLSL)
{
    int kernels = 0;
    QDirIterator it(buildPath("kernels"), {"*.inc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::vector<uint32_t> words = readEmbeddedWords(path);
        // A SPIR-V header alone takes five words, so a real module has more.
        ASSERT_GT(words.size(), 5u) << path.toStdString();
        const bool vertex = path.endsWith("_vert.inc");
        std::string hlsl;
        ASSERT_EQ(KXDXShaderCompiler::spirvToHlsl(words.data(), words.size(), vertex, hlsl), kKXNoError)
            << path.toStdString();
        EXPECT_NE(hlsl.find(" main("), std::string::npos) << path.toStdString();
        // Clip space y points down in Vulkan and up in Direct3D, so the translated vertex shader
        // has to negate it or pictures would be upside down.
        if (vertex)
            EXPECT_NE(hlsl.find("gl_Position.y = -gl_Position.y"), std::string::npos) << path.toStdString();
        ++kernels;
    }
    // Fails if the folder held few or no kernels, when the loop would prove little.
    EXPECT_GT(kernels, 100);
}

TEST(DirectXShaderCompiler, WordsThatAreNoModuleAreRefused)
{
    const std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6};
    // The preset text shows that a refused module leaves the output string untouched.
    std::string hlsl = "kept";
    // The first word is 1 instead of the SPIR-V magic number.
    EXPECT_EQ(KXDXShaderCompiler::spirvToHlsl(words.data(), words.size(), false, hlsl), kKXErrBadData);
    EXPECT_EQ(KXDXShaderCompiler::spirvToHlsl(nullptr, 0, false, hlsl), kKXErrBadData);
    EXPECT_EQ(hlsl, "kept");
}

TEST(DirectXShaderCompiler, UniformNamesLoseTheirFirstBlockPrefix)
{
    // Only one prefix goes, and only at the front: "ubo_uboFrag_x" becomes "uboFrag_x", and
    // "plain" stays as it is.
    const struct {
        const char* name;
        const char* member;
    } cases[] = {
        {"uboFrag_amount", "amount"}, {"uboVert_matrix", "matrix"}, {"ubo_radius", "radius"},
        {"uboComp_size", "size"},     {"plain", "plain"},           {"ubo_uboFrag_x", "uboFrag_x"},
        {"uboFrag_ubo_y", "ubo_y"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(KXDXShaderCompiler::uboMemberName(entry.name), entry.member) << entry.name;
    EXPECT_EQ(KXDXShaderCompiler::uboMemberName(nullptr), "");
}

TEST(DirectXShaderCompiler, WithoutTheCompilerNoKernelIsCompiled)
{
    // The expected error exists only without the compiler, so machines that have it skip the test.
    if (KXDXShaderCompiler::compilerAvailable())
        GTEST_SKIP() << "the DirectX Shader Compiler is installed here";
    QByteArray dxil;
    EXPECT_EQ(
        KXDXShaderCompiler::compileHLSL("[numthreads(1,1,1)] void main() {}", KXDXShaderCompiler::Stage::Compute, dxil),
        kKXErrNotImplemented);
    EXPECT_TRUE(dxil.isEmpty());
}

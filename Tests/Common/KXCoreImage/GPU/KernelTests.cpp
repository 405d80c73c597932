/*
 * Checks what the program reads out of SPIR-V modules and how it writes uniforms into them. The
 * reflection tests compare the bindings, sampler names and uniform block of several kernels with
 * the JSON that spirv-cross prints for the same words. The uniform tests run a kernel that writes
 * its uniforms into a row of floats, so that a wrong offset, stride or matrix order shows up as a
 * number out of place.
 */
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMatrix4x4>

#include <numeric>

namespace {

using enum KXGPUResourceBindingKind;

constexpr KXShaderType kCompute = KXShaderType::Compute;

/// What the spirv-cross program says of a module.
QJsonObject reflectWithTool(const KXGPUSpirvCode& code)
{
    // The folder and the module in it are deleted on return, so the tool has to finish before
    // that; its answer is taken from its output and not from a file.
    const QTemporaryDir folder;
    const QString path = folder.filePath("kernel.spv");
    writeFile(path, QByteArray(reinterpret_cast<const char*>(code.code()), qsizetype(code.codeSizeInBytes())));
    const ProgramResult result = runProgram("spirv-cross", {path, "--reflect"});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return QJsonDocument::fromJson(result.output).object();
}

TEST(Reflection, AgreesWithSpirvCross)
{
    using Binding = std::tuple<uint32_t, KXGPUResourceBindingKind, QString>;
    // Each row holds a list in the tool's JSON, the kind expected of an entry marked readonly, and
    // the kind of the others. Textures have the same kind either way.
    const std::tuple<const char*, KXGPUResourceBindingKind, KXGPUResourceBindingKind> kLists[] = {
        {"textures", SampledImage, SampledImage},
        {"images", ReadOnlyStorageImage, StorageImage},
        {"ssbos", ReadOnlyStorageBuffer, StorageBuffer},
    };

    for (const KXKernel* kernel : {KX_KERNEL(TestEveryBinding_comp), KX_KERNEL(TestEchoUniforms_comp),
                                   KX_KERNEL(UploadConversionR_comp), KX_KERNEL(UploadConversionRGBA_comp)}) {
        SCOPED_TRACE(kernel->name);
        const KXGPUSpirvCode& code = *KXGPUSpirvCode::forKernel(kernel);
        const QJsonObject tool = reflectWithTool(code);

        // The set sorts by binding, then kind, then name, and the comparison below goes element by
        // element. The reflected bindings must therefore come in that order too, without
        // duplicates.
        std::set<Binding> expectedBindings;
        for (const auto& [list, readOnlyKind, kind] : kLists) {
            for (const QJsonValue entry : tool[list].toArray()) {
                expectedBindings.emplace(entry["binding"].toInt(), entry["readonly"].toBool() ? readOnlyKind : kind,
                                         entry["name"].toString());
            }
        }
        std::vector<Binding> bindings;
        for (const KXGPUResourceBindingDesc& desc : code.resourceBindings())
            bindings.emplace_back(desc.binding, desc.kind, desc.name);
        EXPECT_THAT(bindings, testing::ElementsAreArray(expectedBindings));
        EXPECT_EQ(qsizetype(code.samplerBindingSlots().size()), tool["textures"].toArray().size());
        // Where two textures share a name, the first in the tool's list gives the expected
        // binding, because try_emplace leaves an existing key alone.
        std::map<QString, uint32_t> expectedSamplerNames;
        for (const QJsonValue entry : tool["textures"].toArray())
            expectedSamplerNames.try_emplace(entry["name"].toString(), entry["binding"].toInt());
        EXPECT_EQ(code.samplerNames(), expectedSamplerNames);

        // Only the first uniform block is compared. Its members are listed under its type and not
        // in the block itself, hence the second lookup.
        const QJsonValue block = tool["ubos"][0];
        const QJsonArray members = tool["types"][block["type"].toString()]["members"].toArray();
        EXPECT_EQ(code.uboInfo()->name, block["name"].toString().toStdString());
        EXPECT_EQ(int(code.uboInfo()->size), block["block_size"].toInt());
        EXPECT_EQ(qsizetype(code.uboInfo()->members.size()), members.size());
        for (const QJsonValue member : members)
            EXPECT_EQ(int(code.uboInfo()->memberOffset(qPrintable(member["name"].toString()))),
                      member["offset"].toInt());
    }
}

TEST(Reflection, WordsThatAreNoModuleReflectNothing)
{
    // The first word is not the SPIR-V magic number, so the words can't pass for a module although
    // there are enough of them for a header.
    const std::vector<uint32_t> words(8, 0x12345678);
    KXGPUSpirvCode code(words);
    EXPECT_EQ(code.initialize(false), kKXErrBadData);
    EXPECT_FALSE(code.hasUniforms());
}

TEST(UboInfo, RefusesWhatItCannotTake)
{
    KXGPUUboInfo info;
    info.addMember("exposure", 16, 4);
    EXPECT_EQ(info.memberOffset("exposure"), 16u);
    EXPECT_EQ(info.memberOffset("Exposure"), KXGPUUboInfo::kNoOffset);
    EXPECT_EQ(info.memberOffset(nullptr), KXGPUUboInfo::kNoOffset);
}

class Uniforms : public GPUTest {
protected:
    // One texel for each number: the uniforms are set to 1, 2, 3 and so on, and the last component
    // of the last list is 94.
    static constexpr int kNumberCount = 94;

    /// The numbers that the kernel sees after `fill` has set its uniforms.
    std::vector<float> echo(const std::function<void(KXGPUShaderVariables&)>& fill)
    {
        KXGPUTextureCreateParams params({kNumberCount, 1, 0}, KXGPUFormat::R32_SFLOAT, nullptr);
        params.setStorageBinding(true);
        const Texture row = makeTexture(context(), params);
        EXPECT_OK(context()->runSingleCommand("echo", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            KX_TRY(cmdBuffer.beginComputePass({"echo", KXGPUSpirvCode::forKernel(KX_KERNEL(TestEchoUniforms_comp))}));
            // The variables belong to the pass that has just begun, and they must be set before
            // the dispatch that reads them.
            fill(*cmdBuffer.shaderVariables());
            KX_TRY(cmdBuffer.addStorageTexture(row));
            KX_TRY(cmdBuffer.dispatchCompute(1, 1, 1));
            return cmdBuffer.endComputePass();
        }));

        cv::Mat numbers;
        EXPECT_OK(KXGPUOpenCVMatFromImage(context(), row->gpuImage().get(), CV_32FC1, numbers));
        return numbers;
    }
};

TEST_F(Uniforms, AKernelEchoesEveryTypeAndTheNextUseKeepsThem)
{
    // Row by row, 20 22 / 21 23 reads 20, 21, 22, 23 down its columns, which is the order the echo
    // expects. The arrays given with a false flag are all laid out like this, so a flag that is
    // ignored brings back 22 in the place of 21.
    const float twoByRows[] = {20, 22, 21, 23};
    const float threeByRows[] = {37, 40, 43, 38, 41, 44, 39, 42, 45};
    // The constructor takes its values by rows but the class stores them by columns, so in memory
    // they start 62, 66, 70, 74.
    const QMatrix4x4 fourByRows(62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77);
    const float floats[] = {78, 79, 80};
    const int ints[] = {81, 82};
    const _KXPointF points[] = {{83, 84}, {85, 86}};
    const _KXVec4F quads[] = {{87, 88, 89, 90}, {91, 92, 93, 94}};
    _KXMatrix3x3F three;
    _KXMatrix4x4F four;
    // These matrices are filled in storage order, 28 to 36 and 46 to 61, and are passed on without
    // a flag.
    std::iota(std::begin(three.m), std::end(three.m), 28.f);
    std::iota(std::begin(four.m), std::end(four.m), 46.f);

    std::vector<float> counting(kNumberCount);
    std::iota(counting.begin(), counting.end(), 1.f);
    const auto setAll = [&](KXGPUShaderVariables& variables) {
        EXPECT_OK(variables.setUniformBool(kCompute, "flag", true));
        EXPECT_OK(variables.setUniformInt(kCompute, "whole", 2));
        EXPECT_OK(variables.setUniformFloat(kCompute, "scalar", 3));
        EXPECT_OK(variables.setUniformFloat2(kCompute, "pair", 4, 5));
        EXPECT_OK(variables.setUniformKXPointF(kCompute, "point", {6, 7}));
        // Set before its neighbour on purpose: a three-component write that stored four components
        // would overwrite this 11, and the echo would show it.
        EXPECT_OK(variables.setUniformFloat(kCompute, "afterTriple", 11));
        EXPECT_OK(variables.setUniformFloat3(kCompute, "triple", 8, 9, 10));
        EXPECT_OK(variables.setUniformFloat4(kCompute, "quad", 12, 13, 14, 15));
        EXPECT_OK(variables.setUniformMat2F(kCompute, "two", _KXMatrix2x2F {{16, 17, 18, 19}}));
        EXPECT_OK(variables.setUniformMat2F(kCompute, "twoTransposed", twoByRows, false));
        // The last two values must not reach the kernel: the echo expects 28 straight after 27, so
        // a -1 anywhere fails the comparison.
        EXPECT_OK(variables.setUniformKXAffineTransform(kCompute, "affine", {24, 25, 26, 27, -1, -1}, true));
        EXPECT_OK(variables.setUniformMat3F(kCompute, "three", three));
        EXPECT_OK(variables.setUniformMat3F(kCompute, "threeTransposed", threeByRows, false));
        EXPECT_OK(variables.setUniformMat4F(kCompute, "four", four));
        EXPECT_OK(variables.setUniformMat4F(kCompute, "fourTransposed", fourByRows, false));
        EXPECT_OK(variables.setUniformFloatList(kCompute, "floats", 3, floats));
        EXPECT_OK(variables.setUniformIntList(kCompute, "ints", 2, ints));
        EXPECT_OK(variables.setUniformKXPointFList(kCompute, "points", 2, points));
        EXPECT_OK(variables.setUniformKXVec4FList(kCompute, "quads", 2, quads));
    };
    EXPECT_EQ(echo(setAll), counting);
    // A pass keeps its shader variables when it is checked in: the next use of the kernel starts from the values of
    // the last.
    EXPECT_EQ(echo([](KXGPUShaderVariables&) {}), counting);
}

TEST_F(Uniforms, AWriteThatHasNoRoomChangesNothing)
{
    // Each array is one element longer than its uniform, which holds three floats or two vectors,
    // so the refusal must come from the uniform's size and not from a short source.
    const float floats[] = {1, 2, 3, 4};
    const _KXVec4F quads[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    const auto overreach = [&](KXGPUShaderVariables& variables) {
        EXPECT_EQ(variables.setUniformFloat(kCompute, "Scalar", 1), kKXErrNotFound);
        EXPECT_EQ(variables.setUniformFloat(KXShaderType::Fragment, "scalar", 1), kKXErrNotFound);
        EXPECT_EQ(variables.setUniformFloat4(kCompute, "triple", 1, 2, 3, 4), kKXErrNotFound);
        EXPECT_EQ(variables.setUniformFloatList(kCompute, "floats", 4, floats), kKXErrNotFound);
        // In 64 bits, this count times four bytes wraps to four below zero, and adding an offset
        // of 16 gives 12. A bounds check that multiplied and added without care would let the
        // write through.
        EXPECT_EQ(variables.setUniformFloatList(kCompute, "floats", UINT64_MAX, floats), kKXErrNotFound);
        EXPECT_EQ(variables.setUniformKXVec4FList(kCompute, "quads", 3, quads), kKXErrNotFound);
    };
    // Zeros throughout show that a refused write leaves no part behind, not even the elements that
    // would have fitted.
    EXPECT_THAT(echo(overreach), testing::Each(0));
}

} // namespace

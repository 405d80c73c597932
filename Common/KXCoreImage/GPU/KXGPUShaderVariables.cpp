/*
 * Writes uniform values by name into one CPU buffer per shader stage, at the offsets that the
 * stage's layout gives. A stage needs its layout from setUBOInfo first, because without one no
 * name is found. The setters all end in write, which alone looks up the member, checks the room
 * and copies the bytes. Matrices given as 2x2 or 3x3 floats pass through paddedColumns on the way,
 * so that their columns land where std140 expects them.
 */
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"

#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXErrors.h"

#include <QMatrix4x4>

#include <cstring>

namespace {

/// std140 starts every element of an array and every column of a matrix on a multiple of four floats.
constexpr size_t kSlotFloats = 4;
// 16 bytes, the distance between the starts of neighbouring array elements in write.
constexpr size_t kSlotBytes = kSlotFloats * sizeof(float);

// Spreads a square matrix over four-float columns and leaves the padding at 0. The floats 1, 2, 3,
// 4 become 1, 2, 0, 0, 3, 4, 0, 0 when columnMajor is true, and 1, 3, 0, 0, 2, 4, 0, 0 when it is
// false.
template <size_t Side>
std::array<float, Side * kSlotFloats> paddedColumns(const float* matrix, bool columnMajor)
{
    std::array<float, Side * kSlotFloats> padded {};
    for (size_t column = 0; column < Side; ++column) {
        for (size_t row = 0; row < Side; ++row)
            padded[column * kSlotFloats + row] = matrix[columnMajor ? column * Side + row : row * Side + column];
    }
    return padded;
}

} // namespace

void KXGPUShaderVariables::setUBOInfo(KXShaderType stage, const KXGPUUboInfo* info)
{
    if (!info) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }
    // Both buffers start zeroed at the block's full size. As a later layout is ignored, they are
    // never resized, and pointers taken from dataPtr stay valid.
    if (!block(stage).layout)
        block(stage) = {info, std::vector<uint8_t>(info->size), std::vector<uint8_t>(info->size)};
}

// Keeps the layouts and the buffer sizes, and leaves the shadow buffers alone, since those are for
// what was uploaded and not for what is set.
void KXGPUShaderVariables::clearValues()
{
    for (Block& stageBlock : mBlocks)
        std::ranges::fill(stageBlock.data, 0);
}

// All checks come before the first byte is copied, so a failed call leaves the block untouched.
// The name is looked up even for an empty list: a count of 0 succeeds only if the member exists.
int KXGPUShaderVariables::write(KXShaderType stage, const char* name, const void* elements, size_t elementSize,
                                uint64_t count)
{
    Block& target = block(stage);
    const KXGPUUboMember* member = target.layout ? target.layout->member(name) : nullptr;
    KX_REQUIRE(member && member->offset < target.data.size(), kKXErrNotFound);
    if (count == 0)
        return kKXNoError;

    // The room is cut at the end of the buffer as well, in case the layout gives a member a size
    // that reaches past the block.
    const uint64_t room = std::min<uint64_t>(member->size, target.data.size() - member->offset);
    // The last element needs only its own bytes, not a full slot. With 64 bytes of room and 4-byte
    // floats, (64 - 4) / 16 = 3, so up to four elements fit. Dividing the room instead of
    // multiplying the count keeps a huge count from overflowing, and testing elementSize first
    // keeps the subtraction from wrapping.
    KX_REQUIRE(elements && elementSize <= room && count - 1 <= (room - elementSize) / kSlotBytes, kKXErrNotFound);

    uint8_t* destination = target.data.data() + member->offset;
    const auto* source = static_cast<const uint8_t*>(elements);
    // The source is tightly packed while the destination advances by 16 bytes, so the gaps between
    // elements keep their old contents.
    for (uint64_t index = 0; index < count; ++index)
        std::memcpy(destination + index * kSlotBytes, source + index * elementSize, elementSize);
    return kKXNoError;
}

// Stored as a whole int, because a bool in a uniform block takes four bytes, not the single byte
// of a C++ bool.
int KXGPUShaderVariables::setUniformBool(KXShaderType stage, const char* name, bool value)
{
    return setUniformInt(stage, name, value ? 1 : 0);
}

int KXGPUShaderVariables::setUniformInt(KXShaderType stage, const char* name, int value)
{
    return write(stage, name, &value, sizeof value);
}

int KXGPUShaderVariables::setUniformFloat(KXShaderType stage, const char* name, float value)
{
    return write(stage, name, &value, sizeof value);
}

int KXGPUShaderVariables::setUniformFloat2(KXShaderType stage, const char* name, float x, float y)
{
    return setUniformKXVec2F(stage, name, {x, y});
}

int KXGPUShaderVariables::setUniformFloat3(KXShaderType stage, const char* name, float x, float y, float z)
{
    return setUniformKXVec3F(stage, name, {x, y, z});
}

int KXGPUShaderVariables::setUniformFloat4(KXShaderType stage, const char* name, float x, float y, float z, float w)
{
    return setUniformKXVec4F(stage, name, {x, y, z, w});
}

int KXGPUShaderVariables::setUniformKXPointF(KXShaderType stage, const char* name, _KXPointF value)
{
    return setUniformKXVec2F(stage, name, value);
}

int KXGPUShaderVariables::setUniformKXVec2F(KXShaderType stage, const char* name, _KXPointF value)
{
    return write(stage, name, &value, sizeof value);
}

int KXGPUShaderVariables::setUniformKXVec3F(KXShaderType stage, const char* name, const _KXVec3F& value)
{
    return write(stage, name, &value, sizeof value);
}

int KXGPUShaderVariables::setUniformKXVec4F(KXShaderType stage, const char* name, const _KXVec4F& value)
{
    return write(stage, name, &value, sizeof value);
}

int KXGPUShaderVariables::setUniformMat2F(KXShaderType stage, const char* name, const _KXMatrix2x2F& matrix)
{
    return setUniformMat2F(stage, name, matrix.m, true);
}

// Qt keeps the floats of a QMatrix2x2 column by column, so true stores the matrix as Qt means it
// and false stores its transpose.
int KXGPUShaderVariables::setUniformMat2F(KXShaderType stage, const char* name, const QMatrix2x2& matrix,
                                          bool columnMajor)
{
    return setUniformMat2F(stage, name, matrix.constData(), columnMajor);
}

int KXGPUShaderVariables::setUniformMat2F(KXShaderType stage, const char* name, const float* fourFloats,
                                          bool columnMajor)
{
    const auto padded = paddedColumns<2>(fourFloats, columnMajor);
    return write(stage, name, padded.data(), sizeof padded);
}

int KXGPUShaderVariables::setUniformMat3F(KXShaderType stage, const char* name, const _KXMatrix3x3F& matrix)
{
    return setUniformMat3F(stage, name, matrix.m, true);
}

int KXGPUShaderVariables::setUniformMat3F(KXShaderType stage, const char* name, const QMatrix3x3& matrix,
                                          bool columnMajor)
{
    return setUniformMat3F(stage, name, matrix.constData(), columnMajor);
}

int KXGPUShaderVariables::setUniformMat3F(KXShaderType stage, const char* name, const float* nineFloats,
                                          bool columnMajor)
{
    const auto padded = paddedColumns<3>(nineFloats, columnMajor);
    return write(stage, name, padded.data(), sizeof padded);
}

// A column of four floats fills its slot, so the matrix is copied in one piece without padding.
int KXGPUShaderVariables::setUniformMat4F(KXShaderType stage, const char* name, const _KXMatrix4x4F& matrix)
{
    return write(stage, name, matrix.m, sizeof matrix.m);
}

int KXGPUShaderVariables::setUniformMat4F(KXShaderType stage, const char* name, const QMatrix4x4& matrix,
                                          bool columnMajor)
{
    // With four rows there is nothing to pad; the helper serves only to transpose when columnMajor
    // is false.
    const auto columns = paddedColumns<4>(matrix.constData(), columnMajor);
    return write(stage, name, columns.data(), sizeof columns);
}

int KXGPUShaderVariables::setUniformKXAffineTransform(KXShaderType stage, const char* name,
                                                      const KXAffineTransform& transform, bool columnMajor)
{
    // The translation is left out. With columnMajor the columns are (a, b) and (c, d), otherwise
    // (a, c) and (b, d).
    const float linearPart[] = {transform.a, transform.b, transform.c, transform.d};
    return setUniformMat2F(stage, name, linearPart, columnMajor);
}

int KXGPUShaderVariables::setUniformFloatList(KXShaderType stage, const char* name, uint64_t count, const float* values)
{
    return write(stage, name, values, sizeof *values, count);
}

// A negative count is treated as 0; converted to uint64_t as it is, it would become a huge number.
int KXGPUShaderVariables::setUniformIntList(KXShaderType stage, const char* name, int count, const int* values)
{
    return write(stage, name, values, sizeof *values, std::max(count, 0));
}

int KXGPUShaderVariables::setUniformKXPointFList(KXShaderType stage, const char* name, int count,
                                                 const _KXPointF* values)
{
    return write(stage, name, values, sizeof *values, std::max(count, 0));
}

int KXGPUShaderVariables::setUniformKXVec4FList(KXShaderType stage, const char* name, int count, const _KXVec4F* values)
{
    return write(stage, name, values, sizeof *values, std::max(count, 0));
}

// The destination must have room for eight floats, as the padding is written too.
void KXGPUShaderVariables::Copy2x2Aligned(const float* fourFloats, float* eightFloats)
{
    std::ranges::copy(paddedColumns<2>(fourFloats, true), eightFloats);
}

void KXGPUShaderVariables::Copy3x3Aligned(const float* nineFloats, float* twelveFloats)
{
    std::ranges::copy(paddedColumns<3>(nineFloats, true), twelveFloats);
}

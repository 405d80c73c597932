/*
 * Collects a draw's floats and indices in two plain vectors that grow independently of each other.
 * The add methods only push components, so neither the vertex count nor any attribute layout
 * follows from them; the count has to be set separately. Merging goes through one shared append
 * helper, and copying is built from clearing and merging.
 */
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"

#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

/// Appends `more`, which may be `values` itself.
template <class Value>
void append(std::vector<Value>& values, const std::vector<Value>& more)
{
    // Taken before the resize, because `more` grows too when it is `values`. With 3 elements
    // appended to themselves, the vector becomes 6 long and the first 3 are copied over the last
    // 3.
    const size_t count = more.size();
    values.resize(values.size() + count);
    std::copy_n(more.begin(), count, values.end() - count);
}

} // namespace

void KXGPUVertexData::addFloat(float value)
{
    mData.push_back(value);
}

void KXGPUVertexData::addKXVec2F(_KXPointF value)
{
    mData.insert(mData.end(), {value.x, value.y});
}

void KXGPUVertexData::addKXVec4F(_KXVec4F value)
{
    mData.insert(mData.end(), {value.x, value.y, value.z, value.w});
}

void KXGPUVertexData::clear()
{
    // Clearing a vector keeps its capacity, so refilling with no more data than before allocates
    // nothing.
    mData.clear();
    mIndices.clear();
}

int KXGPUVertexData::addContiguousArrayDescFloat(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::addContiguousArrayDescVec2F(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::addContiguousArrayDescVec4F(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::beginInterleaveArrayDesc(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::addInterleaveArrayDescFloat(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::addInterleaveArrayDescVec2F(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::addInterleaveArrayDescVec4F(uint64_t)
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::endInterleaveArrayDesc()
{
    return kKXErrNotImplemented;
}

int KXGPUVertexData::appendData(const KXGPUVertexData* other)
{
    KX_REQUIRE(other && other->mGeometryMode == mGeometryMode, kKXErrUnexpected);
    append(mData, other->mData);
    return kKXNoError;
}

int KXGPUVertexData::appendIndexArray(const KXGPUVertexData* other)
{
    KX_REQUIRE(other, kKXErrUnexpected);
    append(mIndices, other->mIndices);
    return kKXNoError;
}

void KXGPUVertexData::copy(const KXGPUVertexData* other)
{
    // The topology must already match the other's, since appendData compares it and nothing here
    // carries it over.
    clear();
    appendData(other);
    appendIndexArray(other);
}

void KXGPUVertexData::dump() const
{
    constexpr int kFieldWidth = 10;

    QFile file(QDir::home().filePath("vertexData.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    // Puts one float on a line, padded on the right to ten characters; longer numbers are not cut.
    QTextStream stream(&file);
    for (const float value : mData)
        stream << QString::number(value).leftJustified(kFieldWidth) << '\n';
}

#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include <array>
#include <cstddef>

namespace KXCoreML {

/// The elements of a tensor along its last dimension.
struct Row {
    std::byte* first = nullptr;
    ptrdiff_t stride = 0; ///< In elements.

    template <class Element>
    Element& at(int64_t position) const
    {
        return reinterpret_cast<Element*>(first)[position * stride];
    }
};

/// Walks `kCount` tensors side by side, row by row and in row-major order. A dimension of size 1 is repeated.
template <size_t kCount>
class RowWalk {
public:
    using Rows = std::array<Row, kCount>;

    RowWalk(KXCoreMLShape shape, std::array<KXCoreMLTensor, kCount> tensors)
        : mShape(std::move(shape))
    {
        for (size_t i = 0; i < kCount; ++i)
            mFits = mFits && addOperand(i, tensors[i]);
    }

    /// Calls `visit(rows, length)` for each row. Does nothing unless every tensor has elements and fits the shape.
    template <class Visit>
    void run(const Visit& visit) const
    {
        if (mFits && mShape.numel() > 0)
            walk(0, mFirstRows, visit);
    }

private:
    bool addOperand(size_t i, KXCoreMLTensor& tensor)
    {
        const KXCoreMLShape shape = tensor.shape();
        if (!tensor.data() || shape.size() != mShape.size())
            return false;

        mStrides[i] = tensor.strides();
        for (int64_t dimension = 0; dimension < shape.size(); ++dimension) {
            if (shape[dimension] == 1)
                mStrides[i][dimension] = 0;
            else if (shape[dimension] != mShape[dimension])
                return false;
        }
        mElementSizes[i] = KXCoreMLTensorDataTypeSize(tensor.dtype());
        mFirstRows[i] = {tensor.data<std::byte>(), mStrides[i].colStride()};
        return true;
    }

    template <class Visit>
    void walk(int64_t dimension, const Rows& start, const Visit& visit) const
    {
        // Skipping dimensions of size 1 bounds the recursion, whatever rank a file claims.
        while (dimension + 1 < mShape.size() && mShape[dimension] == 1)
            ++dimension;
        if (dimension + 1 == mShape.size())
            return visit(start, mShape.cols());

        for (int64_t position = 0; position < mShape[dimension]; ++position) {
            Rows rows = start;
            for (size_t i = 0; i < kCount; ++i)
                rows[i].first += position * mStrides[i][dimension] * mElementSizes[i];
            walk(dimension + 1, rows, visit);
        }
    }

    KXCoreMLShape mShape;
    std::array<KXCoreMLStrides, kCount> mStrides;
    std::array<ptrdiff_t, kCount> mElementSizes {};
    Rows mFirstRows;
    bool mFits = true;
};

} // namespace KXCoreML

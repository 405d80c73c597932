#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

/// What shapes and strides share: one number for each dimension, outermost first. New dimensions get `kFill`.
template <class Self, int64_t kFill>
class KXCoreMLDimensionList {
public:
    KXCoreMLDimensionList() = default;
    KXCoreMLDimensionList(std::initializer_list<int64_t> values)
        : mValues(values)
    {
    }
    KXCoreMLDimensionList(const int64_t* values, int64_t count)
        : mValues(values, values + std::max<int64_t>(count, 0))
    {
    }
    KXCoreMLDimensionList(const KXCoreMLDimensionList&) = default;
    KXCoreMLDimensionList& operator=(const KXCoreMLDimensionList&) = default;
    /// Takes the other's dimensions and leaves it empty.
    KXCoreMLDimensionList(KXCoreMLDimensionList&& other) noexcept
        : mValues(std::move(other.mValues))
    {
        other.mValues.clear();
    }
    /// Exchanges the two lists' dimensions.
    KXCoreMLDimensionList& operator=(KXCoreMLDimensionList&& other) noexcept
    {
        mValues.swap(other.mValues);
        return *this;
    }

    /// The rank.
    int64_t size() const { return int64_t(mValues.size()); }
    int64_t* data() { return mValues.data(); }
    const int64_t* data() const { return mValues.data(); }
    auto begin() const { return mValues.begin(); }
    auto end() const { return mValues.end(); }
    int64_t& operator[](int64_t index) { return mValues.at(index); }
    const int64_t& operator[](int64_t index) const { return mValues.at(index); }
    void clear() { mValues.clear(); }

    /// Changes the rank at the end, keeping the leading dimensions.
    Self& resize(int64_t rank)
    {
        mValues.resize(std::max<int64_t>(rank, 0), kFill);
        return self();
    }
    /// A copy of another rank, made in one allocation.
    Self resized(int64_t rank) const
    {
        Self result;
        result.mValues.reserve(std::max<int64_t>(rank, 0));
        result.mValues.assign(mValues.begin(), mValues.begin() + std::clamp<int64_t>(rank, 0, size()));
        return result.resize(rank);
    }

    /// Changes the rank at the front, keeping the trailing dimensions.
    Self& broadcast(int64_t rank)
    {
        if (rank < size())
            mValues.erase(mValues.begin(), mValues.end() - std::max<int64_t>(rank, 0));
        else
            mValues.insert(mValues.begin(), rank - size(), kFill);
        return self();
    }
    Self broadcasted(int64_t rank) const { return Self(self()).broadcast(rank); }

    bool operator==(const KXCoreMLDimensionList&) const = default;

protected:
    /// The last entry is number 1. Beyond the rank lies what `broadcast` would put there.
    int64_t fromEnd(int64_t position) const { return position <= size() ? mValues[size() - position] : kFill; }

private:
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }

    std::vector<int64_t> mValues;
};

/// The dimensions of a tensor. In the shapes that models declare, a dimension of 0 or less is a wild card.
class KXCoreMLShape : public KXCoreMLDimensionList<KXCoreMLShape, 1> {
public:
    using KXCoreMLDimensionList::broadcasted;
    using KXCoreMLDimensionList::KXCoreMLDimensionList;

    // Named positions count from the end, so [C, H, W] and [N, C, H, W] answer alike.
    int64_t batches() const { return fromEnd(4); }
    int64_t channels() const { return fromEnd(3); }
    int64_t rows() const { return fromEnd(2); }
    int64_t cols() const { return fromEnd(1); }

    /// The product of the dimensions: 0 for rank 0, and the largest int64_t when it is beyond that type.
    int64_t numel() const;

    /// Whether any dimension is a wild card.
    bool isFlexiable() const;
    /// Whether this concrete shape fits a pattern with wild cards.
    bool matchesFlexiable(const KXCoreMLShape& pattern) const;

    /// The shape of an element-wise result: the larger of each pair of dimensions, aligned at the end.
    static KXCoreMLShape broadcasted(const KXCoreMLShape& a, const KXCoreMLShape& b);
};

/// How many elements, not bytes, lie between two neighbours along each dimension.
class KXCoreMLStrides : public KXCoreMLDimensionList<KXCoreMLStrides, 0> {
public:
    using KXCoreMLDimensionList::KXCoreMLDimensionList;

    /// The strides of a dense, row-major layout.
    explicit KXCoreMLStrides(const KXCoreMLShape& shape);

    int64_t batchStride() const { return fromEnd(4); }
    int64_t channelStride() const { return fromEnd(3); }
    int64_t rowStride() const { return fromEnd(2); }
    int64_t colStride() const { return fromEnd(1); }
};

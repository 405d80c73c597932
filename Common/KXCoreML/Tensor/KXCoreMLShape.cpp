#include "Common/KXCoreML/Tensor/KXCoreMLShape.h"

#include <limits>
#include <numeric>

namespace {

int64_t saturatedProduct(int64_t a, int64_t b)
{
    int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

bool isWildCard(int64_t dimension)
{
    return dimension <= 0;
}

} // namespace

int64_t KXCoreMLShape::numel() const
{
    return size() == 0 ? 0 : std::accumulate(begin(), end(), int64_t(1), saturatedProduct);
}

bool KXCoreMLShape::isFlexiable() const
{
    return std::ranges::any_of(*this, isWildCard);
}

bool KXCoreMLShape::matchesFlexiable(const KXCoreMLShape& pattern) const
{
    return std::ranges::equal(*this, pattern,
                              [](int64_t actual, int64_t wanted) { return isWildCard(wanted) || actual == wanted; });
}

KXCoreMLShape KXCoreMLShape::broadcasted(const KXCoreMLShape& a, const KXCoreMLShape& b)
{
    KXCoreMLShape result = a.size() >= b.size() ? a : b;
    for (int64_t position = 1; position <= std::min(a.size(), b.size()); ++position)
        result[result.size() - position] = std::max(a.fromEnd(position), b.fromEnd(position));
    return result;
}

KXCoreMLStrides::KXCoreMLStrides(const KXCoreMLShape& shape)
{
    resize(shape.size());
    int64_t stride = 1;
    for (int64_t dimension = shape.size() - 1; dimension >= 0; --dimension) {
        (*this)[dimension] = stride;
        stride = saturatedProduct(stride, shape[dimension]);
    }
}

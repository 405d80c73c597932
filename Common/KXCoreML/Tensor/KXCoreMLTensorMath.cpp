#include "Common/KXCoreML/Tensor/KXCoreMLTensorMath.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensorRows.h"

#include <concepts>
#include <limits>
#include <random>
#include <type_traits>

namespace KXCoreML {
namespace {

/// Does integer arithmetic without a sign, where wrapping around is defined.
template <class Operation>
struct Wrapping {
    template <class T>
    T operator()(T a, T b) const
    {
        if constexpr (std::integral<T>)
            return T(Operation()(std::make_unsigned_t<T>(a), std::make_unsigned_t<T>(b)));
        else
            return Operation()(a, b);
    }
};

using Add = Wrapping<std::plus<>>;
using Sub = Wrapping<std::minus<>>;
using Mul = Wrapping<std::multiplies<>>;

struct Div {
    template <class T>
    T operator()(T a, T b) const
    {
        // The processor traps on a zero divisor, and on the most negative value divided by -1.
        if constexpr (std::integral<T>) {
            if (b == 0 || b == -1)
                return Mul()(a, b);
        }
        return a / b;
    }
};

template <class Out, class T>
Out convert(T value)
{
    if constexpr (std::integral<Out> && std::floating_point<T>) {
        using Integer = std::common_type_t<Out, int32_t>;
        constexpr Integer kLowest = std::numeric_limits<Integer>::min();
        return Out(value >= T(kLowest) && value < -T(kLowest) ? Integer(value) : kLowest);
    } else {
        return Out(value);
    }
}

} // namespace

namespace {

/// One level of the walk of `kernelTT` over first-element addresses and the tensors' own strides, in elements: at an
/// outer dimension it goes down into each position as a view of that position would, and at the last it combines a
/// row, its steps known to the compiler where they are 1 or 0 so that it makes vector code of the float32 rows.
template <class Operation, class A, class B, class Out>
struct WalkTT {
    const int64_t* shapeA;
    const int64_t* shapeB;
    const int64_t* shapeOut;
    const int64_t* stridesA;
    const int64_t* stridesB;
    const int64_t* stridesOut;
    int64_t last;

    void operator()(int64_t dimension, const A* x, const B* y, Out* z) const
    {
        const int64_t na = shapeA[dimension];
        const int64_t nb = shapeB[dimension];
        const int64_t no = shapeOut[dimension];
        if (dimension < last) {
            const int64_t sa = stridesA[dimension];
            const int64_t sb = stridesB[dimension];
            const int64_t so = stridesOut[dimension];
            for (int64_t i = 0; i < no; ++i) {
                if (na == nb)
                    (*this)(dimension + 1, x + i * sa, y + i * sb, z + i * so);
                else if (na == 1)
                    (*this)(dimension + 1, x, y + i * sb, z + i * so);
                else if (nb == 1)
                    (*this)(dimension + 1, x + i * sa, y, z + i * so);
            }
            return;
        }

        const int64_t sa = stridesA[dimension];
        const int64_t sb = stridesB[dimension];
        const int64_t so = stridesOut[dimension];
        // Operands whose sizes differ, neither being 1, both give their first element to the whole row.
        const int64_t stepA = na == nb ? sa : na == 1 ? 0 : nb == 1 ? sa : 0;
        const int64_t stepB = na == nb ? sb : na == 1 ? sb : 0;
        using Computed = decltype(A() + B());
        const auto combine = [no](const A* x, ptrdiff_t stepX, const B* y, ptrdiff_t stepY, Out* z, ptrdiff_t stepZ) {
            for (int64_t i = 0; i < no; ++i)
                z[i * stepZ] = convert<Out>(Operation()(Computed(x[i * stepX]), Computed(y[i * stepY])));
        };
        // Nearly all work is on float32. Known steps let the compiler vectorise it.
        if constexpr (std::same_as<A, float> && std::same_as<B, float> && std::same_as<Out, float>) {
            if (so == 1 && stepA == 1 && stepB == 1)
                return combine(x, 1, y, 1, z, 1);
            if (so == 1 && stepA == 1 && stepB == 0)
                return combine(x, 1, y, 0, z, 1);
            if (so == 1 && stepA == 0 && stepB == 1)
                return combine(x, 0, y, 1, z, 1);
        }
        combine(x, stepA, y, stepB, z, so);
    }
};

} // namespace

/// out = a op b, each element computed in the type of `decltype(A() + B())` and converted to Out; a dimension of size 1
/// of an operand repeats. The three tensors are copies that share the caller's storages. Walks the leading dimensions
/// down to rows from the tensors' first elements by their strides, reaching the elements that views of each position
/// would reach; the operation object is handed on and never read.
template <class Operation, class A, class B, class Out>
void kernelTT(KXCoreMLTensor a, KXCoreMLTensor b, KXCoreMLTensor out, [[maybe_unused]] Operation& operation)
{
    const KXCoreMLShape shapeA = a.shape();
    const KXCoreMLShape shapeB = b.shape();
    const KXCoreMLShape shapeOut = out.shape();
    if (shapeOut.size() == 0)
        return;
    const KXCoreMLStrides stridesA = a.strides();
    const KXCoreMLStrides stridesB = b.strides();
    const KXCoreMLStrides stridesOut = out.strides();
    const WalkTT<Operation, A, B, Out> walk {shapeA.data(),   shapeB.data(),     shapeOut.data(),    stridesA.data(),
                                             stridesB.data(), stridesOut.data(), shapeOut.size() - 1};
    walk(0, a.data<A>(), b.data<B>(), out.data<Out>());
}

// The second and third choices of the element-wise operations: on the type of b, then on that of out. The first, on
// the type of a, is the public operation's.

template <class A, class B>
void addTT_dispatchOut(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Add& operation)
{
    KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) { kernelTT<Add, A, B, Out>(a, b, out, operation); });
}

template <class A, class B>
void subTT_dispatchOut(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Sub& operation)
{
    KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) { kernelTT<Sub, A, B, Out>(a, b, out, operation); });
}

template <class A, class B>
void mulTT_dispatchOut(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Mul& operation)
{
    KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) { kernelTT<Mul, A, B, Out>(a, b, out, operation); });
}

template <class A, class B>
void divTT_dispatchOut(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Div& operation)
{
    KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) { kernelTT<Div, A, B, Out>(a, b, out, operation); });
}

template <class A>
void addTT_dispatchB(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Add& operation)
{
    KXCoreMLVisitDataType(b.dtype(), [&]<class B>(B) { addTT_dispatchOut<A, B>(a, b, out, operation); });
}

template <class A>
void subTT_dispatchB(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Sub& operation)
{
    KXCoreMLVisitDataType(b.dtype(), [&]<class B>(B) { subTT_dispatchOut<A, B>(a, b, out, operation); });
}

template <class A>
void mulTT_dispatchB(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Mul& operation)
{
    KXCoreMLVisitDataType(b.dtype(), [&]<class B>(B) { mulTT_dispatchOut<A, B>(a, b, out, operation); });
}

template <class A>
void divTT_dispatchB(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out, Div& operation)
{
    KXCoreMLVisitDataType(b.dtype(), [&]<class B>(B) { divTT_dispatchOut<A, B>(a, b, out, operation); });
}

namespace {

/// Whether the walk stays inside the three tensors: all hold elements and have one rank, and along each dimension an
/// operand has out's size or 1 (not both operands 1 under a longer out), or the two operands differ with neither being
/// 1 (at the last dimension, where their first elements are read, neither of no size). Anything else leaves out as it
/// is.
bool fits(const KXCoreMLTensor& a, const KXCoreMLTensor& b, const KXCoreMLTensor& out)
{
    const KXCoreMLShape shapeA = a.shape();
    const KXCoreMLShape shapeB = b.shape();
    const KXCoreMLShape shapeOut = out.shape();
    if (!a.data() || !b.data() || !out.data() || shapeA.size() != shapeOut.size() || shapeB.size() != shapeOut.size())
        return false;
    for (int64_t dimension = 0; dimension < shapeOut.size(); ++dimension) {
        const int64_t x = shapeA[dimension];
        const int64_t y = shapeB[dimension];
        if (x != y && x != 1 && y != 1) {
            if (dimension + 1 == shapeOut.size() && (x < 1 || y < 1))
                return false;
            continue;
        }
        // Operands of one size are walked side by side, so out has it; otherwise out has the size that isn't 1.
        if ((x == y ? x : std::max(x, y)) != shapeOut[dimension])
            return false;
    }
    return true;
}

/// The first choice, on the type of a.
template <class Operation, class DispatchB>
void apply(const KXCoreMLTensor& a, const KXCoreMLTensor& b, const KXCoreMLTensor& out, const DispatchB& dispatchB)
{
    if (!fits(a, b, out))
        return;
    Operation operation;
    KXCoreMLVisitDataType(a.dtype(), [&]<class A>(A) { dispatchB(A {}, a, b, out, operation); });
}

} // namespace

/// The value of a tensor element and a scalar: in float64 for a float64 tensor, else in float32, where an integer
/// tensor's division gives an infinity rather than a trap. a must have the output's shape, and may be the output.
template <class Operation, class A, class Out, bool kScalarFirst>
void kernelScalar(KXCoreMLTensor a, KXCoreMLTensor out, const float& scalar)
{
    using Computed = std::conditional_t<std::same_as<A, double>, double, float>;
    if (out.shape().size() == 0)
        return;
    const Computed s = Computed(scalar);
    RowWalk<2>(out.shape(), {a, out}).run([s](const RowWalk<2>::Rows& rows, int64_t length) {
        const auto& [from, to] = rows;
        for (int64_t i = 0; i < length; ++i) {
            const Computed element = Computed(from.at<A>(i));
            to.at<Out>(i) = convert<Out>(kScalarFirst ? Operation()(s, element) : Operation()(element, s));
        }
    });
}

/// a op scalar.
template <class Operation, class A, class Out>
void kernelTS(KXCoreMLTensor a, KXCoreMLTensor out, const float& scalar)
{
    kernelScalar<Operation, A, Out, false>(std::move(a), std::move(out), scalar);
}

/// scalar op a.
template <class Operation, class A, class Out>
void kernelST(KXCoreMLTensor a, KXCoreMLTensor out, const float& scalar)
{
    kernelScalar<Operation, A, Out, true>(std::move(a), std::move(out), scalar);
}

namespace {

template <class Operation, bool kScalarFirst>
void applyScalar(const KXCoreMLTensor& a, float scalar, const KXCoreMLTensor& out)
{
    if (!a.data() || !out.data())
        return;
    KXCoreMLVisitDataType(a.dtype(), [&]<class A>(A) {
        KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) {
            if constexpr (kScalarFirst)
                kernelST<Operation, A, Out>(a, out, scalar);
            else
                kernelTS<Operation, A, Out>(a, out, scalar);
        });
    });
}

} // namespace

void add(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    apply<Add>(a, b, out,
               []<class A>(A, const KXCoreMLTensor& x, const KXCoreMLTensor& y, const KXCoreMLTensor& z,
                           Add& operation) { addTT_dispatchB<A>(x, y, z, operation); });
}

void add(const KXCoreMLTensor& a, float b, KXCoreMLTensor out)
{
    applyScalar<Add, false>(a, b, out);
}

void add(float a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    applyScalar<Add, true>(b, a, out);
}

void sub(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    apply<Sub>(a, b, out,
               []<class A>(A, const KXCoreMLTensor& x, const KXCoreMLTensor& y, const KXCoreMLTensor& z,
                           Sub& operation) { subTT_dispatchB<A>(x, y, z, operation); });
}

void sub(const KXCoreMLTensor& a, float b, KXCoreMLTensor out)
{
    applyScalar<Sub, false>(a, b, out);
}

void sub(float a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    applyScalar<Sub, true>(b, a, out);
}

void mul(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    apply<Mul>(a, b, out,
               []<class A>(A, const KXCoreMLTensor& x, const KXCoreMLTensor& y, const KXCoreMLTensor& z,
                           Mul& operation) { mulTT_dispatchB<A>(x, y, z, operation); });
}

void mul(const KXCoreMLTensor& a, float b, KXCoreMLTensor out)
{
    applyScalar<Mul, false>(a, b, out);
}

void mul(float a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    applyScalar<Mul, true>(b, a, out);
}

void div(const KXCoreMLTensor& a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    apply<Div>(a, b, out,
               []<class A>(A, const KXCoreMLTensor& x, const KXCoreMLTensor& y, const KXCoreMLTensor& z,
                           Div& operation) { divTT_dispatchB<A>(x, y, z, operation); });
}

void div(const KXCoreMLTensor& a, float b, KXCoreMLTensor out)
{
    applyScalar<Div, false>(a, b, out);
}

void div(float a, const KXCoreMLTensor& b, KXCoreMLTensor out)
{
    applyScalar<Div, true>(b, a, out);
}

void fillTensor(KXCoreMLTensor tensor, const std::function<float()>& draw)
{
    KXCoreMLVisitDataType(tensor.dtype(), [&]<class Element>(Element) {
        RowWalk<1>(tensor.shape(), {tensor}).run([&](const RowWalk<1>::Rows& rows, int64_t length) {
            for (int64_t i = 0; i < length; ++i)
                rows[0].at<Element>(i) = convert<Element>(draw());
        });
    });
}

KXCoreMLTensor randn(const KXCoreMLShape& shape)
{
    std::mt19937 generator(std::random_device {}());
    std::normal_distribution<float> distribution;
    KXCoreMLTensor tensor(shape, kKXCoreMLTensorFloat32);
    fillTensor(tensor, [&] { return distribution(generator); });
    return tensor;
}

} // namespace KXCoreML

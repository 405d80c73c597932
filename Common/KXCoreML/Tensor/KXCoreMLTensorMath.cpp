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

using Kernel = void (*)(const RowWalk<3>::Rows& rows, int64_t length);

template <class Operation, class A, class B, class Out>
void kernelTT(const RowWalk<3>::Rows& rows, int64_t length)
{
    using Computed = decltype(A() + B());
    const auto combine = [length](Row a, Row b, Row out) {
        for (int64_t i = 0; i < length; ++i)
            out.at<Out>(i) = convert<Out>(Operation()(Computed(a.at<A>(i)), Computed(b.at<B>(i))));
    };

    const auto& [a, b, out] = rows;
    // Nearly all work is on float32. Known strides let the compiler vectorise it.
    if constexpr (std::same_as<A, float> && std::same_as<B, float> && std::same_as<Out, float>) {
        if (out.stride == 1 && a.stride == 1 && b.stride == 1)
            return combine({a.first, 1}, {b.first, 1}, {out.first, 1});
        if (out.stride == 1 && a.stride == 1 && b.stride == 0)
            return combine({a.first, 1}, {b.first, 0}, {out.first, 1});
        if (out.stride == 1 && a.stride == 0 && b.stride == 1)
            return combine({a.first, 0}, {b.first, 1}, {out.first, 1});
    }
    combine(a, b, out);
}

template <class Operation>
void apply(const KXCoreMLTensor& a, const KXCoreMLTensor& b, const KXCoreMLTensor& out)
{
    Kernel kernel = nullptr;
    KXCoreMLVisitDataType(a.dtype(), [&]<class A>(A) {
        KXCoreMLVisitDataType(b.dtype(), [&]<class B>(B) {
            KXCoreMLVisitDataType(out.dtype(), [&]<class Out>(Out) { kernel = kernelTT<Operation, A, B, Out>; });
        });
    });
    if (kernel)
        RowWalk<3>::binary(out.shape(), {a, b, out}).run(kernel);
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
    apply<Add>(a, b, out);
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
    apply<Sub>(a, b, out);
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
    apply<Mul>(a, b, out);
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
    apply<Div>(a, b, out);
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

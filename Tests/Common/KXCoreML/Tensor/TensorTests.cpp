/*
 * Tests tensors from their shapes and storage up to arithmetic, image conversion and files. Most
 * tests fill a tensor with makeTensor, run one operation and compare what valuesOf reads back,
 * either with literal numbers or with a slow, plain computation of the same result. Tensors and
 * their views share storage, so an operation given a const tensor as its result still changes the
 * elements that the test reads afterwards. Refused calls are checked for their status and often
 * also for leaving the target's earlier contents in place.
 */
#include "Common/KXCoreML/Inference/KXCoreMLTensorStorageONNX.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorMath.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorSerialization.h"
#include "Common/KXCoreML/Tensor/KXCoreMLValueInfo.h"
#include "Tests/Support/TestSupport.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <random>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr KXCoreMLTensorDataType kF32 = kKXCoreMLTensorFloat32;
// The element types that the arithmetic accepts. Float16 isn't among them and serves below as an
// operand that gets refused.
constexpr KXCoreMLTensorDataType kComputable[]
    = {kKXCoreMLTensorInt16, kKXCoreMLTensorInt32, kKXCoreMLTensorInt64, kF32, kKXCoreMLTensorFloat64};
constexpr _KXVec4F kZeros {0, 0, 0, 0};
constexpr _KXVec4F kHalves {0.5f, 0.5f, 0.5f, 0.5f};
constexpr _KXVec4F kOnes {1, 1, 1, 1};

/// The values repeat until the tensor is full.
KXCoreMLTensor makeTensor(const KXCoreMLShape& shape, KXCoreMLTensorDataType type,
                          const std::vector<long double>& values)
{
    // The list must not be empty, as the index is taken modulo its size. Shape {3} with the list
    // {7} gives 7, 7, 7, and a list longer than the tensor is cut off.
    KXCoreMLTensor tensor(shape, type);
    KXCoreMLVisitDataType(type, [&]<class Element>(Element) {
        for (int64_t i = 0; i < shape.numel(); ++i)
            tensor.data<Element>()[i] = Element(values[i % values.size()]);
    });
    return tensor;
}

// Reads the elements in storage order, starting at the tensor's own first element, so a view
// yields only its part. One common type lets the same expectations serve integers and floating
// point.
std::vector<long double> valuesOf(const KXCoreMLTensor& tensor)
{
    std::vector<long double> values;
    KXCoreMLVisitDataType(tensor.dtype(), [&]<class Element>(Element) {
        values.assign(tensor.data<Element>(), tensor.data<Element>() + tensor.shape().numel());
    });
    return values;
}

bool isInteger(KXCoreMLTensorDataType type)
{
    return KXCoreMLTensorDataTypeBase(type) == kKXCoreMLTensorBaseInt;
}

// Pairs a tensor function with the arithmetic it must agree with on single elements. The result
// tensor is passed by value: the copy refers to the same storage, so the caller sees what was
// written.
struct Operation {
    void (*tensors)(const KXCoreMLTensor&, const KXCoreMLTensor&, KXCoreMLTensor);
    long double (*reference)(long double, long double);
};
const Operation kAdd {KXCoreML::add, [](long double a, long double b) { return a + b; }};
const Operation kSub {KXCoreML::sub, [](long double a, long double b) { return a - b; }};
const Operation kMul {KXCoreML::mul, [](long double a, long double b) { return a * b; }};
const Operation kDiv {KXCoreML::div, [](long double a, long double b) { return a / b; }};

TEST(Shape, RanksChangeAtTheRightEnd)
{
    // resized works at the right end, cutting dimensions or appending ones. broadcasted works at
    // the left: it keeps the last dimensions or adds new ones in front.
    const KXCoreMLShape shape {2, 3, 4};
    EXPECT_EQ(shape.resized(2), KXCoreMLShape({2, 3}));
    EXPECT_EQ(shape.resized(4), KXCoreMLShape({2, 3, 4, 1}));
    EXPECT_EQ(shape.broadcasted(2), KXCoreMLShape({3, 4}));
    // The strides of {2, 3, 4} are {12, 4, 1}. The added leading stride is 0, so stepping along
    // the new dimension stays on the same elements.
    EXPECT_EQ(KXCoreMLStrides(shape).broadcasted(4), KXCoreMLStrides({0, 12, 4, 1}));
    // The shapes are aligned at their right ends, so {3, 1} counts as {1, 3, 1}, and in each
    // position the 1 gives way to the other size.
    EXPECT_EQ(KXCoreMLShape::broadcasted({4, 1, 5}, {3, 1}), KXCoreMLShape({4, 3, 5}));
    // Both -1 and 0 in the argument accept any size, but the ranks must be equal. The wildcards
    // count only in the argument: a -1 in the shape being tested doesn't match a 4.
    EXPECT_TRUE(shape.matchesFlexiable({2, -1, 0}));
    EXPECT_FALSE(shape.matchesFlexiable({1, 2, -1, 0}));
    EXPECT_FALSE(KXCoreMLShape({2, -1, 4}).matchesFlexiable(shape));
    EXPECT_EQ(KXCoreMLTensorDataTypeResult(kKXCoreMLTensorInt64, kF32), kKXCoreMLTensorFloat64);
}

// A move construction leaves its source empty; a move assignment hands the target's former contents to the source.
TEST(Tensor, MovesTakeOrExchangeContents)
{
    KXCoreMLShape shape {2, 3};
    KXCoreMLShape other {4};
    // The sources are read after each move on purpose: an exchange rather than a release is part
    // of what these types promise here.
    other = std::move(shape);
    EXPECT_EQ(other, KXCoreMLShape({2, 3}));
    EXPECT_EQ(shape, KXCoreMLShape({4}));
    const KXCoreMLShape taken(std::move(other));
    EXPECT_EQ(other.size(), 0);
    KXCoreMLStrides strides {3, 1};
    KXCoreMLStrides wider {12, 4, 1};
    wider = std::move(strides);
    EXPECT_EQ(strides, KXCoreMLStrides({12, 4, 1}));

    KXCoreMLTensor tensor = makeTensor({2}, kF32, {1, 2});
    KXCoreMLTensor target = makeTensor({3}, kF32, {7});
    target = std::move(tensor);
    EXPECT_THAT(valuesOf(target), ElementsAre(1, 2));
    EXPECT_THAT(valuesOf(tensor), ElementsAre(7, 7, 7));
    // The source holds the three sevens from the exchange above, so this shows that construction
    // empties a tensor that had contents.
    const KXCoreMLTensor moved(std::move(tensor));
    EXPECT_TRUE(tensor.empty());

    KXCoreMLFeatureValue value(CFSTR("a"), makeTensor({1}, kF32, {5}));
    KXCoreMLFeatureValue former(CFSTR("b"), makeTensor({2}, kF32, {6}));
    former = std::move(value);
    EXPECT_EQ(CFStringCompare(value.name(), CFSTR("b"), 0), kCFCompareEqualTo);
    EXPECT_THAT(valuesOf(value.tensor()), ElementsAre(6, 6));
    EXPECT_THAT(valuesOf(former.tensor()), ElementsAre(5));

    KXCoreMLValueInfo info(CFSTR("in"), {1, 3}, kF32);
    KXCoreMLValueInfo declared(CFSTR("out"), {2}, kKXCoreMLTensorInt64);
    declared = std::move(info);
    EXPECT_EQ(CFStringCompare(info.name(), CFSTR("out"), 0), kCFCompareEqualTo);
    EXPECT_EQ(info.shape(), KXCoreMLShape({2}));
    EXPECT_EQ(info.dtype(), kKXCoreMLTensorInt64);
    // Construction resets all three parts of the source: the name to null, the shape to rank 0 and
    // the type to none.
    const KXCoreMLValueInfo emptied(std::move(info));
    EXPECT_EQ(info.name(), nullptr);
    EXPECT_EQ(info.shape().size(), 0);
    EXPECT_EQ(info.dtype(), kKXCoreMLTensorNone);
    EXPECT_EQ(emptied.dtype(), kKXCoreMLTensorInt64);
}

TEST(Tensor, ViewsShareElementsAndStayInsideThem)
{
    const KXCoreMLTensor tensor = makeTensor({2, 3}, kF32, {1, 2, 3, 4, 5, 6});
    // Both sides are views of one tensor, so copying the second row over the first changes the
    // tensor itself.
    EXPECT_OK(tensor[0].copy(tensor[1]));
    EXPECT_THAT(valuesOf(tensor), ElementsAre(4, 5, 6, 4, 5, 6));
    // Six elements on both sides aren't enough: a copy needs equal shapes, not just equal counts.
    EXPECT_EQ(KXCoreMLTensor({3, 2}, kF32).copy(tensor), kKXErrBadParam);
    EXPECT_TRUE(tensor[2].empty());
    // Each index removes the leading dimension. tensor[1][2] is already a single element of rank
    // 0, so one more index has nothing to select and gives an empty tensor.
    EXPECT_TRUE(tensor[1][2][0].empty());

    // Elements whose bytes would overflow a size, or a negative count of them, get no buffer. A count beyond 64 bits
    // saturates: wrapped around, the last shape's would be 4.
    EXPECT_EQ(KXCoreMLShape({(1LL << 62) + 1, 4}).numel(), std::numeric_limits<int64_t>::max());
    for (const KXCoreMLShape& shape :
         {KXCoreMLShape {1LL << 62, 4}, KXCoreMLShape {-1, 5}, KXCoreMLShape {(1LL << 62) + 1, 4}})
        EXPECT_EQ(KXCoreMLTensor(shape, kF32).data(), nullptr);
    // Six floats need 24 bytes and the buffer has 20, so the view offers no pointer at all instead
    // of one to a part of the elements.
    float buffer[5];
    EXPECT_EQ(KXCoreMLTensorStorageView({2, 3}, kF32, buffer, sizeof buffer).data(), nullptr);
    // A tensor over storage without elements is neither written nor read by a copy.
    const auto storage = KXSharedPtrCpp<KXCoreMLTensorStorage>::adopt(
        new KXCoreMLTensorStorageView({2, 3}, kF32, buffer, sizeof buffer));
    KXCoreMLTensor noElements(storage);
    KXCoreMLTensor elements = tensor;
    EXPECT_EQ(noElements.copy(tensor), kKXErrMemory);
    EXPECT_EQ(elements.copy(noElements), kKXErrMemory);

    const QTemporaryDir folder;
    EXPECT_OK(tensor.dump(qPrintable(folder.filePath("dump"))));
    // Six floats of 4 bytes and nothing else: a dump holds the bare elements without a header.
    EXPECT_EQ(readFile(folder.filePath("dump")).size(), 24);
    // "dump" is a file by now, so nothing can be created below it.
    EXPECT_NE(tensor.dump(qPrintable(folder.filePath("dump/below"))), kKXNoError);
    // No path, or elements that have no memory, are refused before anything is opened or read.
    EXPECT_EQ(tensor.dump(nullptr), kKXErrBadParam);
    EXPECT_EQ(noElements.dump(qPrintable(folder.filePath("none"))), kKXErrBadParam);
    EXPECT_FALSE(QFile::exists(folder.filePath("none")));
}

// Elements in a runtime's value are found the same way, and a place outside the shape finds none rather than memory
// past the value.
TEST(Tensor, ARuntimeValuesElementsStayInsideItsShape)
{
    float buffer[6] = {1, 2, 3, 4, 5, 6};
    const KXCoreMLTensorStorageONNX storage({2, 3}, kF32, nullptr, buffer);
    EXPECT_EQ(storage.data({}), buffer);
    // Missing trailing indices count as 0: {1} is 1 * 3 = 3 elements in, and {1, 2} is 3 + 2 = 5.
    EXPECT_EQ(storage.data({1}), buffer + 3);
    EXPECT_EQ(storage.data({1, 2}), buffer + 5);
    // Each index is checked against its own dimension, not just the final offset: {0, 3} would
    // land on element 3, which lies in the buffer, and is refused all the same. The last place has
    // more indices than the value has dimensions.
    for (const KXCoreMLShape& outside :
         {KXCoreMLShape {2}, KXCoreMLShape {0, 3}, KXCoreMLShape {-1, 0}, KXCoreMLShape {1, 2, 0}}) {
        EXPECT_EQ(storage.data(outside), nullptr);
    }
}

/// What each element of a [2, 3, 4] result must be. The operands are small and the divisors powers of two, so every
/// type computes exactly.
std::vector<long double> naiveResult(const Operation& operation, const KXCoreMLTensor& a, const KXCoreMLTensor& b,
                                     KXCoreMLTensorDataType outType)
{
    // Splits i into a position in [2, 3, 4] and takes each index modulo the operand's size, which
    // turns it into 0 where that size is 1. For i = 17 the position is (1, 1, 1), and an operand
    // of shape {1, 3, 1} gives its element (0 * 3 + 1) * 1 + 0 = 1. Both operands must have rank
    // 3.
    const auto at = [](const KXCoreMLTensor& tensor, int i) {
        const KXCoreMLShape shape = tensor.shape();
        return valuesOf(tensor)[((i / 12 % shape[0]) * shape[1] + i / 4 % 3 % shape[1]) * shape[2] + i % 4 % shape[2]];
    };
    // Two integer operands divide as integers even if the result is floating point: -7 / 2 is
    // stored as -3. With a floating point operand the fraction is lost only on the way into an
    // integer result.
    const bool truncates = isInteger(outType) || (isInteger(a.dtype()) && isInteger(b.dtype()));
    std::vector<long double> result;
    for (int i = 0; i < 24; ++i) {
        const long double value = operation.reference(at(a, i), at(b, i));
        result.push_back(truncates ? std::trunc(value) : value);
    }
    return result;
}

TEST(TensorMath, EveryTypeAndBroadcastAgreesWithANaiveLoop)
{
    // Covers equal shapes, operands that each repeat where the other doesn't, in both orders, and
    // a single element spread over the whole result.
    const std::pair<KXCoreMLShape, KXCoreMLShape> shapes[]
        = {{{2, 3, 4}, {2, 3, 4}}, {{2, 1, 4}, {1, 3, 1}}, {{1, 3, 1}, {2, 1, 4}}, {{2, 3, 4}, {1, 1, 1}}};
    // The counter holds three digits in base 5, the types of a, b and the result. 38 is 1 * 25 + 2
    // * 5 + 3: Int32 and Int64 into Float32.
    for (int types = 0; types < 125; ++types) {
        for (const auto& [shapeA, shapeB] : shapes) {
            // Lists of seven and five values drift against each other, so different pairs meet
            // along the tensor. The list for b has no zero, as division by zero has its own
            // expectations in the next test.
            const KXCoreMLTensor a = makeTensor(shapeA, kComputable[types / 25], {-7.5, 3.25, 100, 0, -41, 9.75, 13});
            const KXCoreMLTensor b = makeTensor(shapeB, kComputable[types / 5 % 5], {2, -4, 8, -1, 16});
            const KXCoreMLTensor out({2, 3, 4}, kComputable[types % 5]);
            for (const Operation& operation : {kAdd, kSub, kMul, kDiv}) {
                operation.tensors(a, b, out);
                ASSERT_THAT(valuesOf(out), ElementsAreArray(naiveResult(operation, a, b, out.dtype()))) << types;
            }
        }
    }
}

TEST(TensorMath, TheOperandsTypesDecideHowValuesWrapAndRound)
{
    constexpr auto i16 = kKXCoreMLTensorInt16, i32 = kKXCoreMLTensorInt32, i64 = kKXCoreMLTensorInt64;
    // The arithmetic follows C++ conversions of the two operand types, and only its result is
    // converted to the output type. Int16 operands are added as int, so 60000 survives in an Int32
    // result and becomes 60000 - 65536 = -5536 in an Int16 one. Two Int32 operands wrap at 32 bits
    // before an Int64 result can help. Float32 with Int64 computes in Float32, where 2^24 + 1
    // rounds to 2^24.
    const struct {
        Operation operation;
        std::pair<KXCoreMLTensorDataType, long double> a, b, out;
    } cases[] = {
        {kAdd, {i16, 30000}, {i16, 30000}, {i16, -5536}},
        {kAdd, {i16, 30000}, {i16, 30000}, {i32, 60000}},
        {kAdd, {i32, INT32_MAX}, {i32, 1}, {i64, INT32_MIN}},
        {kMul, {i32, 65536}, {i64, 65536}, {i64, 4294967296}},
        {kAdd, {kF32, 0}, {i64, (1 << 24) + 1}, {i64, 1 << 24}},
        {kDiv, {i64, INT64_MIN}, {i16, -1}, {i64, INT64_MIN}},
        {kDiv, {i32, 7}, {i32, 0}, {i32, 0}},
        {kDiv, {kF32, 1}, {i32, 0}, {kF32, INFINITY}},
        {kDiv, {kF32, 0}, {kF32, 0}, {i32, INT32_MIN}},
    };
    // The divisions pin down results that plain C++ integer division leaves undefined: the
    // smallest Int64 divided by -1 stays itself, and an integer divided by zero is 0. Floating
    // point gives infinity for 1 / 0, and the NaN of 0 / 0 becomes the smallest Int32.
    for (const auto& [operation, a, b, expected] : cases) {
        const KXCoreMLTensor out({1}, expected.first);
        operation.tensors(makeTensor({1}, a.first, {a.second}), makeTensor({1}, b.first, {b.second}), out);
        EXPECT_THAT(valuesOf(out), ElementsAre(expected.second));
    }
}

TEST(TensorMath, ScalarsWorkOnEitherSideAndMisfitsWriteNothingOrTheFirstElements)
{
    const KXCoreMLTensor tensor = makeTensor({2, 2}, kKXCoreMLTensorInt32, {3, -3, 7, 8});
    // The result may be the operand itself. The scalar isn't cut to the tensor's type first: 3 +
    // 2.5 = 5.5 is stored as 5 and -3 + 2.5 = -0.5 as 0. With the scalar on the left, 1 - 7 = -6
    // and 1 - 8 = -7.
    KXCoreML::add(tensor[0], 2.5f, tensor[0]);
    KXCoreML::sub(1, tensor[1], tensor[1]);
    EXPECT_THAT(valuesOf(tensor), ElementsAre(5, 0, -6, -7));

    // In turn: a leading size of 3 against 2, a rank of 1 against 2, a type without arithmetic,
    // and no storage. The second would broadcast by the rule for shapes, but the arithmetic wants
    // operands of equal rank. These functions return no status, so untouched elements are the only
    // sign of a refusal.
    for (const KXCoreMLTensor& misfit : {makeTensor({3, 2}, kF32, {1}), makeTensor({2}, kF32, {1}),
                                         KXCoreMLTensor({2, 2}, kKXCoreMLTensorFloat16), KXCoreMLTensor()})
        KXCoreML::add(tensor, misfit, tensor);
    EXPECT_THAT(valuesOf(tensor), ElementsAre(5, 0, -6, -7));
    // A result larger than both operands, or a row of no elements beside a longer one, would be read past the
    // operands' ends: the result keeps what it holds.
    const struct {
        const char* what;
        KXCoreMLTensor a;
        KXCoreMLTensor b;
        KXCoreMLShape out;
    } past[] = {
        {"operands of one row under three", makeTensor({1, 2}, kF32, {1}), makeTensor({1, 2}, kF32, {2}), {3, 2}},
        {"an empty row beside one of three", KXCoreMLTensor({1, 0}, kF32), makeTensor({1, 3}, kF32, {2}), {1, 3}},
    };
    for (const auto& row : past) {
        SCOPED_TRACE(row.what);
        // The sevens differ from any sum of the operands, so a single written element would show.
        const KXCoreMLTensor kept = makeTensor(row.out, kF32, {7});
        KXCoreML::add(row.a, row.b, kept);
        EXPECT_THAT(valuesOf(kept), testing::Each(7));
    }
    // A scalar form walks the result's shape: an operand of two elements under four would be read past its end.
    const KXCoreMLTensor longer = makeTensor({4}, kF32, {7});
    KXCoreML::mul(makeTensor({2}, kF32, {1}), 2, longer);
    EXPECT_THAT(valuesOf(longer), testing::Each(7));
    // Operands whose rows differ in length, neither being 1, give each element of the result's row the first
    // elements of both: a of size 3 and b of size 5 into 5.
    const KXCoreMLTensor out = makeTensor({2, 5}, kF32, {9});
    KXCoreML::add(makeTensor({2, 3}, kF32, {1, 2, 3, 4, 5, 6}), makeTensor({2, 5}, kF32, {10, 20, 30, 40, 50}), out);
    // The first row is 1 + 10 throughout and the second 4 + 10: the rows advance, but the position
    // within a row doesn't.
    EXPECT_THAT(valuesOf(out), ElementsAre(11, 11, 11, 11, 11, 14, 14, 14, 14, 14));
    // The walk's copies and views give their references back.
    const KXCoreMLTensor a = makeTensor({2, 1, 4}, kF32, {1});
    const KXCoreMLTensor b = makeTensor({1, 3, 1}, kKXCoreMLTensorInt64, {2});
    const KXCoreMLTensor sum({2, 3, 4}, kKXCoreMLTensorFloat64);
    // Mixed types and broadcasting on both sides take the walk through its copies and views. A
    // count that ended higher would keep a storage alive forever, and a lower one would free it
    // while still in use.
    const int before[] = {a.storage()->RefCount(), b.storage()->RefCount(), sum.storage()->RefCount()};
    KXCoreML::div(a, b, sum);
    EXPECT_THAT(valuesOf(sum), testing::Each(0.5));
    EXPECT_THAT((std::vector {a.storage()->RefCount(), b.storage()->RefCount(), sum.storage()->RefCount()}),
                ElementsAreArray(before));
    // Views of positions of the leading dimension are read and written where they lie in their storages.
    const KXCoreMLTensor whole = makeTensor({2, 2, 3}, kF32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const KXCoreMLTensor into = makeTensor({2, 2, 3}, kF32, {0});
    KXCoreML::add(whole[1], whole[0], into[1]);
    // The second half is 7 + 1 up to 12 + 6, and the first half keeps its zeros because into[1]
    // starts six elements into the storage.
    EXPECT_THAT(valuesOf(into), ElementsAre(0, 0, 0, 0, 0, 0, 8, 10, 12, 14, 16, 18));
}

TEST(TensorMath, NoiseIsStandardNormalAndFresh)
{
    // With 100,000 samples the mean has a standard error of about 0.003 and the mean square one of
    // about 0.0045. Both tolerances are roughly nine times that, so chance practically never fails
    // the test.
    const std::vector<long double> noise = valuesOf(KXCoreML::randn({100, 1000}));
    EXPECT_NEAR(std::accumulate(noise.begin(), noise.end(), 0.0) / noise.size(), 0, 0.03);
    EXPECT_NEAR(std::inner_product(noise.begin(), noise.end(), noise.begin(), 0.0) / noise.size(), 1, 0.04);
    // Two draws in a row must differ, which they wouldn't if each call started from the same seed.
    EXPECT_NE(valuesOf(KXCoreML::randn({8})), valuesOf(KXCoreML::randn({8})));
}

TEST(TensorImages, SamplesAreNormalisedOnTheWayInAndTruncatedOnTheWayOut)
{
    const KXImagePtr grey = KXImageMake({10, 20, 2, 1}, 16, 1);
    grey->data<uint16_t>()[1] = 65535;
    KXCoreMLTensor tensor({2, 1, 3}, kF32);
    // The image has two pixels and the rectangle asks for three, so the last pixel repeats. The
    // one plane feeds both channels: (0 - 0.5) / 0.5 = -1 and (1 - 0.5) / 0.5 = 1 in the first, 0
    // / 2 and 1 / 2 in the second.
    ASSERT_OK(tensor.copyFromImageROI(grey, {10, 20, 3, 1}, {0.5f, 0}, {0.5f, 2}));
    EXPECT_THAT(valuesOf(tensor), ElementsAre(-1, 1, 1, 0, 0.5, 0.5));

    const KXImagePtr result = KXImageMake({0, 0, 5, 1}, 8, 1);
    // Each value is multiplied by 0.5, raised by 0.5 and scaled to 255. 1.2 gives 1.1 and is
    // clamped to 255, -3 gives -1 and is clamped to 0, 0 gives 127.5 and is cut to 127, and NaN
    // becomes 0.
    ASSERT_OK(makeTensor({1, 1, 5}, kF32, {1, 1.2, -3, 0, NAN}).copyToImage(result, kHalves, kHalves));
    EXPECT_THAT(std::vector(result->data(), result->data() + 5), ElementsAre(255, 255, 0, 127, 0));
}

TEST(TensorImages, OverlapAndExtraPlanesAreLeftAlone)
{
    const KXImagePtr image = KXImageMake({0, 0, 4, 3}, 8, 4);
    const KXCoreMLTensor ones = makeTensor({3, 3, 4}, kF32, {1});
    // An overlap of 1 leaves out a border of one pixel: of 4 x 3 pixels only 2 x 1 are written, in
    // the three planes that have a channel.
    ASSERT_OK(ones.copyToImageROI(image, image->bounds(), 1, kZeros, kOnes));
    EXPECT_EQ(std::count(image->data(), image->data() + image->byteCount(), 255), 2 * 3);
    EXPECT_THAT(std::vector(image->pixel<uint8_t>(2, 1), image->pixel<uint8_t>(3, 1)), ElementsAre(255, 255, 255, 0));

    // The form with two rectangles repeats channels over the planes and needs an even fit, which
    // three channels into four planes don't give. The forms above leave the fourth plane alone
    // instead.
    EXPECT_EQ(ones.copyToImage(image->bounds(), image, image->bounds(), kZeros, kOnes), kKXErrBadParam);
    const KXImagePtr floats = KXImageMake(image->bounds(), 32, 3);
    EXPECT_EQ(ones.copyToImage(floats, kZeros, kOnes), kKXErrSizeMismatch);
}

TEST(TensorImages, EveryDepthAndCountOfPlanesAgreesWithAPixelByPixelCopy)
{
    // A fixed seed, so a failing combination comes back on the next run.
    std::mt19937 random(17);
    const _KXVec4F mean {0.1f, 0.2f, 0.3f, 0.4f};
    const _KXVec4F deviation {0.9f, 1.1f, 0.7f, 1.3f};
    for (const int depth : {8, 16}) {
        for (const int planes : {1, 2, 3, 4}) {
            for (const int channels : {1, 2, 3, 4}) {
                const std::string where = std::to_string(depth) + " bits, " + std::to_string(planes) + " planes, "
                                        + std::to_string(channels) + " channels";
                const float full = depth == 8 ? 255.0f : 65535.0f;
                const auto sampleAt = [&](const KXImagePtr& image, int x, int y, int plane) {
                    return depth == 8 ? float(image->pixel<uint8_t>(x, y)[plane])
                                      : float(image->pixel<uint16_t>(x, y)[plane]);
                };
                // The origin is neither zero nor positive, which exposes code that takes image
                // coordinates for offsets into the pixels.
                const _KXRect bounds {-3, 5, 9, 7};
                KXImagePtr image = KXImageMake(bounds, depth, planes);
                for (size_t i = 0; i < image->byteCount(); ++i)
                    image->data()[i] = uint8_t(random());

                // In: a rectangle that reaches beyond the image on every side, whose edge repeats.
                const _KXRect rect {bounds.x - 2, bounds.y - 1, bounds.width + 3, bounds.height + 2};
                KXCoreMLTensor in({channels, rect.height, rect.width}, kF32);
                // Either the first planes fill the channels or the planes repeat a whole number of
                // times. Four channels from two planes pass, three from two are skipped.
                if (channels <= planes || channels % planes == 0) {
                    ASSERT_OK(in.copyFromImageROI(image, rect, mean, deviation)) << where;
                    int64_t wrong = 0;
                    for (int c = 0; c < channels; ++c)
                        for (int y = 0; y < rect.height; ++y)
                            for (int x = 0; x < rect.width; ++x) {
                                // Clamping to the last valid coordinate repeats the edge: the
                                // first column asks for x = -5 and reads x = -3.
                                const int sx = std::clamp(rect.x + x, bounds.x, bounds.right() - 1);
                                const int sy = std::clamp(rect.y + y, bounds.y, bounds.bottom() - 1);
                                // The comparison is exact, so the expectation multiplies by the
                                // reciprocal as written here; dividing instead could round
                                // differently in the last bit.
                                const float expected = (sampleAt(image, sx, sy, c % planes) - full * mean[c])
                                                     * (1 / (full * deviation[c]));
                                wrong += in.data<float>()[(c * rect.height + y) * rect.width + x] != expected;
                            }
                    EXPECT_EQ(wrong, 0) << where;
                }

                // Out: values beyond both ends and not a number among them, less an overlap of one element.
                if (channels > planes)
                    continue;
                KXCoreMLTensor out({channels, bounds.height, bounds.width}, kF32);
                // Ranges from -0.7 to 1.699, so that clamping happens at both ends, with NaN at
                // every eleventh element.
                for (int64_t i = 0; i < out.shape().numel(); ++i)
                    out.data<float>()[i] = i % 11 == 0 ? NAN : float(int(random() % 2400) - 700) / 1000.0f;
                // The image is overwritten in place, and the border and the planes without a
                // channel are compared with their samples from before.
                const KXImagePtr before = KXImageMake(bounds, depth, planes);
                ASSERT_OK(KXImageBlit(image, bounds, before, bounds, kKXBlitModeDefault));
                ASSERT_OK(out.copyToImageROI(image, bounds, 1, mean, deviation)) << where;
                int64_t wrong = 0;
                for (int y = 0; y < bounds.height; ++y)
                    for (int x = 0; x < bounds.width; ++x)
                        for (int p = 0; p < planes; ++p) {
                            const bool inside = x >= 1 && y >= 1 && x < bounds.width - 1 && y < bounds.height - 1;
                            float expected = sampleAt(before, bounds.x + x, bounds.y + y, p);
                            if (inside && p < channels) {
                                const float element = out.data<float>()[(p * bounds.height + y) * bounds.width + x];
                                const float value = full * deviation[p] * element + full * mean[p];
                                // NaN needs its own case, since clamping passes it through.
                                // Everything else is clamped first and then cut, not rounded.
                                expected = std::isnan(value) ? 0 : std::trunc(std::clamp(value, 0.0f, full));
                            }
                            wrong += sampleAt(image, bounds.x + x, bounds.y + y, p) != expected;
                        }
                EXPECT_EQ(wrong, 0) << where;
            }
        }
    }
}

TEST(TensorImages, BlitsScaleIntoARegion)
{
    const KXImagePtr image = KXImageMake({0, 0, 8, 8}, 8, 3);
    // A single channel of ones is enlarged from 2 x 2 to the right half of the image, where it
    // fills all three planes.
    ASSERT_OK(KXCoreMLTensorBlitNormalized(makeTensor({1, 2, 2}, kF32, {1}), {0, 0, 2, 2}, image, {4, 0, 4, 8},
                                           kKXBlitModeArea, kZeros, kOnes));
    const KXCoreMLTensor tensor = makeTensor({1, 1, 3}, kF32, {9});
    ASSERT_OK(
        KXCoreMLTensorBlitNormalized(image, image->bounds(), tensor, {1, 0, 2, 1}, kKXBlitModeArea, kZeros, kOnes));
    // Each target element averages a half of the image, black on the left and white on the right.
    // The 9 lies outside the target region and stays.
    EXPECT_THAT(valuesOf(tensor), ElementsAre(9, 0, 1));
    // A region of width 2 starting at 2 ends at 4, past the tensor's width of 3.
    EXPECT_EQ(
        KXCoreMLTensorBlitNormalized(image, image->bounds(), tensor, {2, 0, 2, 1}, kKXBlitModeArea, kZeros, kOnes),
        kKXErrBadParam);
}

TEST(TensorImages, TheBlitKernelsRepeatChannelsOrPlanesEvenlyAndRefuseTheRestBeforeWriting)
{
    // From an image: channel c reads plane c mod P.
    const KXImagePtr pair = KXImageMake({0, 0, 2, 1}, 16, 2);
    // Planes are interleaved: the first pixel holds 1 and 2, the second 3 and 4. Channel 0
    // therefore reads 1, 3 and channel 1 reads 2, 4.
    std::iota(pair->data<uint16_t>(), pair->data<uint16_t>() + 4, uint16_t(1));
    KXCoreMLTensor four({4, 1, 2}, kF32);
    const _KXVec4F tiny {0, 0, 0, 0};
    // A deviation of 1 / 65535 cancels the scaling of 16-bit samples, so the tensor receives the
    // raw numbers.
    const _KXVec4F unit {1.0f / 65535, 1.0f / 65535, 1.0f / 65535, 1.0f / 65535};
    ASSERT_OK(KXCoreMLTensorBlitFromImage<uint16_t>(pair, {0, 0, 2, 1}, four, {0, 0, 2, 1}, tiny, unit));
    EXPECT_THAT(valuesOf(four), ElementsAre(1, 3, 2, 4, 1, 3, 2, 4));
    // Into an image: plane p takes channel p mod C, alpha included.
    const KXImagePtr rgba = KXImageMake({0, 0, 1, 1}, 8, 4);
    ASSERT_OK(KXCoreMLTensorBlitToImage<uint8_t>(makeTensor({1, 1, 1}, kF32, {0.5}), {0, 0, 1, 1}, rgba, {0, 0, 1, 1},
                                                 kZeros, kOnes));
    EXPECT_THAT(std::vector(rgba->data(), rgba->data() + 4), ElementsAre(127, 127, 127, 127));
    // A region of no width copies nothing.
    EXPECT_OK(KXCoreMLTensorBlitToImage<uint8_t>(four, {0, 0, 0, 1}, rgba, {0, 0, 0, 1}, kZeros, kOnes));

    const KXImagePtr rgb = KXImageMake({0, 0, 2, 1}, 8, 3);
    const struct {
        const char* what;
        KXCoreMLTensor tensor;
        _KXRect tensorRect;
        _KXRect imageRect;
    } refused[] = {
        {"no storage", KXCoreMLTensor(), {0, 0, 2, 1}, {0, 0, 2, 1}},
        {"float16", KXCoreMLTensor({3, 1, 2}, kKXCoreMLTensorFloat16), {0, 0, 2, 1}, {0, 0, 2, 1}},
        {"rank 4", KXCoreMLTensor({1, 3, 1, 2}, kF32), {0, 0, 2, 1}, {0, 0, 2, 1}},
        {"regions of two sizes", KXCoreMLTensor({3, 2, 2}, kF32), {0, 0, 2, 2}, {0, 0, 2, 1}},
        {"three planes and two channels", KXCoreMLTensor({2, 1, 2}, kF32), {0, 0, 2, 1}, {0, 0, 2, 1}},
        {"a region outside the tensor", KXCoreMLTensor({3, 1, 2}, kF32), {1, 0, 2, 1}, {0, 0, 2, 1}},
        {"no channels to repeat", KXCoreMLTensor({0, 1, 2}, kF32), {0, 0, 2, 1}, {0, 0, 2, 1}},
    };
    for (const auto& test : refused) {
        SCOPED_TRACE(test.what);
        // Filled anew for each case, so that all six samples still being 9 proves that this call
        // was refused before its first write.
        std::fill_n(rgb->data(), 6, uint8_t(9));
        EXPECT_EQ(KXCoreMLTensorBlitToImage<uint8_t>(test.tensor, test.tensorRect, rgb, test.imageRect, kZeros, kOnes),
                  kKXErrBadParam);
        EXPECT_EQ(std::count(rgb->data(), rgb->data() + 6, 9), 6);
    }
    // Three planes don't repeat into four channels.
    EXPECT_EQ(KXCoreMLTensorBlitFromImage<uint8_t>(rgb, {0, 0, 2, 1}, four, {0, 0, 2, 1}, kZeros, kOnes),
              kKXErrBadParam);
    EXPECT_THAT(valuesOf(four), ElementsAre(1, 3, 2, 4, 1, 3, 2, 4));
    // The depth picks the kernel; a depth of neither is refused by the forms with two rectangles.
    const KXImagePtr floats = KXImageMake({0, 0, 2, 1}, 32, 3);
    // The form that takes only an image, mean and deviation reports a size mismatch for the same
    // depth.
    EXPECT_EQ(KXCoreMLTensor({3, 1, 2}, kF32).copyToImage({0, 0, 2, 1}, floats, {0, 0, 2, 1}, kZeros, kOnes),
              kKXErrBadParam);
    EXPECT_EQ(KXCoreMLTensor({3, 1, 2}, kF32).copyFromImage(floats, {0, 0, 2, 1}, {0, 0, 2, 1}, kZeros, kOnes),
              kKXErrBadParam);
}

TEST(TensorImages, ATensorOfNoChannelsCopiesNothingAndANegativeBorderIsRefused)
{
    const KXImagePtr image = KXImageMake({0, 0, 4, 4}, 8, 3);
    std::fill_n(image->data(), image->byteCount(), uint8_t(9));
    KXCoreMLTensor none({0, 2, 2}, kF32);
    // No channels is a success in the forms with a region of interest, though the kernel above
    // refuses such a tensor, as its planes would have no channel to repeat.
    EXPECT_OK(none.copyFromImageROI(image, {1, 1, 2, 2}, kZeros, kOnes));
    EXPECT_OK(none.copyToImageROI(image, {1, 1, 2, 2}, 0, kZeros, kOnes));
    // A border of -1 would read before and after the tensor's elements and write around the rectangle.
    EXPECT_EQ(makeTensor({3, 2, 2}, kF32, {1}).copyToImageROI(image, {1, 1, 2, 2}, -1, kZeros, kOnes), kKXErrBadParam);
    // Checked once at the end for all three calls: neither the two successes nor the refusal may
    // have touched a byte.
    EXPECT_EQ(std::count(image->data(), image->data() + image->byteCount(), 9), int64_t(image->byteCount()));
}

TEST(TensorFiles, HeadersAreCheckedBeforeAnythingIsAllocated)
{
    // Shape {2, 3} of Float32 needs 24 bytes. One byte more is accepted, one less is not. The rank
    // of 2^60 must be refused before that many dimensions are read, and 2^62 * 4 elements overflow
    // the count.
    const std::tuple<std::vector<qint64>, qint32, int, int> cases[] = {
        // Version, rank and dimensions; type; element bytes; status.
        {{1, 2, 2, 3}, kF32, 25, kKXNoError},
        {{1, 2, 2, 3}, kF32, 23, kKXErrGeneric},
        {{2, 2, 2, 3}, kF32, 24, kKXErrBadParam},
        {{1, 2, 0, 3}, kF32, 24, kKXErrBadParam},
        {{1, 2, 2, 3}, kF32 + 1, 24, kKXErrBadParam},
        {{1, 1LL << 60, 2, 3}, kF32, 24, kKXErrBadParam},
        {{1, 2, 1LL << 62, 4}, kF32, 24, kKXErrGeneric},
    };
    for (const auto& [numbers, type, bytes, status] : cases) {
        QByteArray file = "kxtensor";
        QDataStream stream(&file, QIODevice::Append);
        // QDataStream writes big-endian by default, while the format has its lowest byte first.
        // After the eight letters come 64-bit numbers, then the type in 32 bits, then the
        // elements.
        stream.setByteOrder(QDataStream::LittleEndian);
        for (const qint64 number : numbers)
            stream << number;
        stream << type;

        const CFDataPtr data = CFData::make(file + QByteArray(bytes, 'x'));
        KXCoreMLTensor tensor;
        EXPECT_EQ(KXCoreMLTensor::load(data, tensor), status) << testing::PrintToString(numbers);
        // A refused file leaves the tensor empty, without the shape its header announced.
        EXPECT_EQ(tensor.shape(), status == kKXNoError ? KXCoreMLShape({2, 3}) : KXCoreMLShape());
    }
}

TEST(TensorFiles, DictionariesRoundTripAndRefuseWhatDoesNotAddUp)
{
    // Only a view of the second row is stored, so reading back 4, 5, 6 shows that the view's own
    // part was written and not the start of the storage.
    const KXCoreMLTensor rows = makeTensor({2, 3}, kKXCoreMLTensorInt16, {1, 2, 3, 4, 5, 6});
    const auto dictionary = KXCoreMLTensorSerialization::createFeatureValuesDictionary(
        {KXCoreMLFeatureValue(CFSTR("row"), rows[1]), KXCoreMLFeatureValue(nullptr, rows),
         KXCoreMLFeatureValue(CFSTR("empty"))});
    std::vector<KXCoreMLFeatureValue> values;
    ASSERT_OK(KXCoreMLTensorSerialization::featureValuesFromDictionary(dictionary, values));
    // The value without a name and the one without a tensor are left out, which leaves one of
    // three.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name()->toQString(), "row");
    EXPECT_THAT(valuesOf(values[0].tensor()), ElementsAre(4, 5, 6));

    const std::pair<CFStringRef, CFValue> damages[] = {{CFSTR("dtype"), "Int16"},
                                                       {CFSTR("shape"), "3"},
                                                       {CFSTR("shape"), CFArray::make({3, (1LL << 62) + 1, 4})},
                                                       {CFSTR("data"), nullptr}};
    for (const auto& [key, value] : damages) {
        // Works on a copy, so each damage is the only one in an otherwise whole dictionary.
        const auto damaged = dictionary->get<CFDictionaryRef>(CFSTR("row"))->copy();
        damaged->set(key, value);
        EXPECT_EQ(KXCoreMLTensorSerialization::tensorFromDictionary(CFSTR("row"), damaged, values[0]), kKXErrBadParam);
    }
}

} // namespace

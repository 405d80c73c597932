/*
 * Checks how validation outputs are compared and where validation inputs come from. The comparison
 * test feeds pairs of reference and target samples to compareValidationOutputs() and looks at the
 * verdict, the category and the error figures. The provider test pins the seeds of random samples,
 * the ranges of the values filled in, and the errors for samples that don't exist. Both build
 * their recorded tensors with one helper, output().
 */
#include "Common/KXCoreML/Inference/KXCoreMLValidationComparison.h"
#include "Common/KXCoreML/Inference/KXCoreMLValidationFeatureProvider.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Samples = std::vector<std::vector<KXCoreMLFeatureValue>>;

// Makes a one-dimensional float tensor whose shape is the number of values, so lists of different
// length give outputs of different shape.
KXCoreMLFeatureValue output(const char* name, const std::vector<float>& values)
{
    KXCoreMLTensor tensor({int64_t(values.size())}, kKXCoreMLTensorFloat32);
    std::copy(values.begin(), values.end(), tensor.data<float>());
    return KXCoreMLFeatureValue(CFString::make(name).get(), tensor);
}

TEST(ValidationComparison, VerdictsAndCategories)
{
    // Ten elements, so that one wrong element is exactly 10 percent.
    const std::vector<float> ramp {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<float> slightly = ramp;
    // Turns 4 into 4.5: one element is off by 0.5 and the other nine still match.
    slightly[3] += 0.5f;
    std::vector<float> badly = ramp;
    for (float& value : badly)
        value *= 1.5f;
    std::vector<float> withNaN = ramp;
    // NaN compares false with every number, so a check for "error above tolerance" alone would let
    // it through.
    withNaN[2] = std::nanf("");

    struct Case {
        const char* what;
        // The outer vector holds the samples, the inner one the named outputs of a sample.
        Samples reference;
        Samples target;
        const char* status;
        const char* category;
    };
    // The checks after the loop pick rows 0, 3 and 9 by index, so a new row belongs at the end.
    // The extra output stands before the expected one, which shows that outputs are matched by
    // name and not by position.
    const Case cases[] = {
        {"identical", {{output("y", ramp)}}, {{output("y", ramp)}}, "passed", "passed"},
        {"one element warns", {{output("y", {1})}}, {{output("y", {1.06f})}}, "warning", "numeric_mismatch"},
        {"one element fails", {{output("y", {1})}}, {{output("y", {1.6f})}}, "failed", "numeric_mismatch"},
        {"slightly off", {{output("y", ramp)}}, {{output("y", slightly)}}, "warning", "numeric_mismatch"},
        {"badly off", {{output("y", ramp)}}, {{output("y", badly)}}, "failed", "numeric_mismatch"},
        {"missing", {{output("y", ramp)}}, {{output("z", ramp)}}, "failed", "missing_output"},
        {"extra output", {{output("y", ramp)}}, {{output("z", ramp), output("y", ramp)}}, "passed", "passed"},
        {"shape", {{output("y", ramp)}}, {{output("y", {1, 2})}}, "failed", "shape_type_mismatch"},
        {"not finite", {{output("y", ramp)}}, {{output("y", withNaN)}}, "failed", "invalid_output"},
        {"sample counts",
         {{output("y", ramp)}, {output("y", ramp)}},
         {{output("y", ramp)}},
         "failed",
         "missing_output"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const KXCoreMLValidationComparison result = compareValidationOutputs(test.reference, test.target, 0.01, 0.001);
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.failureCategory, test.category);
    }

    const KXCoreMLValidationComparison same = compareValidationOutputs(cases[0].reference, cases[0].target, 0, 0);
    EXPECT_EQ(same.maxAbsError, 0);
    EXPECT_EQ(same.comparedElements, 10u);
    // The figures of "slightly off": 4.5 against 4 gives 0.5, and one element of ten is over
    // tolerance.
    const KXCoreMLValidationComparison off = compareValidationOutputs(cases[3].reference, cases[3].target, 0.01, 0.001);
    EXPECT_FLOAT_EQ(off.maxAbsError, 0.5);
    EXPECT_DOUBLE_EQ(off.percentOverTolerance, 10);
    // Both reference samples count as failed, though the target lacks just one and the other is
    // equal.
    EXPECT_EQ(compareValidationOutputs(cases[9].reference, cases[9].target, 0, 0).failedSamples, 2u);
}

TEST(ValidationProvider, RandomSamplesAreSeededByModelInputAndIndex)
{
    const KXCoreMLValidationFeatureProvider provider(CFSTR("abc"), 2, {});
    // Literal values pin the seed from run to run: deriving it in another way would silently
    // change the random samples. The seeds of samples 0 and 1 differ in the lowest bit alone.
    EXPECT_EQ(provider.seedForInput(0, CFSTR("x")), 0x7538f10702815c6bu);
    EXPECT_EQ(provider.seedForInput(1, CFSTR("x")), 0x7538f10702815c6au);

    KXCoreMLTensor a({64}, kKXCoreMLTensorInt64);
    KXCoreMLTensor b({64}, kKXCoreMLTensorInt64);
    fillRandomTensor(a, 7);
    fillRandomTensor(b, 7);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.byteCount()), 0);
    // Integers may reach both ends of their range; the floats below include -1 but not 1.
    for (int64_t i = 0; i < 64; ++i)
        EXPECT_TRUE(a.data<int64_t>()[i] >= -8 && a.data<int64_t>()[i] <= 8);
    KXCoreMLTensor floats({256}, kKXCoreMLTensorFloat32);
    fillRandomTensor(floats, 3);
    for (int64_t i = 0; i < 256; ++i)
        EXPECT_TRUE(floats.data<float>()[i] >= -1 && floats.data<float>()[i] < 1);

    // With a recorded sample the shape comes from its tensor. There is one sample, so index 1 is
    // out of range, while an unknown input name gives a different error.
    KXCoreMLValidationFeatureProvider sampled(CFSTR("m"), 0, {{output("x", {1, 2})}});
    KXCoreMLShape shape;
    EXPECT_OK(sampled.shapeForTensor({}, CFSTR("x"), 0, shape));
    EXPECT_EQ(shape, KXCoreMLShape({2}));
    EXPECT_EQ(sampled.shapeForTensor({}, CFSTR("x"), 1, shape), kKXErrBadParam);
    EXPECT_EQ(sampled.shapeForTensor({}, CFSTR("y"), 0, shape), kKXErrNotFound);
}

} // namespace

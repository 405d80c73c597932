/*
 * Compares a model's outputs from two runs sample by sample and turns the differences into one
 * verdict with statistics. `compareValidationOutputs` pairs outputs by name, checks presence,
 * content, shape and type in that order, measures the errors, and asks `isValidationFailure` and
 * `isValidationWarning` for a verdict. `SampleVerdict` refers to the result under construction and
 * writes category, status and counters into it while the loop runs. Half floats take a byte
 * comparison instead. When the loop runs to its end, the statistics of single outputs give way to
 * ones over the whole run.
 */
#include "Common/KXCoreML/Inference/KXCoreMLValidationComparison.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Floor of the scale that errors are divided by, so that an all-zero reference doesn't divide by
// zero. With such a reference an RMSE of 2e-7 becomes 0.2 of the scale and fails.
constexpr double kMinScale = 1e-6;
/// The limits of a single-element output, on its error, and of a larger one, on its RMSE and 95th-percentile error
/// as shares of the reference's scale: beyond the first a target fails, beyond the second it warns.
constexpr double kFailureMaxError = 0.5;
constexpr double kFailureNormalizedRMSE = 0.1;
constexpr double kFailureNormalizedP95 = 0.25;
constexpr double kWarningMaxError = 0.05;
constexpr double kWarningNormalizedRMSE = 0.01;
constexpr double kWarningNormalizedP95 = 0.03;
/// The percentage of differing bytes beyond which a half-float output fails rather than warns.
constexpr double kFloat16FailurePercent = 25.0;

// Running sums of one output or, in a second instance, of the whole run. The errors themselves are
// kept as well, one double per element, because a percentile can't be derived from sums or from
// other percentiles.
struct Totals {
    double sumError = 0;
    double sumSquaredError = 0;
    double sumSquaredReference = 0;
    double maxReference = 0;
    uint64_t over = 0;
    std::vector<double> errors;
};

// Sorts in place and rounds the index down: 1 error gives index 0, 100 errors give 99 * 0.95 =
// 94.05, so index 94. The vector must not be empty, since `size() - 1` would wrap. The caller
// relies on the order left behind to read the largest error from the back.
double percentile95(std::vector<double>& errors)
{
    std::ranges::sort(errors);
    return errors[size_t(double(errors.size() - 1) * 0.95)];
}

/// One sample's verdict written into the comparison: its first failure, or else its first warning, counts it once.
class SampleVerdict {
public:
    explicit SampleVerdict(KXCoreMLValidationComparison& result)
        : mResult(result)
    {
    }
    // A later failure overwrites category, name and notes, so the result describes the latest one,
    // while `mFailed` keeps the sample from being counted again.
    void fail(const char* category, const std::string& name, const char* notes)
    {
        mResult.failureCategory = category;
        mResult.status = "failed";
        mResult.outputName = name;
        mResult.notes = notes;
        if (!mFailed)
            ++mResult.failedSamples;
        mFailed = true;
    }
    // Sets the status to "warning" unconditionally, so callers must first check that the
    // comparison hasn't already failed, or an earlier failure would be hidden.
    void warn(const std::string& name, const char* notes)
    {
        mResult.failureCategory = "numeric_mismatch";
        mResult.status = "warning";
        mResult.outputName = name;
        mResult.notes = notes;
        if (!mFailed && !mWarned)
            ++mResult.warningSamples;
        mWarned = true;
    }

private:
    KXCoreMLValidationComparison& mResult;
    bool mFailed = false;
    bool mWarned = false;
};

/// Half floats are compared byte by byte, without numeric statistics.
void compareFloat16Output(const KXCoreMLTensor& r, const KXCoreMLTensor& t, int64_t n, const std::string& name,
                          KXCoreMLValidationComparison& result, SampleVerdict& verdict)
{
    // One byte count serves both tensors because the caller has already found their shapes and
    // types equal.
    const size_t bytes = r.byteCount();
    size_t differing = 0;
    for (size_t i = 0; i < bytes; ++i)
        differing += r.data<uint8_t>()[i] != t.data<uint8_t>()[i];
    // A negative count would wrap to a huge unsigned number, hence the clamp to 0.
    result.comparedElements += uint64_t(std::max<int64_t>(n, 0));
    result.percentOverTolerance = bytes ? double(differing) * 100 / double(bytes) : 0;
    if (differing == 0)
        return;
    constexpr const char* kNote = "Float16 output bytes differ; numeric statistics are unavailable";
    // The limit itself still warns: 2 differing bytes of 8 are 25 percent and a warning, 3 of 8
    // are 37.5 percent and a failure.
    if (result.percentOverTolerance > kFloat16FailurePercent) {
        verdict.fail("numeric_mismatch", name, kNote);
    } else if (result.status != "failed") {
        verdict.warn(name, kNote);
    } else {
        // The comparison has already failed, so the status and the counters stay as they are and
        // only the description moves to this output.
        result.failureCategory = "numeric_mismatch";
        result.outputName = name;
        result.notes = kNote;
    }
}

/// The errors of an output's `n` elements against the reference's, and the reference's sums; false where either holds
/// a NaN or an infinity.
bool measureOutputErrors(const KXCoreMLTensor& r, const KXCoreMLTensor& t, int64_t n, Totals& output)
{
    // `n` must not be negative, or the cast would ask for an enormous reservation. The caller
    // turns away counts of zero and below first.
    output.errors.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const double a = tensorElementAsDouble(r, i);
        const double b = tensorElementAsDouble(t, i);
        // One non-finite value would turn the sums into NaN or infinity, and comparisons with NaN
        // are false, so a broken output could pass the limits. `output` stays partly filled on
        // this exit, and the caller discards it.
        if (!std::isfinite(a) || !std::isfinite(b))
            return false;
        const double d = std::abs(a - b);
        output.sumError += d;
        output.sumSquaredError += d * d;
        output.sumSquaredReference += a * a;
        output.maxReference = std::max(output.maxReference, std::abs(a));
        output.errors.push_back(d);
    }
    return true;
}

} // namespace

double tensorElementAsDouble(const KXCoreMLTensor& tensor, int64_t index)
{
    double value = 0;
    // The visitor calls the lambda with a value of the tensor's element type, which serves only to
    // name that type for the typed access. Integers beyond 2^53 are rounded by the conversion to
    // double. The index isn't checked here.
    KXCoreMLVisitDataType(tensor.dtype(),
                          [&]<class Element>(Element) { value = double(tensor.data<Element>()[index]); });
    return value;
}

// A single element is judged by its absolute error, anything else by the two normalized figures,
// either of which is enough. Limits are exclusive: a lone element that is off by 0.5 doesn't fail,
// one off by 0.6 does.
bool isValidationFailure(uint64_t elements, double normalizedRMSE, double normalizedP95, double maxError)
{
    return elements == 1 ? maxError > kFailureMaxError
                         : normalizedRMSE > kFailureNormalizedRMSE || normalizedP95 > kFailureNormalizedP95;
}

bool isValidationWarning(uint64_t elements, double normalizedRMSE, double normalizedP95, double maxError)
{
    if (isValidationFailure(elements, normalizedRMSE, normalizedP95, maxError))
        return false;
    return elements == 1 ? maxError > kWarningMaxError
                         : normalizedRMSE > kWarningNormalizedRMSE || normalizedP95 > kWarningNormalizedP95;
}

// Walks the reference's outputs, so outputs that only the target has go unnoticed. Structural
// faults return at once, leaving the statistics gathered so far; numeric mismatches are recorded
// and the walk goes on.
KXCoreMLValidationComparison compareValidationOutputs(const std::vector<std::vector<KXCoreMLFeatureValue>>& reference,
                                                      const std::vector<std::vector<KXCoreMLFeatureValue>>& target,
                                                      double absoluteTolerance, double relativeTolerance)
{
    KXCoreMLValidationComparison result;
    // Samples are paired by index, so unequal counts leave nothing to compare, and the reference's
    // whole count is reported as failed.
    if (reference.size() != target.size()) {
        result.failureCategory = "missing_output";
        result.status = "failed";
        result.notes = "Reference and target sample counts differ";
        result.failedSamples = reference.size();
        return result;
    }

    Totals totals;
    for (size_t sample = 0; sample < reference.size(); ++sample) {
        SampleVerdict verdict(result);
        for (const KXCoreMLFeatureValue& expected : reference[sample]) {
            const std::string name = CFStringToStdString(expected.name());
            // A reference output without a name counts as missing, which also keeps the lambda
            // from dereferencing a null name. If the target holds a name twice, the first one is
            // used.
            const auto found
                = expected.name() ? std::ranges::find_if(
                      target[sample],
                      [&](const auto& value) { return value.name() && value.name()->isEqualTo(*expected.name()); })
                                  : target[sample].end();
            if (found == target[sample].end()) {
                verdict.fail("missing_output", name, "Target output is missing");
                return result;
            }
            const KXCoreMLTensor& r = expected.tensor();
            const KXCoreMLTensor& t = found->tensor();
            if (r.empty() || t.empty() || !r.data() || !t.data()) {
                verdict.fail("invalid_output", name, "Reference or target output is empty");
                return result;
            }
            // Must come before any element access: the loops below index both tensors with the
            // reference's count and type.
            if (r.shape() != t.shape() || r.dtype() != t.dtype()) {
                verdict.fail("shape_type_mismatch", name, "Target output shape or type differs");
                return result;
            }

            const int64_t n = r.shape().numel();
            if (r.dtype() == kKXCoreMLTensorFloat16) {
                compareFloat16Output(r, t, n, name, result, verdict);
                continue;
            }

            if (n <= 0) {
                verdict.fail("invalid_output", name, "Output has zero elements");
                return result;
            }
            Totals output;
            if (!measureOutputErrors(r, t, n, output)) {
                verdict.fail("invalid_output", name, "Output contains NaN or Inf");
                return result;
            }
            const double sumError = output.sumError;
            const double sumSquaredError = output.sumSquaredError;
            const double sumSquaredReference = output.sumSquaredReference;
            const double maxReference = output.maxReference;
            std::vector<double>& errors = output.errors;
            const double mean = sumError / double(n);
            const double rmse = std::sqrt(sumSquaredError / double(n));
            // For reference values 3 and 4 the root mean square is 3.54 and the maximum 4, so the
            // scale is 4. With a relative tolerance of 0.01 and an absolute one of 0.001 the
            // tolerance becomes 0.04.
            const double scale
                = std::max(kMinScale, std::max(std::sqrt(sumSquaredReference / double(n)), maxReference));
            const double tolerance = std::max(scale * relativeTolerance, absoluteTolerance);
            const auto over = uint64_t(std::ranges::count_if(errors, [&](double d) { return d > tolerance; }));
            // Sorts `errors`, which is what makes `back()` on the next line the maximum.
            const double p95 = percentile95(errors);
            const double maxError = errors.back();
            const double normalizedRMSE = rmse / scale;
            const double normalizedP95 = p95 / scale;
            const double percent = double(over) * 100 / double(n);

            totals.sumError += sumError;
            totals.sumSquaredError += sumSquaredError;
            totals.sumSquaredReference += sumSquaredReference;
            totals.maxReference = std::max(totals.maxReference, maxReference);
            totals.over += over;
            totals.errors.insert(totals.errors.end(), errors.begin(), errors.end());
            result.maxAbsError = std::max(result.maxAbsError, maxError);
            result.comparedElements += uint64_t(n);

            // Shows the figures of one output. They outlast the loop only if a later output ends
            // the comparison early, since the pooled figures replace them otherwise.
            const auto store = [&] {
                result.meanAbsError = mean;
                result.rmse = rmse;
                result.normalizedRMSE = normalizedRMSE;
                result.p95AbsError = p95;
                result.percentOverTolerance = percent;
            };
            if (isValidationFailure(uint64_t(n), normalizedRMSE, normalizedP95, maxError)) {
                verdict.fail("numeric_mismatch", name, "Output error exceeded failure limits");
                store();
            } else if (isValidationWarning(uint64_t(n), normalizedRMSE, normalizedP95, maxError)) {
                // A warning must not replace the status of an earlier failure, though the figures
                // below are stored either way.
                if (result.status != "failed")
                    verdict.warn(name, "Output error exceeded warning limits");
                store();
            } else if (result.outputName.empty()) {
                // Until some output has been flagged, the figures follow the latest passing one;
                // after that a passing output no longer replaces those of the flagged one.
                store();
            }
        }
    }

    const auto total = double(result.comparedElements);
    if (result.comparedElements != 0) {
        // Pools over elements rather than averaging outputs: an output of 1 element with error 2
        // and one of 15 exact elements give sqrt(4 / 16) = 0.5, not the mean of 2 and 0. The
        // verdict isn't taken again, so pooled figures may lie below the limits of a failed
        // comparison.
        result.meanAbsError = totals.sumError / total;
        result.rmse = std::sqrt(totals.sumSquaredError / total);
        result.normalizedRMSE
            = result.rmse
            / std::max(kMinScale, std::max(std::sqrt(totals.sumSquaredReference / total), totals.maxReference));
        if (!totals.errors.empty())
            result.p95AbsError = percentile95(totals.errors);
        result.percentOverTolerance = double(totals.over) * 100 / total;
    }
    return result;
}

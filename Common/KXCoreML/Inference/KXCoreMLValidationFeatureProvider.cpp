/*
 * Supplies validation inputs to an evaluation and collects its outputs. `willEvaluate` comes
 * first: it appends the random samples to the given ones and makes one output slot per sample,
 * after which the batch index addresses both `mInputs` and `mOutputs`. The shape and data requests
 * look inputs up by name through `findInput`, and `outputDataFromTensor` files deep copies under
 * the same index. Random data depends only on model ID, input name, sample number, shape and type,
 * so two providers built alike feed equal values.
 */
#include "Common/KXCoreML/Inference/KXCoreMLValidationFeatureProvider.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"

#include <cstring>
#include <random>

namespace {

// The standard constants of 64-bit FNV-1a. Changing them, or the mixing below, changes the random
// inputs of each model.
constexpr uint64_t kFNVOffsetBasis = 0xcbf29ce484222325;
constexpr uint64_t kFNVPrime = 0x100000001b3;
constexpr uint64_t kGoldenRatio = 0x9e3779b97f4a7c15;

uint64_t fnv1a(CFStringRef text)
{
    uint64_t hash = kFNVOffsetBasis;
    for (const char byte : CFStringToStdString(text)) {
        // The cast to an unsigned byte keeps bytes from 0x80 up from being sign-extended into the
        // high bits where `char` is signed. An empty text yields the offset basis.
        hash ^= uint8_t(byte);
        hash *= kFNVPrime;
    }
    return hash;
}

// Depends on the order of its arguments, so model ID, name and index can't trade places without
// changing the seed. Unsigned overflow simply wraps.
uint64_t combine(uint64_t a, uint64_t b)
{
    return a ^ (b + kGoldenRatio + (a << 6) + (a >> 2));
}

} // namespace

int copyTensor(const KXCoreMLTensor& source, KXCoreMLTensor& destination)
{
    // Cleared before anything can fail, so an error leaves an empty destination. The two arguments
    // must therefore not be the same tensor.
    destination.clear();
    KX_REQUIRE(!source.empty() && source.data(), kKXErrBadParam);
    KXCoreMLTensor copy(source.shape(), source.dtype());
    KX_TRY(copy.copy(source));
    destination = std::move(copy);
    return kKXNoError;
}

void fillRandomTensor(KXCoreMLTensor& tensor, uint64_t seed)
{
    // The standard fixes this generator's sequence but not the results of its distributions, so
    // the scaling is spelled out below to give the same values with any standard library.
    std::mt19937_64 generator(seed);
    const int64_t count = tensor.shape().numel();
    switch (tensor.dtype()) {
    case kKXCoreMLTensorFloat32:
        // The top 24 bits fit a float exactly: as a fraction they lie in [0, 1), and doubling and
        // subtracting 1 gives -1 for 0, 0 for 2^23 and at most 1 - 2^-23. The double case does the
        // same with 53 bits.
        for (int64_t i = 0; i < count; ++i)
            tensor.data<float>()[i] = 2 * (float(generator() >> 40) * 0x1p-24f) - 1;
        return;
    case kKXCoreMLTensorFloat64:
        for (int64_t i = 0; i < count; ++i)
            tensor.data<double>()[i] = 2 * (double(generator() >> 11) * 0x1p-53) - 1;
        return;
    case kKXCoreMLTensorInt16:
    case kKXCoreMLTensorInt32:
    case kKXCoreMLTensorInt64:
        KXCoreMLVisitDataType(tensor.dtype(), [&]<class Element>(Element) {
            for (int64_t i = 0; i < count; ++i) {
                unsigned __int128 product = 0;
                do {
                    // The high word of draw * 17 lies in 0 to 16, and 8 is subtracted below: a
                    // draw of 2^63 gives 8.5, cut to 8, hence 0. The low word is zero only for a
                    // draw of 0; rejecting it leaves 2^64 - 1 draws, a multiple of 17, so all 17
                    // values are equally likely.
                    product = static_cast<unsigned __int128>(generator()) * 17;
                } while (uint64_t(product) == 0);
                tensor.data<Element>()[i] = Element(int64_t(product >> 64) - 8);
            }
        });
        return;
    default:
        if (tensor.data())
            std::memset(tensor.data(), 0, tensor.byteCount());
        return;
    }
}

KXCoreMLValidationFeatureProvider::KXCoreMLValidationFeatureProvider(CFStringRef modelID, uint64_t randomCount,
                                                                     std::vector<Sample> inputs)
    : mModelID(KXRetainC(modelID))
    , mRandomCount(randomCount)
    , mInputs(std::move(inputs))
{
}

uint64_t KXCoreMLValidationFeatureProvider::seedForInput(uint64_t index, CFStringRef name) const
{
    return combine(combine(fnv1a(mModelID), fnv1a(name)), index);
}

int KXCoreMLValidationFeatureProvider::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress*)
{
    KX_REQUIRE(model, kKXErrNoObject);
    // Random samples are appended once; a second call must not grow the inputs again. Until then
    // `batchCount` covers only the samples given to the constructor.
    if (!mPrepared) {
        for (uint64_t i = 0; i < mRandomCount; ++i) {
            Sample sample;
            for (uint64_t input = 0; input < model->inputCount(); ++input) {
                const KXCoreMLValueInfo& info = model->inputInfoAtIndex(input);
                KXCoreMLShape shape = info.shape();
                // Dimensions below 1, such as those left open by the model, become 1: {-1, 3, 8}
                // turns into {1, 3, 8}.
                for (int64_t dimension = 0; dimension < shape.size(); ++dimension)
                    shape[dimension] = std::max<int64_t>(shape[dimension], 1);
                KXCoreMLTensor tensor(shape, info.dtype());
                fillRandomTensor(tensor, seedForInput(i, info.name()));
                sample.emplace_back(info.name(), std::move(tensor));
            }
            mInputs.push_back(std::move(sample));
        }
        mPrepared = true;
    }
    // Drops the outputs of an earlier pass and gives each input sample an empty slot.
    mOutputs.assign(mInputs.size(), {});
    return kKXNoError;
}

int KXCoreMLValidationFeatureProvider::findInput(CFStringRef name, int64_t batchIndex,
                                                 const KXCoreMLTensor*& tensor) const
{
    // The pointer handed out refers into `mInputs` and is valid only until that vector changes.
    // Where a name occurs twice in a sample, the first match decides, even if its tensor is empty.
    if (batchIndex < 0 || batchIndex >= batchCount())
        return kKXErrBadParam;
    if (!name)
        return kKXErrNotFound;
    for (const KXCoreMLFeatureValue& value : mInputs[size_t(batchIndex)]) {
        if (value.name() && value.name()->isEqualTo(*name)) {
            tensor = &value.tensor();
            return tensor->empty() ? kKXErrNotFound : kKXNoError;
        }
    }
    return kKXErrNotFound;
}

int KXCoreMLValidationFeatureProvider::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                      int64_t batchIndex, KXCoreMLShape& shape)
{
    const KXCoreMLTensor* tensor = nullptr;
    if (const int status = findInput(name, batchIndex, tensor); status != kKXNoError)
        return status;
    shape = tensor->shape();
    return kKXNoError;
}

int KXCoreMLValidationFeatureProvider::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                         int64_t batchIndex, KXCoreMLTensor& tensor)
{
    const KXCoreMLTensor* stored = nullptr;
    if (const int status = findInput(name, batchIndex, stored); status != kKXNoError)
        return status;
    return tensor.copy(*stored);
}

int KXCoreMLValidationFeatureProvider::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                            int64_t batchIndex, const KXCoreMLTensor& tensor)
{
    // The slots come from `willEvaluate`, so before it each index is refused.
    KX_REQUIRE(batchIndex >= 0 && uint64_t(batchIndex) < mOutputs.size(), kKXErrBadParam);
    KXCoreMLTensor copy;
    KX_TRY(copyTensor(tensor, copy));
    // Outputs are appended in order of arrival, without a check for a name already stored.
    mOutputs[size_t(batchIndex)].emplace_back(name, std::move(copy));
    return kKXNoError;
}

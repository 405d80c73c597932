/*
 * Supplies the default behaviour of feature providers and splits the calls for whole batches into
 * calls for single named tensors. The hooks around a job succeed without doing anything, so a
 * provider overrides just those it needs.
 */
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"

#include "Platform/Core/KXErrors.h"

int IKXCoreMLFeatureProvider::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*)
{
    return kKXNoError;
}

int IKXCoreMLFeatureProvider::didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int, __KXProgress*)
{
    return kKXNoError;
}

void IKXCoreMLFeatureProvider::didDropJob(const KXCoreMLEvaluateParams&, int) {}

int KXCoreMLFeatureProvider::shapeForTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLValueInfo* infos,
                                             uint64_t count, int64_t batchIndex, KXCoreMLShape* shapes)
{
    // Shapes match the infos by index. The first failure ends the loop and is returned, so later
    // entries keep their preset shapes.
    for (uint64_t i = 0; i < count; ++i)
        KX_TRY(shapeForTensor(params, infos[i].name(), batchIndex, shapes[i]));
    return kKXNoError;
}

int KXCoreMLFeatureProvider::inputBatchTensors(const KXCoreMLEvaluateParams& params, KXCoreMLFeatureValue* values,
                                               uint64_t count, int64_t batchIndex)
{
    for (uint64_t i = 0; i < count; ++i)
        KX_TRY(inputDataToTensor(params, values[i].name(), batchIndex, values[i].tensor()));
    return kKXNoError;
}

int KXCoreMLFeatureProvider::outputBatchTensors(const KXCoreMLEvaluateParams& params,
                                                const KXCoreMLFeatureValue* values, uint64_t count, int64_t batchIndex)
{
    // Tensors are delivered in array order; after a failure the remaining outputs of this call are
    // not delivered.
    for (uint64_t i = 0; i < count; ++i)
        KX_TRY(outputDataFromTensor(params, values[i].name(), batchIndex, values[i].tensor()));
    return kKXNoError;
}

int KXCoreMLFeatureProvider::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape&)
{
    // Leaving the shape untouched accepts the preset one, so providers with fixed input sizes need
    // no override.
    return kKXNoError;
}

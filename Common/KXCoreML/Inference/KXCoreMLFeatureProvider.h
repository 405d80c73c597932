#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Common/KXCoreML/Tensor/KXCoreMLValueInfo.h"

/// The client side of one inference job: how many items it has, the inputs of each engine call, what to do with the
/// outputs, and how the job ended. The service and the model call it on the inference worker; `didDropJob` may also
/// come on a thread that cancels the job. With maxThreads of 2 or more, the inputs of one call may be asked for while
/// the outputs of an earlier one are delivered, so a provider keeps what it writes per batch index apart.
class IKXCoreMLFeatureProvider : public CBaseCore {
public:
    /// Before the first engine call; a failure ends the job.
    virtual int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress);
    /// The same every time it is asked.
    virtual int64_t batchCount() const = 0;
    /// Each shape comes preset to its input's declared shape. A dimension left below 1 becomes the call's item count.
    virtual int shapeForTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLValueInfo* infos, uint64_t count,
                                int64_t batchIndex, KXCoreMLShape* shapes)
        = 0;
    virtual int inputBatchTensors(const KXCoreMLEvaluateParams& params, KXCoreMLFeatureValue* values, uint64_t count,
                                  int64_t batchIndex)
        = 0;
    virtual int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values,
                                   uint64_t count, int64_t batchIndex)
        = 0;
    /// After the last engine call or a failure. After a success, a failure here becomes the job's status.
    virtual int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                            __KXProgress* progress);
    /// Instead of the two above, for a job that never reached a model.
    virtual void didDropJob(const KXCoreMLEvaluateParams& params, int status);
};

/// A provider that handles one named tensor at a time.
class KXCoreMLFeatureProvider : public IKXCoreMLFeatureProvider {
public:
    int shapeForTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLValueInfo* infos, uint64_t count,
                        int64_t batchIndex, KXCoreMLShape* shapes) override;
    int inputBatchTensors(const KXCoreMLEvaluateParams& params, KXCoreMLFeatureValue* values, uint64_t count,
                          int64_t batchIndex) override;
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batchIndex) override;

    virtual int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                               KXCoreMLShape& shape);
    virtual int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                                  KXCoreMLTensor& tensor)
        = 0;
    virtual int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                                     const KXCoreMLTensor& tensor)
        = 0;
};

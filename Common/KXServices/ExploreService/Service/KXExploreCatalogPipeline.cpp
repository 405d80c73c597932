#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"

#include "Common/KXServices/ExploreService/Sources/ICatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Sources/IExploreCatalogStatusModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

KXExploreCatalogPipelineRunnable::KXExploreCatalogPipelineRunnable(KXExploreCatalogPipeline* pipeline,
                                                                   const KXExploreCatalogPipelineEntry& entry)
    : mPipeline(pipeline)
    , mEntry(entry)
{
    setAutoDelete(true);
}

KXExploreCatalogPipelineRunnable::~KXExploreCatalogPipelineRunnable() = default;

void KXExploreCatalogPipelineRunnable::run()
{
    mPipeline->processPhoto(mEntry);
    mPipeline->photoFinished();
}

KXExploreCatalogPipeline::KXExploreCatalogPipeline(KXExploreService* service,
                                                   ICatalogPerformanceModel* performanceModel,
                                                   IExploreCatalogStatusModel* statusModel)
    : mService(service)
    , mPerformanceModel(KXSharedPtrCpp<ICatalogPerformanceModel>::retain(performanceModel))
    , mStatusModel(KXSharedPtrCpp<IExploreCatalogStatusModel>::retain(statusModel))
    , mProgress(KXProgressCreate())
{
    setObjectName(QStringLiteral("KXExploreCatalogPipeline"));
}

KXExploreCatalogPipeline::~KXExploreCatalogPipeline() = default;

void KXExploreCatalogPipeline::queuePhoto(const KXExploreKey&, const KXExploreCatalogPipelineRequest&)
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::catalogPropertiesChanged(const KXExploreKey&, const KXExploreCatalogPipelineRequest&)
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::removePhoto(const KXExploreKey&)
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::pause()
{
    ++mPauseCount;
}
void KXExploreCatalogPipeline::resume()
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::setPreviewBridge(IExplorePreviewBridge*)
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::setLogLevels(int, int)
{
    KX_NOT_BUILT("catalog pipeline");
}
void KXExploreCatalogPipeline::shutdown()
{
    mStop = true;
}
void KXExploreCatalogPipeline::processPhoto(const KXExploreCatalogPipelineEntry&)
{
    KX_NOT_BUILT("catalog pipeline");
}
QList<KXExploreCatalogPipelineEntry> KXExploreCatalogPipeline::pendingCopy() const
{
    return {};
}
void KXExploreCatalogPipeline::run() {}
void KXExploreCatalogPipeline::photoFinished()
{
    --mRunning;
}

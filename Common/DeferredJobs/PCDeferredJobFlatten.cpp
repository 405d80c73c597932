/*
 * Renders edits down to plain pixels: a layer's healing group in one job type, a bundle's mask in
 * the other. Each scheduleAsyncWork checks its inputs, asks its source for an image and passes it
 * to the shared render, which queues a pixel job and reports to the manager when that is done.
 * Since these jobs start inside scheduleUpdate, the static scheduleJob functions set every input
 * first. Errors found before the render come back as a status, while a failed render still
 * reports, only without a pixel pair.
 */
#include "Common/DeferredJobs/PCDeferredJobFlatten.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

PCDeferredJobFlatten::PCDeferredJobFlatten()
{
    // Set in the shared constructor, so both flatten jobs skip the manager's gate and timer
    // without their schedulers asking for it.
    setExecuteImmediately(true);
}

PCDeferredJobFlatten::~PCDeferredJobFlatten()
{
    // No callback may reach a job that is gone.
    if (mPixelJob)
        mPixelJob->cancelCB();
}

KXExploreKey PCDeferredJobFlatten::docKey() const
{
    return mDocCtrlr ? mDocCtrlr->docKey() : KXExploreKey();
}

void PCDeferredJobFlatten::setPixelJob(KXCorePixelJob* job)
{
    mPixelJob = KXRetain(job);
}

void PCDeferredJobFlatten::setPixelPair(KXCorePixelPair* pair)
{
    mPixelPair = KXRetain(pair);
}

int PCDeferredJobFlatten::render(KXCoreImage* image, const QString& name, bool texture)
{
    // The end is reported from inside scheduleAsyncWork, before it returns success. Callers must
    // therefore finish their own setup before they call render, and touch no members after it.
    if (!image) {
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
        return kKXNoError;
    }
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeGPU);
    job->setName(name);
    job->setThreads(KXProcessGetNumProcessors());
    job->setOutputModeTexture(texture);
    job->setGenerateMipmaps(true);
    job->setPixelOriginToZero(false);
    // The pixel job holds the job's pointer without a reference: the manager's in-flight reference keeps it.
    job->setCB([this](KXCorePixelJobBase* done) {
        // A pair is made only from a render without error. After a failure the member is left as
        // it was, null for a new job, and the report below still goes out so that the job ends.
        if (auto* render = dynamic_cast<KXCorePixelJob*>(done); render && render->error() == kKXNoError)
            mPixelPair = KXMakeShared<KXCorePixelPair>(render->pixelPair());
        PCDeferredJobMgr::sharedInstance()->didFinishAsyncJob(this);
    });
    // The destructor cancels through this member, so it is filled before addJob makes the callback
    // possible.
    mPixelJob = job;
    if (const int status = KXCorePixelCreator::sharedInstance()->addJob(job.get()); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Both destructors are defined here because the header only forward-declares the types that the
// jobs retain, and releasing them belongs where they are complete.
PCDeferredJobFlattenGroup::~PCDeferredJobFlattenGroup() = default;
PCDeferredJobFlattenMask::~PCDeferredJobFlattenMask() = default;

int PCDeferredJobFlattenGroup::scheduleJob(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer)
{
    KX_REQUIRE(doc && layer, kKXErrBadData);
    const auto job = KXMakeShared<PCDeferredJobFlattenGroup>();
    // The cast gives null for a layer whose stack is of another class. The group is then null too,
    // and the job is still scheduled; scheduleAsyncWork turns it down with kKXErrBadData.
    auto* ctrlr = dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    job->setDocCtrlr(doc);
    job->setLayer(layer);
    job->setStackCtrlr(ctrlr);
    job->setGroup(ctrlr ? ctrlr->groupWithClassID(QStringLiteral("group_healing_brush")) : nullptr);
    // The job starts during this call, so the status is passed on to the caller and logged when it
    // is an error.
    const int status = PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return status == kKXNoError ? status : KX_LOGGED(status);
}

void PCDeferredJobFlattenGroup::setGroup(KXCoreStackGroup* group)
{
    mGroup = KXSharedPtrC<KXCoreStackGroup>::retain(group);
}

void PCDeferredJobFlattenGroup::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXSharedPtrC<KXCoreStackLayer>::retain(layer);
}

void PCDeferredJobFlattenGroup::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mStackCtrlr = KXSharedPtrC<PCStackCtrlr>::retain(ctrlr);
}

// Two pointers make the key, so one document can have separate jobs for different groups. A
// document at 0x1000 with no group ends in "0x00000000000010000x0000000000000000". Document and
// group must be set before the first call, as later changes don't reach the kept text.
QString PCDeferredJobFlattenGroup::jobID() const
{
    return cachedID([this] {
        return QStringLiteral("PCDeferredJobFlattenHeal - 0x%1").arg(pointerDigits(docCtrlr())) + QStringLiteral("0x")
             + pointerDigits(mGroup.get());
    });
}

int PCDeferredJobFlattenGroup::scheduleAsyncWork()
{
    // A layer whose stack is of another kind, or has no healing group, has nothing to flatten.
    KX_REQUIRE(mGroup && mStackCtrlr, kKXErrBadData);
    KXCoreStackCreateImageParams params(QStringLiteral("FlattenHeal"));
    params.setPreview(true);
    params.setCachePixels(KXCoreStackCachePixels(2));
    KXCoreImage* raw = nullptr;
    // The stack's chroma mips supply the base image, so the healing is rendered over the layer's
    // own pixels and not by itself.
    const int status = mGroup->createImage(params, mStackCtrlr->chromaMips()->coreImage(), raw);
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Reached only once the group has given its image, so a failure above leaves the stack's
    // render ID alone. It has to come before render, which may end the job at once.
    mStackCtrlr->invalidateRenderID(QStringLiteral("FlattenHeal"));
    // The output mode follows the stack's own texture setting, whereas the mask job asks for no
    // texture.
    return render(image.get(), QStringLiteral("PCDeferredJobFlattenHeal::scheduleAsyncWork"),
                  mStackCtrlr->useBasePixelTextures());
}

// The bundle isn't checked here: a null one is scheduled and then refused by scheduleAsyncWork
// with kKXErrBadData.
int PCDeferredJobFlattenMask::scheduleJob(KXCoreStackDocCtrlr* doc, KXCoreStackBundle* bundle)
{
    const auto job = KXMakeShared<PCDeferredJobFlattenMask>();
    job->setDocCtrlr(doc);
    job->setBundle(bundle);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return kKXNoError;
}

void PCDeferredJobFlattenMask::setBundle(KXCoreStackBundle* bundle)
{
    mBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle);
}

void PCDeferredJobFlattenMask::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXSharedPtrC<KXCoreStackLayer>::retain(layer);
}

void PCDeferredJobFlattenMask::setStackCtrlr(KXCoreStackCtrlr* ctrlr)
{
    mStackCtrlr = KXSharedPtrC<KXCoreStackCtrlr>::retain(ctrlr);
}

void PCDeferredJobFlattenMask::setMaskGroup(KXCoreStackMaskGroup* mask)
{
    mMaskGroup = KXSharedPtrC<KXCoreStackMaskGroup>::retain(mask);
}

void PCDeferredJobFlattenMask::setMaskBundleFlatten(KXCoreStackMaskBundleFlatten* flatten)
{
    mFlatten = KXSharedPtrC<KXCoreStackMaskBundleFlatten>::retain(flatten);
}

// Built from document and bundle, so masks of different bundles in one document get different
// keys.
QString PCDeferredJobFlattenMask::jobID() const
{
    return cachedID([this] {
        return QStringLiteral("PCDeferredJobFlattenMask - 0x%1").arg(pointerDigits(docCtrlr())) + QStringLiteral("0x")
             + pointerDigits(mBundle.get());
    });
}

int PCDeferredJobFlattenMask::scheduleAsyncWork()
{
    KX_REQUIRE(mBundle, kKXErrBadData);
    // Borrowed from the bundle, which the job retains.
    KXCoreStackMaskGroup* mask = mBundle->mask();
    KX_REQUIRE(mask, kKXErrBadData);
    KXCoreStackCreateImageParams params(QStringLiteral("MaskRender"));
    params.setPreview(true);
    params.setCachePixels(KXCoreStackCachePixels(2));
    params.setTransformImage(false);
    KXCoreImage* raw = nullptr;
    // The image is requested before the flattened bundle, so a mask that can't give one returns
    // without makeFlattenMask being called.
    int status = mask->createImage(params, raw);
    // This image is handed over and so adopted, while the flattened bundle below is only lent and
    // so retained. Swapping the two would leak one and release the other once too often.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KXCoreStackMaskBundleFlatten* flatten = nullptr;
    status = mBundle->makeFlattenMask(flatten);
    // Lent by the mask group, which holds it; the job keeps a reference of its own.
    mFlatten = KXSharedPtrC<KXCoreStackMaskBundleFlatten>::retain(flatten);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Safe to dereference only after the status check above, and marked before render, which may
    // report the job right away.
    mFlatten->setTemporary(true);
    // With a null image the job still finishes: listeners then find the flattened bundle but no
    // pixel pair.
    return render(image.get(), QStringLiteral("PCDeferredJobFlattenMask::schedule"), false);
}

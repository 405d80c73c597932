/*
 * Carries the base behaviour of a stack controller: building and tearing down its shared parts,
 * the registry that makes controllers by kind, and the thin calls that pass work on. Settings
 * questions go to the stack model, edit announcements to the broadcaster, and document properties
 * to the document controller. Operations that depend on the kind of stack get a default answer
 * here, which a derived kind overrides. The logging switches, the live set and the kind registry
 * are shared by the whole process, while the rest of the state belongs to one controller.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QTextStream>

#include <mutex>

namespace {

// The process-wide switches. Written while the library starts, before documents are built.
bool sLogObjectUse = false;
bool sLogUITargeting = false;
bool sLogPerformance = false;
bool sDefaultApplyLensCorrectionRawDefault = true;

/// The live controllers, counted only while object use is logged.
struct LiveInstances {
    std::mutex mutex;
    // Bare pointers without a reference, so being counted does not keep a controller alive; the
    // destructor has to take its own entry out.
    std::set<const KXCoreStackCtrlr*> controllers;
};

LiveInstances& liveInstances()
{
    // Built on first use, so a caller running during static initialisation still finds a
    // constructed set. The kind registry below relies on the same pattern.
    static LiveInstances instances;
    return instances;
}

/// The kinds of controller by kind identifier, compared code unit by code unit.
std::map<QString, KXCoreStackCtrlr::Factory>& kinds()
{
    static std::map<QString, KXCoreStackCtrlr::Factory> registry;
    return registry;
}

} // namespace

// The model and both map points are made here because later methods use them without a null test.
// The lens correction default is copied, so changing the process-wide switch afterwards affects
// only controllers built later.
KXCoreStackCtrlr::KXCoreStackCtrlr()
    : mStackModel(KXMakeShared<KXCoreStackModel>())
    , mBroadcaster(KXMakeShared<KXCoreStackBroadcaster>())
    , mApplyLensCorrectionRawDefault(sDefaultApplyLensCorrectionRawDefault)
    , mMapPoint(KXMakeShared<KXCoreStackMapPoint>())
    , mLocalMapPoint(KXMakeShared<KXCoreStackMapPoint>())
{
    mStackModel->setStackCtrlr(this);
    if (sLogObjectUse) {
        LiveInstances& live = liveInstances();
        // Controllers on different threads share this set. The lock also covers the log call, so
        // the printed count is the one this insertion produced.
        const std::lock_guard lock(live.mutex);
        live.controllers.insert(this);
        KXLog("KXCoreStackCtrlr count is: %d", int(live.controllers.size()));
    }
}

KXCoreStackCtrlr::~KXCoreStackCtrlr()
{
    if (sLogObjectUse) {
        LiveInstances& live = liveInstances();
        const std::lock_guard lock(live.mutex);
        // Erasing a pointer that is not in the set does nothing, so a controller built before
        // logging was switched on can still pass through here.
        live.controllers.erase(this);
        KXLog("KXCoreStackCtrlr count is: %d\n", int(live.controllers.size()));
    }
    // Members are destroyed in reverse order of declaration, which would release the model last.
    // Resetting it by hand lets it go first, while the mips and source pixels are still held.
    mStackModel.reset();
    mBroadcaster.reset();
    mMapPoint.reset();
    mLocalMapPoint.reset();
    mLinearImageInfo.reset();
    mCFAImageInfo.reset();
    clear();
}

// Drops only the references listed. The linear and CFA image information stay, which is why the
// destructor resets them itself, and plain fields keep their values: a texture mode chosen earlier
// remains chosen after a clear.
void KXCoreStackCtrlr::clear()
{
    mChromaMips.reset();
    mColorProfile.reset();
    mDoc.reset();
    mMapRefMips.reset();
    mEdgeMapMips.reset();
    mHRMapMips.reset();
    mRawData.reset();
    mImage.reset();
    mStackColorProfile.reset();
    mTargetBundle.reset();
    mNamedImageCaches.clear();
    mOriginalChromaPixels.reset();
}

void KXCoreStackCtrlr::setLogObjectUse(bool log)
{
    sLogObjectUse = log;
}

void KXCoreStackCtrlr::setLogUITargeting(bool log)
{
    sLogUITargeting = log;
}

bool KXCoreStackCtrlr::logUITargeting()
{
    return sLogUITargeting;
}

void KXCoreStackCtrlr::setLogPerformance(bool log)
{
    sLogPerformance = log;
}

bool KXCoreStackCtrlr::logPerformance()
{
    return sLogPerformance;
}

void KXCoreStackCtrlr::setDefaultApplyLensCorrectionRawDefault(bool apply)
{
    sDefaultApplyLensCorrectionRawDefault = apply;
}

int KXCoreStackCtrlr::liveInstanceCount()
{
    LiveInstances& live = liveInstances();
    const std::lock_guard lock(live.mutex);
    return int(live.controllers.size());
}

void KXCoreStackCtrlr::registerInstance(const QString& kindID, const Factory& factory)
{
    // Registering a kind identifier a second time replaces the earlier factory.
    kinds()[kindID] = factory;
}

int KXCoreStackCtrlr::createInstance(const QString& kindID, KXCoreStackCtrlr*& ctrlr)
{
    // Cleared before the lookup, so an unknown kind leaves the caller with null and not a stale
    // pointer.
    ctrlr = nullptr;
    // `find` is used because indexing the map would add an empty factory for an unknown
    // identifier, and calling an empty `std::function` throws.
    const auto found = kinds().find(kindID);
    KX_REQUIRE(found != kinds().end(), kKXErrMemory);
    ctrlr = found->second();
    return kKXNoError;
}

// The constructor does not do this, so a derived kind that wants to take part in the mapping has
// to call it.
void KXCoreStackCtrlr::addAsTransformImageCreator()
{
    mMapPoint->addTransformImageCreator(this);
    mLocalMapPoint->addTransformImageCreator(this);
}

int KXCoreStackCtrlr::addListener(KXCoreStackListener* listener)
{
    // The broadcaster may have been set to null to silence the controller. Listeners then get an
    // error, whereas the announcing methods below simply do nothing.
    KX_REQUIRE(mBroadcaster, kKXErrNoObject);
    KX_TRY(mBroadcaster->addListener(listener));
    return kKXNoError;
}

int KXCoreStackCtrlr::removeListener(KXCoreStackListener* listener)
{
    KX_REQUIRE(mBroadcaster, kKXErrNoObject);
    KX_TRY(mBroadcaster->removeListener(listener));
    return kKXNoError;
}

// Listeners added earlier were handed to the previous broadcaster, and nothing here moves them to
// the new one.
void KXCoreStackCtrlr::setBroadcaster(KXCoreStackBroadcaster* broadcaster)
{
    mBroadcaster = KXSharedPtrCpp<KXCoreStackBroadcaster>::retain(broadcaster);
}

void KXCoreStackCtrlr::setSendMessages(bool send)
{
    // The switch is kept in the broadcaster, so it applies to every controller that shares it.
    if (mBroadcaster)
        mBroadcaster->setEnabled(send);
}

bool KXCoreStackCtrlr::broadcastMessagesEnabled()
{
    return mBroadcaster && mBroadcaster->enabled();
}

void KXCoreStackCtrlr::stackChanged(bool inDownSample)
{
    if (mBroadcaster)
        mBroadcaster->sendStackChanged(inDownSample);
}

void KXCoreStackCtrlr::stackChangedRetouch()
{
    if (mBroadcaster)
        mBroadcaster->sendStackChangedRetouch();
}

int KXCoreStackCtrlr::configure()
{
    // `configure2` is virtual, so a kind that overrides it is reached from here too, with no
    // progress object.
    return configure2(nullptr);
}

int KXCoreStackCtrlr::imagePixelsAt100Copy(__KXImage*& image)
{
    image = nullptr;
    return kKXErrBadData;
}

QString KXCoreStackCtrlr::modelID()
{
    return mStackModel->modelID();
}

void KXCoreStackCtrlr::setModelID(const QString& modelID)
{
    mStackModel->setModelID(modelID);
}

int KXCoreStackCtrlr::applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure)
{
    (void)pixels, (void)reconfigure;
    // The base applies nothing and reports failure, so a kind that accepts new base pixels must
    // override this and the pair variant.
    return -1;
}

int KXCoreStackCtrlr::applyPixelPairToBaseImage(KXCorePixelPair* pixels, bool reconfigure)
{
    (void)pixels, (void)reconfigure;
    return -1;
}

int KXCoreStackCtrlr::settingsVersion()
{
    return mStackModel->version();
}

int KXCoreStackCtrlr::rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* message)
{
    (void)orientation, (void)flagA, (void)flagB, (void)message;
    return kKXErrBadData;
}

int KXCoreStackCtrlr::rotateDirection(KXCoreRotateDirection direction, bool flagA, bool flagB,
                                      KXCoreStackChangeMsg* message)
{
    (void)direction, (void)flagA, (void)flagB, (void)message;
    return kKXErrBadData;
}

int KXCoreStackCtrlr::resize(_KXRect rect, bool flagA, bool flagB, KXCoreStackChangeMsg* message)
{
    (void)rect, (void)flagA, (void)flagB, (void)message;
    // Unlike the two rotations, which refuse with an error, the base accepts a resize or a new
    // origin and changes nothing. Success here is therefore no proof that anything was resized.
    return kKXNoError;
}

int KXCoreStackCtrlr::adjustOrigin(_KXPoint origin)
{
    (void)origin;
    return kKXNoError;
}

void KXCoreStackCtrlr::childChanged(const QString& renderID)
{
    // Passes the change up to the layer that owns this stack; a stack without a layer has nobody
    // to tell.
    if (mDocLayer)
        mDocLayer->childChanged(renderID);
}

// The resolution, density units and catalog identifier belong to the document: a controller that answers them
// belongs to one.
void KXCoreStackCtrlr::setDocResolutionX(float resolution)
{
    // `setDocCtrlr` must have been called first: the pointer starts null, and neither this method
    // nor the other document accessors below test it.
    mDocCtrlr->setDocResolutionX(resolution);
}

float KXCoreStackCtrlr::docResolutionX()
{
    return mDocCtrlr->docResolutionX();
}

void KXCoreStackCtrlr::setDocResolutionY(float resolution)
{
    mDocCtrlr->setDocResolutionY(resolution);
}

float KXCoreStackCtrlr::docResolutionY()
{
    return mDocCtrlr->docResolutionY();
}

void KXCoreStackCtrlr::setDocDensityUnits(KXCoreStackDensityUnits units)
{
    mDocCtrlr->setDocDensityUnits(units);
}

KXCoreStackDensityUnits KXCoreStackCtrlr::docDensityUnits()
{
    return mDocCtrlr->docDensityUnits();
}

QString KXCoreStackCtrlr::docExploreGlobalID()
{
    return mDocCtrlr->exploreGlobalID();
}

int KXCoreStackCtrlr::makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask)
{
    (void)progress;
    // The output is nulled even though the call fails, so the caller cannot go on with an
    // uninitialised pointer.
    mask = nullptr;
    return KX_LOGGED(kKXErrNotImplemented);
}

int KXCoreStackCtrlr::refineMaskOriginalImagePixelsCopy(int mattingVersion, __KXImage*& pixels)
{
    (void)mattingVersion;
    pixels = nullptr;
    return kKXErrBadData;
}

int KXCoreStackCtrlr::rebuildAIQuickMask()
{
    return kKXErrBadData;
}

int KXCoreStackCtrlr::makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service)
{
    (void)progress, (void)version;
    service = nullptr;
    return KX_LOGGED(kKXErrNotImplemented);
}

int KXCoreStackCtrlr::rebuildSegmentAnything()
{
    return kKXErrBadData;
}

void KXCoreStackCtrlr::requiredAssets(std::vector<t_KXCoreStackAsset>& assets)
{
    mStackModel->requiredAssets(assets);
}

int KXCoreStackCtrlr::inferencePriorityBias() const
{
    // A stack that works at full size, or at half size, is the one the user looks at: its jobs go first.
    constexpr int kFullSizeBias = 100000;
    constexpr int kHalfSizeBias = 50000;
    // The larger threshold has to come first, since a scale of 1.0 also passes the half-size test.
    // A scale of 1.0 gives 100000, 0.75 and 0.5 both give 50000, and 0.49 gives 0. The scale
    // starts at 1.0, so a controller whose scale was not set counts as full size.
    if (mRelative100Scale >= 1.0f)
        return kFullSizeBias;
    if (mRelative100Scale >= 0.5f)
        return kHalfSizeBias;
    return 0;
}

void KXCoreStackCtrlr::setSubjectMaskVersion(int version)
{
    mStackModel->setSubjectMaskVersion(version);
}

int KXCoreStackCtrlr::subjectMaskVersion()
{
    return mStackModel->subjectMaskVersion();
}

void KXCoreStackCtrlr::setSkyMaskMethod(SkyMaskMethod method)
{
    mStackModel->setSkyMaskMethod(method);
}

SkyMaskMethod KXCoreStackCtrlr::skyMaskMethod()
{
    return SkyMaskMethod(mStackModel->skyMaskMethod());
}

bool KXCoreStackCtrlr::cachedItemDirty()
{
    return mStackModel->cachedItemDirty();
}

void KXCoreStackCtrlr::createDescription(QTextStream& stream)
{
    mStackModel->createDescription(0, stream);
}

int KXCoreStackCtrlr::finalizeModel(bool flag)
{
    KX_TRY(mStackModel->finalize(this, flag));
    return kKXNoError;
}

void KXCoreStackCtrlr::resourceInfo(KXCoreResourceInfo& info)
{
    mStackModel->resourceInfo(info);
    // Chains that were not made are null and skipped: the map chain, for one, exists only when the
    // RAW engine is enabled. The rest add to the same `info` the model has just received.
    for (KXCoreStackMips* mips : {mChromaMips.get(), mEdgeMapMips.get(), mMapRefMips.get(), mHRMapMips.get()}) {
        if (mips)
            mips->resourcedInfo(info);
    }
}

void KXCoreStackCtrlr::visit(IKXCoreStackTraversalDelegate* delegate)
{
    // The two calls bracket the model's traversal, so a delegate can open something for this
    // controller and close it once the nodes have been visited. The delegate must not be null.
    delegate->willVisitStackCtrlr(this);
    mStackModel->visit(delegate);
    delegate->didVisitStackCtrlr(this);
}

QString KXCoreStackCtrlr::exploreGuid()
{
    return mStackModel->exploreGuid();
}

void KXCoreStackCtrlr::setExploreGuid(const QString& guid)
{
    mStackModel->setExploreGuid(guid);
}

// Answers from what the settings recorded, as the orientation below does, and not from the pixels
// loaded now; the two can differ when stored settings meet another image.
_KXSize KXCoreStackCtrlr::settingsDimension()
{
    return mStackModel->dimensions();
}

KXMetaDataOrientation KXCoreStackCtrlr::settingsOrientation()
{
    return mStackModel->orientation();
}

void KXCoreStackCtrlr::setSettingsOrientation(KXMetaDataOrientation orientation)
{
    mStackModel->setOrientation(orientation);
}

bool KXCoreStackCtrlr::photosettingRawData()
{
    return mStackModel->photosettingRawData();
}

void KXCoreStackCtrlr::setPhotoSettingRawData(bool raw)
{
    mStackModel->setPhotoSettingRawData(raw);
}

void KXCoreStackCtrlr::setUseBasePixelTextures(bool use)
{
    // The first call decides even when it passes false: after `false`, a later `true` is ignored
    // and the mode stays off. The separate flag is needed because the value alone cannot tell
    // "chosen false" from "not chosen yet".
    if (mUseBasePixelTexturesSet)
        return;
    mUseBasePixelTextures = use;
    mUseBasePixelTexturesSet = true;
}

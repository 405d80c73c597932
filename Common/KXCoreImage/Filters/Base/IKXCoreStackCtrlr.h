#pragma once

#include "Common/Components/KXCoreStackAsset.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"

#include <QString>

#include <cstdint>
#include <vector>

class KXAIQuickMask;
struct KXCoreCropParams;
class KXCoreImage;
class KXCoreMLSegmentAnything;
class KXCoreStackBundle;
class KXCoreStackChangeMsg;
class KXCoreStackCreateImageParams;
class KXCoreStackGroup;
class KXCoreStackMips;
class KXCorePixelPair;
struct __KXDocRawData;
struct __KXColorProfile;
struct __KXImage;
struct __KXProgress;

/// What the base pixels of a stack are: not from a RAW file, and the RAW process version they were made with.
class KXCoreStackBasePixelInfo {
public:
    KXCoreStackBasePixelInfo() = default;
    KXCoreStackBasePixelInfo(bool isNonRaw, int processVersion)
        : mIsNonRaw(isNonRaw)
        , mProcessVersion(processVersion)
    {
    }
    bool isNonRaw() const { return mIsNonRaw; }
    int processVersion() const { return mProcessVersion; }

private:
    bool mIsNonRaw = false;
    int mProcessVersion = 0;
};

/// Which mapper a forward mapping goes through: 0 the controller's own transforms, any other value the whole chain of
/// controllers down to the document.
enum KXCoreStackMapPointLevel : int32_t {
    kKXCoreStackMapPointLevelLocal = 0,
    kKXCoreStackMapPointLevelAll = 1,
};

/// How the sky of a photo is found.
enum SkyMaskMethod : int32_t {};

/// The processing path the filters of a stack prefer (`KXCoreFilterPath`: 1 the CPU, 2 the GPU).
using KXCoreStackFilterPath = int;

/// Density units of a document's resolution (`KXDensityUnits`: 0 none, 1 per inch, 2 per centimetre).
using KXCoreStackDensityUnits = int32_t;

/// The stack controller as the nodes, bundles and filters of its stack see it: they reach it through the stack model
/// (`KXCoreStackNode::stackCtrlr`) and turn it into the controller with a dynamic cast where they need more. Every
/// call is made on the thread that edits the stack. `KXCoreStackCtrlr` implements every operation; the answers here
/// are what a node gets from a stack without a controller behind it: neutral values, and 1025 for what does work.
class IKXCoreStackCtrlr {
public:
    virtual ~IKXCoreStackCtrlr() = default;

    /// Borrowed.
    virtual __KXColorProfile* colorProfile() { return nullptr; }
    virtual int processVersion() { return 0; }
    virtual KXCoreStackBasePixelInfo basePixelInfo() { return {}; }
    virtual int configure() { return kKXErrNotImplemented; }
    /// Borrowed.
    virtual KXCoreImage* base100CoreImage() { return nullptr; }
    /// The photo's base image at a magnification, for the render ID; `image` is the caller's.
    virtual int baseImageForMag(const QString& /*renderID*/, float /*mag*/, KXCoreImage*& /*image*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int createNamedImage(const QString& /*name*/, KXCoreStackCreateImageParams& /*params*/,
                                 KXCoreImage*& /*image*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int primeBaseImages(KXCoreStackCreateImageParams& /*params*/) { return kKXErrNotImplemented; }
    virtual int autoMip(__KXImage*& /*image*/) { return kKXErrNotImplemented; }
    virtual int createGammaCorrectedAutoMip(__KXImage*& /*image*/) { return kKXErrNotImplemented; }
    virtual _KXRectF origImageRectAt100() { return {}; }
    virtual _KXRectF filteredImageRectAt100() { return {}; }
    /// The photo at 100 %, owned by the caller.
    virtual int imagePixelsAt100Copy(__KXImage*& /*image*/) { return kKXErrNotImplemented; }
    virtual int createImageWithTransform(KXCoreStackCreateImageParams& /*params*/, KXCoreImage* /*input*/,
                                         KXCoreImage*& /*image*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int createMapPointImage(KXCoreStackCreateImageParams& /*params*/, KXCoreImage* /*input*/,
                                    KXCoreImage*& /*image*/)
    {
        return kKXErrNotImplemented;
    }
    virtual _KXPointF mapPointBackward(_KXPointF point) { return point; }
    virtual _KXPointF mapPointForward(_KXPointF point, KXCoreStackMapPointLevel level)
    {
        (void)level;
        return point;
    }
    virtual int mapPointsBackward(int count, _KXPointF* points)
    {
        (void)count, (void)points;
        return 0;
    }
    virtual int mapPointsForward(int count, _KXPointF* points)
    {
        (void)count, (void)points;
        return 0;
    }
    virtual _KXRectF mapRectBackward(_KXRectF rect) { return rect; }
    virtual _KXRectF mapRectForward(_KXRectF rect) { return rect; }
    virtual float mapAngleForward(float angle, KXCoreStackMapPointLevel level)
    {
        (void)level;
        return angle;
    }
    virtual float mapAngleBackward(float angle) { return angle; }
    virtual float scalingFactorForward(KXCoreStackMapPointLevel level)
    {
        (void)level;
        return 1.0f;
    }
    virtual void resetMapPoint() {}
    /// Borrowed.
    virtual __KXDocRawData* rawData() { return nullptr; }
    virtual float relative100Scale() { return 1.0f; }
    virtual QString modelID() { return {}; }
    virtual float calcMipMag(float scale) { return scale; }
    virtual int applyPixelsToBaseImage(__KXImage* /*pixels*/, bool /*reconfigure*/) { return kKXErrNotImplemented; }
    virtual int applyPixelPairToBaseImage(KXCorePixelPair* /*pixels*/, bool /*reconfigure*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int settingsVersion() { return 0; }
    virtual int rotate(KXMetaDataOrientation /*orientation*/, bool /*flagA*/, bool /*flagB*/,
                       KXCoreStackChangeMsg* /*message*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int rotateDirection(KXCoreRotateDirection /*direction*/, bool /*flagA*/, bool /*flagB*/,
                                KXCoreStackChangeMsg* /*message*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int resize(_KXRect /*rect*/, bool /*flagA*/, bool /*flagB*/, KXCoreStackChangeMsg* /*message*/)
    {
        return 0;
    }
    virtual int adjustOrigin(_KXPoint /*origin*/) { return 0; }
    virtual bool hasPixels() { return false; }
    virtual void setTargetBundle(KXCoreStackBundle* /*bundle*/) {}
    /// Borrowed.
    virtual KXCoreStackBundle* targetBundle() { return nullptr; }
    virtual float calcFitMag(bool /*constrain*/, _KXSizeF /*viewSize*/, const _KXRectF& /*rect*/) { return 0; }
    virtual KXCoreStackFilterPath filterPathHint() { return 1; }
    virtual bool preferGPU() { return false; }
    virtual bool useBasePixelTextures() { return false; }
    virtual int releaseBasePixelTexturesToMemory() { return kKXErrNotImplemented; }
    virtual int restoreBasePixelTexturesFromMemory() { return kKXErrNotImplemented; }
    virtual int renderWeight() { return 0; }
    virtual void childChanged(const QString& /*renderID*/) {}
    /// Drops what the stack rendered for the render ID, once its user needs it no more.
    virtual void invalidateRenderID(const QString& /*renderID*/) {}
    virtual int cropBundles(KXCoreCropParams& /*params*/) { return kKXErrNotImplemented; }
    /// Borrowed.
    virtual KXCoreStackMips* chromaMips() { return nullptr; }
    virtual KXCoreStackMips* mapRefMips() { return nullptr; }
    virtual KXCoreStackMips* edgeMapMips() { return nullptr; }
    virtual KXCoreStackMips* HRMapMips() { return nullptr; }
    virtual int maxCPUs() { return 1; }
    virtual bool isLayerStack() { return false; }
    virtual bool isDocStack() { return false; }
    virtual KXMetaDataOrientation orientation() { return kKXMetaDataOrientationNormal; }
    /// Borrowed; null when the stack has no such group.
    virtual KXCoreStackGroup* groupWithClassID(const QString& /*classID*/) { return nullptr; }
    virtual void magChanged(const QString& renderID) { (void)renderID; }
    virtual int saveOriginalChromaPixels() { return kKXErrNotImplemented; }
    virtual void setDocResolutionX(float /*resolution*/) {}
    virtual float docResolutionX() { return 0; }
    virtual void setDocResolutionY(float /*resolution*/) {}
    virtual float docResolutionY() { return 0; }
    virtual void setDocDensityUnits(KXCoreStackDensityUnits /*units*/) {}
    virtual KXCoreStackDensityUnits docDensityUnits() { return 0; }
    /// The photo's AI segment map, computed when missing; borrowed.
    virtual int makeAIQuickMask(__KXProgress* /*progress*/, KXAIQuickMask*& /*mask*/) { return kKXErrNotImplemented; }
    virtual int refineMaskOriginalImagePixelsCopy(int /*mattingVersion*/, __KXImage*& /*pixels*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int rebuildAIQuickMask() { return kKXErrNotImplemented; }
    /// The segment-anything service of the model version for the photo; the caller owns the reference.
    virtual int makeSegmentAnything(__KXProgress* /*progress*/, int /*version*/, KXCoreMLSegmentAnything*& /*service*/)
    {
        return kKXErrNotImplemented;
    }
    virtual int rebuildSegmentAnything() { return kKXErrNotImplemented; }
    virtual QString docExploreGlobalID() { return {}; }
    virtual _KXRectF canvasRectAt100() { return {}; }
    virtual void changedChromaPixels() {}
    virtual void requiredAssets(std::vector<t_KXCoreStackAsset>& /*assets*/) {}
    /// Added to the priority of inference work for this stack: larger sources first.
    virtual int inferencePriorityBias() const { return 0; }
    virtual QString aiQuickMaskKey() { return {}; }
    virtual void setSubjectMaskVersion(int /*version*/) {}
    virtual int subjectMaskVersion() { return 0; }
    virtual bool cachePixels() { return false; }
    virtual void setSkyMaskMethod(SkyMaskMethod /*method*/) {}
    virtual SkyMaskMethod skyMaskMethod() { return {}; }
};

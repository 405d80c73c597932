#pragma once

#include "Platform/Core/KXMutex.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawSource.h"

#include <atomic>

/// One photo as the RAW library holds it: its mosaic or its base pixels, and its proxy builder.
///
/// Hold `mutex()`, which is recursive, to change anything here or in the proxy builder, and to read what another
/// thread may change. Renders take no lock, because they work from `KXRawProxyBuilder::snapshot`s.
class IKXRawlixData final : public CBaseCore {
public:
    /// Images that the owner of the photo keeps with it.
    enum AuxiliaryImage { kChromaImage, kMapImage, kEdgeMapImage, kHRMapImage, kAuxiliaryImageCount };

    IKXRawlixData();
    /// A copy with a proxy builder and a mutex of its own. It shares all pixels.
    KXSharedPtrCpp<IKXRawlixData> createCopy() const;

    __KXMutex* mutex() const { return mMutex; }

    KXRawProxyBuilder* rawProxy() const { return mState.proxy; }
    void setRawProxy(KXRawProxyBuilder* proxy) { mState.proxy = KXRetain(proxy); }
    /// Taken under the mutex. Null without a proxy builder.
    KXRawProxyBuilder::Snapshot proxySnapshot() const;
    /// Null unless the photo is a mosaic.
    KXRawSource* rawSource() const { return mState.source; }
    void setRawSource(KXRawSource* source) { mState.source = KXRetain(source); }
    /// Null unless the photo came from a RAW file.
    KXRawFileSupport* rawSupport() const { return mState.file; }
    void setRawSupport(KXRawFileSupport* file) { mState.file = KXRetain(file); }
    /// The base pixels of a photo that needs no demosaic: 16-bit linear camera RGB, perhaps with alpha.
    __KXImage* linearRGBImage() const { return mState.linearRGB; }
    void setLinearRGBImage(__KXImage* image) { mState.linearRGB = KXRetainC(image); }
    /// The base pixels, at the size of the maps, of a photo that is only a reduced stand-in for its file.
    __KXImage* proxyImage() const { return mState.proxyImage; }
    void setProxyImage(__KXImage* image);
    __KXImage* auxiliaryImage(AuxiliaryImage which) const { return mState.auxiliary[which]; }
    void setAuxiliaryImage(AuxiliaryImage which, __KXImage* image) { mState.auxiliary[which] = KXRetainC(image); }

    bool isNonRaw() const { return !mState.proxy || mState.proxy->isNonRaw(); }
    bool isRawProxy() const { return mState.isRawProxy; }
    bool isChroma() const { return bool(mState.linearRGB); }
    bool supportsKelvin() const { return !isNonRaw(); }
    bool supportsCameraProfiles() const { return !isNonRaw(); }
    /// Whether a development of the photo can be matched to the camera's own preview in its RAW file.
    bool supportsPreviewMatch() const { return !isNonRaw() && mState.file && mState.file->hasEmbeddedPreview(); }
    /// 0 when it isn't known.
    float iso() const { return mState.proxy ? mState.proxy->sensorInfo().iso : 0; }

    int width() const { return mState.size.width; }
    int height() const { return mState.size.height; }
    void setSize(int width, int height);
    /// Follows a quarter turn of the maps.
    void swapWidthAndHeight() { setSize(height(), width()); }
    /// The orientation that the maps have been turned to.
    KXMetaDataOrientation orientation() const { return mState.orientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mState.orientation = orientation; }
    float focalLengthScaleFactor() const { return mState.focalLengthScaleFactor; }
    void setFocalLengthScaleFactor(float factor) { mState.focalLengthScaleFactor = factor; }

    /// Whether the owner has made its images of the maps. Safe without the mutex, which the engine's CPU paths can't
    /// take.
    bool isMapBuilt() const { return mMapBuilt.load(std::memory_order_acquire); }
    void setMapBuilt(bool built) { mMapBuilt.store(built, std::memory_order_release); }
    /// Whether the base pixels have been scaled to twice the size of the maps.
    bool usesProxySize() const { return mState.usesProxySize; }
    void setUsesProxySize(bool uses) { mState.usesProxySize = uses; }
    /// Whether the photo's file is a RAW file, whatever the pixels here are (a RAW file opened by its preview, say).
    bool isRawFile() const { return mState.isRawFile; }
    void setIsRawFile(bool rawFile) { mState.isRawFile = rawFile; }
    /// Whether noise reduction and sharpening are left out, because something else has done them.
    bool isDetailOff() const { return mState.isDetailOff; }
    void setDisableNoiseAndSharpen(bool disable) { mState.isDetailOff = disable; }

    /// True once the proxy builder has its maps.
    bool isReady() const { return mState.proxy && mState.proxy->maps(); }
    /// Measures the maps from the base pixels or the mosaic, unless they are there. Returns a status.
    int finishSetup(__KXProgress* progress = nullptr);

private:
    struct State {
        KXSharedPtrCpp<KXRawProxyBuilder> proxy;
        KXSharedPtrCpp<KXRawSource> source;
        KXSharedPtrCpp<KXRawFileSupport> file;
        KXImagePtr linearRGB;
        KXImagePtr proxyImage;
        KXImagePtr auxiliary[kAuxiliaryImageCount];
        _KXSize size;
        KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
        float focalLengthScaleFactor = 0;
        bool isRawProxy = false;
        bool usesProxySize = false;
        bool isDetailOff = false;
        bool isRawFile = false;
    };

    const KXSharedPtrC<__KXMutex> mMutex;
    State mState; ///< Guarded by mMutex.
    std::atomic<bool> mMapBuilt = false;
};

#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

class IKXRawlixData;
class KXCoreImage;
class KXCorePixelPair;
class KXGPUTexture;
class KXRawProxyBuilder;
struct KXCoreRotateParams;
struct __KXCFAImageInfo;
struct __KXDoc;
struct __KXDocRawData;
struct __KXImage;
struct __KXLinearImageInfo;

/// What a RAW photo brings into an edit stack: its base pixels (chroma, map, edge map and highlight-recovery map), its
/// RAW data, its mosaic and linear descriptions, and the document and rectangle at 100 % they belong to. A value; it
/// shares what it holds with its copies. Used by one thread at a time.
///
/// Lock order: the RAW data's mutex is only ever taken with no render waited for, so that the engine thread, which
/// may take it too, can always finish a render.
class KXCoreStackRawPackage {
public:
    KXCoreStackRawPackage();
    /// Shares the pixels and handles; the rectangle and the two borrowed pointers stay behind.
    KXCoreStackRawPackage(const KXCoreStackRawPackage& other);
    KXCoreStackRawPackage& operator=(const KXCoreStackRawPackage& other);
    ~KXCoreStackRawPackage();

    KXCorePixelPair* chromaPixels() const { return mChromaPixels; }
    KXCorePixelPair* mapPixels() const { return mMapPixels; }
    KXCorePixelPair* edgeMapPixels() const { return mEdgeMapPixels; }
    KXCorePixelPair* hrMapPixels() const { return mHRMapPixels; }
    __KXDocRawData* rawData() const { return mRawData; }
    __KXCFAImageInfo* cfaImageInfo() const { return mCFAImageInfo; }
    __KXLinearImageInfo* linearImageInfo() const { return mLinearImageInfo; }
    __KXDoc* doc() const { return mDoc; }
    _KXRectF origRect100() const { return mOrigRect100; }
    IKXRawlixData* rawlixData() const { return mRawlixData; }
    KXRawProxyBuilder* proxyBuilder() const { return mProxyBuilder; }

    void setChromaPixels(KXCorePixelPair* pixels);
    void setChromaPixels(__KXImage* pixels, KXGPUTexture* texture);
    void setMapPixels(KXCorePixelPair* pixels);
    void setMapPixels(__KXImage* pixels, KXGPUTexture* texture);
    void setEdgeMapPixels(KXCorePixelPair* pixels);
    void setEdgeMapPixels(__KXImage* pixels, KXGPUTexture* texture);
    void setHRMapPixels(KXCorePixelPair* pixels);
    void setHRMapPixels(__KXImage* pixels, KXGPUTexture* texture);
    void setRawData(__KXDocRawData* rawData);
    void setCFAImageInfo(__KXCFAImageInfo* info);
    void setLinearImageInfo(__KXLinearImageInfo* info);
    void setDoc(__KXDoc* doc);
    void setOrigRect100(_KXRectF rect) { mOrigRect100 = rect; }

    /// Empties everything but the two borrowed pointers.
    void clear();
    /// Moves the maps' origin.
    void adjustMapOrigins(_KXPoint origin);
    /// With `deep`, the target gets copies of the pixels; otherwise it shares them.
    int createCopy(bool deep, KXCoreStackRawPackage& target);
    /// A RAW base at another size, with maps rebuilt at half of it.
    int createCopyScaled(int width, int height, KXCoreStackRawPackage& target);
    int createCopyScaled(float scale, KXCoreStackRawPackage& target);
    /// Turns the pixels (at `scale` of 100 %; the maps at half of it) and the RAW data's maps by quarter turns. Nothing
    /// changes unless every part turns.
    int orient(const KXCoreRotateParams& params, float scale, bool preferGPU, int threads);
    /// Measures maps from `image` at half its size; keeps none of them.
    int recreateMaps(KXCoreImage* image, float scale);

    /// A 16-bit edge map sample of an edge strength from 0 to 1.
    static uint16_t edgeSample(float value);

protected:
    int initialize() { return 0; }

private:
    KXSharedPtrCpp<KXCorePixelPair> mChromaPixels;
    KXSharedPtrCpp<KXCorePixelPair> mMapPixels;
    KXSharedPtrCpp<KXCorePixelPair> mEdgeMapPixels;
    KXSharedPtrCpp<KXCorePixelPair> mHRMapPixels;
    KXSharedPtrC<__KXDocRawData> mRawData;
    KXSharedPtrC<__KXCFAImageInfo> mCFAImageInfo;
    KXSharedPtrC<__KXLinearImageInfo> mLinearImageInfo;
    KXSharedPtrC<__KXDoc> mDoc;
    _KXRectF mOrigRect100 {0, 0, 0, 0};
    IKXRawlixData* mRawlixData = nullptr;
    KXRawProxyBuilder* mProxyBuilder = nullptr;
};

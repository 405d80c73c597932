/*
 * Carries the inputs of a stack build as plain values and counted references, filled through
 * setters and read back through getters. Each setter changes its own field and nothing else: there
 * is no validation, no derived state and no lock. Values that belong together, such as mip pixels
 * and their scale, therefore have to be set together by the caller.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

class KXCorePixelPair;
struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;

/// The inputs from which a stack controller builds its images: base image, colour profile, document, analysis maps,
/// mip pixels, geometry and switches. It holds a reference on each object it keeps.
class KXCoreStackImageParams : public CBaseCore {
public:
    KXCoreStackImageParams();
    ~KXCoreStackImageParams() override;

    // The pointer getters lend what this object holds. Setting another object can drop the last
    // reference, so a caller that needs the old one longer must retain it.
    __KXImage* baseImage() const { return mBaseImage; }
    void setBaseImage(__KXImage* image);
    __KXColorProfile* colorProfile() const { return mColorProfile; }
    void setColorProfile(__KXColorProfile* profile);
    __KXDoc* doc() const { return mDoc; }
    void setDoc(__KXDoc* doc);
    _KXRectF origRectAt100() const { return mOrigRectAt100; }
    void setOrigRectAt100(_KXRectF rect) { mOrigRectAt100 = rect; }
    // Integer rectangles are converted and land in the same member as the float overload, so the
    // last call of either wins.
    void setOrigRectAt100(_KXRect rect) { mOrigRectAt100 = KXRectToKXRectF(rect); }
    bool edit() const { return mEdit; }
    void setEdit(bool edit) { mEdit = edit; }
    bool cachePixels() const { return mCachePixels; }
    void setCachePixels(bool cache) { mCachePixels = cache; }
    bool scaledProxy() const { return mScaledProxy; }
    void setScaledProxy(bool scaled) { mScaledProxy = scaled; }
    KXCorePixelPair* mapPixels() const { return mMapPixels; }
    void setMapPixels(KXCorePixelPair* pixels);
    KXCorePixelPair* edgeMapPixels() const { return mEdgeMapPixels; }
    void setEdgeMapPixels(KXCorePixelPair* pixels);
    KXCorePixelPair* hrMapPixels() const { return mHRMapPixels; }
    void setHRMapPixels(KXCorePixelPair* pixels);
    KXCorePixelPair* chromaPixels() const { return mChromaPixels; }
    void setChromaPixels(KXCorePixelPair* pixels);
    __KXImage* mipPixels() const { return mMipPixels; }
    void setMipPixels(__KXImage* pixels);
    float mipScale() const { return mMipScale; }
    // Setting mip pixels does not touch this scale, so new pixels of another size need a new scale
    // too.
    void setMipScale(float scale) { mMipScale = scale; }
    KXMetaDataOrientation orientationHint() const { return mOrientationHint; }
    void setOrientationHint(KXMetaDataOrientation orientation) { mOrientationHint = orientation; }
    _KXRectF docBounds100() const { return mDocBounds100; }
    void setDocBounds100(_KXRectF rect) { mDocBounds100 = rect; }
    // A reference into this object: it shows later setCropInfo calls, so copy it to keep a
    // snapshot.
    const KXCoreStackCropInfo& cropInfo() const { return mCropInfo; }
    void setCropInfo(const KXCoreStackCropInfo& info) { mCropInfo = info; }
    /// The identity until it is set.
    const KXOrientation& transform() const { return mTransform; }
    void setTransform(const KXOrientation& transform) { mTransform = transform; }
    bool orientPixels() const { return mOrientPixels; }
    void setOrientPixels(bool orient) { mOrientPixels = orient; }
    const QString& exploreGuid() const { return mExploreGuid; }
    void setExploreGuid(const QString& guid) { mExploreGuid = guid; }
    KXCorePixelPair* healPixelPair() const { return mHealPixelPair; }
    void setHealPixelPair(KXCorePixelPair* pixels);

    // These tests look at the pointer alone; a pixel pair that is set but holds no pixels still
    // counts as not empty.
    bool isMapEmpty() const { return !mMapPixels; }
    bool isEdgeMapEmpty() const { return !mEdgeMapPixels; }
    bool isHRMapEmpty() const { return !mHRMapPixels; }
    bool isChromaEmpty() const { return !mChromaPixels; }
    bool hasTextureChromaPixels() const;

private:
    KXSharedPtrC<__KXImage> mBaseImage;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    KXSharedPtrC<__KXDoc> mDoc;
    // All zero until set, with no separate flag to tell an unset rectangle from an empty one.
    _KXRectF mOrigRectAt100 {0, 0, 0, 0};
    bool mEdit = false;
    bool mCachePixels = false;
    bool mScaledProxy = false;
    KXSharedPtrCpp<KXCorePixelPair> mMapPixels;
    KXSharedPtrCpp<KXCorePixelPair> mEdgeMapPixels;
    KXSharedPtrCpp<KXCorePixelPair> mHRMapPixels;
    KXSharedPtrCpp<KXCorePixelPair> mChromaPixels;
    KXSharedPtrC<__KXImage> mMipPixels;
    // Starts at 1, so scaling by a value that was not set leaves sizes unchanged.
    float mMipScale = 1;
    KXMetaDataOrientation mOrientationHint = {};
    _KXRectF mDocBounds100 {0, 0, 0, 0};
    KXCoreStackCropInfo mCropInfo;
    KXOrientation mTransform;
    // On unless switched off, unlike the three switches above.
    bool mOrientPixels = true;
    QString mExploreGuid;
    KXSharedPtrCpp<KXCorePixelPair> mHealPixelPair;
};

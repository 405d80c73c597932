#pragma once

#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"

#include <QString>

#include <vector>

// A picture as it was opened or is to be saved: its layers, previews, metadata and colour profile. Its images are
// always upright; the orientation in its metadata says what was done to the file's pixels to make them so. Only RAW
// data is left as the sensor lay.
//
// These are plain records. Any number of threads may read one; changing it needs it to oneself. The functions lend
// what they return and retain what they are given; none takes a null document, layer or mask.

struct __KXCFAImageInfo;
struct __KXDocRawData;
struct __KXLinearImageInfo;

enum KXMaskType : int32_t {
    kKXMaskTypeUnknown = 0,
    kKXMaskTypeLayer = 1, ///< White shows the layer, and black hides it.
};

struct __KXMask final : public CBaseCore {
    _KXRect bounds;
    int depth = 8;
    KXMaskType type = kKXMaskTypeUnknown;
    KXImagePtr image;
};
using KXMaskPtr = KXSharedPtrC<__KXMask>;

enum KXLayerContent : int32_t {
    kKXLayerContentPixels = 0,
    kKXLayerContentColorFill = 1,
};

struct __KXLayer final : public CBaseCore {
    static constexpr uint32_t kNormalBlend = 0x6e6f726d; // 'norm'
    static constexpr int kOpaque = 255;

    CFStringPtr name;
    _KXRect bounds;
    _KXRect origRect100; ///< Its bounds at full size, when the layer is a reduced copy.
    KXColorSpaceType colorSpace = kKXColorSpaceTypeRGB;
    int depth = 8;
    bool hasTransparency = false;
    KXImagePtr image;
    std::vector<KXMaskPtr> masks;
    bool visible = true;
    uint32_t blend = kNormalBlend; ///< The four-character code of a blend mode.
    int opacity = kOpaque;
    KXLayerContent content = kKXLayerContentPixels;
    _KXVec4 fillColor;
    bool target = false; ///< The layer that edits go to.
    /// The archives of the edits that a smart layer carries, each a CFData, and the picture they make.
    CFArrayPtr smartItems;
    KXImagePtr smartImage;
    KXSharedPtrC<__KXDocRawData> rawData;
    KXSharedPtrC<__KXCFAImageInfo> cfaImageInfo;
    KXSharedPtrC<__KXLinearImageInfo> linearImageInfo;
};
using KXLayerPtr = KXSharedPtrC<__KXLayer>;

/// The edit settings that a single-photo document carries.
struct __KXDocPhotoSettings final : public CBaseCore {
    CFDataPtr data;
};
using KXDocPhotoSettingsPtr = KXSharedPtrC<__KXDocPhotoSettings>;

enum KXDocStatus : int32_t {
    kKXDocStatusComplete = 0,
    kKXDocStatusPartiallyLoaded = 1, ///< A file that ended early: what could be read is there.
};

struct __KXDoc final : public CBaseCore {
    static constexpr double kDefaultDensity = 72;

    CFStringPtr name;
    CFURLPtr path;
    KXImageFormatType format = kKXImageFormatUnknown;
    _KXRect bounds;
    _KXRect origRect100; ///< Its bounds at full size, when it is a scaled proxy.
    bool scaledProxy = false;
    KXColorSpaceType colorSpace = kKXColorSpaceTypeRGB;
    int depth = 8;
    int planes = 3;
    KXDensityUnits densityUnit = kKXDensityUnitsNone;
    double densityX = kDefaultDensity;
    double densityY = kDefaultDensity;
    KXColorProfilePtr colorProfile;
    KXMetaDataPtr metadata = KXMetaDataCreate();

    std::vector<KXLayerPtr> layers; ///< The bottom one first.
    KXImagePtr composite;
    KXImagePtr fullSizePreview;
    KXImagePtr intermediatePreview;
    KXImagePtr thumbnail;
    KXSharedPtrC<__KXDocRawData> rawData;

    KXDocStatus status = kKXDocStatusComplete;
    /// Of a file that was partly loaded: what its decoder said of it, in its own words ("Premature end of JPEG file");
    /// empty where it said nothing.
    QString damage;
    bool kxPhoto = false;              ///< A single-photo document.
    bool smartPhoto = false;           ///< Its layers carry edits of their own.
    bool lensCorrectionBurned = false; ///< The pixels already have the lens's corrections.
    KXDocPhotoSettingsPtr photoSettings;
};
using KXDocPtr = KXSharedPtrC<__KXDoc>;

KXMaskPtr KXMaskCreate(_KXRect bounds, int depth);
void KXMaskRelease(__KXMask* mask);
inline _KXRect KXMaskGetBounds(const __KXMask* mask)
{
    return mask->bounds;
}
inline __KXImage* KXMaskGetImage(const __KXMask* mask)
{
    return mask->image;
}
inline void KXMaskSetImage(__KXMask* mask, __KXImage* image)
{
    mask->image = KXRetainC(image);
}
inline void KXMaskSetMaskType(__KXMask* mask, KXMaskType type)
{
    mask->type = type;
}

KXLayerPtr KXLayerCreateWithParams(CFStringRef name, KXColorSpaceType colorSpace, int depth, _KXRect bounds,
                                   bool hasTransparency);
inline _KXRect KXLayerGetBounds(const __KXLayer* layer)
{
    return layer->bounds;
}
inline __KXImage* KXLayerGetImage(const __KXLayer* layer)
{
    return layer->image;
}
/// The layer keeps its place, and takes the size and format of the image.
void KXLayerSetImage(__KXLayer* layer, __KXImage* image);
inline void KXLayerAddMask(__KXLayer* layer, __KXMask* mask)
{
    layer->masks.push_back(KXRetainC(mask));
}
/// The first mask of the type kKXMaskTypeLayer, or null.
__KXMask* KXLayerGetLayerMask(const __KXLayer* layer);
inline bool KXLayerGetVisible(const __KXLayer* layer)
{
    return layer->visible;
}
inline void KXLayerSetVisible(__KXLayer* layer, bool visible)
{
    layer->visible = visible;
}
inline uint32_t KXLayerGetBlend(const __KXLayer* layer)
{
    return layer->blend;
}
inline void KXLayerSetBlend(__KXLayer* layer, uint32_t blend)
{
    layer->blend = blend;
}
/// From 0 to 255.
inline int KXLayerGetOpacity(const __KXLayer* layer)
{
    return layer->opacity;
}
inline void KXLayerSetOpacity(__KXLayer* layer, int opacity)
{
    layer->opacity = opacity;
}

inline _KXRect KXLayerGetOrigRect100(const __KXLayer* layer)
{
    return layer->origRect100;
}
inline void KXLayerSetOrigRect100(__KXLayer* layer, _KXRect rect)
{
    layer->origRect100 = rect;
}
inline KXLayerContent KXLayerGetContent(const __KXLayer* layer)
{
    return layer->content;
}
inline void KXLayerSetContent(__KXLayer* layer, KXLayerContent content)
{
    layer->content = content;
}
/// The colour of a fill layer.
inline _KXVec4 KXLayerGetContentColor(const __KXLayer* layer)
{
    return layer->fillColor;
}
inline void KXLayerSetFillColor(__KXLayer* layer, _KXVec4 color)
{
    layer->fillColor = color;
}
inline bool KXLayerGetTarget(const __KXLayer* layer)
{
    return layer->target;
}
/// Null when the layer has none.
inline CFArrayRef KXLayerGetSmartItems(const __KXLayer* layer)
{
    return layer->smartItems;
}
inline __KXImage* KXLayerGetSmartImage(const __KXLayer* layer)
{
    return layer->smartImage;
}
/// The archive of an item of KXLayerGetSmartItems; null for anything else.
inline CFDataRef KXLayerSmartItemGetData(CFTypeRef item)
{
    return CFCast<CFData>(item);
}
inline __KXDocRawData* KXLayerGetRawData(const __KXLayer* layer)
{
    return layer->rawData;
}
inline void KXLayerSetRawData(__KXLayer* layer, __KXDocRawData* rawData)
{
    layer->rawData = KXRetainC(rawData);
}
inline __KXCFAImageInfo* KXLayerGetCFAImageInfo(const __KXLayer* layer)
{
    return layer->cfaImageInfo;
}
inline void KXLayerSetCFAImageInfo(__KXLayer* layer, __KXCFAImageInfo* info)
{
    layer->cfaImageInfo = KXRetainC(info);
}
inline __KXLinearImageInfo* KXLayerGetLinearImageInfo(const __KXLayer* layer)
{
    return layer->linearImageInfo;
}
inline void KXLayerSetLinearImageInfo(__KXLayer* layer, __KXLinearImageInfo* info)
{
    layer->linearImageInfo = KXRetainC(info);
}

KXDocPtr KXDocCreate();
KXDocPtr KXDocCreateWithParams(_KXRect bounds, KXColorSpaceType colorSpace, int depth, int planes,
                               KXDensityUnits densityUnit, double densityX, double densityY);
/// A document whose one layer is `image`. The profile may be null.
KXDocPtr KXDocCreateWithImage(__KXImage* image, __KXColorProfile* profile);
__KXDoc* KXDocRetain(__KXDoc* doc);
void KXDocRelease(__KXDoc* doc);

/// A copy at `scale` of the document's pixels and previews, for quick editing: its bounds are scaled, and its
/// `origRect100` keeps the full size. RAW data is shared, not scaled.
int KXDocCreateProxyDoc(const __KXDoc* doc, double scale, __KXDoc** proxy);
/// The colour space and the depth of the document and of its layers to come.
int KXDocSetImageMode2(__KXDoc* doc, KXColorSpaceType colorSpace, int depth);

inline CFStringRef KXDocGetName(const __KXDoc* doc)
{
    return doc->name;
}
inline void KXDocSetName(__KXDoc* doc, CFStringRef name)
{
    doc->name = KXRetainC(name);
}
inline CFURLRef KXDocGetPath(const __KXDoc* doc)
{
    return doc->path;
}
inline void KXDocSetPath(__KXDoc* doc, CFURLRef path)
{
    doc->path = KXRetainC(path);
}
inline KXDocStatus KXDocGetStatus(const __KXDoc* doc)
{
    return doc->status;
}
inline const QString& KXDocGetDamage(const __KXDoc* doc)
{
    return doc->damage;
}
inline bool KXDocGetKXPhoto(const __KXDoc* doc)
{
    return doc->kxPhoto;
}
inline bool KXDocGetSmartPhoto(const __KXDoc* doc)
{
    return doc->smartPhoto;
}
inline bool KXDocGetLensCorrectionBurned(const __KXDoc* doc)
{
    return doc->lensCorrectionBurned;
}
/// Null when the document carries none.
inline __KXDocPhotoSettings* KXDocGetPhotoSettings(const __KXDoc* doc)
{
    return doc->photoSettings;
}
inline CFDataRef KXDocPhotoSettingsGetData(const __KXDocPhotoSettings* settings)
{
    return settings ? settings->data.get() : nullptr;
}
inline _KXRect KXDocGetOrigRect100(const __KXDoc* doc)
{
    return doc->origRect100;
}
inline void KXDocSetOrigRect100(__KXDoc* doc, _KXRect rect)
{
    doc->origRect100 = rect;
}
inline bool KXDocGetScaledProxy(const __KXDoc* doc)
{
    return doc->scaledProxy;
}
inline void KXDocSetScaledProxy(__KXDoc* doc, bool proxy)
{
    doc->scaledProxy = proxy;
}
inline KXDensityUnits KXDocGetDensityUnit(const __KXDoc* doc)
{
    return doc->densityUnit;
}
inline double KXDocGetDensityX(const __KXDoc* doc)
{
    return doc->densityX;
}
inline double KXDocGetDensityY(const __KXDoc* doc)
{
    return doc->densityY;
}
inline KXImageFormatType KXDocGetImageFormat(const __KXDoc* doc)
{
    return doc->format;
}
inline _KXRect KXDocGetBounds(const __KXDoc* doc)
{
    return doc->bounds;
}
inline void KXDocSetBounds(__KXDoc* doc, _KXRect bounds)
{
    doc->bounds = bounds;
}
inline KXColorSpaceType KXDocGetColorSpaceType(const __KXDoc* doc)
{
    return doc->colorSpace;
}
inline int KXDocGetDepth(const __KXDoc* doc)
{
    return doc->depth;
}
inline int KXDocGetImagePlanes(const __KXDoc* doc)
{
    return doc->planes;
}
inline __KXColorProfile* KXDocGetColorProfile(const __KXDoc* doc)
{
    return doc->colorProfile;
}
inline void KXDocSetColorProfile(__KXDoc* doc, __KXColorProfile* profile)
{
    doc->colorProfile = KXRetainC(profile);
}
inline __KXMetaData* KXDocGetMetaData(const __KXDoc* doc)
{
    return doc->metadata;
}
inline void KXDocSetMetaData(__KXDoc* doc, __KXMetaData* metadata)
{
    doc->metadata = KXRetainC(metadata);
}
/// `rawData` is borrowed, and null for a document that has none.
int KXDocGetRawData(const __KXDoc* doc, __KXDocRawData** rawData);
inline void KXDocSetRawData(__KXDoc* doc, __KXDocRawData* rawData)
{
    doc->rawData = KXRetainC(rawData);
}

inline const std::vector<KXLayerPtr>& KXDocGetLayers(const __KXDoc* doc)
{
    return doc->layers;
}
inline int KXDocGetLayerCount(const __KXDoc* doc)
{
    return int(doc->layers.size());
}
/// Null when there is no such layer.
__KXLayer* KXDocGetLayerAtIndex(const __KXDoc* doc, int index);
/// An index that no layer has, such as -1, puts it on top.
int KXDocAddLayer(__KXDoc* doc, __KXLayer* layer, int index = -1);
/// Adds a layer of the document's format, without pixels.
__KXLayer* KXDocAddLayerParams(__KXDoc* doc, CFStringRef name, _KXRect bounds, bool hasTransparency, int index = -1);
inline void KXDocRemoveAllLayers(__KXDoc* doc)
{
    doc->layers.clear();
}

inline __KXImage* KXDocGetCompositeImage(const __KXDoc* doc)
{
    return doc->composite;
}
inline void KXDocSetCompositeImage(__KXDoc* doc, __KXImage* image)
{
    doc->composite = KXRetainC(image);
}
inline __KXImage* KXDocGetFullSizePreview(const __KXDoc* doc)
{
    return doc->fullSizePreview;
}
inline void KXDocSetFullSizePreview(__KXDoc* doc, __KXImage* image)
{
    doc->fullSizePreview = KXRetainC(image);
}
inline __KXImage* KXDocGetIntermediatePreview(const __KXDoc* doc)
{
    return doc->intermediatePreview;
}
inline void KXDocSetIntermediatePreview(__KXDoc* doc, __KXImage* image)
{
    doc->intermediatePreview = KXRetainC(image);
}
inline __KXImage* KXDocGetThumbnail(const __KXDoc* doc)
{
    return doc->thumbnail;
}
inline void KXDocSetThumbnail(__KXDoc* doc, __KXImage* image)
{
    doc->thumbnail = KXRetainC(image);
}

__KXImage* KXDocGetCompositeOrFirstLayerImage(const __KXDoc* doc);
/// The document's own pixels, or else the largest of its previews.
__KXImage* KXDocGetBestPreview(const __KXDoc* doc);

#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImageGraph.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QGenericMatrix>
#include <QMatrix4x4>
#include <QRectF>
#include <QString>

#include <list>
#include <string>
#include <vector>

class KXQtPath;
class KXStopwatch;
struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
struct __KXLayer;
struct __KXProgress;
struct __KXStream;

/// How `KXCoreImageUtils::alignImages` aligns a series of photos.
struct KXImageAlignParams {
    /// 0 translation, 1 rotation and translation, 2 affine, 3 homography; any other value is translation.
    int32_t motionType = 1;
    /// Features are found, and the refinement runs, on copies reduced by this factor; at least 1.
    int32_t downscale = 1;
    int32_t eccMaxIterations = 100;
    double eccEpsilon = 1e-5;
    /// Pyramid levels of the feature detector; 8 when not positive.
    int32_t orbLevels = 8;
};

/// Functions that the engine, the filters and their users share. Any thread may call them.
class KXCoreImageUtils {
public:
    // Every operation is static; an instance holds nothing.
    KXCoreImageUtils() = default;
    KXCoreImageUtils(const KXCoreImageUtils&) = default;
    KXCoreImageUtils& operator=(const KXCoreImageUtils&) = default;
    virtual ~KXCoreImageUtils() = default;

    // Geometry (KXCoreImageUtils_Geometry.cpp).

    static QRectF KXRectFToQRectF(_KXRectF rect) { return {rect.x, rect.y, rect.width, rect.height}; }
    static _KXRectF QRectFToKXRectF(const QRectF& rect)
    {
        return {float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height())};
    }
    static QPointF KXPointFToQPointF(const _KXPointF& point) { return {point.x, point.y}; }
    static _KXPointF QPointFToKXPointF(const QPointF& point) { return {float(point.x()), float(point.y())}; }
    static QMatrix4x4 KXMatrix4x4FToQMatrix4x4(const _KXMatrix4x4F& matrix);
    static _KXMatrix4x4F QMatrix4x4ToKXMatrix4x4F(const QMatrix4x4& matrix);

    static _KXPointF KXPointFMap(const QMatrix4x4& matrix, const _KXPointF& point);
    /// The bounds of the mapped corners.
    static _KXRectF KXRectFMap(const QMatrix4x4& matrix, _KXRectF rect);

    /// A value that is absent, or no matrix, reads as the identity.
    static void CFDictionarySetValueQMatrix4x4(CFMutableDictionaryRef dictionary, CFStringRef key,
                                               const QMatrix4x4& matrix);
    static QMatrix4x4 CFDictionaryGetValueQMatrix4x4(CFDictionaryRef dictionary, CFStringRef key);

    /// The largest rectangle with the centre and shape of `rect` that fits inside `rect` turned about its centre.
    static _KXRectF KXRectFRotatedCenterCrop(_KXRectF rect, float degrees);
    /// Rotates, divides by `scale`, and negates the first or the second column.
    static QGenericMatrix<2, 2, float> makeResize(bool flipX, bool flipY, float degrees, const _KXPointF& scale);
    /// The perspective transform between corresponding corners; the identity when there is none.
    static QMatrix4x4 calcTransformFromQuadToQuad(_KXQuad from, _KXQuad to);

    /// The form in which logs and dumps show a rectangle.
    static std::string extentStringFromRect(_KXRectF rect);
    static std::string stringFromQRectF(const QRectF& rect);
    static std::string stringFromKXPointF(_KXPointF point);
    static QString createDescription(_KXRectF rect);

    // Graphs (KXCoreImageUtils_Graph.cpp).

    /// Stands at the `from` end of the one edge that leads to a filter without inputs.
    static KXCoreImage* const kNullImage;
    static bool isNullImage(const KXCoreImage* image) { return image == kNullImage; }

    /// Adds the edges below `image` to `graph`.
    static int createGraphForImage(KXCoreImage* image, KXCoreImageGraph& graph);
    static KXCoreImageGraph addGraph(const KXCoreImageGraph& a, const KXCoreImageGraph& b);
    static KXCoreImageGraph subtractGraph(const KXCoreImageGraph& a, const KXCoreImageGraph& b);
    static KXCoreImageGraph invertGraph(const KXCoreImageGraph& graph);
    static int createAdjacentEdgeMap(const KXCoreImageGraph& graph, KXCoreAdjacentEdgeMap& adjacency);

    static ImageSet imageSet(const KXCoreImageGraph& graph);
    /// The images that have a texture.
    static ImageSet cachedImageSet(const KXCoreImageGraph& graph);
    /// The images that feed no other.
    static ImageSet rootImageSet(const KXCoreImageGraph& graph);
    /// The images that no other feeds. The image of a filter without inputs isn't one.
    static ImageSet leafImageSet(const KXCoreImageGraph& graph);
    static bool isRootImage(KXCoreImage* image, const KXCoreImageGraph& graph);
    static bool isLeafImage(KXCoreImage* image, const KXCoreImageGraph& graph);
    static ImageSet subtractSet(const ImageSet& a, const ImageSet& b);

    /// The edges that the graph's root still needs when the `ready` images need no inputs. Fails, and gives the whole
    /// graph, unless it is empty or has exactly one root.
    static int reduceGraph(const KXCoreImageGraph& graph, const ImageSet& ready, KXCoreImageGraph& reduced);
    static int reduceCachedImageGraph(const KXCoreImageGraph& graph, KXCoreImageGraph& reduced);

    /// Lists the ends of the edges, null ones included, each after all that feed it. Returns false, and leaves out what
    /// depends on it, when there is a cycle.
    static bool orderImages(const KXCoreImageGraph& graph, std::vector<KXCoreImage*>& order);
    static void logCycle(KXCoreImage* root);
    /// Every edge that leaves an image comes after every edge that enters it.
    static std::list<EDGE> sortGraphTopological(const KXCoreImageGraph& graph);
    static std::vector<KXCoreImage*> topoSortedImageVec(const KXCoreImageGraph& graph);
    static std::list<EDGE> sortGraphBreadthFirst(const KXCoreImageGraph& graph);
    static std::list<EDGE> sortGraphDepthFirst(const KXCoreImageGraph& graph);

    // Switches, limits and dump folders (KXCoreImageUtils.cpp).

    /// A size must be below the device's limit, while a rectangle may equal it.
    static bool canUseTexture(const _KXVec3& size);
    static bool canUseTexture(_KXSize size);
    static bool canUseTextureForR(_KXRectF rect);
    /// Whether every filter below the image has a GPU path.
    static bool imageCanUseGPU(KXCoreImage* image);
    static int packAlignmentFromPlanes(int planes) { return planes == 4 ? 4 : 1; }

    static bool threeChannelImages();
    static void setThreeChannelImages(bool enabled);
    /// False whenever GPU rendering is off.
    static bool useBasePixelTextures();
    static void setUseBasePixelTextures(bool enabled);

    /// "+raw" in the home folder, which is created.
    static QString dumpPath(bool nativeSeparators);
    /// A folder for one frame and thread in "+raw". It is created only where "+raw" exists.
    static QString dumpPath2(int frame, bool nativeSeparators);

    // Dumps and profiling (KXCoreImageUtils_Dumps.cpp).

    /// Write a Graphviz file. A null name is replaced by one made from the address.
    static int dumpDotFileForGraphUTF8(const KXCoreImageGraph& graph, const char* name, const char* folder);
    static int dumpDotFileForImageUTF8(KXCoreImage* image, const char* name, const char* folder);
    /// Renders the image on the GPU and writes it to a file.
    static int dumpImageUTF8(KXCoreImage* image, const char* path);

    // Hooks for a GPU profiler. They record nothing.
    static void beginFrameCapture() {}
    static void endFrameCapture() {}
    static uint64_t startPerfMarker(const char*, unsigned = 0) { return 0; }
    static void endPerfMarker(uint64_t) {}
    static float expectedImageRenderTimeMS(KXCoreImage*, _KXSize) { return 0; }
    static KXStopwatch& globalSW();

    // Alignment (KXCoreImageUtils_Align.cpp).

    /// Aligns photos of one scene, of equal bounds, to a reference photo: transform i carries a point of image i to
    /// the matching point of the reference. A reference index that names no image is chosen, and written back. Error i
    /// is 0 for the reference, the share of unmatched features for an aligned image, and the largest float for one
    /// that could not be aligned. Runs on the calling thread.
    static int alignImages(KXImageAlignParams params, const std::vector<__KXImage*>& images, int& reference,
                           std::vector<QMatrix4x4>& transforms, std::vector<float>& errors);
    /// The same for the CPU images behind lazy images.
    static int alignImages(KXImageAlignParams params, const std::vector<KXCoreImage*>& images, int& reference,
                           std::vector<QMatrix4x4>& transforms, std::vector<float>& errors);

    // Files and resources (KXCoreImageUtils_Files.cpp). Outputs are cleared first.

    /// The bytes of a file, or of a Qt resource such as ":/name". A file that can't be opened gives Qt's error number
    /// for it; one that can't be read whole gives that number, or kKXErrBadData when Qt reports none.
    static int createDataFromResource(const QString& path, KXSharedPtrC<const CFData>& out);
    static int createStreamFromResource(const QString& path, KXSharedPtrC<__KXStream>& out);
    /// Opens a file or a Qt resource as a document, without metadata or thumbnail.
    static int createDocFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                 KXSharedPtrC<__KXDoc>& out);
    /// The composite of a flat document, or the first layer of a layered one, and the document's profile if any.
    static int createImageFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                   KXSharedPtrC<__KXImage>& image, KXSharedPtrC<__KXColorProfile>& profile);
    static int createKXCoreImageFromFile(const KXQtPath& path, bool load16Bit, bool addTransparency,
                                         KXSharedPtrCpp<KXCoreImage>& out);
    /// The path of `name` in the user's pictures folder.
    static int picturePath(const QString& name, KXQtPath& out);
    /// Flattens layers, the bottom one first, over `bounds` with their opacities, blend modes and masks, and renders
    /// the result at once. No layers give no image. The layers' images are left at the origins they had.
    static int createCompositePixels(const std::vector<__KXLayer*>& layers, _KXRect bounds, int, bool useGPU,
                                     __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    /// Flattens the document's visible layers over its bounds.
    static int createCompositePixels(__KXDoc* doc, int threads, bool useGPU, __KXProgress* progress,
                                     KXSharedPtrC<__KXImage>& out);

    // Derived images (KXCoreImageUtils_Derived.cpp).

    /// The image over a checkerboard that fills `rect`.
    static int createImageWithCheckerBoard(const _KXRectF& rect, KXCoreImage* image, KXSharedPtrCpp<KXCoreImage>& out);
    /// The image converted through the profile's colour cube, or through `colorCube`.
    static int createImageWithColorProfile(KXCoreImage* image, __KXColorProfile* profile,
                                           KXSharedPtrCpp<KXCoreImage>& out);
    static int createImageWithColorProfile(KXCoreImage* image, __KXColorProfile* profile, CFDataRef colorCube,
                                           KXSharedPtrCpp<KXCoreImage>& out);
    static int createScaledImage(KXCoreImage* image, float scale, KXSharedPtrCpp<KXCoreImage>& out);
    /// Renders a sharpened copy, which the caller owns. Made to be given to `KXImageSetSharpenPixelsCB`.
    static int CreateSharpenedProxyPixels(__KXImage* source, int threads, bool, __KXImage** out);

protected:
    static std::string graphvizStringForImage(KXCoreImage* image);
};

/// A matrix is stored as data: sixteen floats, row by row.
template <>
struct CFValueTraits<QMatrix4x4> {
    static CFTypePtr make(const QMatrix4x4& matrix);
    static std::optional<QMatrix4x4> read(CFTypeRef object);
};

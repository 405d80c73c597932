#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

class KXCoreFilterBrushMask;
class KXCoreImage;
class KXCorePixelPair;
struct __KXImage;
struct __KXProgress;

/// Turns keep strokes and drop strokes into a mask of the photo, and refines a rough mask along its edges. A mask
/// bundle makes one for a single computation, on one thread; renders wait for the pixel creator.
class KXCoreStackQuickMask : public CBaseCore {
public:
    /// The widest the strokes are worked on.
    static constexpr float kMaxWorkingWidth = 2000;

    KXCoreStackQuickMask();
    ~KXCoreStackQuickMask() override;

    void setKeepPixels(__KXImage* pixels);
    void setDropPixels(__KXImage* pixels);
    void setImagePixels(__KXImage* pixels);
    void setApplyScale(float scale) { mApplyScale = scale; }

    static float calcScale(_KXRectF rect, float scale);
    /// The strokes over an empty mask, cut to `rect`; `out` is the caller's.
    int createBrushImage(KXCoreFilterBrushMask* mask, float scale, _KXRectF rect, KXCoreImage*& out);
    int createBrushPixels(KXCoreFilterBrushMask* keep, KXCoreFilterBrushMask* drop, float scale, _KXRectF rect,
                          bool gpu, int threads, __KXImage*& keepOut, __KXImage*& dropOut);
    /// The mask of the keep and drop pixels over the image pixels, 16-bit, at the apply scale.
    int createMaskPixels(KXCorePixelPair*& out);
    int createRefinedMask(KXCorePixelPair* mask, __KXImage* image, bool gpu, int threads, __KXProgress* progress,
                          KXCorePixelPair*& out);

protected:
    KXSharedPtrCpp<KXCoreImage> createImageFromPixels(__KXImage* image, float scale);
    int createImagePixels(__KXImage* image, __KXImage*& out);
    /// 127 under a keep stroke, else 255 under a drop stroke, else 0.
    int createMaskSourcePixels(__KXImage* keep, __KXImage* drop, __KXImage*& out);
    int createStrokeFromBlurredImage(__KXImage* image, __KXImage*& out);
    int renderImage(KXCoreImage* image, bool gpu, int threads, __KXImage*& out);

private:
    KXSharedPtrC<__KXImage> mKeepPixels;
    KXSharedPtrC<__KXImage> mDropPixels;
    KXSharedPtrC<__KXImage> mImagePixels;
    float mApplyScale = 1;
};

/*
 * Computes where the handles and guide lines of gradient models lie on screen and hands them to
 * the kernel or the CPU routine. A subclass's select() says which stack controller, model and
 * listed models count; calcOverlayParams() maps them through the stack and the view layer into
 * drawing-space pixels, and outputImage() stores the result in mParams. handles() then turns
 * mParams into the form that both renderers read. The order matters: rendering uses the stored
 * result, so edits to a model or view show only after outputImage() is called again.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGradientLensOverlay.h"

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayTarget.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"
#include "Platform/Effects/KXEffectsOverlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

enum ShapeFamily { kFamilyGradient, kFamilyReflected, kFamilyRadial };

// The inverted shapes share the geometry of the plain ones. Any value not tested here counts as
// radial, so handles() checks the radial shapes again before it draws an ellipse.
ShapeFamily familyOf(uint32_t shape)
{
    if (shape == kKXBugShapeGradient || shape == kKXBugShapeGradientInverted)
        return kFamilyGradient;
    if (shape == kKXBugShapeReflected || shape == kKXBugShapeReflectedInverted)
        return kFamilyReflected;
    return kFamilyRadial;
}

// Moves a by k times b; a negative k goes the opposite way, which gives the two sides of a centre
// from one normal.
_KXPointF add(_KXPointF a, _KXPointF b, float k)
{
    return {a.x + b.x * k, a.y + b.y * k};
}

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBugOverlayBase::outputImage()
{
    // The bundle and the view are read here, through pointers that are only lent, and the numbers
    // are kept. handles() later works from mParams without going back to either.
    mParams = calcOverlayParams(mParentView, select());
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterBugOverlayBase::copyOverlay(const KXCoreFilterBugOverlayBase& source)
{
    mTargetBundle = source.mTargetBundle;
    mParentView = source.mParentView;
    mImageBounds = source.mImageBounds;
    // The computed geometry goes along with its sources, so the copy can draw the same handles
    // before its own outputImage() has run.
    mParams = source.mParams;
}

_KXPointF KXCoreFilterBugOverlayBase::centerInDrawingSpace(IKXCoreOverlayLayer* view, IKXCoreStackCtrlr* ctrlr,
                                                           __KXPreviewBugModel* bug) const
{
    const float mag = view ? view->overlayImageMag() : 1;
    // The magnification is split into a part up to 1 and a part from 1, whose product is the
    // whole: 0.5 gives 0.5 and 1, while 2 gives 1 and 2. The reducing part is applied before
    // worldToLocal() and the enlarging part after it.
    const float lo = std::min(mag, 1.0f);
    const float hi = std::max(mag, 1.0f);
    const _KXPointF relative = KXPreviewBugModelGetBugCenterRI(bug);
    const _KXRectF b = mImageBounds;
    // The model stores its centre as fractions of the image bounds: (0.5, 0.25) on a 4000 x 3000
    // image at the origin is (2000, 750). The stack mapping must come next, since it works on
    // positions in unscaled image pixels.
    _KXPointF q {b.x + relative.x * b.width, b.y + relative.y * b.height};
    if (ctrlr)
        q = ctrlr->mapPointForward(q, kKXCoreStackMapPointLevelAll);
    q = {q.x * lo, q.y * lo};
    if (view)
        q = view->worldToLocal(q);
    return {q.x * hi, q.y * hi};
}

KXCoreFilterBugOverlayBase::OverlayParams
KXCoreFilterBugOverlayBase::calcOverlayParams(IKXCoreOverlayLayer* view, const Selection& selection) const
{
    OverlayParams params;
    IKXCoreStackCtrlr* ctrlr = selection.ctrlr;
    // Without a stack controller nothing can be mapped, so the parameters go back as constructed,
    // with neither a model nor centre rings added.
    if (!ctrlr)
        return params;
    const float mag = view ? view->overlayImageMag() : 1;
    params.magnification = mag;
    const float s = ctrlr->scalingFactorForward(kKXCoreStackMapPointLevelAll);
    // Only the size of this rectangle is used. The models give extents as fractions of half the
    // image: 4000 pixels wide at magnification 0.5 and stack scale 1 gives a halfW of 1000.
    const _KXRectF scaled = KXRectFScale(mImageBounds, mag * s);
    const float halfW = scaled.width / 2;
    const float halfH = scaled.height / 2;
    const float dpr = view ? view->devicePixelRatio() : 1;
    params.devicePixelRatio = dpr;
    // Handle sizes follow the device pixel ratio and not the magnification, so they stay the same
    // on screen while zooming. At a ratio of 2 the radii are 30, 16 and 10 pixels.
    params.centerHandleRadius = 15 * dpr;
    params.rotationHandleRadius = 8 * dpr;
    params.gripRadius = 5 * dpr;

    if (__KXPreviewBugModel* bug = selection.bug) {
        params.hasBug = true;
        params.selectedIndex = selection.selectedIndex;
        params.shape = selection.shape;
        // The offset is added before the mapping, so the stack turns the final angle and not the
        // model's raw one.
        const float a = ctrlr->mapAngleForward(KXPreviewBugModelGetRotationAngle(bug) + selection.angleOffset,
                                               kKXCoreStackMapPointLevelAll);
        params.angle = a;
        const float c = std::cos(a);
        const float sn = std::sin(a);
        // With y growing downwards, the minus sign makes a positive angle turn anticlockwise on
        // screen. The normal is perpendicular to the direction; at angle 0 they are (1, 0) and (0,
        // 1). The matrix holds the two as its rows, so all three must change together.
        params.direction = {c, -sn};
        params.normal = {sn, c};
        params.rotation = {{c, -sn, sn, c}};
        params.center = centerInDrawingSpace(view, ctrlr, bug);
        // At a device pixel ratio of 2 the rotation handle sits 136 pixels from the centre,
        // whatever the size of the gradient.
        params.rotationHandle = add(params.center, params.direction, 68 * dpr);
        switch (familyOf(params.shape)) {
        case kFamilyGradient: {
            // One feather distance serves both sides, so the two extent points lie symmetrically
            // about the centre.
            const float f = KXPreviewBugModelGetFeatherAmountPercent(bug) * halfH;
            params.featherDistance = f;
            params.extentPoints[0] = add(params.center, params.normal, -f);
            params.extentPoints[1] = add(params.center, params.normal, f);
            break;
        }
        case kFamilyReflected: {
            // Distances run along the normal, so those on the top side are negative. The feather
            // is added outside the extent: with top 0.2, a top feather of 0.1 and halfH 500, the
            // inner line is at -100 and the outer at -150. The two sides are independent.
            const float top = KXPreviewBugModelGetVertTopExtentPercent(bug);
            const float bottom = KXPreviewBugModelGetVertBotExtentPercent(bug);
            params.topExtent = -top * halfH;
            params.bottomExtent = bottom * halfH;
            params.topFeather = -(top + KXPreviewBugModelGetTopFeatherPercent(bug)) * halfH;
            params.bottomFeather = (bottom + KXPreviewBugModelGetBotFeatherPercent(bug)) * halfH;
            params.extentPoints[0] = add(params.center, params.normal, params.topExtent);
            params.extentPoints[1] = add(params.center, params.normal, params.bottomExtent);
            params.outerExtentPoints[0] = add(params.center, params.normal, params.topFeather);
            params.outerExtentPoints[1] = add(params.center, params.normal, params.bottomFeather);
            break;
        }
        case kFamilyRadial: {
            // Inner radii first, then outer, each pair horizontal before vertical. The feather is
            // added to the fractions, so its width in pixels differs by axis: 0.1 with half sizes
            // of 1000 and 750 adds 100 across and 75 down.
            const float h = KXPreviewBugModelGetHorzRadiusPercent(bug);
            const float v = KXPreviewBugModelGetVertExtentPercent(bug);
            const float f = KXPreviewBugModelGetFeatherAmountPercent(bug);
            params.radii[0] = h * halfW;
            params.radii[1] = v * halfH;
            params.radii[2] = (h + f) * halfW;
            params.radii[3] = (v + f) * halfH;
            break;
        }
        }
    }
    // The listed models get a centre each, apart from the full handles of the selected one. The
    // list is kept whole here; handles() cuts it to what the kernels hold.
    for (__KXPreviewBugModel* listed : selection.listed)
        params.centerHandles.push_back(centerInDrawingSpace(view, ctrlr, listed));
    params.handleCount = int(params.centerHandles.size());
    return params;
}

KXEffectsBugHandles KXCoreFilterBugOverlayBase::handles() const
{
    const OverlayParams& p = mParams;
    const float dpr = p.devicePixelRatio;
    KXEffectsBugHandles handles;
    // The drawing space begins at the canvas image's corner.
    const _KXRectF canvas = inputExtent();
    // Subtracts the canvas corner from image positions: a canvas at (100, 50) gives an offset of
    // (-100, -50).
    handles.drawOffset = {-canvas.x, -canvas.y};
    // Matches the enlarging part in centerInDrawingSpace(): 2 stays 2, and a reduced view at 0.5
    // gives 1.
    handles.magnify = std::max(p.magnification, 1.0f);
    handles.invThickness = 1 / dpr;
    // The listed bugs' rings take the centre handle's radius even when no bug has full handles.
    handles.handleRadiuses = {p.centerHandleRadius, p.rotationHandleRadius, p.gripRadius};
    if (p.hasBug) {
        handles.rotation = p.rotation;
        handles.direction = p.direction;
        handles.normal = p.normal;
        handles.handleCenters = {p.center.x, p.center.y, p.rotationHandle.x, p.rotationHandle.y};
        // Packs two points into one vector as x, y, x, y, the layout shared by the inner and outer
        // extents.
        const auto pair = [](const _KXPointF* points) {
            return _KXVec4F {points[0].x, points[0].y, points[1].x, points[1].y};
        };
        switch (familyOf(p.shape)) {
        case kFamilyGradient:
            handles.shape = KXEffectsBugHandles::kGradient;
            handles.extent = pair(p.extentPoints);
            break;
        case kFamilyReflected:
            handles.shape = KXEffectsBugHandles::kReflected;
            handles.extent = pair(p.extentPoints);
            handles.outerExtent = pair(p.outerExtentPoints);
            break;
        case kFamilyRadial:
            // A shape that familyOf() merely fell back on gets no ellipse: handles.shape keeps its
            // initial value, although the rotation and centres above are already filled in.
            if (p.shape == kKXBugShapeRadial || p.shape == kKXBugShapeRadialInverted) {
                handles.shape = KXEffectsBugHandles::kRadial;
                handles.radiuses = {p.radii[0], p.radii[1], p.radii[2], p.radii[3]};
            }
            break;
        }
    }
    // The kernels hold six centres: more bugs than that show only their first six rings.
    const size_t count = std::min(p.centerHandles.size(), size_t(kMaxCenterHandles));
    handles.centerHandles.assign(p.centerHandles.begin(), p.centerHandles.begin() + long(count));
    lineColors(handles.lineInner, handles.lineOuter);
    return handles;
}

void KXCoreFilterBugOverlayBase::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsBugHandles h = handles();
    uniforms.set("uDrawOffset", h.drawOffset);
    uniforms.set("uMagnify", h.magnify);
    uniforms.set("uInvThickness", h.invThickness);
    uniforms.set("uHandleRadiuses", h.handleRadiuses);
    // The geometry is sent only when there is a shape to draw. uShape itself is set in every case,
    // since it tells the kernel whether these values count.
    if (h.shape != KXEffectsBugHandles::kNone) {
        uniforms.set("uRotation", h.rotation);
        uniforms.set("uDirection", h.direction);
        uniforms.set("uNormal", h.normal);
        uniforms.set("uHandleCenters", h.handleCenters);
        uniforms.set("uExtent", h.extent);
        uniforms.set("uOuterExtent", h.outerExtent);
        uniforms.set("uRadiuses", h.radiuses);
    }
    uniforms.set("uShape", h.shape);
    // The array is sent at its full length, padded with zeros, and uBugCount says how many entries
    // are real. The copy fits because handles() has already limited the list to kMaxCenterHandles.
    std::vector<_KXVec2F> centres(size_t(kMaxCenterHandles), _KXVec2F {0, 0});
    std::copy(h.centerHandles.begin(), h.centerHandles.end(), centres.begin());
    uniforms.set("uBugCount", int(h.centerHandles.size()));
    uniforms.set("uCenterHandles", std::span<const _KXVec2F>(centres));
    uniforms.set("uLineColorInner", h.lineInner);
    uniforms.set("uLineColorOuter", h.lineOuter);
}

int KXCoreFilterBugOverlayBase::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // Takes handles() afresh from the same stored parameters as the kernel, so outputImage() must
    // have run, or the geometry been copied, before this is called.
    return KX_LOGGED(KXEffectsBugHandlesOverlay(inputPixels(), destination, &integerRect, progress, handles()));
}

const KXFilterDefinition KXCoreFilterGradientLensOverlay::kDefinition {
    .className = "KXCoreFilterGradientLensOverlay",
    .displayName = "GradientLens",
    .name = "GradientLens",
    .title = "GRADIENT LENS OVERLAY",
    .params = {overlayRectParam(kKXMaskBugExtent, "Extent")},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(GradientLensOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterGradientLensOverlay);

// Treats its one model as a plain gradient whatever shape the model itself holds. Without a model
// the list stays empty and only the controller is passed on.
KXCoreFilterBugOverlayBase::Selection KXCoreFilterGradientLensOverlay::select() const
{
    Selection selection;
    selection.ctrlr = targetBundle() ? targetBundle()->stackCtrlr() : nullptr;
    selection.bug = mTargetBug;
    selection.selectedIndex = 1;
    selection.shape = kKXBugShapeGradient;
    // A quarter turn: if the model's angle is 0 and the stack leaves angles alone, the direction
    // becomes (0, 1), so the line runs down the image and the extents lie to its left and right.
    selection.angleOffset = -std::numbers::pi_v<float> / 2;
    if (mTargetBug)
        selection.listed.push_back(mTargetBug);
    return selection;
}

void KXCoreFilterGradientLensOverlay::lineColors(_KXVec4F& inner, _KXVec4F& outer) const
{
    // Inner and outer lines are both opaque cyan, so the two are told apart by position alone.
    inner = {0, 1, 1, 1};
    outer = {0, 1, 1, 1};
}

void KXCoreFilterGradientLensOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterGradientLensOverlay* source = copyBase(from)) {
        copyOverlay(*source);
        // The copy points at the same model as the source, so later edits to that model affect
        // both at their next outputImage().
        mTargetBug = source->mTargetBug;
    }
}

std::string KXCoreFilterGradientLensOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("GRADIENT LENS OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

const KXFilterDefinition KXCoreFilterMaskBugOverlay::kDefinition {
    .className = "KXCoreFilterMaskBugOverlay",
    .displayName = "MaskBugOverlay",
    .name = "MaskBugOverlay",
    .title = "MASK BUG OVERLAY",
    .params = {overlayRectParam(kKXMaskBugExtent, "Extent")},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(MaskBugOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMaskBugOverlay);

// Works in two modes: on one given model, or on all the models of the bundle with full handles for
// its selected one. Both need the bundle, because the stack controller comes from it; without a
// bundle the empty selection leads to no handles.
KXCoreFilterBugOverlayBase::Selection KXCoreFilterMaskBugOverlay::select() const
{
    Selection selection;
    IKXCoreOverlayTarget* bundle = targetBundle();
    if (!bundle)
        return selection;
    selection.ctrlr = bundle->stackCtrlr();
    // The bundle's own selection and list are ignored here, and the single model always has index
    // 0.
    if (mSingleModel) {
        selection.bug = mTargetModel;
        selection.selectedIndex = 0;
        if (mTargetModel)
            selection.listed.push_back(mTargetModel);
    } else {
        selection.bug = bundle->selectedBug();
        // -1 stands for no selection, the same answer that the bundle gives for a model it does
        // not hold.
        selection.selectedIndex = selection.bug ? bundle->indexOfBug(selection.bug) : -1;
        for (int index = 0; index < bundle->bugCount(); ++index) {
            // Null entries are skipped, so a position in the listed models can be lower than the
            // model's index in the bundle.
            if (__KXPreviewBugModel* bug = bundle->bugModelAtIndex(index))
                selection.listed.push_back(bug);
        }
    }
    // The shape is read only from a real model; otherwise it keeps the default of Selection.
    if (selection.bug)
        selection.shape = KXPreviewBugModelGetBugShape(selection.bug);
    return selection;
}

void KXCoreFilterMaskBugOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterMaskBugOverlay* source = copyBase(from)) {
        // The mode and the model are carried along with the shared geometry; without them the next
        // outputImage() of the copy could select other models than the source does.
        copyOverlay(*source);
        mTargetModel = source->mTargetModel;
        mSingleModel = source->mSingleModel;
    }
}

std::string KXCoreFilterMaskBugOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("MASK BUG OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

/*
 * Renders the geometry correction of a layer in one of two modes, which isLegacy() picks from item
 * 8. Setters store values in the item filters, then drop cached images and the controller's point
 * map, mostly through childChanged(). A render goes through _createFiltersImage(), which either
 * runs the parametric keystone alone or chains the older filters, each step taking the previous
 * one's output and bounds. The aspect and shift/rise items serve as storage and as render filters,
 * so a render must put their stored values back before it ends.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTransform.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterKeystone.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterParametricKeystone.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterPerspectiveTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverSpot.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

#include <cfloat>
#include <cmath>

namespace {

// Both key tables run top left, top right, bottom left, bottom right, the order of the corners
// array in keystoneCorners(), which pairs them by index.
constexpr CFStringRef kParametricCorners[] {kKXParametricKeystoneTopLeft, kKXParametricKeystoneTopRight,
                                            kKXParametricKeystoneBottomLeft, kKXParametricKeystoneBottomRight};
constexpr CFStringRef kLegacyCorners[] {kKXKeystoneTL, kKXKeystoneTR, kKXKeystoneBL, kKXKeystoneBR};
constexpr _KXPointF kUnset {FLT_MAX, FLT_MAX};
// Entry i is the class of item kAspect + i: aspect, shift/rise, keystone, parametric keystone.
// loadInfo() depends on this order to put each filter at its index.
const char* const kAppendedClasses[] {"KXCoreFilterAffineTransform", "KXCoreFilterAffineTransform",
                                      "KXCoreFilterKeystone", "KXCoreFilterParametricKeystone"};

bool isUnset(_KXPointF point)
{
    // Exact comparison is right here because the marker is assigned from a constant, not computed.
    // A point with just one coordinate at FLT_MAX counts as set.
    return point.x == FLT_MAX && point.y == FLT_MAX;
}

/// `matrix` about the centre of `bounds`.
QMatrix4x4 aboutCentre(_KXRectF bounds, float sx, float sy)
{
    const float cx = bounds.x + bounds.width / 2, cy = bounds.y + bounds.height / 2;
    QMatrix4x4 matrix;
    // QMatrix4x4 multiplies each call on the right, so a point meets these in reverse: moved by
    // minus the centre, scaled, moved back. For bounds 0, 0, 200, 100 and a scale of 2, the centre
    // (100, 50) stays put and (0, 0) goes to (-100, -50).
    matrix.translate(cx, cy);
    matrix.scale(sx, sy);
    matrix.translate(-cx, -cy);
    return matrix;
}

} // namespace

// The develop catalogue's definition adds the parametric keystone as item 8.
const KXCoreStackBundleKind KXCoreStackBundleTransform::kKind {
    .classIDs = {"bundle_transform"},
    .className = "KXCoreStackBundleTransform",
    .items = {{"KXCoreFilterBarrelDistortion"},
              {"KXCoreFilterPerspectiveTransform"},
              {"KXCoreFilterRotationTransform"},
              {"KXCoreFilterAffineTransform"},
              {"KXCoreFilterBilinearScaleTransform"},
              {"KXCoreFilterAffineTransform"},
              {"KXCoreFilterAffineTransform"},
              {"KXCoreFilterKeystone"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleTransform);

KXCoreFilterPerspectiveTransform* KXCoreStackBundleTransform::perspectiveTransform() const
{
    return filterAtIndex<KXCoreFilterPerspectiveTransform>(kPerspective);
}

KXCoreFilterRotationTransform* KXCoreStackBundleTransform::rotationTransform() const
{
    return filterAtIndex<KXCoreFilterRotationTransform>(kRotation);
}

KXCoreFilterKeystone* KXCoreStackBundleTransform::keystoneTransform() const
{
    return filterAtIndex<KXCoreFilterKeystone>(kKeystone);
}

bool KXCoreStackBundleTransform::isLegacy() const
{
    const KXCoreStackItem* const item = parametricKeystone();
    return !item || !item->enabled();
}

void KXCoreStackBundleTransform::resetMapPoint()
{
    // A bundle outside a stack may have no controller, and then there is no map to reset.
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr())
        ctrlr->resetMapPoint();
}

QMatrix4x4 KXCoreStackBundleTransform::itemMatrix(int index) const
{
    // The item must exist and carry an affine filter; there is no null check.
    return stackItemAtIndex(index)->filter()->paramQMatrix4x4(kKXAffineTransformMatrix);
}

void KXCoreStackBundleTransform::setItemMatrix(int index, const QMatrix4x4& matrix)
{
    // Writes to the filter rather than the item, so the callers report the change themselves with
    // childChanged().
    stackItemAtIndex(index)->filter()->setParamQMatrix4x4(kKXAffineTransformMatrix, matrix);
}

void KXCoreStackBundleTransform::computeLegacyScaleStep()
{
    // Zero means not computed yet; once found, the step is kept. It splits the range from the
    // scale's minimum up to 2 into 100 parts: a minimum of 0 gives 0.02 a step.
    if (mLegacyScaleStep != 0)
        return;
    float minimum = 0, maximum = 0;
    if (const KXCoreStackItem* const item = bilinearScaleTransform();
        item && item->paramMinMaxFloat(kKXBilinearScale, minimum, maximum) == kKXNoError)
        mLegacyScaleStep = (2.0f - minimum) / 100;
}

void KXCoreStackBundleTransform::initDefaults()
{
    computeLegacyScaleStep();
    // A new transform starts in the current mode.
    for (int i = 0; i < childCount(); ++i) {
        // With nine items, 0 to 7 are switched off and 8 is switched on, which makes isLegacy()
        // false.
        if (KXCoreStackItem* const item = stackItemAtIndex(i))
            item->setEnabled(i >= kParametricKeystone);
    }
}

int KXCoreStackBundleTransform::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    // Runs after the base, since it walks the items and reads the range of the bilinear scale.
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleTransform::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    // The qualified call passes by this class's setEnabled(), whose map reset would be redundant
    // with the one below.
    KXCoreStackNode::setEnabled(false);
    initDefaults();
    resetMapPoint();
    invalidateEntireImage();
    return kKXNoError;
}

int KXCoreStackBundleTransform::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // Older versions wrote fewer items: each missing one of the last four is appended.
    for (int i = 0; i < int(std::size(kAppendedClasses)); ++i) {
        // Item kAspect + i exists once the count reaches 6 + i. An archive of seven items passes
        // for i = 0 and 1, then gains the keystone and the parametric keystone, reaching nine. The
        // count stands for the index, so this relies on the first five items being in the archive.
        if (childCount() >= kAspect + 1 + i)
            continue;
        KX_TRY(insertFilterWithClassNameAtIndex(QString::fromLatin1(kAppendedClasses[i]), nullptr, -1));
        // The document keeps rendering as it did.
        if (i == int(std::size(kAppendedClasses)) - 1)
            stackItemAtIndex(childCount() - 1)->setEnabled(false);
    }
    setPermanent(true);
    invalidateEntireImage();
    resetMapPoint();
    return kKXNoError;
}

int KXCoreStackBundleTransform::reloadInfo(CFDictionaryRef info)
{
    // Unlike loadInfo(), this appends no items and leaves the permanent flag alone.
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    invalidateEntireImage();
    resetMapPoint();
    return kKXNoError;
}

void KXCoreStackBundleTransform::childChanged(KXCoreStackNode*, CFStringRef)
{
    // Neither argument is read, which is why the setters here can pass this and a null key to
    // announce a change of their own.
    invalidateEntireImage();
    resetMapPoint();
}

void KXCoreStackBundleTransform::setEnabled(bool enabled)
{
    KXCoreStackBundle::setEnabled(enabled);
    resetMapPoint();
}

bool KXCoreStackBundleTransform::operator==(const KXCoreStackBundle& other) const
{
    // The grid switch takes no part in the comparison made here.
    return dynamic_cast<const KXCoreStackBundleTransform*>(&other) && KXCoreStackBundle::operator==(other);
}

bool KXCoreStackBundleTransform::keystoneCorners(_KXPointF& topLeft, _KXPointF& topRight, _KXPointF& bottomLeft,
                                                 _KXPointF& bottomRight) const
{
    _KXPointF* const corners[] {&topLeft, &topRight, &bottomLeft, &bottomRight};
    // Filled in first, so that a caller gets the unset marker in all four corners when the mode's
    // keystone item is missing.
    for (_KXPointF* const corner : corners)
        *corner = kUnset;
    const KXCoreStackItem* const item
        = isLegacy() ? (keystoneTransform() ? stackItemAtIndex(kKeystone) : nullptr) : parametricKeystone();
    if (!item)
        return false;
    const CFStringRef* const keys = isLegacy() ? kLegacyCorners : kParametricCorners;
    bool set = true;
    for (int i = 0; i < 4; ++i) {
        *corners[i] = item->paramKXPointF(keys[i]);
        // The loop goes on after an unset corner: with three corners set the result is false, yet
        // those three are still handed back.
        set = set && !isUnset(*corners[i]);
    }
    return set;
}

void KXCoreStackBundleTransform::setKeystoneCorners(_KXPointF topLeft, _KXPointF topRight, _KXPointF bottomLeft,
                                                    _KXPointF bottomRight)
{
    if (!isLegacy()) {
        // The parametric filter also needs the image rectangle at full size, so in this mode the
        // bundle must have a controller.
        filterAtIndex<KXCoreFilterParametricKeystone>(kParametricKeystone)
            ->setKeystoneCorners(topLeft, topRight, bottomLeft, bottomRight, stackCtrlr()->filteredImageRectAt100());
    } else {
        KXCoreFilterKeystone* const keystone = keystoneTransform();
        // On the filter: one change for the four corners, told below.
        keystone->setTopLeft(topLeft);
        keystone->setTopRight(topRight);
        keystone->setBottomLeft(bottomLeft);
        keystone->setBottomRight(bottomRight);
    }
    childChanged(this, nullptr);
}

void KXCoreStackBundleTransform::resetKeystoneCorners()
{
    // Calls the node's reset, not the bundle's or this class's. The method returns nothing, so a
    // failure is logged and the corners stay as they were.
    if (const int status = KXCoreStackNode::reset(); status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    // Also switches item 8 on and the older items off, so a document in the legacy mode moves to
    // the current one here.
    initDefaults();
    for (const int index : {int(kKeystone), int(kParametricKeystone)}) {
        KXCoreFilter* const filter = stackItemAtIndex(index)->filter();
        const CFStringRef* const keys = index == kKeystone ? kLegacyCorners : kParametricCorners;
        for (int i = 0; i < 4; ++i)
            filter->setParamKXPointF(keys[i], kUnset);
    }
    invalidateEffectImage();
}

int KXCoreStackBundleTransform::legacyScale()
{
    computeLegacyScaleStep();
    // A scale of 1 is step 0, and the cast cuts towards zero. With a step of 0.02, a scale of 1.5
    // gives 25, and setLegacyScale(25) gives 1.5 again.
    return int((bilinearScaleTransform()->paramFloat(kKXBilinearScale) - 1) / mLegacyScaleStep);
}

void KXCoreStackBundleTransform::setLegacyScale(int steps)
{
    computeLegacyScaleStep();
    bilinearScaleTransform()->setParamFloat(kKXBilinearScale, float(steps) * mLegacyScaleStep + 1);
}

void KXCoreStackBundleTransform::resetLegacyScale()
{
    bilinearScaleTransform()->resetKey(kKXBilinearScale);
}

_KXPointF KXCoreStackBundleTransform::legacyAspectScale() const
{
    const QMatrix4x4 matrix = itemMatrix(kAspect);
    // The diagonal holds the two factors; the rest of the matrix may hold the centring left by a
    // render and isn't part of the value.
    return {matrix(0, 0), matrix(1, 1)};
}

void KXCoreStackBundleTransform::setLegacyAspectScale(float x, float y)
{
    QMatrix4x4 matrix = itemMatrix(kAspect);
    matrix(0, 0) = x;
    matrix(1, 1) = y;
    setItemMatrix(kAspect, matrix);
    childChanged(this, nullptr);
}

_KXPointF KXCoreStackBundleTransform::legacyShiftRiseAmount() const
{
    const QMatrix4x4 matrix = itemMatrix(kShiftRise);
    // The amounts are fractions of the image size kept in the bottom row, whereas QMatrix4x4 keeps
    // a translation in its last column. The stored matrix is therefore a container for two numbers
    // and must not be rendered as it is.
    return {matrix(3, 0), matrix(3, 1)};
}

void KXCoreStackBundleTransform::setLegacyShiftRiseAmount(float x, float y)
{
    QMatrix4x4 matrix = itemMatrix(kShiftRise);
    matrix(3, 0) = x;
    matrix(3, 1) = y;
    setItemMatrix(kShiftRise, matrix);
    childChanged(this, nullptr);
}

void KXCoreStackBundleTransform::setGridEnabled(bool enabled)
{
    // An unchanged value returns early, so it costs neither the cached images nor the point map.
    if (enabled == mGridEnabled)
        return;
    mGridEnabled = enabled;
    childChanged(this, nullptr);
}

int KXCoreStackBundleTransform::_createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                    _KXVec4F fill, KXSharedPtrCpp<KXCoreImage>& out)
{
    KXCoreFilterRotationTransform* const rotation = rotationTransform();
    if (!rotation)
        return KX_LOGGED(kKXErrUnexpected);
    // Set before the mode is known, but it shows only when the legacy chain runs the rotation; the
    // parametric branch returns without using it.
    rotation->setSamplerBorderColor(fill);
    prepareToCreateImage(params);
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    const float scale = params.completeScaleFactor();
    if (!isLegacy()) {
        KXCoreFilter* const keystone = parametricKeystone()->filter();
        keystone->setInputImage(input);
        keystone->setScaleFactor(scale);
        out = keystone->outputImage();
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> current;
    const auto run = [&](KXCoreFilter* filter) {
        filter->setScaleFactor(scale);
        filter->setInputImage(current ? current.get() : input);
        // A filter that yields no image is passed over, and the next one works on the last good
        // result.
        if (KXSharedPtrCpp<KXCoreImage> next = filter->outputImage())
            current = std::move(next);
    };
    // Defined corners decide this step, not the item's enabled flag, unlike perspective and
    // rotation below.
    if (KXCoreFilterKeystone* const keystone = keystoneTransform(); keystone->isKeystoneDefined()) {
        keystone->setInPlaceTransformEnabled(true);
        run(keystone);
    }
    if (const KXCoreStackItem* const item = stackItemAtIndex(kPerspective); item->enabled())
        run(item->filter());
    if (stackItemAtIndex(kRotation)->enabled())
        run(rotation);
    if (!current)
        current = KXRetain(input);
    // The affine items render the stored values through a matrix of the current bounds; the aspect and shift/rise
    // items keep their stored values in their own matrices.
    const auto affine = [&](int index, const QMatrix4x4& matrix) {
        auto* const filter = static_cast<KXCoreFilterAffineTransform*>(stackItemAtIndex(index)->filter());
        filter->setTransform(matrix);
        filter->setScaleFactor(scale);
        return filter;
    };
    const auto take = [&](KXCoreFilter* filter) {
        filter->setInputImage(current);
        if (KXSharedPtrCpp<KXCoreImage> next = filter->outputImage())
            current = std::move(next);
    };
    const KXCoreStackItem* const bilinear = bilinearScaleTransform();
    const float uniform = bilinear->paramFloat(kKXBilinearScale);
    // Item 3's filter does the drawing with the factor stored in item 4, so its own matrix holds
    // no value to put back. Scale, aspect and shift/rise run whatever their enabled flags say.
    take(affine(kScale, aboutCentre(current->extent(), uniform, uniform)));

    const _KXPointF aspect = legacyAspectScale();
    // Takes the extent after the scale step, so the centre is that of the image this filter
    // receives.
    KXCoreFilterAffineTransform* const aspectFilter
        = affine(kAspect, aboutCentre(current->extent(), aspect.x, aspect.y));
    aspectFilter->setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    aspectFilter->setParamBool(kKXAffineTransformInPlace, true);
    take(aspectFilter);
    QMatrix4x4 aspectMatrix = aspectFilter->transform();
    aspectMatrix(0, 0) = aspect.x;
    aspectMatrix(1, 1) = aspect.y;
    aspectFilter->setTransform(aspectMatrix);

    const _KXPointF shift = legacyShiftRiseAmount();
    const _KXRectF bounds = current->extent();
    QMatrix4x4 translation;
    // Rounded down to whole units: a shift of 0.1 on a width of 1005 is 100.5 and moves the image
    // by 100, while -0.1 moves it by -101.
    translation.translate(std::floor(shift.x * bounds.width), std::floor(shift.y * bounds.height));
    KXCoreFilterAffineTransform* const shiftFilter = affine(kShiftRise, translation);
    shiftFilter->setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    // The strip uncovered by the shift stays transparent, which lets createFiltersImage() show its
    // white through it.
    shiftFilter->setSamplerBorderColor({0, 0, 0, 0});
    shiftFilter->setParamBool(kKXAffineTransformInPlace, true);
    take(shiftFilter);
    QMatrix4x4 shiftMatrix = shiftFilter->transform();
    // The render matrix has zeros in these two cells. Without putting the fractions back,
    // legacyShiftRiseAmount() would read 0 and the next render would lose the shift.
    shiftMatrix(3, 0) = shift.x;
    shiftMatrix(3, 1) = shift.y;
    shiftFilter->setTransform(shiftMatrix);
    out = current;
    return kKXNoError;
}

int KXCoreStackBundleTransform::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> chain;
    KX_TRY(_createFiltersImage(params, input, {1, 1, 1, 1}, chain));
    // Uncovered areas are white.
    const auto background = KXMakeShared<KXCoreFilterSourceOverSpot>();
    background->setInputAboveImage(chain);
    background->setBelowColor({1, 1, 1, 1});
    background->setScaleFactor(params.completeScaleFactor());
    // The caller takes over the reference, as it does in createTransformedImage().
    out = background->outputImage().detach();
    return kKXNoError;
}

int KXCoreStackBundleTransform::createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> chain;
    // Black reaches just the rotation's border; with no background laid under the chain, a strip
    // uncovered by the legacy shift remains transparent.
    KX_TRY(_createFiltersImage(params, input, {0, 0, 0, 1}, chain));
    out = chain.detach();
    return kKXNoError;
}

int KXCoreStackBundleTransform::rotate(const KXCoreRotateParams& params)
{
    KXCoreFilterPerspectiveTransform* const perspective = perspectiveTransform();
    // Both amounts are read up front because they trade places. Vertical 10 and horizontal 20
    // become horizontal -10 and vertical 20 clockwise, or horizontal 10 and vertical -20
    // counterclockwise.
    const float vertical = perspective->verticalAmount();
    const float horizontal = perspective->horizontalAmount();
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (params.direction == kKXCoreRotate90CW) {
        perspective->setHorizontalAmount(-vertical);
        perspective->setVerticalAmount(horizontal);
    } else if (params.direction == kKXCoreRotate90CCW) {
        perspective->setHorizontalAmount(vertical);
        perspective->setVerticalAmount(-horizontal);
    }
    KXCoreFilterKeystone* const keystone = keystoneTransform();
    // Unset corners must stay at their marker; mapping FLT_MAX would turn it into an ordinary
    // coordinate.
    if (!keystone->isKeystoneDefined())
        return kKXNoError;
    const float w = params.width, h = params.height;
    const _KXPointF tl = keystone->paramKXPointF(kKXKeystoneTL), tr = keystone->paramKXPointF(kKXKeystoneTR);
    const _KXPointF bl = keystone->paramKXPointF(kKXKeystoneBL), br = keystone->paramKXPointF(kKXKeystoneBR);
    // The parameters go round the frame, bottom right before bottom left, unlike
    // setKeystoneCorners(). The corners were copied above, so writing one can't disturb the
    // mapping of another.
    const auto set = [&](_KXPointF newTL, _KXPointF newTR, _KXPointF newBR, _KXPointF newBL) {
        keystone->setTopLeft(newTL);
        keystone->setTopRight(newTR);
        keystone->setBottomRight(newBR);
        keystone->setBottomLeft(newBL);
    };
    switch (params.direction) {
    case kKXCoreRotate90CW: {
        // Width and height are those before the turn. In a 400 by 300 image the top left corner
        // (10, 20) maps to (280, 10) and becomes the new top right.
        const auto map = [h](_KXPointF p) { return _KXPointF {h - p.y, p.x}; };
        set(map(bl), map(tl), map(tr), map(br));
        break;
    }
    case kKXCoreRotate90CCW: {
        // The same corner (10, 20) maps to (20, 390) and becomes the new bottom left.
        const auto map = [w](_KXPointF p) { return _KXPointF {p.y, w - p.x}; };
        set(map(tr), map(br), map(bl), map(tl));
        break;
    }
    case kKXCoreRotate180: {
        // Here (10, 20) maps to (390, 280), so opposite corners swap roles.
        const auto map = [w, h](_KXPointF p) { return _KXPointF {w - p.x, h - p.y}; };
        set(map(br), map(bl), map(tl), map(tr));
        break;
    }
    default: break;
    }
    return kKXNoError;
}

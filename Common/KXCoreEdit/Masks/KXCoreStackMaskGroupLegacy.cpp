/*
 * Keeps a mask as a stack of child bundles, with the top at index 0 and the base, normally a plain
 * colour, last. The make methods put bundles on top, shouldFlatten judges when the stack has grown
 * heavy, and edits mark the affected bundles for rendering again. Group-wide settings such as
 * density, feather, levels and colour range sit beside the stack and travel with it through
 * createInfo, loadInfo and createCopy. A second class wraps such a group so that it can act as one
 * bundle inside another mask stack: it holds the group outside its own children and forwards calls
 * to it. A group needs its base before it can be archived or reset.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleChisel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cmath>
#include <limits>

namespace {

// createInfo writes these keys and loadInfo reads them back. If one is renamed, a value stored
// under the old name counts as absent and its setting takes the fallback.
constexpr CFStringRef kKeyMaskVersion = CFSTR("maskVersion");
constexpr CFStringRef kKeyDensity = CFSTR("maskDensity");
constexpr CFStringRef kKeyFeather = CFSTR("maskFeather");
constexpr CFStringRef kKeyLevelsWhite = CFSTR("maskLevelsWhite");
constexpr CFStringRef kKeyLevelsMidPt = CFSTR("maskLevelsMidPt");
constexpr CFStringRef kKeyLevelsBlack = CFSTR("maskLevelsBlack");
constexpr CFStringRef kKeyWindowWhite = CFSTR("maskWindowWhite");
constexpr CFStringRef kKeyWindowBlack = CFSTR("maskWindowBlack");
constexpr CFStringRef kKeyTolerance = CFSTR("maskColorRangeTolerance");
constexpr CFStringRef kKeyColorR = CFSTR("maskColorRangeColorR");
constexpr CFStringRef kKeyColorG = CFSTR("maskColorRangeColorG");
constexpr CFStringRef kKeyColorB = CFSTR("maskColorRangeColorB");
constexpr CFStringRef kKeyColorA = CFSTR("maskColorRangeColorA");
constexpr CFStringRef kKeyShift = CFSTR("maskShift");
constexpr CFStringRef kKeyFade = CFSTR("maskFade");
// Holds the whole archive of the wrapped group as a nested dictionary inside the info of the
// bundle that carries it.
constexpr CFStringRef kKeyGroupInfo = CFSTR("group_info");
// Stands for a colour component absent from an archive. Being above 255, it makes red, green and
// blue fall back to the constructor's values, while alpha keeps it as it is.
constexpr int kInvalidAlpha = 2147483647;
/// A group heavier than this, counting each mask and each brush stroke, is worth flattening.
constexpr int kFlattenWeight = 5;

/// A value read from an archive, truncated toward zero as stored. One that no int can hold (not a number, or beyond
/// the int range) has no defined conversion: it takes the fallback.
int storedPercent(CFDictionaryRef info, CFStringRef key, int fallback)
{
    const auto value = info->find<double>(key);
    if (!value || !std::isfinite(*value))
        return fallback;
    // Truncation comes before the range test, so 2147483647.9 becomes 2147483647 and is kept,
    // while 2147483648.0 takes the fallback. A double holds both int limits exactly, so the
    // comparison itself loses nothing. Ordinary values just drop their fraction: 72.9 gives 72 and
    // -0.5 gives 0.
    const double truncated = std::trunc(*value);
    if (truncated < double(std::numeric_limits<int>::min()) || truncated > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(truncated);
}

} // namespace

// Adds no base itself. Until createMaskGroup, createCopy or loadInfo supplies children, createInfo
// fails with kKXErrBadData and reset with kKXErrNotFound.
KXCoreStackMaskGroupLegacy::KXCoreStackMaskGroupLegacy()
    : KXCoreStackNode(kKXCoreStackNodeTypeMaskGroup, kKXCoreStackKeyItems, kKXCoreStackNodeTypeMaskBundle)
{
}

// Builds a group whose sole child is a colour base. A type that is neither white nor black leaves
// the base in the colour its constructor gave it. On success the caller owns the group and must
// release it; on failure the out parameter stays null.
int KXCoreStackMaskGroupLegacy::createMaskGroup(KXCoreStackDefaultMaskType type, KXCoreStackMaskGroupLegacy*& group)
{
    group = nullptr;
    auto made = KXMakeShared<KXCoreStackMaskGroupLegacy>();
    auto base = KXMakeShared<KXCoreStackMaskBundleColor>();
    KX_REQUIRE(made && base, kKXErrMemory);
    if (type == kKXCoreStackDefaultMaskWhite)
        base->setColorWhite();
    else if (type == kKXCoreStackDefaultMaskBlack)
        base->setColorBlack();
    KX_TRY(made->insertNodeAtIndex(base, 0));
    group = made.detach();
    return kKXNoError;
}

// Gives null both for an index outside the stack and for a child that is not a mask bundle, so
// callers have to check even when they loop within childCount.
KXCoreStackMaskBundle* KXCoreStackMaskGroupLegacy::maskAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackMaskBundle*>(children()[index]);
}

KXCoreStackMaskBundle* KXCoreStackMaskGroupLegacy::topMask() const
{
    return maskAtIndex(0);
}

KXCoreStackMaskBundle* KXCoreStackMaskGroupLegacy::lastBundle() const
{
    return dynamic_cast<KXCoreStackMaskBundle*>(lastChild());
}

// Borrowed from the base bundle; null when there is no base.
KXCorePixelPair* KXCoreStackMaskGroupLegacy::basePixels() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base ? base->pixels() : nullptr;
}

// Black is also the answer when the group is empty, when the base is not a colour bundle, or when
// its colour is something other than white.
KXCoreStackDefaultMaskType KXCoreStackMaskGroupLegacy::defaultMaskType() const
{
    const auto* base = dynamic_cast<const KXCoreStackMaskBundleColor*>(lastChild());
    return base && base->isColorWhite() ? kKXCoreStackDefaultMaskWhite : kKXCoreStackDefaultMaskBlack;
}

// Does nothing without a colour base, and a type other than white or black leaves the present
// colour alone.
void KXCoreStackMaskGroupLegacy::setDefaultMaskType(KXCoreStackDefaultMaskType type)
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    if (!base)
        return;
    if (type == kKXCoreStackDefaultMaskWhite)
        base->setColorWhite();
    else if (type == kKXCoreStackDefaultMaskBlack)
        base->setColorBlack();
}

// These neutral values must stay equal to the ones isDefault compares with, or a freshly reset
// group would no longer count as default.
void KXCoreStackMaskGroupLegacy::resetMaskLevels()
{
    mLevelsWhite = 100;
    mLevelsMidPt = 50;
    mLevelsBlack = 0;
}

void KXCoreStackMaskGroupLegacy::resetMaskWindow()
{
    mWindowWhite = 100;
    mWindowBlack = 0;
}

// True only for a lone, simple colour base with each listed setting at its neutral value. The mask
// version is not compared. A new setting that alters the mask needs a test here too, or an edited
// group would pass as untouched.
bool KXCoreStackMaskGroupLegacy::isDefault() const
{
    if (childCount() != 1)
        return false;
    const auto* base = dynamic_cast<const KXCoreStackMaskBundleColor*>(lastChild());
    return base && base->isSimple() && mDensity == 100 && mFeather == 0 && mLevelsWhite == 100 && mLevelsMidPt == 50
        && mLevelsBlack == 0 && mWindowWhite == 100 && mWindowBlack == 0 && mTolerance == 40 && mShift == 0
        && mFade == 0 && mColor == Color();
}

// With two or more children the answer is yes without a look at what they do. A lone colour base
// allows transparency when it uses or has pixels or is black, so a plain white one gives false. An
// empty group gives false as well.
bool KXCoreStackMaskGroupLegacy::allowsTransparency() const
{
    if (childCount() > 1)
        return true;
    const auto* base = childCount() == 1 ? dynamic_cast<const KXCoreStackMaskBundleColor*>(lastChild()) : nullptr;
    return base && (base->usesPixels() || base->hasPixels() || base->isColorBlack());
}

namespace {

// Matches on the stored class ID string and not on the C++ type, so a bundle class that sets a
// different ID is not found even if it derives from the one meant.
bool anyChild(const KXCoreStackNode& node, std::initializer_list<const char*> classIDs)
{
    for (const KXCoreStackNode* child : node.children()) {
        for (const char* classID : classIDs) {
            if (child->classID() == QLatin1String(classID))
                return true;
        }
    }
    return false;
}

// Stops at the first mask for which the answer is true. Children that are not mask bundles are
// passed over, and an empty group yields false.
template <class Answer>
bool anyMask(const KXCoreStackNode& node, Answer answer)
{
    for (KXCoreStackNode* child : node.children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && answer(*mask))
            return true;
    }
    return false;
}

} // namespace

bool KXCoreStackMaskGroupLegacy::hasBrushMasks() const
{
    return anyChild(*this, {"mask_bundle_id_brush"});
}

bool KXCoreStackMaskGroupLegacy::hasBugMasks() const
{
    return anyChild(*this, {"mask_bundle_id_bug"});
}

bool KXCoreStackMaskGroupLegacy::hasDepthEstimationMask() const
{
    return anyChild(*this, {"mask_bundle_id_depth_estimation"});
}

bool KXCoreStackMaskGroupLegacy::hasLuminosityMask() const
{
    return anyChild(*this, {"mask_bundle_id_luminosity"});
}

bool KXCoreStackMaskGroupLegacy::hasRasterMasks() const
{
    return anyChild(*this, {"mask_bundle_id_raster"});
}

// Counts both bug and luminosity bundles, so it can be true while hasBugMasks is false.
bool KXCoreStackMaskGroupLegacy::hasGradientMasks() const
{
    return anyChild(*this, {"mask_bundle_id_bug", "mask_bundle_id_luminosity"});
}

bool KXCoreStackMaskGroupLegacy::usesPixels() const
{
    return anyMask(*this, [](const KXCoreStackMaskBundle& mask) { return mask.usesPixels(); });
}

bool KXCoreStackMaskGroupLegacy::needsToBuildPixels() const
{
    return anyMask(*this, [](const KXCoreStackMaskBundle& mask) { return mask.needsToBuildPixels(); });
}

// Looks for one unsafe mask and negates the result, so an empty group is mobile safe.
bool KXCoreStackMaskGroupLegacy::mobileSafe() const
{
    return !anyMask(*this, [](const KXCoreStackMaskBundle& mask) { return !mask.mobileSafe(); });
}

// Asks the base alone. The masks above it have no say, although rebuildAIQuickMask goes through
// the whole stack.
bool KXCoreStackMaskGroupLegacy::usesAIQuickMask() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base && base->usesAIQuickMask();
}

bool KXCoreStackMaskGroupLegacy::usesSegmentAnything() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base && base->usesSegmentAnything();
}

// Adds up the weight from the top down and stops at the first flatten bundle, since what lies
// beneath is already covered by it. A brush with 4 strokes weighs 1 + 4 = 5, which is not above
// the limit of 5; one more mask over the same flatten bundle makes 6 and the answer true.
bool KXCoreStackMaskGroupLegacy::shouldFlatten() const
{
    int weight = 0;
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackMaskBundle* mask = maskAtIndex(i);
        // A flatten bundle without pixels has still to be filled, so it asks for flattening
        // whatever the weight above it.
        if (auto* flatten = dynamic_cast<KXCoreStackMaskBundleFlatten*>(mask))
            return !flatten->hasPixels() || weight > kFlattenWeight;
        weight += 1;
        if (auto* brush = dynamic_cast<KXCoreStackMaskBundleBrush*>(mask))
            weight += brush->strokeCount();
    }
    return weight > kFlattenWeight;
}

// Shared path of most make methods. With handBackTop, a top bundle of the wanted kind is returned
// instead of stacking a second one; only the top is looked at, so the same kind deeper down does
// not count. The pointer handed back is borrowed from the group, and it is null on failure.
template <class Kind>
int KXCoreStackMaskGroupLegacy::makeMask(Kind*& bundle, bool handBackTop, bool resetFirst)
{
    bundle = nullptr;
    if (handBackTop) {
        if (auto* top = dynamic_cast<Kind*>(topMask())) {
            bundle = top;
            return kKXNoError;
        }
    }
    // Reached only when no top bundle was handed back, so asking for the same kind twice does not
    // wipe the stack. Resetting must come before the insertion, or it would remove the new bundle
    // too.
    if (resetFirst)
        KX_TRY(reset());
    auto made = KXMakeShared<Kind>();
    KX_TRY(insertNodeAtIndex(made, 0));
    bundle = made.get();
    return kKXNoError;
}

// Without forceNew, new strokes can go on in the brush bundle already on top. With it, a second
// brush bundle is stacked above.
int KXCoreStackMaskGroupLegacy::makeBrushMask(KXCoreStackMaskBundleBrush*& bundle, bool forceNew)
{
    return makeMask(bundle, !forceNew, false);
}

// Makes a new bundle on each call, even with a bug mask on top, and gives it its model before it
// joins the stack.
int KXCoreStackMaskGroupLegacy::makeBugMask(KXCoreStackMaskBundleBug*& bundle, __KXPreviewBugModel* model)
{
    bundle = nullptr;
    auto made = KXMakeShared<KXCoreStackMaskBundleBug>();
    made->setBugModel(model);
    KX_TRY(insertNodeAtIndex(made, 0));
    bundle = made.get();
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::makeRasterMask(KXCoreStackMaskBundleRaster*& bundle)
{
    return makeMask(bundle, false, false);
}

int KXCoreStackMaskGroupLegacy::makeDustMask(KXCoreStackMaskBundleDust*& bundle)
{
    return makeMask(bundle, true, false);
}

int KXCoreStackMaskGroupLegacy::makePowerLinesMask(KXCoreStackMaskBundlePowerLines*& bundle)
{
    return makeMask(bundle, true, false);
}

// Starts over from the base: a stack of brush, line and colour ends as depth estimation over the
// cleared colour. If a depth estimation bundle is already on top, it is returned and the stack
// stays as it is.
int KXCoreStackMaskGroupLegacy::makeDepthEstimation(KXCoreStackMaskBundleDepthEstimation*& bundle)
{
    return makeMask(bundle, true, true);
}

// Reuses the top bundle only when its categories are exactly the ones asked for; a different set
// gets its own bundle above, and the old one keeps its selection.
int KXCoreStackMaskGroupLegacy::makeMaskAIWithCategories(const std::set<unsigned int>& categories,
                                                         KXCoreStackMaskBundleMaskAI*& bundle)
{
    bundle = nullptr;
    if (auto* top = dynamic_cast<KXCoreStackMaskBundleMaskAI*>(topMask()); top && top->categories() == categories) {
        bundle = top;
        return kKXNoError;
    }
    auto made = KXMakeShared<KXCoreStackMaskBundleMaskAI>();
    made->setCategories(categories);
    KX_TRY(insertNodeAtIndex(made, 0));
    bundle = made.get();
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::makeSegmentAnythingMask(const KXCoreMLSegmentAnythingMaskState& state,
                                                        KXCoreStackMaskBundleSegmentAnything*& bundle)
{
    bundle = nullptr;
    if (auto* top = dynamic_cast<KXCoreStackMaskBundleSegmentAnything*>(topMask());
        top && top->segmentAnythingMaskState() == state) {
        bundle = top;
        return kKXNoError;
    }
    auto made = KXMakeShared<KXCoreStackMaskBundleSegmentAnything>();
    // Set while the bundle is still outside the group, so a failure here leaves the stack
    // unchanged.
    KX_TRY(made->setSegmentAnythingMaskState(state));
    KX_TRY(insertNodeAtIndex(made, 0));
    bundle = made.get();
    return kKXNoError;
}

// Takes a bundle the caller has already made, so there is no reuse of an existing top and nothing
// to hand back.
int KXCoreStackMaskGroupLegacy::makeLineMask(KXCoreStackMaskBundleLine* bundle)
{
    KX_TRY(insertNodeAtIndex(bundle, 0));
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::makeBlurMask(KXCoreStackMaskBundleBlur*& bundle)
{
    return makeMask(bundle, false, false);
}

int KXCoreStackMaskGroupLegacy::makeChiselMask(KXCoreStackMaskBundleChisel*& bundle)
{
    return makeMask(bundle, false, false);
}

// Asking again while an invert bundle is on top returns that same bundle, so repeated calls do not
// pile up inversions.
int KXCoreStackMaskGroupLegacy::makeInvert(KXCoreStackMaskBundleInvert*& bundle)
{
    return makeMask(bundle, true, false);
}

int KXCoreStackMaskGroupLegacy::makeLuminosity(KXCoreStackMaskBundleLuminosity*& bundle)
{
    return makeMask(bundle, true, true);
}

int KXCoreStackMaskGroupLegacy::makeFlattenMask(KXCoreStackMaskBundleFlatten*& bundle)
{
    return makeMask(bundle, false, false);
}

// Strips the stack down to a cleared copy of its colour base: brush, luminosity, colour becomes
// colour alone. Fails with kKXErrNotFound before touching anything when the last child is not a
// colour bundle. Pointers to the former bundles, the old base included, must not be used
// afterwards unless the caller holds its own reference.
int KXCoreStackMaskGroupLegacy::reset()
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    KX_REQUIRE(base, kKXErrNotFound);
    KXCoreStackMaskBundle* made = nullptr;
    // The copy has to be made while the base is still in the group, because removing the children
    // may release it. The shared pointer then keeps the copy alive until it is inserted.
    KX_TRY(base->createCopy(made));
    const KXSharedPtrCpp<KXCoreStackMaskBundle> copy = KXAdopt(made);
    KX_TRY(removeAllChildren());
    static_cast<KXCoreStackMaskBundleColor*>(copy.get())->clear();
    KX_TRY(insertNodeAtIndex(copy, 0));
    mMaskVersion = 1;
    mDensity = 100;
    mFeather = 0;
    resetMaskLevels();
    resetMaskWindow();
    mTolerance = 40;
    mColor = Color();
    return kKXNoError;
}

// Accepts only a direct child of this group: null gives kKXErrNoObject and a bundle with another
// parent kKXErrNotFound.
int KXCoreStackMaskGroupLegacy::removeMaskBundle(KXCoreStackMaskBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrNoObject);
    KX_REQUIRE(bundle->parent() == this, kKXErrNotFound);
    // Must run before the removal, since it finds the masks to invalidate through the bundle's
    // index in this group.
    invalidateBundle(bundle);
    KX_TRY(removeNode(bundle));
    return kKXNoError;
}

// Removing from an empty group counts as success.
int KXCoreStackMaskGroupLegacy::removeTopMask()
{
    return childCount() > 0 ? removeMaskBundle(topMask()) : kKXNoError;
}

void KXCoreStackMaskGroupLegacy::setBasePixels(KXCorePixelPair* pixels)
{
    if (KXCoreStackMaskBundle* base = lastBundle())
        base->setPixels(pixels);
}

// Bundles that use no pixels are left out, so one that starts to use them later has not received
// this setting.
void KXCoreStackMaskGroupLegacy::setUseTextures(bool use)
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && mask->usesPixels())
            mask->setUseTextures(use);
    }
}

int KXCoreStackMaskGroupLegacy::updateAIQuickMaskMattingVersion()
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    return base ? base->updateAIQuickMaskMattingVersion() : kKXNoError;
}

// Stores a finished flatten result and drops the flatten bundles below it, which it replaces. A
// bundle no longer in the group is ignored without an error, as the stack may have changed since
// the result was asked for. The older ones go only after save succeeds, so a failed save leaves
// them in place.
int KXCoreStackMaskGroupLegacy::updateFlattenMaskPixels(KXCoreStackMaskBundleFlatten* bundle, KXCorePixelPair* pixels)
{
    const int index = indexOfNode(bundle);
    if (index < 0)
        return kKXNoError;
    bundle->setPixels(pixels);
    bundle->setTemporary(false);
    KX_TRY(bundle->save());
    // Runs from the bottom up so that a removal shifts only positions already visited. The index
    // of the bundle itself stays valid throughout.
    for (int i = childCount() - 1; i > index; --i) {
        if (auto* other = dynamic_cast<KXCoreStackMaskBundleFlatten*>(maskAtIndex(i)))
            KX_TRY(removeNode(other));
    }
    invalidate();
    return kKXNoError;
}

// Keeps the flatten bundle nearest the top, the one at which shouldFlatten stops counting. From
// brush, flatten, line, flatten, colour it finds topmost = 1 and removes index 3, leaving brush,
// flatten, line, colour. Without a flatten bundle topmost stays -1 and the second loop does not
// run. A failed removal is logged and the rest go on.
void KXCoreStackMaskGroupLegacy::removeExtraFlattenObjects()
{
    int topmost = -1;
    for (int i = 0; i < childCount() && topmost < 0; ++i) {
        if (dynamic_cast<KXCoreStackMaskBundleFlatten*>(maskAtIndex(i)))
            topmost = i;
    }
    for (int i = childCount() - 1; i > topmost && topmost >= 0; --i) {
        if (auto* other = dynamic_cast<KXCoreStackMaskBundleFlatten*>(maskAtIndex(i)))
            (void)KX_LOGGED(removeNode(other));
    }
}

// Results of the single masks are dropped, so one that fails does not keep the others from being
// rebuilt, and the caller gets kKXNoError either way.
int KXCoreStackMaskGroupLegacy::rebuildAIQuickMask()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && mask->usesPixels())
            (void)mask->rebuildAIQuickMask();
    }
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::rebuildSegmentAnything()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && mask->usesPixels())
            (void)mask->rebuildSegmentAnything();
    }
    return kKXNoError;
}

void KXCoreStackMaskGroupLegacy::unloadCachedPixels()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && mask->usesPixels())
            mask->unloadCachedPixels();
    }
}

int KXCoreStackMaskGroupLegacy::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child))
            (void)KX_LOGGED(mask->addCachedItems(group));
    }
    return kKXNoError;
}

void KXCoreStackMaskGroupLegacy::invalidate()
{
    for (int i = childCount() - 1; i >= 0; --i) {
        if (KXCoreStackMaskBundle* mask = maskAtIndex(i))
            mask->invalidateEntireImage();
    }
}

// Invalidates the given bundle and those above it, whose result builds on it; those below are left
// alone. For index 2 in a stack of five these are 2, 1 and 0. A bundle that is not in the group
// gives a negative index and nothing happens.
void KXCoreStackMaskGroupLegacy::invalidateBundle(KXCoreStackMaskBundle* bundle)
{
    const int index = indexOfNode(bundle);
    for (int i = index; i >= 0; --i) {
        if (KXCoreStackMaskBundle* mask = maskAtIndex(i))
            mask->invalidateEntireImage();
    }
}

void KXCoreStackMaskGroupLegacy::invalidateKey(const QString& renderID)
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child))
            mask->invalidateKey(renderID);
    }
}

int KXCoreStackMaskGroupLegacy::rotate(const KXCoreRotateParams& params)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->rotate(params));
    // Follows the loop so that the masks are invalidated with their new geometry in place. A child
    // that fails ends the method before this point.
    invalidate();
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::crop(const KXCoreCropParams& params)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->crop(params));
    invalidate();
    return kKXNoError;
}

// Both rectangles are passed on by reference, so a change one child makes to them is seen by the
// next.
int KXCoreStackMaskGroupLegacy::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->containerRectChanged(oldRect, newRect));
    invalidate();
    return kKXNoError;
}

int KXCoreStackMaskGroupLegacy::makeUnique(const QString& fromID, const QString& toID)
{
    KX_TRY(KXCoreStackNode::makeUnique(fromID, toID));
    for (KXCoreStackNode* child : children())
        KX_TRY(child->makeUnique(fromID, toID));
    return kKXNoError;
}

// The will and did calls bracket the children, letting a delegate track nesting. The children are
// walked even with a null delegate.
void KXCoreStackMaskGroupLegacy::visit(IKXCoreStackTraversalDelegate* delegate)
{
    if (delegate)
        delegate->willVisitMaskGroupLegacy(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (delegate)
        delegate->didVisitMaskGroupLegacy(this);
}

void KXCoreStackMaskGroupLegacy::createColorRangeColorInfo(const Color& color, CFMutableDictionaryRef info)
{
    info->set(kKeyColorR, color.red);
    info->set(kKeyColorG, color.green);
    info->set(kKeyColorB, color.blue);
    info->set(kKeyColorA, color.alpha);
}

KXCoreStackMaskGroupLegacy::Color KXCoreStackMaskGroupLegacy::loadColorRangeColorInfo(CFDictionaryRef info)
{
    const Color initial;
    // A component above 255 is the constructor's.
    const auto component = [&](CFStringRef key, int fallback) {
        // An absent component reads as 2147483647, fails the test against 255 and takes the
        // fallback; a stored 128 passes through.
        const int value = info->get(key, kInvalidAlpha);
        return value <= 255 ? value : fallback;
    };
    Color color;
    color.red = component(kKeyColorR, initial.red);
    color.green = component(kKeyColorG, initial.green);
    color.blue = component(kKeyColorB, initial.blue);
    color.alpha = info->get(kKeyColorA, kInvalidAlpha);
    return color;
}

int KXCoreStackMaskGroupLegacy::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // An archive without a base could not be restored to a usable group, so an empty group is
    // refused before anything is written.
    KX_REQUIRE(childCount() > 0, kKXErrBadData);
    KX_TRY(KXCoreStackNode::createInfo(delegate, info));
    // The base class may succeed and still leave no dictionary, so one is made before the settings
    // are added.
    if (!info)
        info = CFDictionary::make();
    info->set(kKeyMaskVersion, mMaskVersion);
    info->set(kKeyDensity, float(mDensity));
    info->set(kKeyFeather, float(mFeather));
    info->set(kKeyLevelsWhite, mLevelsWhite);
    info->set(kKeyLevelsMidPt, mLevelsMidPt);
    info->set(kKeyLevelsBlack, mLevelsBlack);
    info->set(kKeyWindowWhite, mWindowWhite);
    info->set(kKeyWindowBlack, mWindowBlack);
    info->set(kKeyTolerance, float(mTolerance));
    createColorRangeColorInfo(mColor, info);
    info->set(kKeyShift, mShift);
    info->set(kKeyFade, mFade);
    return kKXNoError;
}

// Absent or unusable settings take fixed defaults, except levels and window, which keep what the
// group already holds; on a newly built group those are its initial values. An archive without a
// version loads as 0, which differs from the 1 that reset sets.
int KXCoreStackMaskGroupLegacy::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackNode::loadInfo(delegate, info));
    mMaskVersion = info->contains(kKeyMaskVersion) ? info->get(kKeyMaskVersion, 0) : 0;
    mDensity = storedPercent(info, kKeyDensity, 100);
    mFeather = storedPercent(info, kKeyFeather, 0);
    mLevelsWhite = storedPercent(info, kKeyLevelsWhite, mLevelsWhite);
    mLevelsMidPt = storedPercent(info, kKeyLevelsMidPt, mLevelsMidPt);
    mLevelsBlack = storedPercent(info, kKeyLevelsBlack, mLevelsBlack);
    mWindowWhite = storedPercent(info, kKeyWindowWhite, mWindowWhite);
    mWindowBlack = storedPercent(info, kKeyWindowBlack, mWindowBlack);
    mShift = storedPercent(info, kKeyShift, 0);
    mFade = storedPercent(info, kKeyFade, 0);
    mTolerance = storedPercent(info, kKeyTolerance, 40);
    mColor = loadColorRangeColorInfo(info);
    // Comes after the base class has loaded, so that it works on the restored children.
    removeExtraFlattenObjects();
    return kKXNoError;
}

// Copies each mask and then the settings one by one, so a new member must be added here as well as
// in createInfo and loadInfo. The caller owns the copy. If a mask fails, the half-built group is
// freed and the out parameter stays null.
int KXCoreStackMaskGroupLegacy::createCopy(KXCoreStackMaskGroupLegacy*& copy)
{
    copy = nullptr;
    auto group = KXMakeShared<KXCoreStackMaskGroupLegacy>();
    for (KXCoreStackNode* child : children()) {
        auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child);
        if (!mask)
            continue;
        KXCoreStackMaskBundle* made = nullptr;
        KX_TRY(mask->createCopy(made));
        const KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(made);
        // Index -1 appends, which keeps the order of the stack. Inserting at 0 as the make methods
        // do would turn it upside down and put the base on top.
        KX_TRY(group->insertNodeAtIndex(held, -1));
    }
    group->mMaskVersion = mMaskVersion;
    group->mDensity = mDensity;
    group->mFeather = mFeather;
    group->mLevelsWhite = mLevelsWhite;
    group->mLevelsMidPt = mLevelsMidPt;
    group->mLevelsBlack = mLevelsBlack;
    group->mWindowWhite = mWindowWhite;
    group->mWindowBlack = mWindowBlack;
    group->mTolerance = mTolerance;
    group->mColor = mColor;
    group->mShift = mShift;
    group->mFade = mFade;
    copy = group.detach();
    return kKXNoError;
}

// Compares the masks pairwise by position, so the same masks in another order are unequal. A child
// that is not a mask bundle also makes the result false, while two empty groups are equal.
bool KXCoreStackMaskGroupLegacy::operator==(const KXCoreStackMaskGroupLegacy& other) const
{
    if (childCount() != other.childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        const KXCoreStackMaskBundle* a = maskAtIndex(i);
        const KXCoreStackMaskBundle* b = other.maskAtIndex(i);
        if (!a || !b || !(*a == *b))
            return false;
    }
    return true;
}

// Maps the feather setting to an amount in three straight pieces that grow steeper: 1 to 20 gives
// 0.5 to 4, 21 to 50 gives 5 to 64, and 51 to 100 gives 65 to 200. For 20 that is 19 * 7 / 38 +
// 0.5 = 4. Whole-number input means nothing falls between the pieces. Feather 0 gives about 0.32,
// not 0.
float KXCoreStackMaskGroupLegacy::rampedMaskFeatherAmount(int feather)
{
    // Working in double keeps the divisions below from cutting off fractions.
    const double f = feather;
    if (f <= 20)
        return float((f - 1) * 7 / 38 + 0.5);
    if (f <= 50)
        return float((f - 21) * 59 / 29 + 5);
    return float((f - 51) * 135 / 49 + 65);
}

// The wrapped group is a member and not one of this bundle's children, so walks over the children
// do not reach it. That is why the overrides below pass each call on to it; a new operation that
// must reach the inner masks needs the same.
KXCoreStackMaskBundleLegacyGroup::KXCoreStackMaskBundleLegacyGroup()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleLegacyGroup", "Legacy Mask"));
}

KXCoreStackMaskBundleLegacyGroup::~KXCoreStackMaskBundleLegacyGroup()
{
    // The group is shared and may outlive this bundle, so its pointer back to the parent is
    // cleared first.
    if (mGroup)
        mGroup->setParent(nullptr);
}

// Keeps the parent link in step with ownership: the old group is detached before the new one is
// attached. Null is allowed and leaves the bundle without a group.
void KXCoreStackMaskBundleLegacyGroup::setGroup(const KXSharedPtrCpp<KXCoreStackMaskGroupLegacy>& group)
{
    if (mGroup)
        mGroup->setParent(nullptr);
    mGroup = group;
    if (mGroup)
        mGroup->setParent(this);
}

int KXCoreStackMaskBundleLegacyGroup::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                 CFMutableDictionaryPtr& info)
{
    // Most calls accept a bundle without a group, but an archive of one would have nothing to
    // load, so it is refused.
    KX_REQUIRE(mGroup, kKXErrBadData);
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    CFMutableDictionaryPtr group;
    KX_TRY(mGroup->createInfo(delegate, group));
    info->set(kKeyGroupInfo, group.get());
    return kKXNoError;
}

int KXCoreStackMaskBundleLegacyGroup::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    auto group = KXMakeShared<KXCoreStackMaskGroupLegacy>();
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    // Attached before its own load, so the group already has its parent while its children are
    // read. If that load then fails, the group stays attached in whatever state it reached.
    setGroup(group);
    KX_TRY(group->loadInfo(delegate, info->get<CFDictionaryRef>(kKeyGroupInfo, nullptr)));
    return kKXNoError;
}

int KXCoreStackMaskBundleLegacyGroup::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    if (mGroup)
        KX_TRY(mGroup->rotate(params));
    return kKXNoError;
}

int KXCoreStackMaskBundleLegacyGroup::crop(const KXCoreCropParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::crop(params));
    if (mGroup)
        KX_TRY(mGroup->crop(params));
    return kKXNoError;
}

int KXCoreStackMaskBundleLegacyGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    if (mGroup)
        KX_TRY(mGroup->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

void KXCoreStackMaskBundleLegacyGroup::createDescription(int level, QTextStream& out) const
{
    KXCoreStackMaskBundle::createDescription(level, out);
    if (mGroup)
        mGroup->createDescription(level + 1, out);
}

void KXCoreStackMaskBundleLegacyGroup::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackMaskBundle::resourceInfo(info);
    if (mGroup)
        mGroup->resourceInfo(info);
}

void KXCoreStackMaskBundleLegacyGroup::removeUnusedCPUPixels()
{
    KXCoreStackMaskBundle::removeUnusedCPUPixels();
    if (mGroup)
        mGroup->removeUnusedCPUPixels();
}

// Reports the wrapped group after this bundle's own children but inside the same will and did
// pair, so a delegate sees it as nested here.
void KXCoreStackMaskBundleLegacyGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    if (delegate)
        delegate->willVisitMaskBundle(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (mGroup)
        mGroup->visit(delegate);
    if (delegate)
        delegate->didVisitMaskBundle(this);
}

int KXCoreStackMaskBundleLegacyGroup::createNodeList(std::vector<KXCoreStackNode*>& list)
{
    KX_TRY(KXCoreStackMaskBundle::createNodeList(list));
    if (mGroup)
        KX_TRY(mGroup->createNodeList(list));
    return kKXNoError;
}

// Without a group the input passes through, retained because the caller releases what it gets.
// With one, the input is not used: the group composes its own image, and this bundle's refine
// options are then applied to the result.
int KXCoreStackMaskBundleLegacyGroup::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXSharedPtrCpp<KXCoreImage>& out)
{
    if (!mGroup) {
        out = KXRetain(input);
        return kKXNoError;
    }
    // The changes go into a copy, because the refine step below still needs the caller's own
    // parameters.
    KXCoreStackCreateImageParams request(params);
    request.setSingleLayerMask(false);
    // The mask group that carries the legacy group places the whole composite like the layer, once.
    request.setTransformImage(false);
    KXCoreImage* image = nullptr;
    KX_TRY(mGroup->createImage(request, image));
    const KXSharedPtrCpp<KXCoreImage> composed = KXAdopt(image);
    KX_TRY(createImageWithRefineOptions(params, composed, out));
    return kKXNoError;
}

int KXCoreStackMaskBundleLegacyGroup::createCopy(KXCoreStackMaskBundle*& copy)
{
    copy = nullptr;
    KXCoreStackMaskBundle* made = nullptr;
    KX_TRY(KXCoreStackMaskBundle::createCopy(made));
    KXSharedPtrCpp<KXCoreStackMaskBundle> bundle = KXAdopt(made);
    // Relies on the base class's createCopy making an object of this same class, as the cast is
    // not checked at run time.
    auto* carrier = static_cast<KXCoreStackMaskBundleLegacyGroup*>(bundle.get());
    if (mGroup) {
        KXCoreStackMaskGroupLegacy* groupCopy = nullptr;
        KX_TRY(mGroup->createCopy(groupCopy));
        // The copy gets its own group, with the new bundle as parent, so later edits to one do not
        // show in the other.
        carrier->setGroup(KXAdopt(groupCopy));
    }
    copy = bundle.detach();
    return kKXNoError;
}

void KXCoreStackMaskBundleLegacyGroup::invalidateKey(const QString& renderID)
{
    KXCoreStackMaskBundle::invalidateKey(renderID);
    if (mGroup)
        mGroup->invalidateKey(renderID);
}

// Reaches inward as well, so the masks inside the group are rendered again along with this bundle.
void KXCoreStackMaskBundleLegacyGroup::invalidateEntireImage()
{
    KXCoreStackMaskBundle::invalidateEntireImage();
    if (mGroup)
        mGroup->invalidate();
}

bool KXCoreStackMaskBundleLegacyGroup::operator==(const KXCoreStackMaskBundle& other) const
{
    if (!KXCoreStackMaskBundle::operator==(other))
        return false;
    const auto* carrier = dynamic_cast<const KXCoreStackMaskBundleLegacyGroup*>(&other);
    if (!carrier)
        return false;
    // Two bundles without a group are equal; one with and one without are not. Past this point
    // both pointers can be dereferenced.
    if (!mGroup || !carrier->mGroup)
        return !mGroup && !carrier->mGroup;
    return *mGroup == *carrier->mGroup;
}

// Answers from the wrapped group alone and does not consult the base class; without a group the
// answer is no.
bool KXCoreStackMaskBundleLegacyGroup::usesPixels() const
{
    return mGroup && mGroup->usesPixels();
}

bool KXCoreStackMaskBundleLegacyGroup::needsToBuildPixels() const
{
    return mGroup && mGroup->needsToBuildPixels();
}

// A missing group holds nothing unsafe, so here the answer without one is yes.
bool KXCoreStackMaskBundleLegacyGroup::mobileSafe() const
{
    return !mGroup || mGroup->mobileSafe();
}

bool KXCoreStackMaskBundleLegacyGroup::usesAIQuickMask() const
{
    return mGroup && mGroup->usesAIQuickMask();
}

int KXCoreStackMaskBundleLegacyGroup::rebuildAIQuickMask()
{
    return mGroup ? mGroup->rebuildAIQuickMask() : kKXNoError;
}

bool KXCoreStackMaskBundleLegacyGroup::usesSegmentAnything() const
{
    return mGroup && mGroup->usesSegmentAnything();
}

int KXCoreStackMaskBundleLegacyGroup::rebuildSegmentAnything()
{
    return mGroup ? mGroup->rebuildSegmentAnything() : kKXNoError;
}

void KXCoreStackMaskBundleLegacyGroup::unloadCachedPixels()
{
    if (mGroup)
        mGroup->unloadCachedPixels();
}

// An error from the base class is passed on, but the group logs the failures of its single masks
// and goes on to the next.
int KXCoreStackMaskBundleLegacyGroup::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    KX_TRY(KXCoreStackMaskBundle::addCachedItems(group));
    if (mGroup)
        KX_TRY(mGroup->addCachedItems(group));
    return kKXNoError;
}

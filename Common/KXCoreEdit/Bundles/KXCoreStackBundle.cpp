/*
 * Implements a stack node that groups filter items with an optional mask, blending options, an
 * instruction and a dictionary of settings. The class ID selects the kind, which declares the
 * permitted settings and the items' starting values, so it must be set before either is used.
 * Items are ordinary children, while the mask and the blending options are held in separate
 * members; operations on the whole bundle therefore pass the mask on by hand after the base class
 * has handled the children. Changes end in an invalidation of the effect image, the brush image or
 * both, depending on what changed.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <QTextStream>

#include <mutex>
#include <set>

namespace {

// Constructed at static initialisation with a factory that makes a plain bundle for this node
// type.
const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeBundle,
                                        []() -> KXCoreStackNode* { return new KXCoreStackBundle(); });

constexpr CFStringRef kBlendingOptionsClass = CFSTR("KXCoreFilterBlendingOptions");

/// The live bundles, while object-use logging is on.
struct LiveBundles {
    std::mutex mutex;
    std::set<const KXCoreStackBundle*> bundles; // Guarded by mutex.
    std::atomic<bool> logging = false;
};

LiveBundles& liveBundles()
{
    // Built on first use, so a bundle created during another source file's static initialisation
    // still finds it ready.
    static LiveBundles sLive;
    return sLive;
}

} // namespace

KXCoreStackBundle::KXCoreStackBundle()
    : KXCoreStackNode(kKXCoreStackNodeTypeBundle, kKXCoreStackKeyItems, kKXCoreStackNodeTypeItem)
    , mSettings(CFDictionary::make())
{
    setStackCache(KXMakeShared<KXCoreStackCache>().get());
    LiveBundles& live = liveBundles();
    // Bundles made while logging is off are not entered, so the count covers only those made while
    // it was on.
    if (live.logging) {
        const std::lock_guard lock(live.mutex);
        live.bundles.insert(this);
        KXLogUTF8("KXCoreStackBundle count is: %d", int(live.bundles.size()));
    }
}

KXCoreStackBundle::~KXCoreStackBundle()
{
    // Released in the destructor's body, and so before the remaining members and the base class
    // are destroyed.
    mBlendingOptions.reset();
    mMask.reset();
    mInstruction.reset();
    mStrokeBefore.reset();
    mStrokeAfter.reset();
    LiveBundles& live = liveBundles();
    if (live.logging) {
        const std::lock_guard lock(live.mutex);
        // Erasing a bundle that was never entered does nothing, so logging may be switched on
        // during a bundle's life.
        live.bundles.erase(this);
        KXLogUTF8("KXCoreStackBundle count is: %d\n", int(live.bundles.size()));
    }
}

void KXCoreStackBundle::setLogObjectUse(bool enabled)
{
    liveBundles().logging = enabled;
}

int KXCoreStackBundle::liveObjectCount()
{
    LiveBundles& live = liveBundles();
    const std::lock_guard lock(live.mutex);
    return int(live.bundles.size());
}

// The cached effect image is dropped on each call, even if the parent is the same. Detaching the
// bundle with null also frees its snapshot resources if references to them remain.
void KXCoreStackBundle::setParent(KXCoreStackNode* parent)
{
    KXCoreStackNode::setParent(parent);
    stackCache()->resetEffectImage();
    if (!parent && mSnapShotReferences > 0)
        purgeSnapShotResources();
}

const KXCoreStackBundleKind* KXCoreStackBundle::kind() const
{
    // Looked up anew on each call, so a change of class ID takes effect at once. Callers must
    // expect null for a class that has no declared kind.
    return KXCoreStackBundleKinds::find(classID());
}

// A stored value wins over the kind's initial value, and null means that the key is neither stored
// nor declared. The result is borrowed: a stored value can go away when the key is set again or
// removed.
CFTypeRef KXCoreStackBundle::setting(CFStringRef key) const
{
    if (const CFTypeRef value = mSettings->value(key))
        return value;
    const KXCoreStackBundleKind* const declared = kind();
    const KXCoreStackBundleSetting* const found = declared ? declared->setting(key) : nullptr;
    return found ? found->initial.get() : nullptr;
}

int KXCoreStackBundle::setSetting(CFStringRef key, CFValue value)
{
    const KXCoreStackBundleKind* const declared = kind();
    // Undeclared keys are refused because writeSettings() and readSettings() walk only the
    // declared ones, so such a value would be lost on saving.
    KX_REQUIRE(declared && declared->setting(key), kKXErrBadParam);
    mSettings->set(key, std::move(value));
    return kKXNoError;
}

// Compares effective values, so a setting left at its initial value equals one explicitly set to
// that same value. The keys come from this bundle's kind alone; without a kind there is nothing to
// compare and the answer is true.
bool KXCoreStackBundle::settingsEqual(const KXCoreStackBundle& other) const
{
    const KXCoreStackBundleKind* const declared = kind();
    if (!declared)
        return true;
    for (const KXCoreStackBundleSetting& each : declared->settings) {
        if (!CFEqual(setting(each.key), other.setting(each.key)))
            return false;
    }
    return true;
}

void KXCoreStackBundle::writeSettings(CFMutableDictionaryRef info) const
{
    if (const KXCoreStackBundleKind* const declared = kind()) {
        // Writes effective values, including initial ones that were never stored, so each declared
        // key appears in the info and reading it back doesn't depend on the rules for absent keys.
        for (const KXCoreStackBundleSetting& each : declared->settings)
            info->set(each.key, CFTypePtr::retain(const_cast<CFTypeRef>(setting(each.key))));
    }
}

void KXCoreStackBundle::readSettings(CFDictionaryRef info)
{
    const KXCoreStackBundleKind* const declared = kind();
    if (!declared)
        return;
    // A key that is present overwrites the stored value. An absent one follows its declaration: it
    // is removed, so that setting() falls back to the initial value, or set to the declared zero,
    // or else left as it is. With a stored 5, an initial value of 1 and a zero of 0, the three
    // results are 1, 0 and 5.
    for (const KXCoreStackBundleSetting& each : declared->settings) {
        if (const CFTypeRef value = info->value(each.key))
            mSettings->set(each.key, CFTypePtr::retain(const_cast<CFTypeRef>(value)));
        else if (each.absent == kInitialWhenAbsent)
            mSettings->remove(each.key);
        else if (each.absent == kZeroWhenAbsent)
            mSettings->set(each.key, each.zero);
    }
}

KXCoreStackItem* KXCoreStackBundle::stackItemAtIndex(int index) const
{
    // Returns null for an index out of range, and below also for a child that isn't an item, so
    // callers must check the result.
    if (index < 0 || index >= childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackItem*>(children()[size_t(index)]);
}

float KXCoreStackBundle::itemParamFloat(int index, CFStringRef key) const
{
    const KXCoreStackItem* const item = stackItemAtIndex(index);
    // A missing item and an item without a filter both read as 0, which can't be told apart from a
    // real 0; the matching setter ignores such items.
    return item && item->filter() ? item->paramFloat(key) : 0;
}

void KXCoreStackBundle::setItemParamFloat(int index, CFStringRef key, float value)
{
    if (KXCoreStackItem* const item = stackItemAtIndex(index); item && item->filter())
        item->setParamFloat(key, value);
}

_KXVec3F KXCoreStackBundle::itemParamKXVec3F(int index, CFStringRef key) const
{
    const KXCoreStackItem* const item = stackItemAtIndex(index);
    return item && item->filter() ? item->paramKXVec3F(key) : _KXVec3F {};
}

void KXCoreStackBundle::setItemParamKXVec3F(int index, CFStringRef key, _KXVec3F value)
{
    if (KXCoreStackItem* const item = stackItemAtIndex(index); item && item->filter())
        item->setParamKXVec3F(key, value);
}

KXCoreFilter* KXCoreStackBundle::itemFilter(KXCoreStackItem* item)
{
    return item ? item->filter() : nullptr;
}

KXCoreStackItem* KXCoreStackBundle::stackItemWithClassID(const QString& classID) const
{
    // The blending options are not among the children, so the search by class below would not find
    // them. The result is null until makeBlendingOptions() or the setter has supplied them.
    if (classID == QLatin1String("blending_options"))
        return mBlendingOptions;
    return dynamic_cast<KXCoreStackItem*>(nodeWithClassID(classID));
}

int KXCoreStackBundle::insertFilterWithClassNameAtIndex(CFStringRef className, CFDictionaryRef params, int index)
{
    const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
    // Initialised before insertion, so a filter class that fails leaves the bundle's children
    // unchanged.
    KX_TRY(item->initialize(className, params));
    KX_TRY(insertNodeAtIndex(item, index));
    return kKXNoError;
}

int KXCoreStackBundle::insertFilterWithClassNameAtIndex(const QString& className, CFDictionaryRef params, int index)
{
    const CFStringPtr name = CFString::make(className);
    KX_TRY(insertFilterWithClassNameAtIndex(name.get(), params, index));
    return kKXNoError;
}

// The parent link lets the mask reach its bundle. The brush image is invalidated for null as well,
// since removing a mask also changes the result.
void KXCoreStackBundle::setMask(KXCoreStackMaskGroup* mask)
{
    mMask = KXRetain(mask);
    if (mMask)
        mMask->setParent(this);
    invalidateBrushImage();
}

void KXCoreStackBundle::setStrokeBefore(KXCoreStackMaskGroup* mask)
{
    // Only held: unlike setMask(), this sets no parent and invalidates nothing. The same goes for
    // mStrokeAfter.
    mStrokeBefore = KXRetain(mask);
}

void KXCoreStackBundle::setStrokeAfter(KXCoreStackMaskGroup* mask)
{
    mStrokeAfter = KXRetain(mask);
}

void KXCoreStackBundle::setInstruction(KXCoreStackInstruction* instruction)
{
    mInstruction = KXRetain(instruction);
}

void KXCoreStackBundle::setStackItemBlendingOptions(KXCoreStackItem* item)
{
    mBlendingOptions = KXRetain(item);
}

KXCoreStackInstruction* KXCoreStackBundle::createInstructionInstance()
{
    return new KXCoreStackInstruction();
}

int KXCoreStackBundle::makeBlendingOptions()
{
    // Existing options are kept with their values, so repeated calls are harmless.
    if (mBlendingOptions)
        return kKXNoError;
    mBlendingOptions = KXMakeShared<KXCoreStackItem>();
    mBlendingOptions->setParent(this);
    KX_TRY(mBlendingOptions->initialize(kBlendingOptionsClass, nullptr));
    // Set explicitly rather than left to the filter's default; resetBlendingOptions() has to
    // repeat it for the same reason.
    mBlendingOptions->setParamInt(kKXBlendingOptionsBlendMode, int(kKXBlendModeNormal));
    return kKXNoError;
}

int KXCoreStackBundle::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    mBundleName = info->bundleName();
    // Must precede the call to kind() below, which searches by this ID.
    setClassID(info->bundleClassID());
    setEmpty(info->empty());
    setPermanent(info->permanent());
    setWeight(info->renderWeight());

    // A filter class that isn't registered leaves its item out; the others are still added.
    const KXCoreStackBundleKind* const declared = kind();
    const QList<QString> filters = info->filterNames();
    for (int i = 0; i < filters.size(); ++i) {
        if (const int status = insertFilterWithClassNameAtIndex(filters[i], nullptr, -1); status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        // The kind's own starting values of the item that has the kind's filter class at that place.
        if (declared && size_t(i) < declared->items.size()
            && filters[i] == QLatin1String(declared->items[size_t(i)].filterClass)) {
            // The new item is the last child, which need not be at index i. With three filters
            // whose second is not registered, the third has i = 2 but sits at index 1, which is
            // childCount() - 1.
            KXCoreStackItem* const item = stackItemAtIndex(childCount() - 1);
            for (const auto& [key, value] : declared->items[size_t(i)].params)
                item->setParameter(key, value.object);
        }
    }
    if (info->blendingOptions())
        KX_TRY(makeBlendingOptions());
    return kKXNoError;
}

int KXCoreStackBundle::reset()
{
    KX_TRY(KXCoreStackNode::reset());
    mPresetStyleID.clear();
    KX_TRY(resetBlendingOptions());
    // Needed although resetBlendingOptions() invalidates too, because that method returns early
    // when there are no blending options.
    invalidateEffectImage();
    return kKXNoError;
}

int KXCoreStackBundle::resetName(KXCoreStackResetNameParams&)
{
    // The parameters are ignored, so here a reset by name is a full reset, whatever name was asked
    // for.
    KX_TRY(reset());
    return kKXNoError;
}

int KXCoreStackBundle::resetBlendingOptions()
{
    if (!mBlendingOptions)
        return kKXNoError;
    KX_TRY(mBlendingOptions->reset());
    // The item's reset restores the filter's own defaults, so the normal blend mode is applied
    // again afterwards.
    mBlendingOptions->setParamInt(kKXBlendingOptionsBlendMode, int(kKXBlendModeNormal));
    invalidateEffectImage();
    return kKXNoError;
}

void KXCoreStackBundle::childChanged(KXCoreStackNode* child, CFStringRef)
{
    // A changed mask affects only where the effect applies, so the brush image is enough. Other
    // children, and a null child, invalidate the effect image.
    if (child && child->type() == kKXCoreStackNodeTypeMaskGroup)
        invalidateBrushImage();
    else
        invalidateEffectImage();
}

void KXCoreStackBundle::setEnabled(bool enabled)
{
    KXCoreStackNode::setEnabled(enabled);
    invalidateEntireImage();
}

int KXCoreStackBundle::rotate(const KXCoreRotateParams& params)
{
    // Only the mask is turned here, so a bundle without one succeeds with nothing to do; crop()
    // works the same way.
    if (!mMask)
        return kKXNoError;
    KX_TRY(mMask->rotate(params));
    return kKXNoError;
}

int KXCoreStackBundle::crop(const KXCoreCropParams& params)
{
    if (!mMask)
        return kKXNoError;
    KX_TRY(mMask->crop(params));
    return kKXNoError;
}

int KXCoreStackBundle::makeUnique(const QString& fromID, const QString& toID)
{
    KX_TRY(KXCoreStackNode::makeUnique(fromID, toID));
    // The mask is not a child, so the base class's walk doesn't reach it. The same holds for the
    // methods below that call the base class first and then the mask.
    if (mMask)
        KX_TRY(mMask->makeUnique(fromID, toID));
    return kKXNoError;
}

int KXCoreStackBundle::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackNode::containerRectChanged(oldRect, newRect));
    // The rectangles are passed by reference, so the mask sees them as the base class left them.
    if (mMask)
        KX_TRY(mMask->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

void KXCoreStackBundle::createExtendedDescription(int level, QTextStream& out) const
{
    // Two spaces per level, so level 2 starts at column 4. The mask is described at the same level
    // as the bundle.
    const QString indent(2 * level, QLatin1Char(' '));
    out << indent << QString("Name: %1\n").arg(displayName());
    if (mMask) {
        out << indent << "Mask Group\n";
        mMask->createDescription(level, out);
    }
}

void KXCoreStackBundle::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackNode::resourceInfo(info);
    if (mMask)
        mMask->resourceInfo(info);
}

void KXCoreStackBundle::removeUnusedCPUPixels()
{
    KXCoreStackNode::removeUnusedCPUPixels();
    if (mMask)
        mMask->removeUnusedCPUPixels();
}

void KXCoreStackBundle::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitBundle(this);
    // Walks a copy of the child list, so a delegate that adds or removes children doesn't
    // invalidate the loop. Items come before the mask, and both fall between the will and did
    // calls; the blending options are not visited.
    for (KXCoreStackNode* child : std::vector(children()))
        child->visit(delegate);
    if (mMask)
        mMask->visit(delegate);
    delegate->didVisitBundle(this);
}

int KXCoreStackBundle::createNodeList(std::vector<KXCoreStackNode*>& list)
{
    KX_TRY(KXCoreStackNode::createNodeList(list));
    if (mMask)
        KX_TRY(mMask->createNodeList(list));
    return kKXNoError;
}

// Looks at the items alone: the mask and blending options don't count, and a bundle without items
// is default.
bool KXCoreStackBundle::isDefault()
{
    for (int i = 0; i < childCount(); ++i) {
        const KXCoreStackItem* const item = stackItemAtIndex(i);
        if (item && !item->isDefault())
            return false;
    }
    return true;
}

bool KXCoreStackBundle::areBlendingOptionsEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    // Two missing items are equal, but a missing one differs from a present one, even if that one
    // holds only default values.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

bool KXCoreStackBundle::operator==(const KXCoreStackBundle& other) const
{
    if (childCount() != other.childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        const KXCoreStackItem* const mine = stackItemAtIndex(i);
        const KXCoreStackItem* const theirs = other.stackItemAtIndex(i);
        // A null here is a child that isn't an item. Two of them at the same place pass as equal,
        // while one against a real item makes the bundles differ.
        if (!mine || !theirs) {
            if (mine != theirs)
                return false;
            continue;
        }
        if (*mine != *theirs)
            return false;
    }
    return areBlendingOptionsEqual(mBlendingOptions, other.mBlendingOptions);
}

bool KXCoreStackBundle::isEqual(KXCoreStackBundle* other, bool withMasks) const
{
    if (!other || !(*this == *other))
        return false;
    if (!withMasks)
        return true;
    // With masks included, two bundles without a mask are equal, and a mask on one side only makes
    // them differ.
    if (!mMask || !other->mMask)
        return !mMask && !other->mMask;
    return *mMask == *other->mMask;
}

bool KXCoreStackBundle::supportsMask() const
{
    // A detached bundle has no group to judge by, so it gets no mask; the check also protects the
    // use of parent() below.
    if (!parent() || classID() == QLatin1String("bundle_empty"))
        return false;
    const QString& group = parent()->classID();
    return group != QLatin1String("group_develop") && group != QLatin1String("group_transform");
}

KXCoreStackPath KXCoreStackBundle::path() const
{
    if (!parent())
        return {};
    KXCoreStackPath path(parent()->classID(), classID());
    // The index tells apart bundles of the same class within one group.
    path.setBundleIndex(parent()->indexOfNode(this));
    return path;
}

bool KXCoreStackBundle::parentGroupEnabled() const
{
    return parent() && parent()->enabled();
}

void KXCoreStackBundle::resetStackItemKey(KXCoreStackItem* item, CFStringRef key)
{
    if (item)
        item->resetKey(key);
}

bool KXCoreStackBundle::hasInstructionInfo(CFDictionaryRef info)
{
    return info && info->contains(kKXCoreStackBundleKeyInstruction);
}

bool KXCoreStackBundle::infoHasMask(CFDictionaryRef info)
{
    return info && info->contains(kKXCoreStackBundleKeyMask);
}

int KXCoreStackBundle::setInstructionInfo(CFMutableDictionaryRef info, KXCoreStackInstruction* instruction)
{
    KX_REQUIRE(info && instruction, kKXErrBadParam);
    CFMutableDictionaryPtr instructionInfo;
    // The instruction is written to a dictionary of its own first, so a failure leaves the
    // caller's info unchanged.
    KX_TRY(instruction->createInfo(instructionInfo));
    info->set(kKXCoreStackBundleKeyInstruction, instructionInfo);
    return kKXNoError;
}

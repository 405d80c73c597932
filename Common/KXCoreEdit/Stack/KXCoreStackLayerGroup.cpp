/*
 * Composes a document's layers into one image and passes settings, invalidations, rotation and
 * saving on to them. Children are stored top layer first, so composing and saving run from the
 * last child to the first, while the other walks go from the top down. Calls that need no status
 * share one helper that skips children of other kinds; calls that can fail loop by themselves and
 * stop at the first error. The layer list at the end is separate from the group: an ordered set of
 * entries, each with a layer, an index and a target flag.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"

#include <QTextStream>

namespace {

const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeLayerGroup,
                                        []() -> KXCoreStackNode* { return new KXCoreStackLayerGroup; });

} // namespace

KXCoreStackLayerGroup::KXCoreStackLayerGroup()
    : KXCoreStackNode(kKXCoreStackNodeTypeLayerGroup, kKXCoreStackKeyLayers, kKXCoreStackNodeTypeLayer)
{
    // The temporary gives up its reference when this statement ends, so the cache lives on through
    // the reference that setStackCache takes.
    setStackCache(KXMakeShared<KXCoreStackCache>().get());
}

KXCoreStackLayerGroup::~KXCoreStackLayerGroup() = default;

// The callback cannot end the walk. Searches built on this therefore test `found` themselves to
// keep the first match, and calls that must stop on an error don't use it.
template <class Call>
void KXCoreStackLayerGroup::forEachLayer(Call&& call) const
{
    for (KXCoreStackNode* child : children())
        if (auto* layer = dynamic_cast<KXCoreStackLayer*>(child))
            call(*layer);
}

int KXCoreStackLayerGroup::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Unlike the layer walks, this passes on every child whatever its kind, and the delegate gets the
// will and did calls as a bracket around them.
void KXCoreStackLayerGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitLayerGroup(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitLayerGroup(this);
}

// Each layer's result is the input of the layer above. With children A, B, C, layer C is drawn
// over `input` with `first` true, B over C's image and A over B's. If no layer is drawn, `output`
// is `input` itself. On an error `output` still carries the last good image, so the caller has a
// reference to release in that case too.
int KXCoreStackLayerGroup::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& output)
{
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    bool first = true;
    int status = kKXNoError;
    for (int i = childCount() - 1; i >= 0 && status == kKXNoError; --i) {
        auto* layer = dynamic_cast<KXCoreStackLayer*>(children()[size_t(i)]);
        // A skipped layer leaves `first` untouched, so with the bottom layer hidden the flag goes
        // to the next one up that is drawn.
        if (!layer || !layer->enabled() || !layer->enableOverride())
            continue;
        KXSharedPtrCpp<KXCoreImage> next;
        status = layer->createImage(params, current, first, next.outRef());
        first = false;
        if (status == kKXNoError)
            current = std::move(next);
    }
    output = current.detach();
    return status == kKXNoError ? kKXNoError : KX_LOGGED(status);
}

KXCoreStackLayer* KXCoreStackLayerGroup::layerAtIndex(int index) const
{
    return dynamic_cast<KXCoreStackLayer*>(nodeAtIndex(index));
}

// Asks only whether a layer is enabled; the enableOverride() test that createImage adds plays no
// part here.
KXCoreStackLayer* KXCoreStackLayerGroup::bottomVisibleLayer() const
{
    for (int i = childCount() - 1; i >= 0; --i)
        if (auto* layer = dynamic_cast<KXCoreStackLayer*>(children()[size_t(i)]); layer && layer->enabled())
            return layer;
    return nullptr;
}

// A layer has no bundle until its layer stack gets one, so a null `bundle` matches the topmost
// layer still in that state.
KXCoreStackLayer* KXCoreStackLayerGroup::layerWithLayerBundle(const KXCoreStackBundle* bundle) const
{
    KXCoreStackLayer* found = nullptr;
    forEachLayer([&](KXCoreStackLayer& layer) {
        if (!found && layer.layerBundle() == bundle)
            found = &layer;
    });
    return found;
}

// Either of a layer's two controllers identifies it, so a caller need not know which stack it
// holds.
KXCoreStackLayer* KXCoreStackLayerGroup::layerWithStackCtrlr(const KXCoreStackCtrlr* ctrlr) const
{
    KXCoreStackLayer* found = nullptr;
    forEachLayer([&](KXCoreStackLayer& layer) {
        if (!found
            && (layer.imageStackCtrlr() == ctrlr || static_cast<KXCoreStackCtrlr*>(layer.layerStackCtrlr()) == ctrlr))
            found = &layer;
    });
    return found;
}

void KXCoreStackLayerGroup::buildLayerNames(std::set<QString>& names) const
{
    forEachLayer([&](KXCoreStackLayer& layer) { names.insert(layer.name()); });
}

void KXCoreStackLayerGroup::createDescription(QTextStream& out) const
{
    out << "********Layer Dump Start" << '\n';
    out << QStringLiteral("Num Layers: %1\n").arg(numLayers());
    forEachLayer([&](KXCoreStackLayer& layer) {
        out << '\n';
        layer.createDescription(out);
    });
    out << "********Layer Dump End" << '\n';
}

// An error ends the walk at once, and the layers above the failing one stay rotated.
int KXCoreStackLayerGroup::rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* msg)
{
    for (KXCoreStackNode* child : children())
        if (auto* layer = dynamic_cast<KXCoreStackLayer*>(child))
            if (const int status = layer->rotate(orientation, flagA, flagB, msg); status != kKXNoError)
                return KX_LOGGED(status);
    return kKXNoError;
}

// On an error, the layers below the failing one have already been saved to `doc`.
int KXCoreStackLayerGroup::saveToDoc(bool flag, __KXDoc* doc)
{
    // The group's first child is its top layer, and a document lists its layers from the bottom: each layer saved
    // goes on top of those saved before it, so the walk starts at the bottom.
    for (int i = childCount() - 1; i >= 0; --i)
        if (auto* layer = dynamic_cast<KXCoreStackLayer*>(children()[size_t(i)]))
            if (const int status = layer->saveToDoc(flag, doc); status != kKXNoError)
                return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackLayerGroup::makeUnique()
{
    for (KXCoreStackNode* child : children())
        if (auto* layer = dynamic_cast<KXCoreStackLayer*>(child))
            if (const int status = layer->makeUnique(); status != kKXNoError)
                return KX_LOGGED(status);
    return kKXNoError;
}

// The status each layer returns is dropped, so a failure in one does not keep the rest from being
// invalidated.
void KXCoreStackLayerGroup::invalidateAll()
{
    forEachLayer([](KXCoreStackLayer& layer) { layer.invalidateAll(); });
}

void KXCoreStackLayerGroup::invalidateOnLayerTransform()
{
    forEachLayer([](KXCoreStackLayer& layer) { layer.invalidateOnLayerTransform(); });
}

void KXCoreStackLayerGroup::invalidateRenderID(const QString& renderID)
{
    // The call is made through the interface, but being virtual it still lands in the layer's own
    // override.
    forEachLayer([&](KXCoreStackLayer& layer) { static_cast<IKXCoreStackLayer&>(layer).invalidateRenderID(renderID); });
}

void KXCoreStackLayerGroup::resetMapPoint()
{
    forEachLayer([](KXCoreStackLayer& layer) { layer.resetMapPoint(); });
}

void KXCoreStackLayerGroup::updateModelIDs()
{
    forEachLayer([](KXCoreStackLayer& layer) { layer.updateModelID(); });
}

void KXCoreStackLayerGroup::setCachePixels(bool cache)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setCachePixels(cache); });
}

void KXCoreStackLayerGroup::setDisableNoiseAndSharpen(bool disable)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setDisableNoiseAndSharpen(disable); });
}

void KXCoreStackLayerGroup::setEdit(bool edit)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setEdit(edit); });
}

void KXCoreStackLayerGroup::setMaxCPUs(int count)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setMaxCPUs(count); });
}

void KXCoreStackLayerGroup::setUseBasePixelTextures(bool use)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setUseBasePixelTextures(use); });
}

void KXCoreStackLayerGroup::setUseGPU(bool use)
{
    forEachLayer([=](KXCoreStackLayer& layer) { layer.setUseGPU(use); });
}

// The same `info` goes through the layers from the top down, so each one receives it as those
// above left it.
void KXCoreStackLayerGroup::shouldFlatten(KXCoreStackFlattenInfo& info)
{
    forEachLayer([&](KXCoreStackLayer& layer) { layer.shouldFlatten(info); });
}

KXCoreStackLayerInfo::KXCoreStackLayerInfo() = default;
KXCoreStackLayerInfo::~KXCoreStackLayerInfo() = default;

void KXCoreStackLayerInfo::setLayer(KXCoreStackLayer* layer)
{
    // The entry holds its own reference, so a layer removed from its group stays alive while a
    // list still names it.
    mLayer = KXRetain(layer);
}

// `out` receives the one reference to the new list. A null layer still gives a list with one
// entry, whose target flag is false.
int KXCoreStackLayerList::createLayerListWithLayer(KXCoreStackLayer* layer, int index, KXCoreStackLayerList*& out)
{
    auto list = KXMakeShared<KXCoreStackLayerList>();
    list->addLayer(layer, index, true);
    out = list.detach();
    return kKXNoError;
}

// `index` is only stored in the entry; the entry itself goes at the end. Nothing checks for
// duplicates, so a layer added twice has two entries.
void KXCoreStackLayerList::addLayer(KXCoreStackLayer* layer, int index, bool)
{
    auto info = KXMakeShared<KXCoreStackLayerInfo>();
    info->setIndex(index);
    info->setLayer(layer);
    info->setTarget(layer != nullptr);
    mInfos.push_back(std::move(info));
}

// Removing a layer that is not listed counts as success. Only the first matching entry goes, and
// the remaining ones keep their stored indexes.
int KXCoreStackLayerList::removeLayer(KXCoreStackLayer* layer)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    if (const int index = indexOfLayer(layer); index >= 0)
        mInfos.erase(mInfos.begin() + index);
    return kKXNoError;
}

// Returns the position in this list, not the index stored in the entry: a layer added first with
// index 5 is found at 0.
int KXCoreStackLayerList::indexOfLayer(const KXCoreStackLayer* layer) const
{
    for (size_t i = 0; i < mInfos.size(); ++i)
        if (mInfos[i]->layer() == layer)
            return int(i);
    return -1;
}

// `index` is a position from 0 up to the entry count minus one, so a -1 from indexOfLayer must be
// caught before coming here. The entry is borrowed from the list.
KXCoreStackLayerInfo* KXCoreStackLayerList::layerAtIndex(int index) const
{
    return mInfos[size_t(index)];
}

// A layer counts only if it is both enabled and open to editing.
int KXCoreStackLayerList::visibleLayerCount() const
{
    int count = 0;
    for (const auto& info : mInfos)
        if (const KXCoreStackLayer* layer = info->layer(); layer && layer->enabled() && layer->allowEdit())
            ++count;
    return count;
}

QString KXCoreStackLayerList::name() const
{
    QStringList names;
    for (const auto& info : mInfos)
        if (const KXCoreStackLayer* layer = info->layer())
            names << layer->name();
    return names.join(QStringLiteral(", "));
}

// The first enabled layer sets the reference rectangle, and a later enabled one that differs
// settles the answer. Two layers of 4000 by 3000 pass that test, while a third of 3000 by 2000
// gives true. A single layer is judged by its own transparency and transform alone, and a list
// without enabled layers gives false.
bool KXCoreStackLayerList::anyLayerNeedsTransparency() const
{
    bool haveReference = false;
    _KXRect reference {};
    for (const auto& info : mInfos) {
        const KXCoreStackLayer* layer = info->layer();
        if (!layer || !layer->enabled())
            continue;
        const _KXRect rect = KXRectFToKXRectISQ(layer->origImageRectAt100());
        if (!haveReference) {
            reference = rect;
            haveReference = true;
        } else if (!KXRectEqual(rect, reference)) {
            return true;
        }
        if (layer->allowsTransparency() || layer->isTransformed())
            return true;
    }
    return false;
}

/*
 * Keeps a layered document and its document-wide stack in step: changes to layers, targets and
 * orientation pass through here, and listeners are told of the result. The layers are reached
 * through mDocModel's root group, while mDocStackCtrlr holds what applies to the whole picture,
 * such as crop and text. Insertions and removals arrive as layer lists and end in insertLayersImpl
 * and removeLayersImpl, which take the change message from outside so that a replacement can be
 * announced once. Index 0 is the top layer, whose image stack answers for the document's
 * orientation. Settings such as mUseGPU and mEdit are also kept as fields, so that layers inserted
 * later receive them.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackTarget.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QRegularExpression>

#include <mutex>
#include <set>

namespace {

// Read by both the constructor and the destructor. Switching it on late leaves controllers that
// already exist out of the count.
bool sLogObjectUse = false;

// The controllers counted while logging is on. The mutex guards the set, because controllers may
// be created and destroyed on different threads.
struct LiveDocs {
    std::mutex mutex;
    std::set<const KXCoreStackDocCtrlr*> docs;
};

LiveDocs& liveDocs()
{
    // A local static is built on first use and its construction is thread-safe, so the set exists
    // whenever a controller first asks for it.
    static LiveDocs live;
    return live;
}

} // namespace

void KXCoreStackDocCtrlr::setLogObjectUse(bool log)
{
    sLogObjectUse = log;
}

KXCoreStackDocCtrlr::KXCoreStackDocCtrlr()
{
    auto docStack = KXMakeShared<KXCoreStackCtrlrDoc>();
    if (sLogObjectUse) {
        LiveDocs& live = liveDocs();
        const std::lock_guard lock(live.mutex);
        live.docs.insert(this);
        KXLog("KXCoreStackDocCtrlr count is: %d", int(live.docs.size()));
    }
    mDocModel = KXMakeShared<KXCoreStackDocModel>();
    mDocModel->setDocCtrlr(this);
    // Must exist before setStackCtrlr runs, because that passes mBroadcaster on to the document
    // stack.
    mBroadcaster = KXMakeShared<KXCoreStackBroadcaster>();
    setStackCtrlr(docStack);
}

KXCoreStackDocCtrlr::~KXCoreStackDocCtrlr()
{
    if (sLogObjectUse) {
        LiveDocs& live = liveDocs();
        const std::lock_guard lock(live.mutex);
        // Erasing a controller that was created before logging was switched on does nothing.
        live.docs.erase(this);
        KXLog("KXCoreStackDocCtrlr count is: %d\n", int(live.docs.size()));
    }
    mDocModel.reset();
    mBroadcaster.reset();
    mDocStackCtrlr.reset();
    mColorProfile.reset();
    mTargetLayer.reset();
}

// Replaces the document stack and ties the new one to this controller and its broadcaster. Null is
// accepted and leaves the document without a stack, which is why many methods test mDocStackCtrlr
// first.
void KXCoreStackDocCtrlr::setStackCtrlr(KXCoreStackCtrlrDoc* ctrlr)
{
    mDocStackCtrlr = KXRetainC(ctrlr);
    if (ctrlr) {
        ctrlr->setBroadcaster(mBroadcaster);
        ctrlr->setDocCtrlr(this);
    }
}

// Null when there is no model. The methods that test the result cope with that; those that use it
// directly, such as setMaxCPUs, need the model to be in place.
KXCoreStackLayerGroup* KXCoreStackDocCtrlr::rootLayerGroup() const
{
    return mDocModel ? mDocModel->layerGroup() : nullptr;
}

KXCoreStackCtrlr* KXCoreStackDocCtrlr::cropStackCtrlr()
{
    // The document stack doubles as the crop stack, so invalidating the crop invalidates
    // everything that stack has cached.
    return mDocStackCtrlr.get();
}

_KXRectF KXCoreStackDocCtrlr::origImageRectAt100()
{
    return mDocStackCtrlr ? mDocStackCtrlr->origImageRectAt100() : _KXRectF {};
}

_KXRectF KXCoreStackDocCtrlr::filteredImageRectAt100()
{
    if (!mDocStackCtrlr)
        return {};
    const _KXRectF document = mDocStackCtrlr->filteredImageRectAt100();
    // A document that is one layer covering the canvas is composed on nothing: its picture is the layer's own, which
    // the layer's crop may leave smaller than the canvas, and the document stack crops that again. The view fits this
    // rectangle and the previews are scaled to it, so it is the picture that is drawn.
    KXCoreStackLayer* sole = mDocModel ? mDocModel->soleCoveringLayer() : nullptr;
    if (!sole)
        return document;
    // With a document rectangle of 6000 by 4000 and a sole layer cropped to 4000 by 4000 inside
    // it, the result is 4000 by 4000. If the two do not overlap, the document rectangle is
    // returned, so callers do not get an empty area to fit or scale to.
    const _KXRectF drawn = KXRectFIntersect(document, sole->filteredImageRectAt100());
    return KXRectFEmpty(drawn) ? document : drawn;
}

_KXRectF KXCoreStackDocCtrlr::canvasRectAt100()
{
    return mDocStackCtrlr ? mDocStackCtrlr->canvasRect100() : _KXRectF {};
}

_KXRectF KXCoreStackDocCtrlr::filteredCanvasRectAt100()
{
    return filteredImageRectAt100();
}

bool KXCoreStackDocCtrlr::imageLoaded()
{
    KXCoreStackLayer* top = layerAtIndex(0);
    return top && top->imageLoaded();
}

int KXCoreStackDocCtrlr::createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                    KXCoreImage*& image)
{
    // Created on first use and then kept, so later calls go to the same profile object.
    if (!mColorProfile)
        mColorProfile = KXMakeShared<KXCoreStackColorProfile>();
    KX_TRY(mColorProfile->createColorProfileForImage(params, input, image));
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                  KXCoreImage*& image)
{
    KX_REQUIRE(mDocStackCtrlr, kKXErrNoObject);
    KX_TRY(mDocStackCtrlr->createImageWithTransform(params, input, image));
    return kKXNoError;
}

// Called when something below the document stack has changed. An empty ID invalidates the whole
// document stack, any other ID just what belongs to it. The layers are left alone, unlike in
// invalidateAll and invalidateRenderID, which reach down into the root group as well.
void KXCoreStackDocCtrlr::childChanged(const QString& renderID)
{
    if (!mDocStackCtrlr)
        return;
    if (renderID.isEmpty())
        mDocStackCtrlr->invalidateAll();
    else
        mDocStackCtrlr->invalidateRenderID(renderID);
}

void KXCoreStackDocCtrlr::resetMapPoint()
{
    if (mDocStackCtrlr)
        mDocStackCtrlr->mapPoint()->reset();
    if (rootLayerGroup())
        rootLayerGroup()->resetMapPoint();
}

void KXCoreStackDocCtrlr::invalidateAll()
{
    if (mDocStackCtrlr)
        mDocStackCtrlr->invalidateAll();
    if (rootLayerGroup())
        rootLayerGroup()->invalidateAll();
}

void KXCoreStackDocCtrlr::invalidateRenderID(const QString& renderID)
{
    if (mDocStackCtrlr)
        mDocStackCtrlr->invalidateRenderID(renderID);
    if (rootLayerGroup())
        rootLayerGroup()->invalidateRenderID(renderID);
}

void KXCoreStackDocCtrlr::invalidateCropStackCtrlr()
{
    if (KXCoreStackCtrlr* crop = cropStackCtrlr())
        crop->invalidateAll();
}

void KXCoreStackDocCtrlr::requiredAssets(std::vector<t_KXCoreStackAsset>& assets)
{
    for (int index = 0; index < numLayers(); ++index)
        layerAtIndex(index)->requiredAssets(assets);
}

// The document takes the highest bias among its layers. Counting starts at 0, so an empty document
// gives 0 and negative values have no effect.
int KXCoreStackDocCtrlr::inferencePriorityBias()
{
    int bias = 0;
    for (int index = 0; index < numLayers(); ++index)
        bias = std::max(bias, static_cast<IKXCoreStackLayer*>(layerAtIndex(index))->inferencePriorityBias());
    return bias;
}

int KXCoreStackDocCtrlr::addListener(KXCoreStackListener* listener)
{
    KX_TRY(mBroadcaster->addListener(listener));
    return kKXNoError;
}

int KXCoreStackDocCtrlr::removeListener(KXCoreStackListener* listener)
{
    KX_TRY(mBroadcaster->removeListener(listener));
    return kKXNoError;
}

// Returns null while nobody listens, which spares callers the work of recording changes.
// Everything that adds to or sends the message has to test for null; sendDoc does so itself.
KXSharedPtrCpp<KXCoreStackChangeMsg> KXCoreStackDocCtrlr::makeMessage()
{
    return mBroadcaster && mBroadcaster->hasListeners() ? KXMakeShared<KXCoreStackChangeMsg>()
                                                        : KXSharedPtrCpp<KXCoreStackChangeMsg>();
}

void KXCoreStackDocCtrlr::sendDoc(KXCoreStackChangeMsg* message)
{
    if (message)
        mBroadcaster->sendDocChangeMsg(message);
}

// Reports a modified bundle under the class ID of its parent group. Once there are listeners, the
// bundle must have a parent and that parent must be a KXCoreStackGroup, since the cast is not
// checked.
int KXCoreStackDocCtrlr::bundleChanged(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    if (!mBroadcaster->hasListeners())
        return kKXNoError;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    auto* group = static_cast<KXCoreStackGroup*>(bundle->parent());
    KX_TRY(message->addChange(kKXCoreStackChangeModify, group->classID(), bundle));
    // A layer bundle speaks for its layer through the document; any other bundle through its own stack.
    if (dynamic_cast<KXCoreStackBundleLayer*>(bundle)) {
        KX_TRY(mBroadcaster->sendMessage(message));
    } else if (auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(bundle->stackCtrlr()); ctrlr) {
        // The bundle's own stack may use another broadcaster than the document's. A bundle whose
        // stack is not a KXCoreStackCtrlr is not announced, and the call still succeeds.
        KX_TRY(ctrlr->broadcaster()->sendMessage(message));
    }
    return kKXNoError;
}

// The message carries no individual changes and goes out for false as well as true.
void KXCoreStackDocCtrlr::docChanged(bool changed)
{
    (void)changed;
    if (const auto message = makeMessage())
        mBroadcaster->sendDocChangeMsg(message);
}

void KXCoreStackDocCtrlr::setLogChangeMessages(bool log)
{
    mBroadcaster->setLogMessages(log);
}

void KXCoreStackDocCtrlr::setMsgBroadcastingEnabled(bool enabled)
{
    mBroadcaster->setEnabled(enabled);
}

bool KXCoreStackDocCtrlr::msgBroadcastingEnabled()
{
    return mBroadcaster->enabled();
}

// The value goes to the document stack and the present layers, and is kept in a field because
// initializeLayers gives it to layers that come in later. setUseGPU, setEdit and setCachePixels
// follow the same pattern; a new setting of this kind needs all three places and the line in
// initializeLayers.
void KXCoreStackDocCtrlr::setMaxCPUs(int count)
{
    mMaxCPUs = count;
    mDocStackCtrlr->setMaxCPUs(count);
    rootLayerGroup()->setMaxCPUs(count);
}

void KXCoreStackDocCtrlr::setUseGPU(bool use)
{
    mUseGPU = use;
    mDocStackCtrlr->setUseGPU(use);
    rootLayerGroup()->setUseGPU(use);
}

void KXCoreStackDocCtrlr::setEdit(bool edit)
{
    mEdit = edit;
    mDocStackCtrlr->setEdit(edit);
    rootLayerGroup()->setEdit(edit);
}

void KXCoreStackDocCtrlr::setCachePixels(bool cache)
{
    mCachePixels = cache;
    mDocStackCtrlr->setCachePixels(cache);
    rootLayerGroup()->setCachePixels(cache);
}

int KXCoreStackDocCtrlr::numLayers()
{
    return rootLayerGroup() ? rootLayerGroup()->numLayers() : 0;
}

// Returns null for any index outside the range, so callers may pass the -1 that indexOfLayer gives
// for a missing root group and test the result.
KXCoreStackLayer* KXCoreStackDocCtrlr::layerAtIndex(int index)
{
    if (index < 0 || index >= numLayers())
        return nullptr;
    return rootLayerGroup()->layerAtIndex(index);
}

int KXCoreStackDocCtrlr::indexOfLayer(KXCoreStackLayer* layer)
{
    return rootLayerGroup() ? rootLayerGroup()->indexOfNode(layer) : -1;
}

// Prepares layers before they enter the root group: links their map points, connects them to this
// document and gives them its current settings. It stops at the first layer that lacks a stack or
// a map point.
int KXCoreStackDocCtrlr::initializeLayers(KXCoreStackLayerList* list)
{
    for (const auto& info : list->layerInfos()) {
        KXCoreStackLayer* layer = info->layer();
        KX_REQUIRE(layer, kKXErrNoObject);
        KXCoreStackCtrlrLayer* layerStack = layer->layerStackCtrlr();
        KXCoreStackCtrlr* imageStack = layer->imageStackCtrlr();
        KX_REQUIRE(layerStack && imageStack && layerStack->mapPoint() && imageStack->mapPoint(), kKXErrBadData);
        // The layer stack and the image stack are linked to each other and both to the document
        // stack. removeLayersImpl takes off these same four links, so the two places must be
        // changed together.
        layerStack->mapPoint()->addTransformImageCreator(mDocStackCtrlr.get());
        layerStack->mapPoint()->addTransformImageCreator(imageStack);
        imageStack->mapPoint()->addTransformImageCreator(layerStack);
        imageStack->mapPoint()->addTransformImageCreator(mDocStackCtrlr.get());
        // Needed for targeting: setTargetBundle finds the layer to target by asking the layer
        // bundle for it.
        if (KXCoreStackBundleLayer* bundle = layerStack->layerBundle())
            bundle->setLayer(layer);
        layer->setBroadcaster(mBroadcaster);
        layer->setDocCtrlr(this);
        layer->setUseGPU(mUseGPU);
        layer->setMaxCPUs(mMaxCPUs);
        layer->setCachePixels(mCachePixels);
        layer->setEdit(mEdit);
        layer->updateModelID();
    }
    return kKXNoError;
}

// Adds the layers of a list and gives those with pixels a common orientation. Changes are recorded
// in the message if there is one, but sending it is left to the caller, which lets replaceLayers
// combine a removal and an insertion.
int KXCoreStackDocCtrlr::insertLayersImpl(KXCoreStackLayerList* list, KXCoreStackChangeMsg* message)
{
    KX_REQUIRE(list, kKXErrNoObject);
    KXMetaDataOrientation orientation = mOriginalOrientation;
    // Read before anything is inserted, so the layer on top at that moment decides, not a new one.
    // In an empty document mOriginalOrientation is used.
    if (numLayers() > 0)
        orientation = layerAtIndex(0)->imageStackCtrlr()->orientation();
    KX_TRY(initializeLayers(list));
    for (const auto& info : list->layerInfos()) {
        KXCoreStackLayer* layer = info->layer();
        // Layers go in one at a time, so each index counts the layers of this list that are
        // already in place.
        KX_TRY(rootLayerGroup()->insertNodeAtIndex(layer, info->index()));
        if (message)
            KX_LOGGED(message->addLayerChange(kKXCoreStackChangeInsert, layer));
        KXCoreStackCtrlr* image = layer->imageStackCtrlr();
        // With no known orientation, the first new layer that has one sets it for itself and for
        // those after it in the list.
        if (orientation == kKXMetaDataOrientationUnknown)
            orientation = image->orientation();
        // Raw, original and settings orientation are set alike, which is part of what
        // validateOrientation later demands. Layers without pixels keep their own values.
        if (image->hasPixels()) {
            image->setRawDataOrientation(orientation);
            image->setOriginalOrientation(orientation);
            image->setSettingsOrientation(orientation);
        }
    }
    childChanged(QString());
    return kKXNoError;
}

// Undoes the links made by initializeLayers and takes each layer out of its parent. As with
// insertion, the message is filled here and sent by the caller.
int KXCoreStackDocCtrlr::removeLayersImpl(KXCoreStackLayerList* list, KXCoreStackChangeMsg* message)
{
    KX_REQUIRE(list, kKXErrNoObject);
    for (const auto& info : list->layerInfos()) {
        KXCoreStackLayer* layer = info->layer();
        KX_REQUIRE(layer, kKXErrNoObject);
        // The layer's own parent is used instead of the root group, so a layer that sits in a
        // nested group is removed from the right place.
        auto* parent = dynamic_cast<KXCoreStackLayerGroup*>(layer->parent());
        KX_REQUIRE(parent, kKXErrNoObject);
        // Keeps the layer alive to the end of this pass, because the parent may hold the last
        // other reference and drop it in removeNode.
        const auto held = KXRetainC(layer);
        KXCoreStackCtrlrLayer* layerStack = layer->layerStackCtrlr();
        KXCoreStackCtrlr* imageStack = layer->imageStackCtrlr();
        // A layer whose image stack was taken away since it came in still gives up the links it has left.
        if (layerStack) {
            layerStack->mapPoint()->removeTransformImageCreator(mDocStackCtrlr.get());
            if (imageStack)
                layerStack->mapPoint()->removeTransformImageCreator(imageStack);
        }
        if (imageStack) {
            imageStack->mapPoint()->removeTransformImageCreator(layerStack);
            imageStack->mapPoint()->removeTransformImageCreator(mDocStackCtrlr.get());
        }
        layer->setDocCtrlr(nullptr);
        layer->invalidateAll();
        // Recorded before removeNode, while the layer still has its parent and its place there. A
        // failure to record is logged and does not stop the removal.
        if (message)
            KX_LOGGED(message->addLayerChange(kKXCoreStackChangeDelete, layer));
        KX_TRY(parent->removeNode(layer));
    }
    childChanged(QString());
    return kKXNoError;
}

int KXCoreStackDocCtrlr::insertLayerAtIndex(KXCoreStackLayer* layer, int index)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackLayerList> list;
    KX_TRY(KXCoreStackLayerList::createLayerListWithLayer(layer, index, list.outRef()));
    return insertLayers(list);
}

int KXCoreStackDocCtrlr::insertLayers(KXCoreStackLayerList* list)
{
    KX_REQUIRE(list, kKXErrNoObject);
    // Made before the edit and sent after it, when the layers are in place and the document stack
    // is invalidated. If the insertion fails, nothing is sent.
    const auto message = makeMessage();
    KX_TRY(insertLayersImpl(list, message));
    sendDoc(message);
    return kKXNoError;
}

int KXCoreStackDocCtrlr::removeLayer(KXCoreStackLayer* layer)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackLayerList> list;
    // The list entry carries the layer's index at the time of the call, although removeLayersImpl
    // works from the layer itself.
    KX_TRY(KXCoreStackLayerList::createLayerListWithLayer(layer, indexOfLayer(layer), list.outRef()));
    return removeLayers(list);
}

int KXCoreStackDocCtrlr::removeLayers(KXCoreStackLayerList* list)
{
    KX_REQUIRE(list, kKXErrNoObject);
    const auto message = makeMessage();
    KX_TRY(removeLayersImpl(list, message));
    sendDoc(message);
    return kKXNoError;
}

// Moves a layer within its own parent group. Moving it to where it already is succeeds without
// invalidation or message. The change is put together by hand because it needs both positions: a
// move from 0 to 2 is recorded with source 0, destination 2 and the class ID of the parent.
int KXCoreStackDocCtrlr::moveLayerToIndex(KXCoreStackLayer* layer, int index)
{
    KX_REQUIRE(layer, kKXErrBadParam);
    auto* parent = dynamic_cast<KXCoreStackLayerGroup*>(layer->parent());
    KX_REQUIRE(parent, kKXErrNotFound);
    const int from = parent->indexOfNode(layer);
    if (from == index)
        return kKXNoError;
    KX_TRY(parent->moveChild(from, index));
    childChanged(QString());
    const auto message = makeMessage();
    if (!message)
        return kKXNoError;
    const auto change = KXMakeShared<KXCoreStackChange>();
    change->setType(kKXCoreStackChangeMove);
    change->setLayer(layer);
    change->setGroupID(parent->classID());
    change->setSrcIndex(from);
    change->setDstIndex(index);
    const int status = message->addChange(change);
    if (status == kKXNoError)
        mBroadcaster->sendDocChangeMsg(message);
    return KX_LOGGED(status);
}

// A name does not affect the picture, so the document stack is not invalidated here, in contrast
// to the property and orientation setters below.
void KXCoreStackDocCtrlr::setLayerName(IKXCoreStackLayer* layer, const QString& name)
{
    if (!layer)
        return;
    layer->setName(name);
    if (const auto message = makeMessage()) {
        if (KX_LOGGED(message->addLayerChange(kKXCoreStackChangeModify, KXCoreStackLayerOfFace(layer))) == kKXNoError)
            mBroadcaster->sendDocChangeMsg(message);
    }
}

int KXCoreStackDocCtrlr::resetLayerProperties(KXCoreStackLayer* layer)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    KX_TRY(layer->resetLayerProperties());
    childChanged(QString());
    if (const auto message = makeMessage()) {
        // Listeners get a reset as an orientation change, the same type that setLayerOrientation
        // and reloadLayerProperties send.
        message->addLayerChange(kKXCoreStackChangeOrientation, layer);
        mBroadcaster->sendDocChangeMsg(message);
    }
    return kKXNoError;
}

int KXCoreStackDocCtrlr::setLayerFillColor(KXCoreStackLayer* layer, const QColor& color)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    // Cancellation is passed back without a log entry; other failures are logged. In both cases
    // listeners hear nothing.
    if (const int status = layer->setFillColor(color, true); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (const auto message = makeMessage()) {
        message->addLayerChange(kKXCoreStackChangeFillColor, layer);
        mBroadcaster->sendDocChangeMsg(message);
    }
    return kKXNoError;
}

int KXCoreStackDocCtrlr::setLayerOrientation(KXCoreStackLayer* layer, const KXOrientation& orientation)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    layer->setTransform(orientation);
    childChanged(QString());
    if (const auto message = makeMessage()) {
        message->addLayerChange(kKXCoreStackChangeOrientation, layer);
        mBroadcaster->sendDocChangeMsg(message);
    }
    return kKXNoError;
}

// Sets one transform per list entry, matched by position, so both lists must have the same length.
// However many layers there are, the document stack is invalidated once and a single message
// covers them all.
int KXCoreStackDocCtrlr::setLayerOrientations(KXCoreStackLayerList* list,
                                              const std::vector<KXOrientation>& orientations)
{
    KX_REQUIRE(list && size_t(list->numLayers()) == orientations.size(), kKXErrBadParam);
    const auto message = makeMessage();
    for (int i = 0; i < list->numLayers(); ++i) {
        KXCoreStackLayer* layer = list->layerAtIndex(i)->layer();
        KX_REQUIRE(layer, kKXErrNoObject);
        layer->setTransform(orientations[size_t(i)]);
        if (message)
            message->addLayerChange(kKXCoreStackChangeOrientation, layer);
    }
    childChanged(QString());
    if (message)
        mBroadcaster->sendDocChangeMsg(message);
    return kKXNoError;
}

int KXCoreStackDocCtrlr::reloadLayerProperties(KXCoreStackLayer* layer, const __CFDictionary* info)
{
    KX_REQUIRE(layer, kKXErrNoObject);
    KX_TRY(layer->reloadLayerProperties(info));
    childChanged(QString());
    if (const auto message = makeMessage()) {
        message->addLayerChange(kKXCoreStackChangeOrientation, layer);
        mBroadcaster->sendDocChangeMsg(message);
    }
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createInfoLayerProperties(KXCoreStackLayer* layer, __CFDictionary*& info)
{
    info = nullptr;
    KX_REQUIRE(layer, kKXErrNoObject);
    CFMutableDictionaryPtr properties;
    KX_TRY(layer->createInfoLayerProperties(properties));
    // Ownership passes to the caller, who has to release the dictionary.
    info = properties.detach();
    return kKXNoError;
}

int KXCoreStackDocCtrlr::targetLayerIndex()
{
    return mTargetLayer ? indexOfLayer(mTargetLayer.get()) : -1;
}

KXCoreStackBundle* KXCoreStackDocCtrlr::targetBundle()
{
    return mTargetLayer ? mTargetLayer->targetBundle() : nullptr;
}

bool KXCoreStackDocCtrlr::isTarget(IKXCoreStackLayer* layer)
{
    // The target is converted to the interface type first, so that two pointers of the same type
    // are compared.
    return layer && mTargetLayer && static_cast<IKXCoreStackLayer*>(mTargetLayer.get()) == layer;
}

// For callers that do not want listeners to know: the target changes but its bundle and the
// listeners are left alone.
void KXCoreStackDocCtrlr::setTargetLayerNoMessage(KXCoreStackLayer* layer)
{
    mTargetLayer = KXRetainC(layer);
}

// Targets a layer together with its layer bundle. Listeners get a fixed order: the bundle is about
// to change, the target layer has changed, the bundle has changed, and last the final word on the
// layer. Setting the present target again does nothing.
void KXCoreStackDocCtrlr::setTargetLayer(KXCoreStackLayer* layer)
{
    if (layer == mTargetLayer.get())
        return;
    // Has to be read before mTargetLayer is replaced, since afterwards the old layer's bundle
    // could no longer be compared or reported.
    KXCoreStackBundle* previous = mTargetLayer ? mTargetLayer->targetBundle() : nullptr;
    KXCoreStackBundle* layerBundle = layer ? layer->layerBundle() : nullptr;
    const bool listening = mBroadcaster->hasListeners();
    // Sent while the old bundle is still the target, so listeners can finish with it before the
    // switch.
    if (listening && previous != layerBundle)
        mBroadcaster->sendAboutToChangeTargetBundle(previous);
    mTargetLayer = KXRetainC(layer);
    if (listening) {
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        message->addLayerChange(kKXCoreStackChangeTarget, layer);
        mBroadcaster->sendDocChangeMsg(message);
        if (layerBundle != previous) {
            if (layer)
                layer->setTargetBundle(layerBundle);
            mBroadcaster->sendDidChangeTargetBundle(layerBundle);
        }
    }
    mBroadcaster->sendDidChangeTargetLayer(layer);
}

// Targets a bundle in the current target layer or, for a layer bundle, in the layer it belongs to.
// The result is what the target layer says about its own change; force affects the messages but
// not the result.
bool KXCoreStackDocCtrlr::setTargetBundle(KXCoreStackBundle* bundle, bool force)
{
    auto* layerBundle = dynamic_cast<KXCoreStackBundleLayer*>(bundle);
    KXCoreStackBundle* previous = mTargetLayer ? mTargetLayer->targetBundle() : nullptr;
    const bool listening = mBroadcaster->hasListeners();
    if (listening && previous != bundle)
        mBroadcaster->sendAboutToChangeTargetBundle(previous);
    if (layerBundle) {
        // A layer bundle knows its layer: targeting it targets that layer.
        mTargetLayer = KXRetainC(layerBundle->layer());
        // previous was read before the layer was switched, so this compares with the bundle that
        // was targeted when the call began.
        if (listening && (previous != layerBundle || force)) {
            const auto message = KXMakeShared<KXCoreStackChangeMsg>();
            message->addLayerChange(kKXCoreStackChangeTarget, mTargetLayer.get());
            mBroadcaster->sendDocChangeMsg(message);
        }
    }
    if (!mTargetLayer)
        return false;
    const bool changed = mTargetLayer->setTargetBundle(bundle);
    if ((changed || force) && listening)
        mBroadcaster->sendDidChangeTargetBundle(bundle);
    return changed;
}

bool KXCoreStackDocCtrlr::isTargetLayerStack()
{
    return mTargetLayer && mTargetLayer->isTargetLayerStack();
}

KXCoreStackCtrlr* KXCoreStackDocCtrlr::targetStackCtrlr()
{
    return mTargetLayer ? mTargetLayer->targetStackCtrlr() : nullptr;
}

// Without a target layer the passed object is left untouched and the call still succeeds, so
// callers should hand in a fresh one.
int KXCoreStackDocCtrlr::target(KXCoreStackTarget& target)
{
    if (mTargetLayer) {
        target.setLayer(mTargetLayer.get());
        target.setStackCtrlr(mTargetLayer->targetStackCtrlr());
        target.setBundle(mTargetLayer->targetBundle());
    }
    return kKXNoError;
}

// Targets a mask inside a bundle. The call is ignored when the bundle belongs to no layer of this
// document or the mask is not in the bundle's mask group.
void KXCoreStackDocCtrlr::setTargetMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* mask, bool force)
{
    if (!bundle || !mask || !containsBundle(bundle))
        return;
    KXCoreStackMaskGroup* group = bundle->mask();
    const int index = group ? group->indexOfNode(mask) : -1;
    if (index < 0)
        return;
    // Worked out before the next two lines move the target, because afterwards every comparison
    // would find the new values.
    const bool changed = !mTargetLayer || mTargetLayer->targetBundle() != bundle || group->targetMaskBundle() != mask;
    // force is not handed on: it repeats the mask message at the end, not the bundle messages.
    setTargetBundle(bundle, false);
    group->setTargetIndex(index);
    if (auto* gradient = dynamic_cast<KXCoreStackMaskBundleBug*>(mask))
        bundle->setSelectedBug(gradient->bugModel());
    if ((changed || force) && mBroadcaster->hasListeners())
        mBroadcaster->sendDidChangeTargetMaskBundle(bundle, mask);
}

// A higher index lies further down. In a document of three layers a target at 1 gives layers 1 and
// 2, while a target at 2 is the lowest and gives itself alone. Without a target the list stays as
// it was.
int KXCoreStackDocCtrlr::targetAndLayerBelow(KXCoreStackLayerList& list)
{
    if (!mTargetLayer)
        return kKXNoError;
    const int index = targetLayerIndex();
    list.addLayer(mTargetLayer.get(), index, true);
    if (index >= 0 && index + 1 < numLayers())
        list.addLayer(layerAtIndex(index + 1), index + 1, false);
    return kKXNoError;
}

// A failure counts as no visible layers and is logged unless it was a cancellation.
int KXCoreStackDocCtrlr::targetAndLayerBelowVisbleCount()
{
    const auto list = KXMakeShared<KXCoreStackLayerList>();
    if (const int status = targetAndLayerBelow(*list); status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return 0;
    }
    return list->visibleLayerCount();
}

// Picks a neighbour in the same group: the bundle before it, or the one after it when it is the
// first. Index 3 gives 2 and index 0 gives 1. If the group is missing or has fewer than two
// children, the target layer's own bundle is the answer.
KXCoreStackBundle* KXCoreStackDocCtrlr::nextTargetBundle(KXCoreStackBundle* bundle)
{
    if (!mTargetLayer)
        return nullptr;
    KXCoreStackGroup* group = KXCoreStackGroupFromBundle(bundle);
    if (!group || group->childCount() < 2)
        return mTargetLayer->layerBundle();
    const int index = group->indexOfNode(bundle);
    return group->bundleAtIndex(index < 1 ? index + 1 : index - 1);
}

KXMetaDataOrientation KXCoreStackDocCtrlr::orientation()
{
    KXCoreStackLayer* top = layerAtIndex(0);
    return top ? top->imageStackCtrlr()->orientation() : kKXMetaDataOrientationNormal;
}

// Sets the value in three places: the image stack of each layer, the document stack and the field
// that originalOrientation falls back on when there are no layers.
void KXCoreStackDocCtrlr::setOriginalOrientation(KXMetaDataOrientation orientation)
{
    for (int index = 0; index < numLayers(); ++index)
        layerAtIndex(index)->imageStackCtrlr()->setOriginalOrientation(orientation);
    mDocStackCtrlr->setOriginalOrientation(orientation);
    mOriginalOrientation = orientation;
}

KXMetaDataOrientation KXCoreStackDocCtrlr::originalOrientation()
{
    // The field stands for the orientation while no layer supplies one.
    KXCoreStackLayer* top = layerAtIndex(0);
    return top ? top->imageStackCtrlr()->originalOrientation() : mOriginalOrientation;
}

void KXCoreStackDocCtrlr::setRawDataOrientation(KXMetaDataOrientation orientation)
{
    for (int index = 0; index < numLayers(); ++index)
        layerAtIndex(index)->imageStackCtrlr()->setRawDataOrientation(orientation);
}

void KXCoreStackDocCtrlr::setSettingsOrientation(KXMetaDataOrientation orientation)
{
    // The layers take it as the orientation of their settings, which is what validateOrientation compares.
    for (int index = 0; index < numLayers(); ++index)
        layerAtIndex(index)->imageStackCtrlr()->setSettingsOrientation(orientation);
    mDocStackCtrlr->setSettingsOrientation(orientation);
}

QString KXCoreStackDocCtrlr::createDescription()
{
    QString text;
    QTextStream out(&text);
    createDescription(out);
    out.flush();
    return text;
}

void KXCoreStackDocCtrlr::createDescription(QTextStream& out)
{
    out << "\n"
        << "===========Begin DocCtrlr Dump==========================\n"
        << "Canvas Rect 100: " << KXCoreImageUtils::createDescription(mDocStackCtrlr->canvasRectAt100()) << "\n"
        << "Filtered Canvas Rect 100:" << KXCoreImageUtils::createDescription(filteredCanvasRectAt100()) << "\n"
        << QStringLiteral("Orientation: %1\n").arg(KXCoreStackUtils::createDescription(orientation()))
        << QStringLiteral("Original Orientation: %1\n").arg(KXCoreStackUtils::createDescription(originalOrientation()))
        << QStringLiteral("Doc ModelID: %1\n").arg(mDocStackCtrlr->modelID()) << "\n";
    rootLayerGroup()->createDescription(out);
    out << "\n"
        << "============End DocCtrlr Dump=========================\n";
}

// Brings the document stack into line with the top layer once the layers are in place. The
// orientations are set before configure so that it runs with them, and a failure of configure is
// logged without stopping the rest. Model IDs are updated in edit mode only.
void KXCoreStackDocCtrlr::finalize()
{
    if (KXCoreStackLayer* top = layerAtIndex(0)) {
        const KXMetaDataOrientation orientation = top->imageStackCtrlr()->orientation();
        mDocStackCtrlr->setOriginalOrientation(orientation);
        mDocStackCtrlr->setSettingsOrientation(orientation);
        KX_LOGGED(mDocStackCtrlr->configure());
    }
    if (mEdit)
        updateModelIDs();
}

void KXCoreStackDocCtrlr::updateModelIDs()
{
    // An ID that is already there is kept, so calling this again does not change the identity of
    // the document stack.
    if (mDocStackCtrlr->modelID().isEmpty())
        mDocStackCtrlr->setModelID(KXQtStringUtils::createUniqueID());
    rootLayerGroup()->updateModelIDs();
}

void KXCoreStackDocCtrlr::setDisableNoiseAndSharpen(bool disable)
{
    rootLayerGroup()->setDisableNoiseAndSharpen(disable);
}

void KXCoreStackDocCtrlr::setMigratedLayerState(bool migrated)
{
    for (int i = 0; i < numLayers(); ++i)
        layerAtIndex(i)->setMigrated(migrated);
}

// The top layer's scale stands for the whole document, so there must be at least one layer with an
// image stack.
float KXCoreStackDocCtrlr::proxyMag()
{
    return layerAtIndex(0)->imageStackCtrlr()->relative100Scale();
}

KXCoreStackLayer* KXCoreStackDocCtrlr::layerWithLayerBundle(KXCoreStackBundle* bundle)
{
    return rootLayerGroup()->layerWithLayerBundle(bundle);
}

KXCoreStackLayer* KXCoreStackDocCtrlr::layerWithStackCtrlr(KXCoreStackCtrlr* ctrlr)
{
    return rootLayerGroup()->layerWithStackCtrlr(ctrlr);
}

// Goes from the bundle to its stack and asks the root group for a layer with that stack. Null, or
// a bundle without a KXCoreStackCtrlr, gives false. containsGroup works the same way.
bool KXCoreStackDocCtrlr::containsBundle(KXCoreStackBundle* bundle)
{
    auto* ctrlr = bundle ? dynamic_cast<KXCoreStackCtrlr*>(bundle->stackCtrlr()) : nullptr;
    return ctrlr && layerWithStackCtrlr(ctrlr);
}

bool KXCoreStackDocCtrlr::containsGroup(KXCoreStackGroup* group)
{
    auto* ctrlr = group ? dynamic_cast<KXCoreStackCtrlr*>(group->stackCtrlr()) : nullptr;
    return ctrlr && layerWithStackCtrlr(ctrlr);
}

int KXCoreStackDocCtrlr::editableLayerCount()
{
    int count = 0;
    for (int index = 0; index < numLayers(); ++index)
        count += layerAtIndex(index)->allowEdit() ? 1 : 0;
    return count;
}

bool KXCoreStackDocCtrlr::hasMigratedLayers()
{
    for (int index = 0; index < numLayers(); ++index) {
        if (layerAtIndex(index)->migrated())
            return true;
    }
    return false;
}

// One layer with pixels is enough here, while validConfiguration wants them in every layer. Both
// answer false for an empty document.
bool KXCoreStackDocCtrlr::hasPixels()
{
    for (int index = 0; index < numLayers(); ++index) {
        KXCoreStackCtrlr* image = layerAtIndex(index)->imageStackCtrlr();
        if (image && image->hasPixels())
            return true;
    }
    return false;
}

bool KXCoreStackDocCtrlr::validConfiguration()
{
    if (numLayers() == 0)
        return false;
    for (int index = 0; index < numLayers(); ++index) {
        KXCoreStackCtrlr* image = layerAtIndex(index)->imageStackCtrlr();
        if (!image || !image->hasPixels())
            return false;
    }
    return true;
}

int KXCoreStackDocCtrlr::createLayerList(KXCoreStackLayerList*& list)
{
    // adopt takes over the reference that new creates instead of adding one, and detach below
    // passes it to the caller, who must release the list.
    auto made = KXSharedPtrCpp<KXCoreStackLayerList>::adopt(new KXCoreStackLayerList);
    for (int index = 0; index < numLayers(); ++index)
        made->addLayer(layerAtIndex(index), index, false);
    list = made.detach();
    return kKXNoError;
}

// Takes just the indices from the given list and looks the layers up in this document. A list made
// for another document with the same layer order is thereby translated into this one's layers.
int KXCoreStackDocCtrlr::createLayerListFromLayerList(KXCoreStackLayerList& list, KXCoreStackLayerList*& out)
{
    auto made = KXSharedPtrCpp<KXCoreStackLayerList>::adopt(new KXCoreStackLayerList);
    for (int entry = 0; entry < list.numLayers(); ++entry) {
        const KXCoreStackLayerInfo* info = list.layerAtIndex(entry);
        const int index = info ? info->index() : -1;
        made->addLayer(layerAtIndex(index), index, false);
    }
    out = made.detach();
    return kKXNoError;
}

// Counts the enabled, editable layers from the given one downwards, itself included. Null starts
// at the top, and a layer that is not found gives 0. visibleLayers selects by the same conditions,
// so the two should be changed together.
int KXCoreStackDocCtrlr::visibleLayerCount(KXCoreStackLayer* from)
{
    const int first = from ? indexOfLayer(from) : 0;
    if (first < 0)
        return 0;
    int count = 0;
    for (int index = first; index < numLayers(); ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        count += layer && layer->enabled() && layer->allowEdit();
    }
    return count;
}

int KXCoreStackDocCtrlr::visibleLayers(KXCoreStackLayer* from, KXCoreStackLayerList& list)
{
    const int first = from ? indexOfLayer(from) : 0;
    if (first < 0)
        return kKXNoError;
    for (int index = first; index < numLayers(); ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        if (layer && layer->enabled() && layer->allowEdit())
            list.addLayer(layer, index, false);
    }
    return kKXNoError;
}

int KXCoreStackDocCtrlr::replaceLayersWithSingleLayer(KXCoreStackLayerList* oldLayers, KXCoreStackLayer* layer,
                                                      int index)
{
    KX_REQUIRE(oldLayers && layer, kKXErrNoObject);
    auto single = KXSharedPtrCpp<KXCoreStackLayerList>::adopt(new KXCoreStackLayerList);
    single->addLayer(layer, index, false);
    KX_TRY(replaceLayers(oldLayers, single));
    return kKXNoError;
}

// Returns a free name unchanged and otherwise appends the next copy number. With "Sky" and "Sky
// copy 2" present, asking for either of them gives "Sky copy 3", because the old suffix is cut off
// first.
QString KXCoreStackDocCtrlr::createUniqueLayerName(const QString& name)
{
    std::set<QString> names;
    rootLayerGroup()->buildLayerNames(names);
    if (!names.count(name))
        return name;
    QString base = name;
    const QRegularExpressionMatch copy = QRegularExpression(" copy ([0-9]+)").match(name);
    // The pattern may match in the middle of a name, so the suffix is cut only if the name ends
    // with it. "Sky copy 2 b" is kept whole and, if taken, becomes "Sky copy 2 b copy 1".
    if (copy.hasMatch() && name.endsWith(copy.captured(0)))
        base.chop(copy.captured(0).size());
    // Escaping lets a name such as "A+B" stand for itself. Anchoring makes the whole name count,
    // so "Blue Sky copy 7" does not raise the number for "Sky".
    const QRegularExpression numbered(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(base) + " copy ([0-9]+)"));
    qulonglong highest = 0;
    for (const QString& existing : names) {
        const QRegularExpressionMatch match = numbered.match(existing);
        // A number too large for the type converts to 0 and so does not influence the result.
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toULongLong());
    }
    return QString("%1 copy %2").arg(base).arg(highest + 1);
}

// Removes all layers except the one at keepIndex in one step and then targets the top layer, which
// is the one that was kept. An index out of range keeps nothing: all layers go and the target
// becomes null.
int KXCoreStackDocCtrlr::removeAllOtherLayers(int keepIndex)
{
    KXSharedPtrCpp<KXCoreStackLayerList> list;
    KX_TRY(createLayerList(list.outRef()));
    if (KXCoreStackLayer* kept = layerAtIndex(keepIndex))
        list->removeLayer(kept);
    KX_TRY(removeLayers(list));
    setTargetLayer(layerAtIndex(0));
    return kKXNoError;
}

// Removes and inserts under one message, so listeners see the exchange as a single change. The
// insertion runs even if the removal failed; the removal's error takes precedence in the result,
// and after any error no message is sent.
int KXCoreStackDocCtrlr::replaceLayers(KXCoreStackLayerList* oldLayers, KXCoreStackLayerList* newLayers)
{
    const auto message = makeMessage();
    const int removed = removeLayersImpl(oldLayers, message);
    const int inserted = insertLayersImpl(newLayers, message);
    const int status = removed != kKXNoError ? removed : inserted;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    sendDoc(message);
    return kKXNoError;
}

// Turns the layers and then the document stack to an absolute orientation. Two messages are
// needed: one describes the document's new orientation and size, the other gathers what the layers
// report while they turn.
int KXCoreStackDocCtrlr::rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB)
{
    const KXMetaDataOrientation old = this->orientation();
    const KXCoreRotateDirection direction = KXMetaDataCalcRotateDirection(old, orientation);
    const auto docMessage = makeMessage();
    const auto stackMessage = makeMessage();
    if (old == orientation)
        return kKXNoError;
    KXCoreRotateParams params;
    // Taken from the canvas before anything turns; after the rotation the canvas could no longer
    // supply the starting size.
    params.initialize(direction, canvasRectAt100());
    params.fromOrientation = old;
    params.toOrientation = orientation;
    KX_TRY(rootLayerGroup()->rotate(orientation, flagA, flagB, stackMessage));
    KX_TRY(mDocStackCtrlr->rotate(params));
    // Both messages were requested one after the other, so this test stands for the second one
    // too. The document message goes first.
    if (docMessage) {
        docMessage->setOrientationChanged(true);
        docMessage->setOrientation(old);
        docMessage->setNewOrientation(orientation);
        docMessage->setNewDimensions({int(params.rotatedWidth), int(params.rotatedHeight)});
        mBroadcaster->sendDocChangeMsg(docMessage);
        mBroadcaster->sendMessage(stackMessage);
    }
    return kKXNoError;
}

// Turns a relative step into an absolute orientation, based on the present one, and leaves the
// rest to rotate.
int KXCoreStackDocCtrlr::rotateDirection(KXCoreRotateDirection direction, bool flagA, bool flagB)
{
    KX_TRY(rotate(KXMetaDataCalculateOrientation(orientation(), direction), flagA, flagB));
    return kKXNoError;
}

// Checks that original, current and settings orientation agree with the given one in each layer.
// The first mismatch gives kKXErrBadData, and an empty document passes.
int KXCoreStackDocCtrlr::validateOrientation(KXMetaDataOrientation orientation)
{
    for (int index = 0; index < numLayers(); ++index) {
        KXCoreStackCtrlr* image = layerAtIndex(index)->imageStackCtrlr();
        KX_REQUIRE(image->originalOrientation() == orientation && image->orientation() == orientation
                       && image->settingsOrientation() == orientation,
                   kKXErrBadData);
    }
    return kKXNoError;
}

bool KXCoreStackDocCtrlr::settingsSanityCheck(KXMetaDataOrientation orientation, _KXSize size)
{
    KXCoreStackLayer* top = layerAtIndex(0);
    // With no layer there is nothing that could contradict the values. Otherwise the top layer
    // alone is asked.
    if (!top)
        return true;
    return top->imageStackCtrlr()->settingsSanityCheck(orientation, size);
}

KXCoreStackLayer* KXCoreStackDocCtrlr::makeNewLayer()
{
    // The nothrow form gives null when memory runs out, so the caller has to test the result. The
    // new layer belongs to no document until it is inserted.
    return new (std::nothrow) KXCoreStackLayer;
}

int KXCoreStackDocCtrlr::makeTextBundle(KXCoreStackBundleText*& bundle)
{
    bundle = nullptr;
    // The text of a document lives in its document stack. Without that stack, making or setting
    // text fails with kKXErrNotFound, while the getters return an empty result.
    KX_REQUIRE(mDocStackCtrlr, kKXErrNotFound);
    KX_TRY(mDocStackCtrlr->makeTextBundle(bundle));
    return kKXNoError;
}

KXCoreStackBundleText* KXCoreStackDocCtrlr::textBundle()
{
    return mDocStackCtrlr ? mDocStackCtrlr->textBundle() : nullptr;
}

KXSharedPtrCpp<KXCoreStackTextElements> KXCoreStackDocCtrlr::getTextSettings()
{
    return mDocStackCtrlr ? mDocStackCtrlr->getTextSettings() : KXSharedPtrCpp<KXCoreStackTextElements>();
}

int KXCoreStackDocCtrlr::setTextSettings(const KXCoreStackTextElements* elements)
{
    KX_REQUIRE(mDocStackCtrlr, kKXErrNotFound);
    KX_TRY(mDocStackCtrlr->setTextSettings(elements));
    return kKXNoError;
}

int KXCoreStackDocCtrlr::setSettingsForTextElement(const KXCoreStackTextElement* element)
{
    KX_REQUIRE(mDocStackCtrlr, kKXErrNotFound);
    KX_TRY(mDocStackCtrlr->setSettingsForTextElement(element));
    return kKXNoError;
}

void KXCoreStackDocCtrlr::showTextToolArea(const QString& elementID, bool show)
{
    if (mDocStackCtrlr)
        KX_LOGGED(mDocStackCtrlr->showTextToolArea(elementID, show));
}

QString KXCoreStackDocCtrlr::modelID()
{
    return mDocStackCtrlr ? mDocStackCtrlr->modelID() : QString();
}

bool KXCoreStackDocCtrlr::visualizeDust()
{
    return mDocStackCtrlr && mDocStackCtrlr->visualizeDust();
}

void KXCoreStackDocCtrlr::setVisualizeDust(bool visualize)
{
    // Setting the present value again returns early, so listeners hear of real changes alone.
    if (!mDocStackCtrlr || mDocStackCtrlr->visualizeDust() == visualize)
        return;
    mDocStackCtrlr->setVisualizeDust(visualize);
    if (mBroadcaster)
        mBroadcaster->sendDidChangeVisualizeDust(visualize);
}

// Needs both the document stack and the root group, since neither is tested here.
void KXCoreStackDocCtrlr::invalidateOnLayerTransform()
{
    mDocStackCtrlr->invalidateOnLayerTransform();
    rootLayerGroup()->invalidateOnLayerTransform();
}

void KXCoreStackDocCtrlr::unloadCachedPixels(int index)
{
    if (KXCoreStackLayer* layer = layerAtIndex(index))
        layer->unloadCachedPixels();
}

bool KXCoreStackDocCtrlr::cachedItemDirty()
{
    for (int index = 0; index < numLayers(); ++index)
        if (layerAtIndex(index)->cachedItemDirty())
            return true;
    return false;
}

// Adds up the layers and puts eight on top for each canvas pixel, so a canvas of 6000 by 4000 adds
// 192,000,000. The sides are cut to whole numbers and multiplied in 64 bits, because 30000 by
// 20000 already comes to 4,800,000,000, more than 32 bits can hold.
uint64_t KXCoreStackDocCtrlr::calcUncompressedSize()
{
    uint64_t size = 0;
    for (int index = 0; index < numLayers(); ++index)
        size += layerAtIndex(index)->calcUncompressedSize();
    const _KXRectF canvas = canvasRectAt100();
    return size + uint64_t(int64_t(canvas.width)) * uint64_t(int64_t(canvas.height)) * 8;
}

void KXCoreStackDocCtrlr::resourceInfo(KXCoreResourceInfo& info)
{
    // The model and the document stack are handed the same info object one after the other, as in
    // shouldFlatten.
    mDocModel->resourceInfo(info);
    mDocStackCtrlr->resourceInfo(info);
}

void KXCoreStackDocCtrlr::shouldFlatten(KXCoreStackFlattenInfo& info)
{
    mDocModel->shouldFlatten(info);
    mDocStackCtrlr->shouldFlatten(info);
}

void KXCoreStackDocCtrlr::setHasArchive(bool has)
{
    for (int index = 0; index < numLayers(); ++index)
        layerAtIndex(index)->imageStackCtrlr()->setHasArchive(has);
    mDocStackCtrlr->setHasArchive(has);
}

// Looks the photo up by document key first and falls back on its path if that gave no ID. Errors
// are logged, and the result is empty when the service is missing or neither way finds an item.
QString KXCoreStackDocCtrlr::exploreGlobalID()
{
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    if (!explore)
        return {};
    QString guid;
    if (mDocKey.isValid()) {
        KXExploreBaseItem* raw = nullptr;
        KX_LOGGED(explore->readCopy(mDocKey, 0, raw));
        // The service hands over a reference through the raw pointer; adopting it at once releases
        // it at the end of the block, and a null pointer is covered by the test below.
        const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(raw);
        if (item)
            guid = item->guid();
    }
    // Reached without a valid key, without an item, or when the item had no ID. The path must
    // exist before the service is asked to discover the photo.
    if (guid.isEmpty() && mDocPath.exists()) {
        KXExploreBaseItem* raw = nullptr;
        bool created = false;
        KX_LOGGED(explore->discoverPhoto(mDocPath, raw, created));
        const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(raw);
        if (item)
            guid = item->guid();
    }
    return guid;
}

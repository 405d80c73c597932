// The subscriptions through which clients hear of finished jobs, and the result records they receive.

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

// Results whose user request id equals this also go to subscriptions with the
// kPreviewDeliveryIncludeFSM scope.
const QString kFSMRequester = QStringLiteral("FSM");

} // namespace

std::shared_ptr<KXPreviewSubscriptionState>
KXPreviewSvc::makeSubscriptionState(const std::string& key, KXPreviewSubscriptionState::Callback callback,
                                    KXPreviewDeliveryScope scope, int clientID)
{
    // -1 asks for a fresh client id. Passing an existing one lets several subscriptions share a
    // client.
    if (clientID == -1)
        clientID = nextPreviewSvcClientId();
    return std::make_shared<KXPreviewSubscriptionState>(clientID, key, scope, std::move(callback));
}

// The list holds weak pointers, so registering doesn't keep a subscription alive; the handle
// returned to the subscriber does. Pruning on each registration stops dead ones from piling up.
void KXPreviewSvc::registerSubscription(const std::shared_ptr<KXPreviewSubscriptionState>& state)
{
    std::unique_lock lock(mSubscriptionMutex);
    pruneClosedSubscriptions(lock);
    mSubscriptions.push_back(state);
}

// The unused parameter makes callers show a lock; it must be one that holds `mSubscriptionMutex`.
void KXPreviewSvc::pruneClosedSubscriptions(const std::unique_lock<std::mutex>&)
{
    std::erase_if(mSubscriptions, [](const std::weak_ptr<KXPreviewSubscriptionState>& weak) {
        const std::shared_ptr<KXPreviewSubscriptionState> state = weak.lock();
        return !state || state->closed();
    });
}

KXPreviewSubscription KXPreviewSvc::subscribe(QObject* receiver, const std::string& key,
                                              KXPreviewSubscriptionState::Callback callback,
                                              KXPreviewDeliveryScope scope, int clientID)
{
    // Without a receiver or a callback the caller gets an empty handle, and nothing is registered.
    if (!receiver || !callback)
        return {};
    std::shared_ptr<KXPreviewSubscriptionState> state
        = makeSubscriptionState(key, std::move(callback), scope, clientID);
    // Must come before the registration: once the state is in the list, another thread may deliver
    // to it.
    state->connectTo(receiver);
    registerSubscription(state);
    return KXPreviewSubscription(std::move(state));
}

// Same as `subscribe` but with no receiver, so the state is never connected to an object.
KXPreviewSubscription KXPreviewSvc::subscribeInline(const std::string& key,
                                                    KXPreviewSubscriptionState::Callback callback,
                                                    KXPreviewDeliveryScope scope, int clientID)
{
    if (!callback)
        return {};
    std::shared_ptr<KXPreviewSubscriptionState> state
        = makeSubscriptionState(key, std::move(callback), scope, clientID);
    registerSubscription(state);
    return KXPreviewSubscription(std::move(state));
}

void KXPreviewSvc::dispatchToSubscriptions(const QSet<int>& clients, const KXPreviewResult& result, bool failed)
{
    // A failed result goes only to the clients named in `clients`, even if the FSM asked for it.
    const bool toFSMListeners = !failed && result.userRequestID() == kFSMRequester;
    // With no clients named, the FSM listeners get nothing either.
    if (clients.isEmpty())
        return;
    // Targets are gathered under the lock and called after it is released, because std::mutex
    // isn't recursive and a callback that subscribes would otherwise deadlock. The strong pointers
    // keep each state alive until its delivery, even if the subscriber lets go meanwhile.
    std::vector<std::shared_ptr<KXPreviewSubscriptionState>> targets;
    {
        std::unique_lock lock(mSubscriptionMutex);
        pruneClosedSubscriptions(lock);
        for (const std::weak_ptr<KXPreviewSubscriptionState>& weak : mSubscriptions) {
            std::shared_ptr<KXPreviewSubscriptionState> state = weak.lock();
            if (state
                && (clients.contains(state->clientID())
                    || (toFSMListeners && state->scope() == kPreviewDeliveryIncludeFSM)))
                targets.push_back(std::move(state));
        }
    }
    for (const std::shared_ptr<KXPreviewSubscriptionState>& state : targets)
        state->deliver(result);
}

// Gathers what subscribers need from the params and the runnable. If either is null, the result
// stays at its defaults.
KXPreviewResult KXPreviewSvc::makeResult(KXPreviewSvcParams* params, KXPreviewSvcRunnable* runnable, int status)
{
    KXPreviewResult result;
    if (!params || !runnable)
        return result;
    result.mExploreKey = params->exploreKey();
    result.mPath = params->url();
    result.mPhotoGuid = params->photoGuid();
    result.mUserRequestID = params->userRequestID();
    result.mJobFlags = params->jobFlags();
    result.mUserToken = params->userToken();
    result.mSerial = params->serial();
    result.mOrientation = params->orientation();
    result.mAppliedColorProfile = params->applyColorProfile();
    result.mFromDiskCacheCollection = params->diskCacheCollection() != nullptr;
    result.mJobID = runnable->GetID();
    result.mCanceled = runnable->canceled();
    result.mCacheHit = runnable->cacheHit();
    result.mSettingsApplied = runnable->settingsApplied();
    result.mJobTime = runnable->jobTime();
    result.mOrigin = runnable->origin();
    result.mKXDocImpl = runnable->kxDocImpl();
    result.mError = status;
    // Retained, as are the photo settings below, so that the result has its own reference and can
    // outlive the params.
    result.mPreset = KXRetain(params->preset());
    // Outputs and document are filled in only for a job that succeeded and wasn't cancelled;
    // otherwise receivers have `mError` and `mCanceled` to go by.
    if (status == kKXNoError && !runnable->canceled()) {
        result.mOutputs = runnable->results().outputs;
        result.mDocument = KXRetainC(runnable->getDoc());
    }
    for (KXNDPresetWrapper* settings : params->photoSettings())
        result.mPhotoSettings.push_back(KXRetain(settings));
    return result;
}

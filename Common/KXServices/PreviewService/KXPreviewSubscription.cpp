/*
 * Delivers results either inline, under a mutex on the delivering thread, or through an emitter to
 * the receiver's thread. Closing sets a flag that both ways check. connectTo has to run before the
 * first delivery, since mEmitter is read without a lock.
 */
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"

KXPreviewSubscriptionState::KXPreviewSubscriptionState(int clientID, std::string key, KXPreviewDeliveryScope scope,
                                                       Callback callback)
    : mClientID(clientID)
    , mKey(std::move(key))
    , mScope(scope)
    , mCallback(std::move(callback))
{
}

KXPreviewSubscriptionState::~KXPreviewSubscriptionState()
{
    if (mEmitter)
        mEmitter->deleteLater();
}

void KXPreviewSubscriptionState::connectTo(QObject* receiver)
{
    mEmitter = new KXPreviewSubscriptionEmitter;
    // Weak, so that a result still waiting in the event queue doesn't keep a dropped subscription
    // alive.
    const std::weak_ptr<KXPreviewSubscriptionState> weak = weak_from_this();
    QObject::connect(
        mEmitter, &KXPreviewSubscriptionEmitter::resultReady, receiver,
        [weak](KXPreviewResult result) {
            const std::shared_ptr<KXPreviewSubscriptionState> state = weak.lock();
            if (state && !state->closed())
                state->mCallback(result);
        },
        Qt::QueuedConnection);
}

void KXPreviewSubscriptionState::deliver(const KXPreviewResult& result)
{
    if (closed())
        return;
    if (mEmitter) {
        emit mEmitter->resultReady(result);
        return;
    }
    const std::lock_guard lock(mMutex);
    // The subscription may have been closed while this thread waited for the mutex.
    if (closed())
        return;
    mDeliveringThread = QThread::currentThread();
    try {
        mCallback(result);
    } catch (...) {
        mDeliveringThread = nullptr;
        throw;
    }
    mDeliveringThread = nullptr;
}

KXPreviewSubscription& KXPreviewSubscription::operator=(KXPreviewSubscription&& other) noexcept
{
    if (&other == this)
        return *this;
    close();
    mState = std::move(other.mState);
    return *this;
}

KXPreviewSubscription::~KXPreviewSubscription()
{
    close();
}

void KXPreviewSubscription::close()
{
    if (!mState)
        return;
    mState->mClosed = true;
    // Inside its own callback this thread already holds the mutex, so waiting for it would
    // deadlock.
    if (mState->mEmitter || mState->mDeliveringThread.load() == QThread::currentThread())
        return;
    const std::lock_guard wait(mState->mMutex);
}

/*
 * Passes listeners and change messages on to the bus. The calls hold `mBusLock` shared, so they
 * can run side by side while nobody with the exclusive lock swaps the bus; without a bus they do
 * nothing.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

void KXExploreService::addListener(Listener* listener, int intervalMs)
{
    const std::shared_lock bus(mBusLock);
    if (mBus)
        mBus->addListener(listener, intervalMs);
}

void KXExploreService::removeListener(Listener* listener, bool flush)
{
    const std::shared_lock bus(mBusLock);
    if (!mBus)
        return;
    mBus->removeListener(listener);
    if (flush)
        mBus->flush();
}

bool KXExploreService::sendMessage(const KXExploreServiceChange& change, bool immediate)
{
    return sendMessages({change}, immediate);
}

bool KXExploreService::sendMessage(const KXExploreKey& key, const QString& text, KXExploreMessage message,
                                   ExploreItemType itemType, bool immediate)
{
    KXExploreServiceChange change;
    change.message = message;
    change.itemType = itemType;
    change.key = key;
    change.guid = text;
    return sendMessage(change, immediate);
}

bool KXExploreService::sendMessages(const std::vector<KXExploreServiceChange>& changes, bool immediate)
{
    const std::shared_lock bus(mBusLock);
    if (!mBus)
        return false;
    if (immediate)
        return mBus->sendImmediate(changes) > 0;
    // A queued send answers false even when it worked; true means that an immediate send returned
    // a count above 0.
    mBus->send(changes);
    return false;
}

void KXExploreService::flushMessages()
{
    const std::shared_lock bus(mBusLock);
    if (mBus)
        mBus->flush();
}

void KXExploreService::flushMessagesAndShutdownBus()
{
    const std::shared_lock bus(mBusLock);
    if (!mBus)
        return;
    // Waiting messages are flushed before the bus stops. `mBus` stays set, so later calls still
    // reach the stopped bus.
    mBus->flush();
    mBus->stop();
}

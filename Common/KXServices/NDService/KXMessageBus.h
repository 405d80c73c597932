#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/// A bus that hands batches of messages of type `Message` to its listeners on a thread of its own.
///
/// A queued send appends a copy of each message to every listener's pending list and wakes the bus thread, which
/// delivers each listener's pending messages as one batch, at most once per the interval that the listener registered
/// with. An immediate send and a flush deliver on the caller's thread instead. Every listener receives every message,
/// in sending order within each way of delivery.
///
/// Any thread may call the bus. The bus thread calls listeners with no lock of the bus held; immediate sends and
/// flushes hold the list mutex while they call, so a listener called from one of them must not send immediately,
/// flush, add or remove listeners on the same bus. Lock order: list mutex, then the pass mutex or a listener's pending
/// mutex.
template <class Message>
class KXMessageBus : public QThread, public CBaseCore {
public:
    template <class Delivered>
    class IKXMessageBusListener : public CBaseCore {
    public:
        /// May run on the bus thread and on senders' threads. Keep no reference into `messages`.
        virtual void message(const std::vector<Delivered>& messages) = 0;
    };
    using Listener = IKXMessageBusListener<Message>;

    /// The thread is not started: call `start`.
    KXMessageBus() { setObjectName(QStringLiteral("KXMessageBus")); }

    /// Stops the thread and lets every listener go; what was pending is dropped.
    ~KXMessageBus() override
    {
        stop();
        std::lock_guard list(mListMutex);
        mEntries.clear();
    }

    void setName(const QString& name) { mName = name; }
    QString name() const { return mName; }
    /// The messages that the bus thread has handed to listeners.
    uint64_t deliveredCount() const { return mDelivered.load(); }
    bool stopped() const { return mStop.load(); }

    /// Retains the listener. A listener added twice is delivered to twice.
    void addListener(Listener* listener, int intervalMs)
    {
        if (!listener)
            return;
        {
            std::lock_guard list(mListMutex);
            mEntries.push_back(Entry {KXRetain(listener), intervalMs, 0, std::make_shared<Pending>()});
        }
        wake();
    }

    /// Removes the first entry of the listener, dropping what was pending for it. Once it returns, the bus thread
    /// delivers nothing more to the listener. Must not be called from a listener on the bus thread of another bus
    /// pass than the current one; from the bus thread itself it doesn't wait.
    void removeListener(Listener* listener)
    {
        KXSharedPtrCpp<Listener> removed;
        {
            std::lock_guard list(mListMutex);
            for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
                if (it->listener.get() == listener) {
                    removed = std::move(it->listener);
                    mEntries.erase(it);
                    break;
                }
            }
        }
        if (!removed || mStop.load() || QThread::currentThread() == this)
            return;
        // A pass that began before the entry went may still hold a batch for the listener: wait for its end.
        std::unique_lock pass(mPassMutex);
        const uint64_t begun = mPassesBegun;
        mPassEnded.wait(pass, [&] { return !mThreadActive || mPassesEnded >= begun; });
    }

    /// Queues the messages for every listener and wakes the bus thread.
    void send(const std::vector<Message>& messages)
    {
        {
            std::lock_guard list(mListMutex);
            for (const Message& message : messages) {
                for (Entry& entry : mEntries) {
                    std::lock_guard pending(entry.pending->mutex);
                    entry.pending->messages.push_back(message);
                }
            }
        }
        wake();
    }

    /// Delivers the messages at once on this thread, before anything pending. Returns how many listeners got them.
    int sendImmediate(const std::vector<Message>& messages)
    {
        std::lock_guard list(mListMutex);
        for (const Entry& entry : mEntries)
            entry.listener->message(messages);
        return int(mEntries.size());
    }

    /// Delivers every listener's pending messages on this thread, whatever its interval. A batch that the bus thread
    /// has already taken is delivered by the bus thread first: the flush waits for it, so that each listener still
    /// gets its messages in sending order and, once this returns, has every message queued before the call. From a
    /// listener on the bus thread it doesn't wait.
    void flush()
    {
        const bool waits = QThread::currentThread() != this;
        // While a flush waits, passes take nothing, so that one pass's delivery is all it waits for.
        if (waits)
            ++mFlushesWaiting;
        for (;;) {
            if (waits) {
                std::unique_lock pass(mPassMutex);
                mPassEnded.wait(pass, [this] { return !mDelivering; });
            }
            std::lock_guard list(mListMutex);
            if (waits) {
                // A pass that held the list before this flush said it waits may have taken a batch since.
                std::lock_guard pass(mPassMutex);
                if (mDelivering)
                    continue;
            }
            for (Entry& entry : mEntries) {
                std::lock_guard pending(entry.pending->mutex);
                if (!entry.pending->messages.empty()) {
                    entry.listener->message(entry.pending->messages);
                    entry.pending->messages.clear();
                }
                entry.lastDelivery = now();
            }
            break;
        }
        if (waits)
            --mFlushesWaiting;
    }

    /// Ends the bus thread and waits for it. After this only `flush` delivers queued messages.
    void stop()
    {
        if (mStop.exchange(true))
            return;
        wake();
        wait();
    }

protected:
    void run() override
    {
        {
            std::lock_guard pass(mPassMutex);
            mThreadActive = true;
        }
        while (!mStop.load()) {
            deliveryPass();
            std::unique_lock sleep(mWakeMutex);
            mWake.wait_for(sleep, kPassWait, [this] { return mWoken || mStop.load(); });
            mWoken = false;
        }
        {
            std::lock_guard pass(mPassMutex);
            mThreadActive = false;
        }
        mPassEnded.notify_all();
    }

private:
    static constexpr std::chrono::milliseconds kPassWait {10};

    struct Pending {
        std::mutex mutex;
        std::vector<Message> messages; // Guarded by `mutex`; oldest first.
    };
    struct Entry {
        KXSharedPtrCpp<Listener> listener;
        int intervalMs = 0;
        int64_t lastDelivery = 0; ///< Monotonic nanoseconds; 0 before the first delivery.
        std::shared_ptr<Pending> pending;
    };
    struct Batch {
        KXSharedPtrCpp<Listener> listener;
        std::vector<Message> messages;
    };

    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void wake()
    {
        {
            std::lock_guard sleep(mWakeMutex);
            mWoken = true;
        }
        mWake.notify_all();
    }

    void deliveryPass()
    {
        {
            std::lock_guard pass(mPassMutex);
            ++mPassesBegun;
        }
        const int64_t passTime = now();
        std::vector<Batch> batches;
        // A sender or flush that holds the list for long only delays this pass; a flush that waits for the last
        // pass's delivery delivers what is pending itself.
        if (std::unique_lock list(mListMutex, kPassWait); list.owns_lock() && mFlushesWaiting.load() == 0) {
            for (Entry& entry : mEntries) {
                // A listener that has had no delivery yet is due at once: the monotonic clock counts from the
                // machine's start, so measuring from zero would hold its first batch until the machine had been up
                // for its interval.
                if (entry.lastDelivery != 0 && int64_t(entry.intervalMs) > (passTime - entry.lastDelivery) / 1'000'000)
                    continue;
                std::lock_guard pending(entry.pending->mutex);
                if (entry.pending->messages.empty())
                    continue;
                batches.push_back(Batch {entry.listener, std::move(entry.pending->messages)});
                entry.pending->messages.clear();
                entry.lastDelivery = passTime;
            }
            if (!batches.empty()) {
                std::lock_guard pass(mPassMutex);
                mDelivering = true;
            }
        }
        for (Batch& batch : batches) {
            mDelivered += batch.messages.size();
            batch.listener->message(batch.messages);
        }
        batches.clear();
        {
            std::lock_guard pass(mPassMutex);
            mDelivering = false;
            ++mPassesEnded;
        }
        mPassEnded.notify_all();
    }

    QString mName;
    std::timed_mutex mListMutex;
    std::vector<Entry> mEntries; // Guarded by `mListMutex`, in registration order.
    std::atomic<uint64_t> mDelivered {0};
    std::atomic<bool> mStop {false};

    std::mutex mWakeMutex;
    std::condition_variable mWake;
    bool mWoken = false; // Guarded by `mWakeMutex`.

    std::mutex mPassMutex;
    std::condition_variable mPassEnded;
    uint64_t mPassesBegun = 0; // These four are guarded by `mPassMutex`.
    uint64_t mPassesEnded = 0;
    bool mThreadActive = false;
    bool mDelivering = false; ///< A pass has taken batches and not yet delivered them all.
    std::atomic<int> mFlushesWaiting {0};
};

#pragma once

#include "Common/KXServices/PreviewService/KXPreviewResult.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

enum KXPreviewDeliveryScope : int32_t {
    kPreviewDeliveryOwnClient = 0,
    kPreviewDeliveryIncludeFSM = 1, ///< Also every successful result of the state machines' own jobs.
};

/// Carries results to a queued subscriber's thread.
class KXPreviewSubscriptionEmitter : public QObject {
    Q_OBJECT

signals:
    void resultReady(KXPreviewResult inResult);
};

/// The shared state of one subscription. The service holds it weakly; the client's handle strongly.
class KXPreviewSubscriptionState : public std::enable_shared_from_this<KXPreviewSubscriptionState> {
public:
    using Callback = std::function<void(const KXPreviewResult&)>;

    KXPreviewSubscriptionState(int clientID, std::string key, KXPreviewDeliveryScope scope, Callback callback);
    ~KXPreviewSubscriptionState();

    int clientID() const { return mClientID; }
    const std::string& key() const { return mKey; }
    KXPreviewDeliveryScope scope() const { return mScope; }
    bool closed() const { return mClosed.load(); }
    /// Hands the result over inline, or queues it to the receiver's thread.
    void deliver(const KXPreviewResult& result);
    /// Makes deliveries go to the receiver's thread.
    void connectTo(QObject* receiver);

private:
    friend class KXPreviewSubscription;

    int mClientID;
    std::string mKey;
    KXPreviewDeliveryScope mScope;
    Callback mCallback;
    KXPreviewSubscriptionEmitter* mEmitter = nullptr; ///< Owned; deleted on its thread.
    std::atomic<bool> mClosed {false};
    std::atomic<QThread*> mDeliveringThread {nullptr};
    std::mutex mMutex; ///< Held by an inline delivery for the whole callback.
};

/// A client's handle on its subscription; the subscription ends when the handle is closed, dropped or replaced.
/// Move-only.
class KXPreviewSubscription {
public:
    KXPreviewSubscription() = default;
    KXPreviewSubscription(KXPreviewSubscription&& other) noexcept
        : mState(std::move(other.mState))
    {
    }
    KXPreviewSubscription& operator=(KXPreviewSubscription&& other) noexcept;
    KXPreviewSubscription(const KXPreviewSubscription&) = delete;
    KXPreviewSubscription& operator=(const KXPreviewSubscription&) = delete;
    ~KXPreviewSubscription();

    int clientID() const { return mState ? mState->clientID() : -1; }
    bool isOpen() const { return mState && !mState->closed(); }
    /// Once it returns, an inline callback doesn't start again; called from the callback itself, it doesn't wait.
    void close();

private:
    friend class KXPreviewSvc;
    explicit KXPreviewSubscription(std::shared_ptr<KXPreviewSubscriptionState> state)
        : mState(std::move(state))
    {
    }

    std::shared_ptr<KXPreviewSubscriptionState> mState;
};

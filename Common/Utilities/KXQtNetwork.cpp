#include "Common/Utilities/KXQtNetwork.h"

#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kPollIntervalMs = 2000;

bool isConnected(const QNetworkInterface& interface)
{
    const auto flags = interface.flags();
    if (!flags.testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning)
        || flags.testFlag(QNetworkInterface::IsLoopBack)) {
        return false;
    }
    return std::ranges::any_of(interface.addressEntries(),
                               [](const QNetworkAddressEntry& entry) { return !entry.ip().isLinkLocal(); });
}

} // namespace

KXQtNetwork::KXQtNetwork()
    : mPollTimer(new QTimer(this))
{
    connect(mPollTimer, &QTimer::timeout, this, &KXQtNetwork::emitIfChanged);
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        moveToThread(application->thread());
    }
}

KXQtNetwork* KXQtNetwork::sharedInstance()
{
    static auto* network = new KXQtNetwork;
    return network;
}

bool KXQtNetwork::isReachable() const
{
    using Reachability = QNetworkInformation::Reachability;
    const QNetworkInformation* service = QNetworkInformation::instance();
    const Reachability reachability = service ? service->reachability() : Reachability::Unknown;
    if (reachability == Reachability::Unknown) {
        return std::ranges::any_of(QNetworkInterface::allInterfaces(), isConnected);
    }
    return reachability == Reachability::Online || reachability == Reachability::Site;
}

int KXQtNetwork::startListening()
{
    stopListening();
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        mServiceConnection = connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                                     &KXQtNetwork::emitIfChanged);
    }
    mPollTimer->start(kPollIntervalMs);
    doEmit(isReachable());
    return kKXNoError;
}

void KXQtNetwork::stopListening()
{
    disconnect(mServiceConnection);
    mPollTimer->stop();
}

void KXQtNetwork::doEmit(bool isReachable)
{
    mWasReachable = isReachable;
    emit reachabilityChanged(isReachable);
}

void KXQtNetwork::emitIfChanged()
{
    if (const bool reachable = isReachable(); reachable != mWasReachable) {
        doEmit(reachable);
    }
}

/*
 * Brings the component manager up: opens the database, makes sure there is a manifest, installs
 * what the chosen scope asks for and starts the worker thread. An attempt that fails is repeated
 * for as long as the host answers with a retry; a cancel ends it at once. Questions go to the host
 * as signals that carry a request, and the calling thread then blocks on the matching future.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrThread.h"
#include "Platform/Core/KXErrors.h"

#include <QMetaMethod>

#include <optional>

namespace {

/// The host's answer, or none when every copy of the request was dropped unanswered (the promise is then broken).
template <class Answer>
std::optional<Answer> awaitAnswer(std::future<Answer>& answer)
{
    try {
        // Blocks the calling thread, so an answer must not depend on that thread's event loop: a
        // slot either answers directly or leaves it to another thread.
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

} // namespace

int KXComponentMgr::startup(__KXProgress* progress)
{
    // Lives outside the loop so that a scope chosen in one attempt is used again in the next
    // without a second question.
    std::optional<KXComponentMgrInstallScope> scope;
    int status = startupAttempt(progress, scope);
    while (status != kKXNoError) {
        if (status == kKXErrCancelled)
            return status;
        // With nobody connected there is no one to ask, so the error goes straight back to the
        // caller.
        if (!isSignalConnected(QMetaMethod::fromSignal(&KXComponentMgr::startupActionRequested)))
            return status;
        std::future<KXComponentMgrStartupAction> answer;
        {
            // Only the host keeps the request: a host that drops it unanswered breaks the promise, ending the wait.
            KXComponentMgrStartupActionRequest request;
            // The future is taken before the signal is sent, because the local request is gone by
            // the time the answer is awaited.
            answer = request.future();
            emit startupActionRequested(static_cast<KXErrorStatus>(status), request);
        }
        // A dropped request yields an empty optional, which is unequal to the retry action and so
        // counts as a refusal.
        if (awaitAnswer(answer) != kKXComponentMgrStartupActionRetry)
            return status;
        // The thread was given this manager and could reach its database, so it is stopped before
        // the database is destroyed.
        stopThread();
        mDatabase.reset();
        emit startupRetrying();
        status = startupAttempt(progress, scope);
    }
    emit startupSucceeded();
    return kKXNoError;
}

int KXComponentMgr::startupAttempt(__KXProgress* progress, std::optional<KXComponentMgrInstallScope>& scope)
{
    mDatabase = std::make_unique<KXComponentMgrDB>();
    if (const int status
        = mDatabase->open(mConfig.productName, mConfig.productBranch, mConfig.productVersion, mConfig.databaseFolder);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Remembered before the fetch below, because the worker thread is later told whether the
    // manifest was already stored or is new from this attempt.
    const bool manifestFound = mDatabase->hasManifest();
    if (manifestFound) {
        KXLogUTF8("CMAN: Manifest found in database.");
    } else {
        KXLogUTF8("CMAN: No manifest found in database.");
        if (const int status = updateManifest(false, progress, nullptr); status != kKXNoError)
            return KX_LOGGED(status);
    }
    KXComponentMgrManifest manifest;
    // Read back even after a fetch, so that both paths continue with the stored form.
    if (const int status = mDatabase->readManifest(manifest); status != kKXNoError)
        return KX_LOGGED(status);
    std::vector<KXComponentMgrAsset> assets;
    if (const int status = selectManifestAssets(manifest, assets); status != kKXNoError)
        return KX_LOGGED(status);

    InstallPlan recommended;
    if (const int status
        = createInstallPlanForScope(kKXComponentMgrInstallScopeRecommended, manifest, assets, recommended);
        status != kKXNoError)
        return KX_LOGGED(status);
    // If the recommended scope lacks nothing, the question and the install are both skipped, even
    // when the complete scope would have more to offer.
    if (!recommended.pendingUuids.empty()) {
        InstallPlan complete;
        if (const int status
            = createInstallPlanForScope(kKXComponentMgrInstallScopeComplete, manifest, assets, complete);
            status != kKXNoError)
            return KX_LOGGED(status);
        if (!scope && isSignalConnected(QMetaMethod::fromSignal(&KXComponentMgr::installScopeSelectionRequested))) {
            InstallPlan silent;
            if (const int status
                = createInstallPlanForScope(kKXComponentMgrInstallScopeRequiredAndSilent, manifest, assets, silent);
                status != kKXNoError)
                return KX_LOGGED(status);
            const KXComponentMgrInstallSummary summary {recommended.summary, complete.summary, silent.summary};
            std::future<KXComponentMgrInstallScope> answer;
            {
                KXComponentMgrInstallScopeRequest request;
                answer = request.future();
                emit installScopeSelectionRequested(summary, request);
            }
            // A question dropped unanswered counts as cancelled.
            scope = awaitAnswer(answer).value_or(kKXComponentMgrInstallScopeCancel);
        }

        // Without a connected host no scope was chosen, and only the required assets are
        // installed.
        const KXComponentMgrInstallScope chosen = scope.value_or(kKXComponentMgrInstallScopeRequired);
        if (chosen == kKXComponentMgrInstallScopeCancel)
            return kKXErrCancelled;
        InstallPlan planned;
        // Points at one of the three plans, so planned is declared outside the branches to outlive
        // them. A scope that matches no branch leaves it null and nothing is installed.
        const InstallPlan* install = nullptr;
        if (chosen == kKXComponentMgrInstallScopeRequired || chosen == kKXComponentMgrInstallScopeRequiredAndSilent) {
            if (const int status = createInstallPlanForScope(chosen, manifest, assets, planned); status != kKXNoError)
                return KX_LOGGED(status);
            install = &planned;
        } else if (chosen == kKXComponentMgrInstallScopeRecommended) {
            install = &recommended;
        } else if (chosen == kKXComponentMgrInstallScopeComplete) {
            install = &complete;
        }
        if (install) {
            bool installed = false;
            if (const int status = installPackagesMultiThreaded(install->packages, progress, installed);
                status != kKXNoError)
                return KX_LOGGED(status);
        }
    }

    auto thread = std::make_unique<KXComponentMgrThread>(this, manifestFound, KXComponentAssetPackageSet {});
    // The old thread is stopped before its pointer is replaced. Setting mThread is left to the end
    // of the attempt, when the database is open and the chosen packages are installed.
    stopThread();
    mThread = std::move(thread);
    mThread->start(QThread::InheritPriority);
    return kKXNoError;
}

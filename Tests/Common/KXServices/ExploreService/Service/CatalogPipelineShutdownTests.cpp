// The pipeline's owner frees it as soon as `shutdown` returns, so no runnable may still be using it then. The last
// thing a runnable does to the pipeline is to wake its thread; this program stands in front of Qt's wake call (the
// library calls it through the dynamic linker, which finds this definition first) and makes that wake slow on a
// runnable's thread, so that a `shutdown` that returns before the wake is over is seen every time.

#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Common/KXServices/ExploreService/Sources/IExploreCatalogStatusModel.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// What the slowed wake saw of one `shutdown`.
struct WakeWindow {
    std::atomic<bool> wakeSlowed {false};
    std::atomic<bool> shutdownReturned {false};
    std::atomic<bool> shutdownReturnedDuringWake {false};
};

/// Set on the one thread whose next wake is slowed; the wake clears it.
thread_local WakeWindow* tSlowNextWake = nullptr;

/// Far longer than `shutdown`'s look at the running count, so that a `shutdown` that doesn't wait for the wake
/// returns inside it.
constexpr auto kSlowWake = 100ms;

} // namespace

void QWaitCondition::wakeAll()
{
    using WakeAll = void (*)(QWaitCondition*);
    static const auto real = reinterpret_cast<WakeAll>(dlsym(RTLD_NEXT, "_ZN14QWaitCondition7wakeAllEv"));
    if (WakeWindow* window = std::exchange(tSlowNextWake, nullptr)) {
        window->wakeSlowed = true;
        std::this_thread::sleep_for(kSlowWake);
        if (window->shutdownReturned)
            window->shutdownReturnedDuringWake = true;
    }
    real(this);
}

namespace {

/// Holds the report of the photo until the pipeline's thread has ended, so that `shutdown` is already waiting for the
/// running photo when the runnable goes on to finish it; then slows the runnable's wake of the pipeline.
class HoldingStatusModel final : public IExploreCatalogStatusModel {
public:
    void setPhotoAnalyzed(const KXExploreKey&, bool) override {}
    void setPhotoHasPreview(const KXExploreKey&, bool) override {}
    void setPhotoExcluded(const KXExploreKey&, bool) override {}
    void setFolderScanning(const KXExploreKey&, bool) override {}
    void setPreviewsPending(const KXExploreKey&, int) override {}
    void photoPreviewDone(const KXExploreKey&, int) override {}
    void photoAnalysisDone(const KXExploreKey&, int) override
    {
        {
            std::lock_guard lock(mutex);
            reported = true;
            changed.notify_all();
        }
        pipeline->wait();
        tSlowNextWake = window;
    }
    bool isPreviewPending(const KXExploreKey&) override { return false; }

    bool waitForReport()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return reported; });
    }

    KXExploreCatalogPipeline* pipeline = nullptr;
    WakeWindow* window = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false; // Guarded by `mutex`.
};

class CatalogPipelineShutdownTest : public ExploreServiceFixture {};

TEST_F(CatalogPipelineShutdownTest, ShutdownReturnsOnlyOnceTheLastRunnableHasLetThePipelineGo)
{
    WakeWindow window;
    auto performance = KXMakeShared<KXCatalogPerformanceModel>();
    auto status = KXMakeShared<HoldingStatusModel>();
    auto pipeline = KXMakeShared<KXExploreCatalogPipeline>(service(), performance.get(), status.get());
    status->pipeline = pipeline.get();
    status->window = &window;

    KXExploreKey key;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, "/nowhere/a.jpg", key));
    pipeline->queuePhoto(key, {.identifyLocation = true});
    ASSERT_TRUE(status->waitForReport());
    pipeline->shutdown();
    window.shutdownReturned = true;

    // Here the owner would free the pipeline; the test lets the runnable end first and frees it after.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(window.wakeSlowed) << "the runnable's wake of the pipeline was not reached";
    EXPECT_FALSE(window.shutdownReturnedDuringWake)
        << "shutdown returned while a runnable was still waking the pipeline's thread";
    pipeline.reset();
}

} // namespace

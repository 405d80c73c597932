#include "Common/Config/KXConfig.h"
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <future>

namespace {

class TokenProvider final : public KXCoreMLRemoteAuthProvider {
public:
    bool query(QString&, QJsonObject&) override { return false; }
    /// None at the first call, which the worker makes for the limits: they then stay unknown.
    int fetchAccessToken(__KXProgress*, QString& token, QJsonObject&) override
    {
        if (mCalls++ > 0)
            token = "service-token";
        return kKXNoError;
    }

private:
    std::atomic<int> mCalls = 0;
};

/// Names the job in the order the worker runs them; the first one waits until it is let go.
class OrderProvider final : public KXCoreMLRemoteFeatureProvider {
public:
    OrderProvider(std::vector<int>& order, int name, std::shared_future<void> gate = {},
                  std::atomic<bool>* entered = nullptr)
        : mOrder(order)
        , mName(name)
        , mGate(std::move(gate))
        , mEntered(entered)
    {
    }
    int createJob(QJsonObject& request, KXCoreMLRemoteBlobStore&) override
    {
        if (mEntered)
            *mEntered = true;
        if (mGate.valid())
            mGate.wait();
        mOrder.push_back(mName);
        request["input"] = QJsonObject();
        return kKXNoError;
    }

private:
    std::vector<int>& mOrder;
    int mName;
    std::shared_future<void> mGate;
    std::atomic<bool>* mEntered;
};

/// Answers every job with an immediate success.
HttpReply succeed(const HttpRequest&)
{
    return HttpReply::json({{"id", "j"}, {"status", "succeeded"}});
}

TokenProvider gTokens;

class RemoteService : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KXHttp::startup();
        ASSERT_OK(KXCoreMLRemoteInferenceService::sharedInstance()->startup("", &gTokens));
    }

    KXCoreMLRemoteInferenceJob job(std::shared_ptr<KXCoreMLRemoteFeatureProvider> provider, uint64_t priority = 0)
    {
        KXCoreMLRemoteInferenceJob result;
        result.setProblem("p");
        result.setProvider(provider);
        result.setPriority(priority);
        result.setInferenceBaseURL(mServer.url("/").toString());
        result.setRetryPolicy(KXHttpRetryPolicy(0, 1, 1));
        return result;
    }

    KXCoreMLRemoteInferenceService& service() { return *KXCoreMLRemoteInferenceService::sharedInstance(); }

    std::mutex mMutex;
    std::vector<int> mOrder;
    LoopbackServer mServer {succeed};
};

TEST_F(RemoteService, RunsByPriorityThenInOrderWithTheHostsToken)
{
    std::promise<void> gate;
    std::atomic<int> done = 0;
    const auto count = [&](int, KXCoreMLRemoteFeatureProvider*) { ++done; };
    std::atomic<bool> entered = false;
    KXCoreMLRemoteInferenceJob first
        = job(std::make_shared<OrderProvider>(mOrder, 0, gate.get_future().share(), &entered));
    first.setDoneCallback(count);
    const LogCapture log;
    ASSERT_OK(service().scheduleJob(first));
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    uint64_t ids[3] = {};
    const uint64_t priorities[3] = {5, 9, 5};
    for (int i = 0; i < 3; ++i) {
        KXCoreMLRemoteInferenceJob next = job(std::make_shared<OrderProvider>(mOrder, i + 1), priorities[i]);
        next.setDoneCallback(count);
        ASSERT_OK(service().scheduleJob(next, ids[i]));
    }
    EXPECT_EQ(ids[1], ids[0] + 1);
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return done == 4; }));
    EXPECT_EQ(mOrder, std::vector<int>({0, 2, 1, 3}));
    EXPECT_THAT(log.text(),
                testing::HasSubstr("Inference: remote limits_unavailable error=1026 inline_payloads=disabled"));
    for (const HttpRequest& request : mServer.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer service-token");
}

TEST_F(RemoteService, CancelsQueuedJobsAndRefusesUnsafeOrDoubleCallbacks)
{
    std::promise<void> gate;
    std::atomic<bool> entered = false;
    ASSERT_OK(
        service().scheduleJob(job(std::make_shared<OrderProvider>(mOrder, 0, gate.get_future().share(), &entered))));
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    std::atomic<int> cancelled = -1;
    KXCoreMLRemoteInferenceJob queued = job(std::make_shared<OrderProvider>(mOrder, 1));
    queued.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { cancelled = status; });
    uint64_t id = 0;
    ASSERT_OK(service().scheduleJob(queued, id));
    service().cancelJobByID(id, false);
    EXPECT_EQ(cancelled, kKXErrCancelled) << "called before the cancel returns";
    gate.set_value();

    KXCoreMLRemoteInferenceJob withCallback = job(std::make_shared<OrderProvider>(mOrder, 2));
    withCallback.setDoneCallback([](int, KXCoreMLRemoteFeatureProvider*) {});
    EXPECT_EQ(service().scheduleJobSync(withCallback), kKXErrBadData);

    // The token never goes to a plain web address other than this computer.
    KXCoreMLRemoteInferenceJob plain = job(std::make_shared<OrderProvider>(mOrder, 3));
    plain.setInferenceBaseURL("http://example.com/api");
    EXPECT_EQ(service().scheduleJobSync(plain), kKXErrBadParam);
    EXPECT_OK(service().scheduleJobSync(job(std::make_shared<OrderProvider>(mOrder, 4))));
    EXPECT_EQ(mOrder, std::vector<int>({0, 4}));
    EXPECT_EQ(service().scheduleJob(KXCoreMLRemoteInferenceJob()), kKXErrNoObject);
}

// The running job is tested and cancelled under one lock, so a cancel by ID or type reaches only the job it names,
// never the one that the worker took next.
TEST_F(RemoteService, CancelsTheRunningJobOnlyWhenItIsTheOneNamed)
{
    std::promise<void> gate;
    std::atomic<bool> entered = false;
    std::atomic<int> runningStatus = -1;
    std::atomic<int> queuedStatus = -1;
    const auto runningProgress = KXProgressCreate();
    KXCoreMLRemoteInferenceJob running
        = job(std::make_shared<OrderProvider>(mOrder, 0, gate.get_future().share(), &entered));
    running.setJobTypeID(7);
    running.setProgress(runningProgress.get());
    running.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { runningStatus = status; });
    uint64_t runningID = 0;
    ASSERT_OK(service().scheduleJob(running, runningID));
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    KXCoreMLRemoteInferenceJob queued = job(std::make_shared<OrderProvider>(mOrder, 1));
    queued.setJobTypeID(8);
    queued.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { queuedStatus = status; });
    uint64_t queuedID = 0;
    ASSERT_OK(service().scheduleJob(queued, queuedID));

    service().cancelJobsByTypeID(8, true);
    EXPECT_EQ(queuedStatus, kKXErrCancelled);
    service().cancelJobByID(queuedID, true);
    service().cancelJobsByTypeID(9, true);
    service().cancelJobByID(runningID, false);
    EXPECT_FALSE(KXProgressCheckCancel(runningProgress.get())) << "no cancel named the running job";
    service().cancelJobsByTypeID(7, true);
    EXPECT_TRUE(KXProgressCheckCancel(runningProgress.get()));
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return runningStatus != -1; }));
    EXPECT_EQ(runningStatus, kKXErrCancelled);

    // A cancel of a finished job, racing the worker as it takes the next, leaves the next one alone.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> firstStatus = -1;
        std::atomic<int> nextStatus = -1;
        const auto nextProgress = KXProgressCreate();
        KXCoreMLRemoteInferenceJob first = job(std::make_shared<OrderProvider>(mOrder, 2));
        first.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { firstStatus = status; });
        KXCoreMLRemoteInferenceJob next = job(std::make_shared<OrderProvider>(mOrder, 3));
        next.setProgress(nextProgress.get());
        next.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { nextStatus = status; });
        uint64_t firstID = 0;
        ASSERT_OK(service().scheduleJob(first, firstID));
        ASSERT_OK(service().scheduleJob(next));
        while (nextStatus == -1 && firstStatus != kKXNoError)
            service().cancelJobByID(firstID, true);
        ASSERT_TRUE(waitUntil([&] { return nextStatus != -1; }));
        ASSERT_EQ(nextStatus, kKXNoError) << "round " << round;
    }
}

TEST_F(RemoteService, AcceptsOnlyASecureBaseURLOfTheTrustedDomain)
{
    const QString fallback = KXCoreMLRemoteInferenceService::kDefaultBaseURL;
    struct Case {
        QString url;
        QString base;
    };
    for (const Case& test :
         {Case {"", fallback}, Case {"https://elsewhere.example", fallback},
          Case {"https://eu.kxphotocore.com/", fallback}, Case {"http://eu.kxphotocore.com", fallback},
          Case {"https://eu.kxphotocore.com", "https://eu.kxphotocore.com"}}) {
        service().setBaseInferenceURL(test.url);
        EXPECT_EQ(service().baseInferenceURL(), test.base) << test.url.toStdString();
    }
}

TEST_F(RemoteService, TakesItsAddressAndDomainFromTheSettings)
{
    KXConfig* config = KXConfig::sharedInstance();
    ASSERT_OK(setConfigString("inference_service", "remote_default_base_url", "https://infer.example.org"));
    ASSERT_OK(setConfigString("inference_service", "remote_trusted_domain_suffix", ".example.org"));
    KXCoreMLRemoteInferenceService::loadConfig(config);
    service().setBaseInferenceURL("https://eu.kxphotocore.com");
    EXPECT_EQ(service().baseInferenceURL(), "https://infer.example.org");
    service().setBaseInferenceURL("https://eu.example.org");
    EXPECT_EQ(service().baseInferenceURL(), "https://eu.example.org");

    ASSERT_OK(setConfigString("inference_service", "remote_default_base_url", ""));
    ASSERT_OK(setConfigString("inference_service", "remote_trusted_domain_suffix", ""));
    KXCoreMLRemoteInferenceService::loadConfig(config);
    service().setBaseInferenceURL("");
    EXPECT_EQ(service().baseInferenceURL(), KXCoreMLRemoteInferenceService::kDefaultBaseURL);
}

// Shutting down is final, so this runs last.
TEST_F(RemoteService, ShutdownCancelsCancellableJobsAndRunsTheRest)
{
    std::promise<void> gate;
    std::atomic<bool> entered = false;
    ASSERT_OK(
        service().scheduleJob(job(std::make_shared<OrderProvider>(mOrder, 0, gate.get_future().share(), &entered))));
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    std::atomic<int> cancellableStatus = -1;
    std::atomic<int> otherStatus = -1;
    KXCoreMLRemoteInferenceJob cancellable = job(std::make_shared<OrderProvider>(mOrder, 1), 5);
    cancellable.setCancellable(true);
    cancellable.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { cancellableStatus = status; });
    KXCoreMLRemoteInferenceJob other = job(std::make_shared<OrderProvider>(mOrder, 2));
    other.setDoneCallback([&](int status, KXCoreMLRemoteFeatureProvider*) { otherStatus = status; });
    ASSERT_OK(service().scheduleJob(cancellable));
    ASSERT_OK(service().scheduleJob(other));
    std::thread release([&] { gate.set_value(); });
    EXPECT_OK(service().shutdown());
    release.join();
    EXPECT_EQ(cancellableStatus, kKXErrCancelled);
    EXPECT_EQ(otherStatus, kKXNoError);
    EXPECT_EQ(mOrder, std::vector<int>({0, 2}));
    EXPECT_EQ(service().scheduleJob(job(std::make_shared<OrderProvider>(mOrder, 3))), kKXErrCancelled);
}

} // namespace

// Faults of the wire that the other sync tests leave out: replies cut or incomplete, the change bus serving messages
// twice or out of order, and a logout forced by another client.
#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

class CloudWireFaults : public CloudSync {
protected:
    /// Stores photo records as the other client does and tells this one about them, in the order given.
    void announce(const KXSharedPtrCpp<KXCloudConnectService>& other, const std::vector<KXCloudConnectChange>& changes)
    {
        std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
        std::vector<KXExploreBaseItem*> photos;
        for (const KXCloudConnectChange& change : changes) {
            if (change.type == kCloudChangeRemove)
                continue;
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setGuid(change.guid);
            photo->setName(change.guid + ".jpg");
            photos.push_back(photo.get());
            held.push_back(photo);
        }
        ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
        ASSERT_OK(other->storeChanges(changes, nullptr));
    }

    QJsonObject originalRecord(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        const auto& assets = mServer.account("a@example.com")->assets;
        const auto found = assets.find(QString("%1_%2").arg(kCloudAssetOriginal).arg(guid));
        return found == assets.end() ? QJsonObject() : found->second;
    }
};

TEST_F(CloudWireFaults, MessagesServedTwiceOrOutOfOrderAreAppliedOnceInTheirOrder)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // The bus is held while the other client writes, so that this client reads it only once it is shuffled.
    std::atomic<bool> hold = true;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (hold && request.method == "GET" && request.path() == "/api/messages")
            return HttpReply::json({{"status", "ERROR"}}, 500);
        return HttpReply {0};
    };
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "gone", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
                         {.guid = "kept", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
                         {.guid = "gone", .type = kCloudChangeRemove, .objectType = kCloudObjectPhoto}}));
    QString last;
    {
        const std::lock_guard lock(mServer.lock());
        // The client that removed the photo took its record away as well.
        mServer.account("a@example.com")->photos.erase("gone");
        auto& messages = mServer.account("a@example.com")->messages;
        std::vector<QJsonObject> others;
        for (const QJsonObject& message : messages)
            if (message["client_guid"].toString() == "peer-b")
                others.push_back(message);
        ASSERT_EQ(others.size(), 3u);
        last = others.back()["index"].toString();
        std::erase_if(messages, [](const QJsonObject& message) { return message["client_guid"] == "peer-b"; });
        // The removal comes first, each update twice.
        messages.insert(messages.end(), others.rbegin(), others.rend());
        messages.push_back(others[1]);
        messages.push_back(others[0]);
    }
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return mConfig->getLastMessageID() == last; }, std::chrono::seconds(20)));
    mServer.onRequest = nullptr;
    EXPECT_TRUE(mFacade->model()->exists("kept"));
    EXPECT_FALSE(mFacade->model()->exists("gone")) << "the removal was not applied";
    // Polls that read the same messages again change nothing.
    QThread::msleep(1000);
    EXPECT_FALSE(mFacade->model()->exists("gone"));
    EXPECT_EQ(mConfig->getLastMessageID(), last);
}

// The photo records that a batch of messages names can't be read this time: the position moves past the batch, and
// the next poll reads those records again instead of passing over another client's photo for good.
TEST_F(CloudWireFaults, ABatchWhosePhotoRecordsCannotBeReadIsAppliedAgainByTheNextPoll)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    mServer.failNext("GET /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "late", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("late"); }, std::chrono::seconds(30)))
        << "the photo of the batch that failed never arrived";
    EXPECT_GE(mServer.count("GET /api/photos"), 2);
}

namespace {

/// Looks a photo up in the sync model whenever the bus tells of its update or of its rendition ready.
class ModelLooker : public KXExploreService::Listener {
public:
    ModelLooker(KXCloudConnectModel* model, QString guid)
        : mModel(model)
        , mGuid(std::move(guid))
    {
    }
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const std::lock_guard lock(mMutex);
        for (const KXExploreServiceChange& change : changes)
            if (change.guid == mGuid
                && (int(change.message) == kCloudChangeUpdate || int(change.message) == kCloudChangePreviewReady))
                mFound.push_back(mModel->exists(mGuid));
    }
    std::vector<bool> found()
    {
        const std::lock_guard lock(mMutex);
        return mFound;
    }

private:
    KXCloudConnectModel* mModel;
    QString mGuid;
    std::mutex mMutex;
    std::vector<bool> mFound;
};

} // namespace

// Only the records that could not be read are read again: the batch's other effects happen once. Its Preview Ready
// counts its size once, and the bus hears each of its changes once, when the photo's record is in the sync model.
TEST_F(CloudWireFaults, ABatchWhosePhotoRecordsCannotBeReadHasItsOtherEffectsOnce)
{
    ASSERT_NO_FATAL_FAILURE(waitForStorageEstimates());
    const qint64 before = mFacade->controller()->storageUsed();
    auto recorder = KXMakeShared<BusRecorder>();
    mCatalog->addListener(recorder.get(), 0);
    const auto unlisten = qScopeGuard([&] { mCatalog->removeListener(recorder.get(), true); });
    // What the catalog finds in the sync model when it hears of the photo's change.
    auto looker = KXMakeShared<ModelLooker>(mFacade->model(), "late");
    mCatalog->addListener(looker.get(), 0);
    const auto unlook = qScopeGuard([&] { mCatalog->removeListener(looker.get(), true); });
    mServer.failNext("GET /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("late");
    photo->setName("late.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = "late", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
                                   {.guid = "late",
                                    .type = kCloudChangePreviewReady,
                                    .objectType = kCloudObjectPhoto,
                                    .changeHint = kCloudPreviewThumbnail,
                                    .size = 7000}},
                                  nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("late"); }, std::chrono::seconds(30)))
        << "the photo of the batch that failed never arrived";
    EXPECT_GE(mServer.count("GET /api/photos"), 2);
    // Polls enough for a batch applied again to have shown.
    const int polls = mFacade->poller()->completedPolls();
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() >= polls + 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(mFacade->controller()->storageUsed(), before + 7);
    const auto changes = recorder->changes();
    for (const int type : {kCloudChangeUpdate, kCloudChangePreviewReady}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                                [&](const KXExploreServiceChange& change) {
                                    return change.guid == "late" && int(change.message) == type;
                                }),
                  1);
    }
    EXPECT_EQ(looker->found(), std::vector<bool>({true, true})) << "the catalog heard of the photo before its record";
}

// One photo of the batch fails to reconcile at every poll: the record claims this client and names no folder. Only a
// read that failed holds a batch; this error is logged, the position goes past the batch and later changes follow.
TEST_F(CloudWireFaults, AStepErrorThatRecursDoesNotHoldThePoller)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "stray", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    const auto lastIndex = [&] {
        const std::lock_guard lock(mServer.lock());
        QString last;
        for (const QJsonObject& message : mServer.account("a@example.com")->messages)
            if (message["client_guid"].toString() == "peer-b")
                last = message["index"].toString();
        return last;
    };
    {
        const std::lock_guard lock(mServer.lock());
        QJsonObject& record = mServer.account("a@example.com")->photos["stray"];
        record["client_guid"] = mConfig->getClientGuid();
        record.remove("parent_key");
    }
    const QString first = lastIndex();
    ASSERT_TRUE(waitUntil([&] { return mConfig->getLastMessageID() == first; }, std::chrono::seconds(20)))
        << "the batch with the photo that can't be reconciled holds the poller";
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "later", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    const QString second = lastIndex();
    ASSERT_TRUE(waitUntil([&] { return mConfig->getLastMessageID() == second; }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->model()->exists("later"));
    // The batch that failed is not read again.
    const int reads = mServer.count("GET /api/photos");
    QThread::msleep(2000);
    EXPECT_EQ(mServer.count("GET /api/photos"), reads);
}

// The record of one photo of the other client can't be read at any poll. The next poll reads it once more; then the
// failure is logged and the record let go, and the poller goes on to the client's later changes.
TEST_F(CloudWireFaults, ARecordThatNeverReadsIsLetGoAndLaterChangesFollow)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto isRead = [](const HttpRequest& request, const QByteArray& guid) {
        return QByteArray(request.method) == "GET" && request.path() == "/api/photos"
            && request.body.contains('"' + guid + '"');
    };
    const auto readsOf = [&](const QByteArray& guid) {
        const auto requests = mServer.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const HttpRequest& request) { return isRead(request, guid); });
    };
    mServer.onRequest = [isRead](const HttpRequest& request) {
        return isRead(request, "stuck") ? HttpReply::json({{"status", "ERROR"}}, 500) : HttpReply {0};
    };
    const LogCapture log;
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "stuck", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    ASSERT_TRUE(waitUntil([&] { return readsOf("stuck") >= 2; }, std::chrono::seconds(20)))
        << "the record that could not be read was not read again";
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "later", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("later"); }, std::chrono::seconds(20)))
        << "the record that never reads holds the poller";
    EXPECT_FALSE(mFacade->model()->exists("stuck"));
    const QRegularExpression letGo(QString("Event %1 on line \\d+ of KXCloudConnectSync.cpp").arg(kKXErrFailed));
    EXPECT_TRUE(QString::fromStdString(log.text()).contains(letGo)) << log.text();
    // Let go, it is not read by any later poll.
    const int polls = mFacade->poller()->completedPolls();
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() >= polls + 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(readsOf("stuck"), 2);
}

// The poller drops a message that it has applied whenever the server serves it again. Of the others, one whose ID
// sorts before the second of the last one applied (the ID without its three last characters) is logged as seen
// before and applied all the same; an ID of under three characters has no second and sorts before any, and with no
// last ID nothing sorts before it.
TEST_F(CloudWireFaults, AMessageAppliedOnceIsNotAppliedAgainAndOnesOfAnEarlierSecondAreLoggedAsSeen)
{
    ASSERT_NO_FATAL_FAILURE(logToFile());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    mFacade->setFastPollServer(true);
    ASSERT_TRUE(waitForSyncIdle(mFacade));

    const auto other = peer();
    // Messages of the other client under IDs of the test's choice, each of a photo of its own.
    const auto post = [&](const std::vector<std::pair<QString, QString>>& messages, const QDateTime& date) {
        for (const auto& [index, guid] : messages) {
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setGuid(guid);
            photo->setName(guid + ".jpg");
            ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
        }
        const std::lock_guard lock(mServer.lock());
        for (const auto& [index, guid] : messages)
            mServer.account("a@example.com")
                ->messages.push_back({{"guid", guid},
                                      {"client_guid", "peer-b"},
                                      {"timestamp", date.toString(Qt::ISODate)},
                                      {"type", kCloudChangeUpdate},
                                      {"object_type", kCloudObjectPhoto},
                                      {"change_hint", 0},
                                      {"index", index},
                                      {"crdate", date.toString(Qt::ISODate)}});
    };
    const auto rename = [&](const QString& guid) {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->photos[guid]["name"] = "renamed.jpg";
    };
    const auto nameHere = [&](const QString& guid) {
        KXExploreBaseItem* raw = nullptr;
        mFacade->readCopy(guid, kExploreItemTypePhoto, 0, raw);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        return item ? item->name() : QString();
    };
    const auto applied = [&](const QString& index) {
        return waitUntil([&] { return mConfig->getLastMessageID() == index; }, std::chrono::seconds(20));
    };
    // The server serves the last message again at every poll until a newer one comes: two polls more.
    const auto twoPolls = [&] {
        const int polls = mFacade->poller()->completedPolls();
        return waitUntil([&] { return mFacade->poller()->completedPolls() >= polls + 2; }, std::chrono::seconds(20));
    };
    ASSERT_NO_FATAL_FAILURE(post({{"500000000000", "first"}}, QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(applied("500000000000"));
    EXPECT_EQ(nameHere("first"), "first.jpg");
    rename("first");
    ASSERT_TRUE(twoPolls());
    EXPECT_EQ(nameHere("first"), "first.jpg") << "a message applied once was applied again";

    const struct {
        QString index;
        bool seenBefore;
    } rows[] = {
        {"100000000000", true},
        {"600000000000", false},
        {"7", true},
        {"72", true},
    };
    std::vector<std::pair<QString, QString>> messages;
    for (const auto& row : rows)
        messages.emplace_back(row.index, "row-" + row.index);
    ASSERT_NO_FATAL_FAILURE(post(messages, QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(applied("72"));
    for (const auto& row : rows) {
        EXPECT_EQ(nameHere("row-" + row.index), "row-" + row.index + ".jpg") << row.index.toStdString();
        EXPECT_EQ(logText().contains("Vyn Sync: Already seen change " + row.index + ".\n"), row.seenBefore)
            << row.index.toStdString();
        rename("row-" + row.index);
    }
    ASSERT_TRUE(twoPolls());
    for (const auto& row : rows)
        EXPECT_EQ(nameHere("row-" + row.index), "row-" + row.index + ".jpg") << row.index.toStdString();

    // A client that has applied no message yet has no last ID.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    mFacade->poller()->setPosition({}, now);
    ASSERT_NO_FATAL_FAILURE(post({{"050000000000", "after-none"}}, now.addSecs(1)));
    ASSERT_TRUE(applied("050000000000"));
    EXPECT_EQ(nameHere("after-none"), "after-none.jpg");
    EXPECT_FALSE(logText().contains("Already seen change 050000000000"));
}

TEST_F(CloudWireFaults, AMessagesReplyCutMidBodyIsReadAgainAndLosesNothing)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    HttpReply cut = HttpReply::json({{"status", "OK"}, {"results", QJsonArray {}}, {"more_pages", false}});
    cut.cutAfter = 12;
    for (int index = 0; index < 3; ++index)
        mServer.failNext("GET /api/messages", cut);
    const auto other = peer();
    std::vector<KXCloudConnectChange> changes;
    for (int index = 0; index < 5; ++index)
        changes.push_back(
            {.guid = QString("remote-%1").arg(index), .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto});
    ASSERT_NO_FATAL_FAILURE(announce(other, changes));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const KXCloudConnectChange& change : changes)
                if (!mFacade->model()->exists(change.guid))
                    return false;
            return true;
        },
        std::chrono::seconds(20)));
    EXPECT_GE(mServer.count("GET /api/messages"), 4);
}

TEST_F(CloudWireFaults, APageOfNothingNewThatPromisesMorePagesEndsTheRead)
{
    // This catalog's own start-up reconcile lists the photos too: it is over before the other client's reads are
    // counted.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto other = peer();
    KXHttp http;
    const struct {
        const char* path;
        QJsonObject results;
        std::function<int()> read;
    } cases[] = {
        {"/api/photos",
         {{"photos", QJsonArray {}}, {"more_pages", true}},
         [&] {
             std::vector<_KXCloudConnectPhotoDownloadRec> read;
             return other->getPhotos({KXCloudConnectModel::makeGuidKey("p", kCloudObjectPhoto)}, false, &http, nullptr,
                                     read);
         }},
        {"/api/settings",
         {{"settings", QJsonObject {}}, {"more_pages", true}},
         [&] {
             KXCloudConnectService::SettingsMap read;
             return other->getSettingsForPhoto({"p"}, &http, nullptr, {}, read);
         }},
        {"/api/presets",
         {{"presets", QJsonArray {}}},
         [&] {
             std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
             return other->getPresets({"preset-uuid"}, read, &http, nullptr);
         }},
    };
    for (const auto& fault : cases) {
        std::atomic<int> asked = 0;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() != fault.path)
                return HttpReply {0};
            // A client that kept asking is stopped here, so that the test fails rather than hangs.
            if (++asked > 20)
                return HttpReply::json({{"status", "ERROR"}}, 500);
            QJsonObject reply {{"status", "OK"}, {"results", fault.results}};
            if (!fault.results.contains("more_pages"))
                reply["more_pages"] = true;
            return HttpReply::json(reply);
        };
        EXPECT_OK(fault.read()) << fault.path;
        mServer.onRequest = nullptr;
        EXPECT_EQ(asked, 1) << fault.path;
    }
}

TEST_F(CloudWireFaults, AStorageUploadWithoutAFileIdOrCutMidBodyIsNoUploadAndIsTriedAgain)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyNone));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    HttpReply cut = HttpReply::json({{"action", "upload"}, {"fileId", "4_z999"}, {"fileName", "x"}});
    cut.cutAfter = 10;
    const struct {
        const char* name;
        HttpReply reply;
    } cases[] = {
        {"no file id", HttpReply::json({{"action", "upload"}, {"fileName", "x"}})},
        {"cut mid-body", cut},
        {"server error", BackblazeStandIn::error(500, "internal_error")},
    };
    int photo = 0;
    for (const auto& fault : cases) {
        const QString guid = photoGuid(photo++);
        const QString stored = mConfig->getUserID() + '/' + guid + "_original";
        {
            const std::lock_guard lock(mServer.lock());
            mServer.storage().files.erase(stored);
            mServer.account("a@example.com")->assets.erase(QString("%1_%2").arg(kCloudAssetOriginal).arg(guid));
        }
        const int uploads = mServer.storage().count("upload");
        mServer.storage().failNext("upload", fault.reply);
        auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kOriginal, false);
        if (job->execute() != kKXNoError) {
            EXPECT_TRUE(job->retryable()) << fault.name;
            EXPECT_TRUE(originalRecord(guid).isEmpty()) << fault.name << ": a record of a file the storage lacks";
            auto again = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
            again->setFile(guid, KXCloudConnect::kOriginal, false);
            EXPECT_OK(again->execute()) << fault.name;
        }
        EXPECT_GE(mServer.storage().count("upload"), uploads + 2) << fault.name;
        EXPECT_EQ(originalRecord(guid)["ref_count"].toInt(), 1) << fault.name;
        const std::lock_guard lock(mServer.lock());
        EXPECT_TRUE(mServer.storage().files.contains(stored)) << fault.name;
    }
}

TEST_F(CloudWireFaults, ALogoutForcedByAnotherClientEndsTheSessionUntilTheNextLoginAndKeepsTheEnrolment)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const int logouts = mServer.count("DELETE /api/sessions");
    mServer.postMessage("a@example.com", {{"type", kCloudChangeForceLogout}, {"client_guid", "third-client"}});
    ASSERT_TRUE(waitUntil([&] { return mServer.count("DELETE /api/sessions") > logouts; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil([&] { return !mFacade->isLoggedIn(); }));
    EXPECT_TRUE(mConfig->isEnrolled());
    EXPECT_FALSE(mConfig->getSecret().isEmpty());
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(
        announce(other, {{.guid = "after-logout", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    // The next login takes the sync up where it stopped: no message is lost meanwhile. A job put back after the
    // logout may have logged in again first, and a login right after another is held back for its interval.
    ASSERT_TRUE(waitUntil([&] { return mFacade->isLoggedIn() || hostLogin(mFacade).ready; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("after-logout"); }, std::chrono::seconds(20)));
    for (int index = 0; index < 3; ++index) {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), key));
        EXPECT_TRUE(key.isValid());
    }
}

} // namespace

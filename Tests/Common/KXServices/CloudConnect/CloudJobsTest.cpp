/*
 * Checks the cloud sync's jobs at two depths: as records that are built, merged, written to JSON
 * and read back, and as work that is run against a test server. The record tests mostly need a
 * bare controller without a facade, and one of them starts facades that lack their services. The
 * `CloudJobs` tests extend the sync fixture and pause its controller, so that a test decides when
 * a job runs by calling `execute()` and then looks at the server, the catalog and the settings.
 * Jobs arrive as raw pointers from `create`, `createJob` and `createJobFromJson`, and a test
 * adopts them at once to own their reference. The server's account and storage are read under its
 * lock.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAssetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDeleteJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPresetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSettingsJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <functional>

namespace {

// Fixed UUIDs keep the expected texts and storage paths predictable. No test stores a preset under
// `kPresetGone`, so a job that names it meets a preset that doesn't exist; saving one under that
// UUID would empty several checks of their meaning.
const std::string kCatA = "0a1b2c3d-0000-4000-8000-0000000000a1";
const std::string kCatB = "0a1b2c3d-0000-4000-8000-0000000000b1";
const std::string kCatC = "0a1b2c3d-0000-4000-8000-0000000000c1";
const std::string kCatP = "0a1b2c3d-0000-4000-8000-0000000000d1";
const std::string kCatQ = "0a1b2c3d-0000-4000-8000-0000000000e1";
const std::string kPresetWarm = "0a1b2c3d-0000-4000-8000-0000000000f1";
const std::string kPresetCool = "0a1b2c3d-0000-4000-8000-0000000000f2";
const std::string kPresetGone = "0a1b2c3d-0000-4000-8000-0000000000f3";

// The settings calls take UUIDs as `std::string`, while the server's maps and the job descriptions
// hold `QString`.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Fills the code and the GUID and leaves the key at its default. A hint that names its item by key
// has to be built by hand, as the test of jobs without a REST client does.
KXExploreServiceChangeHint hint(int code, const QString& guid)
{
    KXExploreServiceChangeHint made;
    made.hint = code;
    made.guid = guid;
    return made;
}

// Entries keep the order of the list, duplicates included, and start without hints and with
// `isNew` false. A hint or a new flag that a test finds later therefore came from `addHints` or
// from a merge.
std::vector<KXCloudConnectStoreObjectsJob::Entry> entriesFor(const QStringList& guids)
{
    std::vector<KXCloudConnectStoreObjectsJob::Entry> entries;
    for (const QString& guid : guids)
        entries.push_back({guid, {}, false});
    return entries;
}

// Reduces the hints to their codes in stored order, so that one comparison checks number, order
// and content together.
std::vector<int> hintCodes(const KXCloudConnectStoreObjectsJob::Entry& entry)
{
    std::vector<int> codes;
    for (const auto& each : entry.hints)
        codes.push_back(each.hint);
    return codes;
}

// Follows one GUID through the life of a job. `single` holds A with hints 1 and 2, `other` holds C
// and A with hint 3 on A; their merge holds two entries, A with hints 1, 2, 3 and C with none. The
// merge is then written to a record and rebuilt, and the rebuilt job must show the same.
TEST(CloudJobRecords, ObjectJobsMergeTheirEntriesAndTakeHintsOnlyWhileQueued)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto single = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    single->setEntries(entriesFor({"A"}));
    EXPECT_EQ(single->description(), "Store Objects /// guid=A");
    const QJsonObject record = single->toJson();
    // An entry that has no hints and isn't new is written with its GUID alone, so the comparison
    // also proves that no further key appears in it.
    EXPECT_EQ(record["guids"].toArray(), (QJsonArray {QJsonObject {{"guid", "A"}}}));
    EXPECT_EQ(record["computeBlurhash"], QJsonValue(false));
    EXPECT_EQ(single->jobKey(), "JOB_" + QString::number(single->id()));

    EXPECT_FALSE(single->addHints("B", true, {hint(4, "f1")})) << "a GUID that the job doesn't hold";
    ASSERT_TRUE(single->addHints("A", false, {hint(1, "f1")}));
    // The flag of this second call makes the entry new although the first call passed false. The
    // later `addHints` on `other` passes false too, and the merged entry still comes back as new:
    // once set, the flag isn't cleared by a later hint or by a merge.
    ASSERT_TRUE(single->addHints("A", true, {hint(2, "f2")}));
    ASSERT_EQ(single->entries().size(), 1u);
    EXPECT_EQ(hintCodes(single->entries().front()), (std::vector<int> {1, 2}));
    EXPECT_TRUE(single->entries().front().isNew);

    auto other = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    other->setEntries(entriesFor({"C", "A"}));
    ASSERT_TRUE(other->addHints("A", false, {hint(3, "f3")}));
    // BlurHash computing belongs to the whole job and not to an entry. With one of two merged jobs
    // asking for it, the merged job computes it for all its entries, which is why the limit for
    // such merges counts the entries of both.
    other->setComputeBlurHash(true);
    auto merged = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    ASSERT_OK(merged->aggregate({single.get(), other.get()}));
    const auto entries = merged->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].guid, "A");
    EXPECT_EQ(hintCodes(entries[0]), (std::vector<int> {1, 2, 3})) << "hints follow each other, job by job";
    EXPECT_EQ(entries[1].guid, "C");
    EXPECT_TRUE(merged->computesBlurHash());
    EXPECT_EQ(merged->description(), "Store Objects /// count=2");

    // More than 500 entries with BlurHash texts to compute, or more than 5000 in all, are no merge.
    auto many = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    QStringList guids;
    for (int index = 0; index < 5000; ++index)
        guids << QString("g%1").arg(index);
    many->setEntries(entriesFor(guids));
    auto plain = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    plain->setEntries(entriesFor({"A"}));
    auto refused = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    // One entry in `plain` and 5000 in `many` make 5001, one above the larger limit. Neither job
    // computes BlurHash texts, so the smaller limit plays no part here.
    EXPECT_EQ(refused->aggregate({plain.get(), many.get()}), kKXErrNothingMerged);
    EXPECT_TRUE(refused->entries().empty()) << "a refused merge changes nothing";
    many->setEntries(entriesFor(guids.mid(0, 500)));
    // `other` brings 2 entries and the BlurHash flag, `many` now brings 500 without the flag: 502
    // is above 500. One flagged job is enough to put the whole merge under the smaller limit.
    EXPECT_EQ(refused->aggregate({other.get(), many.get()}), kKXErrNothingMerged);

    // The record comes back with the new flag.
    KXCloudConnectControllerJob* rebuilt = nullptr;
    QJsonObject stored = merged->toJson();
    ASSERT_OK(controller.createJobFromJson(stored, rebuilt));
    // `rebuilt` carries a reference that the test owns. Adopting it before the first assertion
    // that can leave the test keeps the job from leaking, and the cast below only borrows the
    // pointer.
    auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    auto* back = dynamic_cast<KXCloudConnectStoreObjectsJob*>(rebuilt);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->entries().size(), 2u);
    EXPECT_TRUE(back->entries()[0].isNew);
    EXPECT_EQ(hintCodes(back->entries()[0]), (std::vector<int> {1, 2, 3})) << "a record keeps its hints";
    // The third hint came from `other`, so its GUID shows that the merge and the record carry the
    // whole hint and not just its code.
    EXPECT_EQ(back->entries()[0].hints[2].guid, "f3");
    EXPECT_TRUE(back->computesBlurHash());
}

// Records have to be writable without a connection, because jobs are stored and read at times when
// no REST client exists. Both kinds whose records contain wire forms are covered, the object
// upload with its hints and the message job with its messages.
TEST(CloudJobRecords, RecordsOfJobsWithoutARestClientKeepTheirHintsAndMessages)
{
    // No facade, so no REST client of its own: the record still takes the wire forms. A catalog key that can't be
    // looked up is written as the empty key.
    KXCloudConnectController controller(nullptr, nullptr);
    auto objects = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    KXExploreServiceChangeHint byKey;
    byKey.hint = 5;
    byKey.key = KXExploreKey(std::string("/photos/a.jpg"), KXExploreKey::kOriginExploreService);
    // One entry with two hints: the first names its item by the GUID f1, the second by a catalog
    // key. With no facade there is no catalog to turn that key into a cloud key, so the second
    // hint keeps its code 5 and loses its key.
    objects->setEntries({{"A", {hint(4, "f1"), byKey}, false}});
    const QJsonArray hints
        = objects->toJson()["guids"].toArray()[0].toObject()["hints"].toObject()["changes"].toArray();
    ASSERT_EQ(hints.size(), 2);
    EXPECT_EQ(hints[0].toObject()["change_guid"], QJsonValue("f1"));
    EXPECT_EQ(hints[1].toObject()["change_hint"], QJsonValue(5));
    // The empty key is checked by reading it back through `wireKeyFromJson`, so the test doesn't
    // depend on how an empty key is spelled in JSON.
    EXPECT_TRUE(KXCloudConnectService::wireKeyFromJson(hints[1].toObject()["change_id"].toObject()).value().empty());

    auto messages = KXMakeShared<KXCloudConnectStoreMessagesJob>(&controller);
    messages->setMessages({{.guid = "P", .clientGuid = "me", .type = kCloudChangeUpdate, .objectType = 2}});
    const QJsonObject record = messages->toJson();
    ASSERT_EQ(record["messages"].toArray().size(), 1) << "a job with messages is stored";
    EXPECT_EQ(record["messages"].toArray()[0].toObject()["guid"], QJsonValue("P"));
}

// `run()` returns nothing, so the outcome is read from the job afterwards: it isn't running, its
// result is still `kKXNoError`, and its entries are untouched and can still be written. A result
// other than no error would make an unrun job look like a failed one.
TEST(CloudJobRecords, AJobWithoutAControllerIsOnlyARecordAndRunningItDoesNothing)
{
    // The job writer makes such jobs to store them; with no facade to work through, a run must not reach its work.
    auto job = KXMakeShared<KXCloudConnectStoreObjectsJob>(nullptr);
    job->setEntries(entriesFor({"A"}));
    job->run();
    EXPECT_FALSE(job->isRunning());
    EXPECT_EQ(job->result(), kKXNoError);
    EXPECT_EQ(job->toJson()["guids"].toArray(), (QJsonArray {QJsonObject {{"guid", "A"}}}));
}

// Walks the numeric range of kinds instead of a list, so a kind added between the two ends is
// tested without a change here. A number for which `create` gives no job is passed over.
TEST(CloudJobRecords, AJobOfEveryKindRefusesToRunWithoutAFacade)
{
    // Each kind's work goes through the facade; a job made only to be stored has none, and a run must not reach it.
    for (int kind = KXCloudConnectJobKinds::kSync; kind <= KXCloudConnectJobKinds::kRestoreFromBackup; ++kind) {
        SCOPED_TRACE(kind);
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            KXCloudConnectControllerJob::create(static_cast<KXCloudConnectJobType>(kind), nullptr));
        if (!job)
            continue;
        job->run();
        EXPECT_FALSE(job->isRunning());
        EXPECT_EQ(job->result(), kKXNoError);
    }
}

// The facade exists from its startup, but its REST client only from `initialize`, and a facade may be started without
// a catalog or a settings service: a job or a queue operation of such a facade answers 1063 before it reaches for any
// of them, where the written steps would reach through the missing one.
TEST(CloudJobRecords, JobsOfAFacadeWithoutItsServicesRefuseWhatTheyCannotReach)
{
    // The records hold real payloads on purpose. A job with nothing to send may well end with
    // `kKXNoError`, as the settings upload further down does, and then the missing service would
    // go untested.
    const QJsonArray uuids {QJsonObject {{"uuid", "0a1b2c3d-0000-4000-8000-0000000000f1"}}};
    const QJsonArray previewData {QJsonObject {{"guid", "P"}, {"preview_type", 2}, {"data", QJsonObject {}}}};
    struct Case {
        KXCloudConnectJobType kind;
        QJsonObject record;
    };
    const Case cases[] = {
        {KXCloudConnectJobKinds::kStorePreset, {{"presets", uuids}}},
        {KXCloudConnectJobKinds::kDeletePreset, {{"presets", uuids}}},
        {KXCloudConnectJobKinds::kStorePresetCategory, {{"presets", uuids}}},
        {KXCloudConnectJobKinds::kDeletePresetCategory, {{"presets", uuids}}},
        {KXCloudConnectJobKinds::kStorePreviewData, {{"preview_data", previewData}}},
        {KXCloudConnectJobKinds::kDeletePreviewData, {{"preview_data", previewData}}},
        {KXCloudConnectJobKinds::kModifyAsset,
         {{"modifications", QJsonArray {QJsonObject {{"guid", "A"}, {"action", 1}, {"asset_type", 2}}}}}},
    };
    // First without either, then with a settings service that was never opened and still no REST client.
    for (const bool settings : {false, true}) {
        // The facade is started but not initialized, which is the state under test:
        // `sharedInstance()` and its controller exist, the REST client doesn't. The first round
        // passes no settings service, the second passes the shared one.
        ASSERT_OK(KXCloudConnect::startup(nullptr, settings ? KXNDService::sharedInstanceAddRef().get() : nullptr));
        KXCloudConnect* facade = KXCloudConnect::sharedInstance();
        ASSERT_TRUE(facade);
        for (const Case& test : cases) {
            SCOPED_TRACE(testing::Message() << int(test.kind) << (settings ? " with settings" : ""));
            const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
                KXCloudConnectControllerJob::create(test.kind, facade->controller()));
            ASSERT_TRUE(job);
            QJsonObject record = test.record;
            // The table leaves the type out of its records, so it is added to a copy from the
            // case's kind and can't disagree with the job that was created.
            record["type"] = int(test.kind);
            job->fromJson(record);
            EXPECT_EQ(job->execute(), kKXErrNotReady);
        }
        // A message that names an item needs the REST client for the item's cloud key; the queue takes none without.
        KXCloudConnectChange named;
        named.guid = "A";
        // The key has the catalog's origin, so it would need converting to a cloud key before the
        // message could be stored. That conversion is the step which needs the REST client.
        named.changeId = KXExploreKey(std::string("item"), KXExploreKey::kOriginExploreService);
        EXPECT_EQ(facade->controller()->queueStoreMessages({named}, {}), kKXErrNotReady);
        // A refusal must leave nothing behind. The predicate looks for a queued message job, and
        // the adopted pointer is null when none matches; a job found here would mean that the
        // message was queued before it was refused.
        EXPECT_FALSE(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            facade->controller()->findQueuedJobCopy([](KXCloudConnectControllerJob* queued) {
                return queued->kind() == KXCloudConnectJobKinds::kStoreMessages;
            })));
        // A facade started without a catalog plans no photo's upload; nor does any plan take no photo.
        std::vector<int> dependencies;
        // The missing photo is reported as a bad parameter and not as a missing service, although
        // the catalog is missing as well. The two calls below pass a GUID, which is a proper
        // argument, so they get as far as the missing catalog and answer `kKXErrNotReady`.
        EXPECT_EQ(
            facade->controller()->queuePhotoUpload(nullptr, kExploreItemTypePhoto, true, false, false, dependencies),
            kKXErrBadParam);
        EXPECT_EQ(facade->controller()->queuePhotoUploadByGuid("P", kExploreItemTypePhoto, false, dependencies),
                  kKXErrNotReady);
        EXPECT_EQ(facade->controller()->queuePhotoUploadForContainer("P", kExploreItemTypePhoto, "F", dependencies),
                  kKXErrNotReady);
        // One check serves the three refused plans above, since they share the list: had any of
        // them queued a job before giving up, its ID would be here and the caller would wait for
        // it.
        EXPECT_TRUE(dependencies.empty());
        // Nor does it count the catalog's items that wait for upload, nor does its status report do so.
        facade->controller()->setWaitingUploadsStale();
        // These calls have no result to compare. What is tested is that they return at all on a
        // facade without a catalog.
        facade->controller()->updateControlCenter();
        facade->controller()->countWaitingUploads();
        // A stored settings upload reads its settings from the settings service: without one, or without a controller
        // to reach it through, the record loads with no entry and the job sends nothing.
        const QJsonObject stored {{"type", int(KXCloudConnectJobKinds::kStoreNDE)},
                                  {"settings", QJsonArray {QJsonObject {{"photo_guid", "P"}, {"nde_uuid", "U"}}}}};
        // The same record is loaded by a job of the facade and by a job that has no controller.
        // Both must end without entries, but `execute()` is called for the first alone, as the
        // second has no facade to work through.
        for (KXCloudConnectController* owner :
             {facade->controller(), static_cast<KXCloudConnectController*>(nullptr)}) {
            SCOPED_TRACE(owner ? "settings upload of the facade" : "settings upload of no controller");
            auto settingsJob = KXMakeShared<KXCloudConnectStoreSettingsJob>(owner);
            settingsJob->fromJson(stored);
            EXPECT_TRUE(settingsJob->entries().empty());
            // An upload without entries has nothing to refuse, so it ends with `kKXNoError` and
            // not with `kKXErrNotReady` like the jobs in the table.
            if (owner)
                EXPECT_EQ(settingsJob->execute(), kKXNoError);
        }
        // Ends this round's facade before the next round starts its own, so that the second round
        // doesn't test a facade left over from the first.
        endSyncProcess();
    }
    // The second round brought the shared settings service to life. It is shut down after the last
    // facade that was given it has ended.
    KXNDService::shutdown();
}

// The scheduler hands a merge only jobs of the merging kind; one of another kind has nothing to give, and the written
// steps would read it as a job of the kind. A job handed itself keeps what it holds once.
TEST(CloudJobRecords, MergesRefuseWhatTheyCannotTake)
{
    const auto other = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        KXCloudConnectControllerJob::create(KXCloudConnectJobKinds::kAudit, nullptr));
    const auto make = [](KXCloudConnectJobType kind) {
        return KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(KXCloudConnectControllerJob::create(kind, nullptr));
    };
    // Compares jobs by the text of their whole record, so a change in any stored field is noticed
    // without naming the fields of twelve kinds.
    const auto text = [](const KXCloudConnectControllerJob& job) { return QJsonDocument(job.toJson()).toJson(); };
    // A new job, as the scheduler makes one to merge into, takes nothing from a job of another kind.
    for (const KXCloudConnectJobType kind :
         {KXCloudConnectJobKinds::kStoreObjects, KXCloudConnectJobKinds::kDeleteObjects,
          KXCloudConnectJobKinds::kStoreMessages, KXCloudConnectJobKinds::kStoreNDE, KXCloudConnectJobKinds::kDeleteNDE,
          KXCloudConnectJobKinds::kStorePreset, KXCloudConnectJobKinds::kDeletePreset,
          KXCloudConnectJobKinds::kStorePresetCategory, KXCloudConnectJobKinds::kDeletePresetCategory,
          KXCloudConnectJobKinds::kModifyAsset, KXCloudConnectJobKinds::kStorePreviewData,
          KXCloudConnectJobKinds::kDeletePreviewData}) {
        SCOPED_TRACE(int(kind));
        const auto job = make(kind);
        ASSERT_TRUE(job);
        const QByteArray before = text(*job);
        EXPECT_EQ(job->aggregate({other.get()}), kKXNoError);
        EXPECT_EQ(text(*job), before);
    }
    // A job handed itself keeps what it holds, once.
    const auto objects = make(KXCloudConnectJobKinds::kStoreObjects);
    objects->fromJson(
        {{"type", int(KXCloudConnectJobKinds::kStoreObjects)}, {"guids", QJsonArray {QJsonObject {{"guid", "A"}}}}});
    const auto messages = make(KXCloudConnectJobKinds::kStoreMessages);
    KXCloudConnectChange change;
    change.guid = "A";
    // The type must be one that has a wire form. A message of type 0 is left out of the record,
    // and a doubled message would then not show in the comparison.
    change.type = kCloudChangePreviewReady;
    // Casting to a reference throws if `create` returned another class for this kind, so a mistake
    // ends the test instead of passing a null pointer on.
    dynamic_cast<KXCloudConnectStoreMessagesJob&>(*messages).setMessages({change});
    for (const auto& job : {objects, messages}) {
        SCOPED_TRACE(int(job->kind()));
        const QByteArray before = text(*job);
        // An implementation that appends the other job's entries to its own would double A here,
        // or change a list while walking it.
        EXPECT_EQ(job->aggregate({job.get()}), kKXNoError);
        EXPECT_EQ(text(*job), before);
    }
}

// Two rules meet here. A publish, unpublish or sync that is merely queued writes an empty record,
// so there is nothing to bring back at the next start; a publish that was rebuilt from a stored
// record writes that same record again, so it isn't lost if it is stored a second time.
TEST(CloudJobRecords, QueuedPublishUnpublishAndSyncJobsWriteNoRecordAndAPublishBackFromItsRecordKeepsIt)
{
    KXCloudConnectController controller(nullptr, nullptr);
    KXSharedPtrCpp<KXCloudConnectPublishJob> publish;
    ASSERT_OK(controller.createJobOf(KXCloudConnectController::kPublish, publish));
    publish->setContainerGuid("F");
    publish->setPolicy(2);
    KXSharedPtrCpp<KXCloudConnectPublishJob> unpublish;
    ASSERT_OK(controller.createJobOf(KXCloudConnectController::kPublish, unpublish));
    unpublish->setContainerGuid("F");
    unpublish->setPublish(false);
    KXSharedPtrCpp<KXCloudConnectSyncJob> sync;
    ASSERT_OK(controller.createJobOf(KXCloudConnectController::kSync, sync));
    sync->setContainerGuid("S");
    EXPECT_EQ(publish->toJson(), QJsonObject());
    EXPECT_EQ(unpublish->toJson(), QJsonObject());
    EXPECT_EQ(sync->toJson(), QJsonObject());
    EXPECT_EQ(publish->description(), "Publish F");
    EXPECT_EQ(unpublish->description(), "Unpublish F");
    EXPECT_EQ(sync->description(), "Sync S");

    // The record that a publish writes as its walk begins comes back as the publish, under the sync's kind.
    const QJsonObject record {{"id", 7},           {"type", int(KXCloudConnectController::kPublish)},
                              {"priority", 100},   {"attempts", 0},
                              {"guid", "F"},       {"policy", 2},
                              {"unpublish", false}};
    KXCloudConnectControllerJob* raw = nullptr;
    ASSERT_OK(controller.createJobFromJson(record, raw));
    const auto rebuilt
        = KXDynamicCast<KXCloudConnectPublishJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
    ASSERT_TRUE(rebuilt);
    // The comparison covers the whole object: the ID 7, the priority 100 and the type `kPublish`
    // must all survive, although `kind()` of the same job answers `kSync`. The stored type and the
    // kind used for matching are two different things for a publish.
    EXPECT_EQ(rebuilt->toJson(), record);
    EXPECT_EQ(rebuilt->kind(), KXCloudConnectController::kSync);
    EXPECT_EQ(rebuilt->description(), "Publish F");

    // Each answers for its own container only; a publish answers as the container's sync.
    EXPECT_EQ(publish->kind(), KXCloudConnectController::kSync);
    EXPECT_TRUE(publish->matches(KXCloudConnectController::kSync, "F"));
    EXPECT_FALSE(publish->matches(KXCloudConnectController::kSync, "S"));
    // Since a publish presents itself as a sync, asking for `kPublish` finds nothing. Code that
    // looks for a running publish of a container has to ask for `kSync` with that container's
    // GUID.
    EXPECT_FALSE(publish->matches(KXCloudConnectController::kPublish, "F"));
    EXPECT_TRUE(sync->matches(KXCloudConnectController::kSync, "S"));
    // An empty GUID matches no container, so a caller without one can't hit a sync by accident.
    EXPECT_FALSE(sync->matches(KXCloudConnectController::kSync, ""));
}

// The empty GUID is the interesting argument, because a comparison with a field that isn't set
// would find it equal. A match would let a query without a GUID find these jobs, and `removeGuid`
// would claim to have taken something from them.
TEST(CloudJobRecords, KindsThatNameNoGuidOfTheirOwnMatchNoneAndLoseNone)
{
    KXCloudConnectController controller(nullptr, nullptr);
    for (const auto kind : {KXCloudConnectController::kAudit, KXCloudConnectController::kReconcile,
                            KXCloudConnectController::kEstimateStorage, KXCloudConnectController::kStoreMessages,
                            KXCloudConnectController::kGetAsset, KXCloudConnectController::kDeleteAsset,
                            KXCloudConnectController::kSyncronizeAssets}) {
        KXCloudConnectControllerJob* raw = nullptr;
        ASSERT_OK(controller.createJob(kind, raw));
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        const std::string name = KXCloudConnectController::jobTypeToString(kind).toStdString();
        EXPECT_FALSE(job->matches(kind, "")) << name;
        EXPECT_FALSE(job->matches(KXCloudConnectController::kAny, "")) << name;
        EXPECT_FALSE(job->removeGuid("")) << name;
        EXPECT_FALSE(job->description().isEmpty()) << name;
    }
}

// In such a record the container of a publish is the first element of "guids", and the policy and
// the direction lie inside "payload". With "unpublish" true the rebuilt job must answer false from
// `publishes()`.
TEST(CloudJobRecords, RecordsThatEarlierVersionsStoredFillEachKindsOwnFields)
{
    // Earlier versions kept what a job works on under "guids" (plain GUIDs) and a "payload" object in every record.
    KXCloudConnectController controller(nullptr, nullptr);
    // Adds the ID and the kind to the given keys and rebuilds the job. The check in here is an
    // EXPECT because the lambda returns a value, and GoogleTest's ASSERT macros can be used only
    // where the function returns nothing.
    const auto rebuilt = [&](int kind, const QJsonObject& keys) {
        QJsonObject record = keys;
        record["id"] = 3;
        record["type"] = kind;
        KXCloudConnectControllerJob* raw = nullptr;
        EXPECT_OK(controller.createJobFromJson(record, raw));
        return KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    };

    const auto publish = KXDynamicCast<KXCloudConnectPublishJob>(
        rebuilt(KXCloudConnectController::kPublish,
                {{"guids", QJsonArray {"F"}}, {"payload", QJsonObject {{"policy", 2}, {"unpublish", true}}}}));
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->containerGuid(), "F");
    EXPECT_EQ(publish->policy(), 2);
    EXPECT_FALSE(publish->publishes());
}

// Two failures are told apart: a number that stands for no kind gives `kKXErrMemory`, a known kind
// that isn't rebuilt from records gives `kKXErrNotImplemented`. In both cases the output pointer
// stays null, so a caller has nothing to release.
TEST(CloudJobRecords, ARecordOfNoStoredKindIsRefusedWithItsKindsCodeAndRebuiltJobsKeepTheirIds)
{
    KXCloudConnectController controller(nullptr, nullptr);
    KXCloudConnectControllerJob* rebuilt = nullptr;
    EXPECT_EQ(controller.createJobFromJson({{"type", 40}, {"id", 3}}, rebuilt), kKXErrMemory);
    EXPECT_EQ(controller.createJobFromJson({{"type", int(KXCloudConnectController::kDeleteFile)}, {"id", 3}}, rebuilt),
              kKXErrNotImplemented);
    EXPECT_EQ(rebuilt, nullptr);

    // A job rebuilt from its record keeps the ID that its dependants name. Moving the count of new IDs past the
    // stored ones is the loader's work (it reserves them when the controller starts), not the record's.
    auto stored = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    stored->setEntries(entriesFor({"A"}));
    QJsonObject record = stored->toJson();
    // Puts the stored ID far above the counter. If the original job had the ID 5, the record would
    // say 1000005.
    record["id"] = 1000000 + stored->id();
    ASSERT_OK(controller.createJobFromJson(record, rebuilt));
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    EXPECT_EQ(rebuilt->id(), record["id"].toInt());
    KXCloudConnectControllerJob* made = nullptr;
    ASSERT_OK(controller.createJob(KXCloudConnectController::kStoreObjects, made));
    const auto madeHeld = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(made);
    // The job made after the rebuild has the lower ID, which shows that reading a record left the
    // counter alone. A loader that forgot to reserve the stored IDs could later give one of them
    // out a second time.
    EXPECT_LT(made->id(), rebuilt->id());
}

// Covers both directions of the ID lists. Writing leaves out an empty list altogether; with 7 and
// then 3 added, the record says 3, 7 whatever the order of the calls, so equal jobs give equal
// records.
TEST(CloudJobRecords, ARecordListsItsIdsAscendingAndOnlyWhenThereAreAny)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto fresh = KXMakeShared<KXCloudConnectDeleteObjectsJob>(&controller);
    QJsonObject record = fresh->toJson();
    for (const char* key : {"dependancies", "groups", "payload"})
        EXPECT_FALSE(record.contains(key)) << key;
    EXPECT_EQ(record["id"].toInt(), fresh->id());
    // A new deletion starts with priority 10. A record without that key gives 0 further down, so
    // the default of a new job isn't applied to a job that is read back.
    EXPECT_EQ(record["priority"].toInt(), 10);
    EXPECT_EQ(record["attempts"].toInt(), 0);

    fresh->addDependency(7);
    fresh->addDependency(3);
    fresh->setGroups({9, 4});
    record = fresh->toJson();
    EXPECT_EQ(record["dependancies"].toArray(), (QJsonArray {3, 7}));
    EXPECT_EQ(record["groups"].toArray(), (QJsonArray {4, 9}));

    // A record read back takes each listed ID once (an element that is no number stands for 0); without "attempts"
    // and "priority" the job has tried nothing and has priority 0.
    const QJsonObject stored {
        {"id", 5}, {"type", int(KXCloudConnectController::kDeleteObjects)}, {"dependancies", QJsonArray {3, 3, "x"}}};
    KXCloudConnectControllerJob* rebuilt = nullptr;
    ASSERT_OK(controller.createJobFromJson(stored, rebuilt));
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    // The stored list 3, 3, "x" becomes the set 0, 3: the double 3 falls together, and `toInt()`
    // of a text gives 0.
    EXPECT_EQ(rebuilt->dependencies(), (std::set<int> {0, 3}));
    EXPECT_EQ(rebuilt->retriesDone(), 0);
    EXPECT_EQ(rebuilt->priority(), 0);
    QJsonObject tried = stored;
    tried["attempts"] = 2;
    // `rebuilt` is used again for the second job. That is possible because `held` already owns the
    // first one.
    ASSERT_OK(controller.createJobFromJson(tried, rebuilt));
    const auto heldTried = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    EXPECT_EQ(rebuilt->retriesDone(), 2);
}

// Asks jobs that were just created, with no attempt behind them, so the answer comes from the kind
// and not from a used-up retry limit.
TEST(CloudJobRecords, AFailedJobIsTriedAgainOnlyWhereItsKindSaysSo)
{
    // A publish or sync walk runs once; a failed one is not put back.
    KXCloudConnectController controller(nullptr, nullptr);
    for (const auto& [kind, retried] : std::vector<std::pair<KXCloudConnectController::KXCloudConnectJobType, bool>> {
             {KXCloudConnectController::kPublish, false},
             {KXCloudConnectController::kSync, false},
             {KXCloudConnectController::kDeleteNDE, false},
             {KXCloudConnectController::kGetFile, false},
             {KXCloudConnectController::kStoreObjects, true},
             {KXCloudConnectController::kStoreNDE, true}}) {
        KXCloudConnectControllerJob* raw = nullptr;
        ASSERT_OK(controller.createJob(kind, raw));
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        EXPECT_EQ(job->canRetry(), retried) << kind;
    }
}

// Each row gives a limit, the attempts made and whether the job may merge, then the two answers. A
// limit of -1 stands for none, so 5 attempts change nothing. With a limit of 3, one attempt
// already ends merging, while retries go on up to and including 3 attempts and stop at 4. The last
// row shows that forbidding merges doesn't forbid retries.
TEST(CloudJobRecords, AJobWithARetryLimitMergesOnlyUntilItsFirstRetry)
{
    KXCloudConnectController controller(nullptr, nullptr);
    struct Case {
        int maxRetries;
        int attempts;
        bool aggregatable;
        bool merges;
        bool retried;
    };
    for (const Case& each : std::vector<Case> {{-1, 5, true, true, true},
                                               {3, 1, true, false, true},
                                               {3, 3, true, false, true},
                                               {3, 4, true, false, false},
                                               {3, 0, true, true, true},
                                               {-1, 0, false, false, true}}) {
        KXCloudConnectControllerJob* raw = nullptr;
        // The attempts can be set through the record, which spares the test from making a job fail
        // several times. Limit and merge permission are set on the rebuilt job.
        ASSERT_OK(controller.createJobFromJson(
            {{"id", 1}, {"type", KXCloudConnectController::kStoreObjects}, {"attempts", each.attempts}}, raw));
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        job->setMaxRetries(each.maxRetries);
        job->setAggregatable(each.aggregatable);
        EXPECT_EQ(job->canAggregate(), each.merges) << each.maxRetries << " " << each.attempts;
        EXPECT_EQ(job->canRetry(), each.retried) << each.maxRetries << " " << each.attempts;
    }
    // A kind that can't be copied gives no copy.
    KXCloudConnectControllerJob* raw = nullptr;
    ASSERT_OK(controller.createJob(KXCloudConnectController::kStoreMessages, raw));
    const auto messages = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    EXPECT_TRUE(messages->canAggregate()) << "jobs merge unless their kind says otherwise";
    // A null result is the proper answer of a kind without a copy, so callers of `clone()` have to
    // check for it.
    EXPECT_EQ(messages->clone(), nullptr);
    for (const auto kind : {KXCloudConnectController::kDeleteClient, KXCloudConnectController::kRestoreFromBackup}) {
        ASSERT_OK(controller.createJob(kind, raw));
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        EXPECT_FALSE(job->isAggregatableJob()) << kind;
        EXPECT_FALSE(job->canAggregate()) << kind;
    }
}

// When jobs are merged, the jobs that waited for an old one must wait for the merged one. The job
// starts with dependency 5 and groups 5, 6; replacing 5 by 9 gives dependency 9 and groups 6, 9.
// Replacing 4 then reports false, because neither set holds a 4.
TEST(CloudJobRecords, AMergedJobTakesTheOldIdsPlaceInDependenciesAndUploadGroups)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto job = KXMakeShared<KXCloudConnectStoreObjectsJob>(&controller);
    job->addDependency(5);
    job->setGroups({5, 6});
    EXPECT_TRUE(job->replaceDependency(5, 9));
    EXPECT_EQ(job->dependencies(), std::set<int> {9});
    EXPECT_EQ(job->groups(), (std::set<int> {6, 9}));
    EXPECT_FALSE(job->replaceDependency(4, 9));
    // A job that is only grouped with the old one still changes.
    job->setGroups({4});
    // The dependency set is still 9 and has no 4, so the true comes from the group set alone. A
    // caller that stores changed jobs anew learns of this change too.
    EXPECT_TRUE(job->replaceDependency(4, 7));
    EXPECT_EQ(job->groups(), std::set<int> {7});
    // The new ID is taken as it is given, in both sets alike.
    job->setGroups({9});
    // The 9 in the dependencies is left from the first replacement, the one in the groups was set
    // just above, so this single call changes both sets. The value -1 isn't filtered out.
    EXPECT_TRUE(job->replaceDependency(9, -1));
    EXPECT_EQ(job->dependencies(), std::set<int> {-1});
    EXPECT_EQ(job->groups(), std::set<int> {-1});
}

// Runs the list handling of the preset, category and settings jobs through the same steps: match,
// remove, merge and describe. No facade takes part, so the jobs work from what they hold
// themselves.
TEST(CloudJobRecords, PresetAndSettingsJobsMatchTheirPhotosOrUuidsAndDropTheFirstEqualEntry)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto presets = KXMakeShared<KXCloudConnectStorePresetsJob>(&controller);
    presets->setPresetUUIDs({"P", "Q", "P"});
    EXPECT_EQ(presets->waitTime(), 500);
    EXPECT_TRUE(presets->matches(KXCloudConnectController::kAny, "Q"));
    EXPECT_FALSE(presets->matches(KXCloudConnectController::kStorePreset, "Q")) << "only kAny matches";
    EXPECT_FALSE(presets->matches(KXCloudConnectController::kDeletePreset, "Q"));
    EXPECT_FALSE(presets->matches(KXCloudConnectController::kAny, "R"));
    // Takes one P from P, Q, P and leaves Q, P. The second P stays for a later call, as a UUID
    // that was added twice stands for two requests.
    EXPECT_TRUE(presets->removeGuid("P"));
    EXPECT_EQ(presets->presetUUIDs(), (std::vector<std::string> {"Q", "P"}));
    EXPECT_EQ(presets->description(), "Store Preset /// count=2");
    QJsonObject record = presets->toJson();
    EXPECT_EQ(record["presets"].toArray(), (QJsonArray {QJsonObject {{"uuid", "Q"}}, QJsonObject {{"uuid", "P"}}}));
    record["presets"] = QJsonArray {QJsonObject {{"uuid", ""}}, QJsonObject {{"uuid", "S"}}};
    KXCloudConnectControllerJob* rebuilt = nullptr;
    ASSERT_OK(controller.createJobFromJson(record, rebuilt));
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    EXPECT_EQ(dynamic_cast<KXCloudConnectStorePresetsJob*>(rebuilt)->presetUUIDs(), std::vector<std::string> {"S"})
        << "empty UUIDs are not read back";
    auto merged = KXMakeShared<KXCloudConnectStorePresetsJob>(&controller);
    // The rebuilt job dropped its empty UUID and brings S alone, so Q, P and S are joined in the
    // order of the jobs handed in.
    ASSERT_OK(merged->aggregate({presets.get(), rebuilt}));
    EXPECT_EQ(merged->presetUUIDs(), (std::vector<std::string> {"Q", "P", "S"}));

    auto categories = KXMakeShared<KXCloudConnectStorePresetCategoryJob>(&controller);
    categories->setCategoryUUIDs({"C"});
    EXPECT_EQ(categories->description(), "Store Preset Category /// \"\" /// uuid=C");
    EXPECT_FALSE(categories->matches(KXCloudConnectController::kStorePreset, "C"));
    EXPECT_TRUE(categories->matches(KXCloudConnectController::kAny, "C"));
    auto deleted = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(&controller);
    deleted->setCategoryUUIDs({"D", "E"});
    auto moreDeleted = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(&controller);
    moreDeleted->setCategoryUUIDs({"D"});
    auto allDeleted = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(&controller);
    ASSERT_OK(allDeleted->aggregate({deleted.get(), moreDeleted.get()}));
    // Lists are joined job by job without a search for equals: D, E from the first job and D from
    // the second.
    EXPECT_EQ(allDeleted->categoryUUIDs(), (std::vector<QString> {"D", "E", "D"})) << "duplicates are kept";

    auto settings = KXMakeShared<KXCloudConnectStoreSettingsJob>(&controller);
    const auto recordA = KXMakeShared<KXNDPresetWrapper>();
    const auto recordB = KXMakeShared<KXNDPresetWrapper>();
    settings->addEntry(recordA.get(), "A");
    settings->addEntry(recordB.get(), "B");
    settings->addEntry(recordA.get(), "A");
    EXPECT_TRUE(settings->matches(KXCloudConnectController::kAny, "A"));
    EXPECT_FALSE(settings->matches(KXCloudConnectController::kStoreNDE, "A")) << "only kAny matches";
    EXPECT_FALSE(settings->matches(KXCloudConnectController::kAny, "C"));
    EXPECT_TRUE(settings->removeGuid("A"));
    ASSERT_EQ(settings->entries().size(), 2u);
    EXPECT_EQ(settings->entries().front().photoGuid, "B") << "only the first A goes";
    // Two entries for A were added, so the second removal still succeeds and the third finds
    // nothing. The return value tells a caller whether the job changed.
    EXPECT_TRUE(settings->removeGuid("A"));
    EXPECT_FALSE(settings->removeGuid("A"));
    // With a single entry left the description names it instead of giving a count. The UUID is
    // read from `recordB`, because the wrapper got it on its own and the test can't know it
    // beforehand.
    EXPECT_EQ(settings->description(),
              QString("Store NDE Settings /// uuid=%1 photo=B").arg(QString::fromStdString(recordB->uuid())));

    // The values 1 and 2 change places, and the other values tried, below, between and above them,
    // give 0. Applying the function twice brings back 1 and 2 but not an input such as 3.
    for (const auto& [value, swapped] : std::vector<std::pair<int, int>> {{1, 2}, {2, 1}, {0, 0}, {3, 0}, {-1, 0}})
        EXPECT_EQ(KXCloudConnectUtils::swapEnumPair(value), swapped) << value;
}

// Exercises the static conversions, which need no connection. Its main concern is what happens to
// keys that aren't there: unset search parameters are left out when writing, and reading treats
// them field by field, as the poll settings below show.
TEST(CloudWireJson, ListsAndParametersTakeTheirWireForms)
{
    EXPECT_EQ(KXCloudConnectService::guidTypeListToJson({{"g1", 4}, {"g2", 9}}),
              (QJsonArray {QJsonObject {{"guid", "g1"}, {"type", 4}}, QJsonObject {{"guid", "g2"}, {"type", 9}}}));
    EXPECT_EQ(KXCloudConnectService::jsonArrayFromStringVector({"é", "b"}), (QJsonArray {"é", "b"}));
    EXPECT_EQ(KXCloudConnectService::jsonArrayFromStringList(QList<std::string> {"x"}), QJsonArray {"x"});
    EXPECT_TRUE(KXCloudConnectService::presetSearchParamsToJson({}).isEmpty());
    EXPECT_EQ(KXCloudConnectService::presetSearchParamsToJson({.usages = {2, 3}, .presetSpace = 1}),
              (QJsonObject {{"preset_space", 1}, {"usage", QJsonArray {2, 3}}}));

    std::vector<_KXCloudConnectClientData> clients;
    KXCloudConnectService::clientDataListFromJson(
        {QJsonObject {{"client_guid", "c1"}, {"client_name", "One"}, {"timestamp", "2026-03-04T05:06:07Z"}},
         QJsonObject {{"client_guid", "c2"}}},
        clients);
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].clientName, "One");
    EXPECT_EQ(clients[0].timestamp, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_FALSE(clients[1].timestamp.isValid()) << "no timestamp stays invalid";
    EXPECT_TRUE(clients[1].clientType.isEmpty());

    // The two poll frequencies start at 60 and 15. The first answer holds just the fast one, so
    // the result is 60 and 5; the batch size has no such protection and becomes 0 when its key is
    // missing.
    KXCloudConnectService::_SyncParams params {.slowPollFrequency = 60, .fastPollFrequency = 15};
    KXCloudConnectService::syncParamsFromJson({{"fast_poll_frequency", 5}, {"storage_size", 8589934592.0}}, params);
    EXPECT_EQ(params.slowPollFrequency, 60) << "a missing key keeps the caller's value";
    EXPECT_EQ(params.fastPollFrequency, 5);
    EXPECT_EQ(params.batchSize, 0) << "always written";
    // The answer says 8589934592, which is two to the power of 33. It doesn't fit an `int`, and
    // the stored value is 0 rather than a cut-off number.
    EXPECT_EQ(params.storageSize, 0) << "beyond 32 bits";
    KXCloudConnectService::syncParamsFromJson({{"batch_size", 150}, {"storage_size", 2000000}}, params);
    EXPECT_EQ(params.batchSize, 150);
    EXPECT_EQ(params.storageSize, 2000000);
}

/// The fixture's catalog, whose controller is paused: the tests run the jobs by hand.
class CloudJobs : public CloudSync {
protected:
    // The base fixture has to run first, since it provides the facade whose controller is paused.
    // Without the pause a queued job could run beside the one that a test executes by hand, and
    // counts of requests or messages would no longer be certain.
    void SetUp() override
    {
        CloudSync::SetUp();
        mFacade->controller()->pause();
    }

    // Stores a category in the local settings only. `synced` sets the local mark that says the
    // server has it, while the server itself learns nothing, and tests use this difference to see
    // whether a job relies on the mark.
    KXSharedPtrCpp<KXNDPresetCategory> category(const std::string& uuid, const std::string& parent, bool synced)
    {
        auto made = KXMakeShared<KXNDPresetCategory>();
        made->setUUID(uuid);
        made->setParentUUID(parent);
        made->setName(QString::fromStdString("Category " + uuid));
        made->setType("User");
        made->setUsage(kKXNDUsagePreset);
        made->setCloudConnect(synced);
        EXPECT_OK(mSettings->saveCategory(made.get(), "test"));
        return made;
    }

    // Stores a preset with a small block of data, the develop plug-in and the given memberships.
    // An empty name is allowed, and the job's description then falls back to the plug-in.
    KXSharedPtrCpp<KXNDPresetWrapper> preset(const std::string& uuid, const QString& name,
                                             const QList<std::string>& categories)
    {
        auto made = KXMakeShared<KXNDPresetWrapper>();
        made->setUUID(uuid);
        made->setUsage(kKXNDUsagePreset);
        made->setName(name);
        made->setPluginID({kKXVeskPluginIDDevelop});
        for (const std::string& uuid : categories)
            made->addCategoryMembership(uuid);
        const QByteArray text = "settings";
        // `CFDataCreate` returns an object that its caller has to release, so the pointer is
        // adopted at once and released when the helper returns.
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        made->setData(data.get(), false);
        made->setModified(QDateTime::currentDateTimeUtc());
        EXPECT_OK(mSettings->savePreset(made.get(), false, "test"));
        return made;
    }

    // Takes the server's lock itself. The tests call it before they take that lock, or after they
    // have given it back, and a new caller should keep to this, because a plain mutex can't be
    // locked twice by one thread.
    bool serverHasCategory(const std::string& uuid)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->categories.contains(QString::fromStdString(uuid));
    }

    // False means either that the category isn't marked as synced or that it can't be found, so a
    // failed check may have both causes.
    bool syncedHere(const std::string& uuid)
    {
        KXSharedPtrCpp<KXNDPresetCategory> read;
        EXPECT_OK(mSettings->getCategoryByUUIDCopy(uuid, read));
        return read && read->getCloudConnect();
    }
};

// The chain is C below B below A, and both presets belong to C. The walk must go on past B, which
// is marked as synced, because a marked category may still have an unmarked parent. In the end C
// and A have been sent and marked, and B has been left out.
TEST_F(CloudJobs, APresetGoesUpWithTheCategoriesAndAncestorsTheServerLacks)
{
    // C's parent B is on the server already, B's parent A is not: A is still reached through B.
    category(kCatA, "", false);
    category(kCatB, kCatA, true);
    category(kCatC, kCatB, false);
    const auto warm = preset(kPresetWarm, "Warm", {kCatC});
    preset(kPresetCool, "", {kCatC});

    auto job = KXMakeShared<KXCloudConnectStorePresetsJob>(mFacade->controller());
    job->setPresetUUIDs({kPresetWarm});
    EXPECT_EQ(job->description(), "Store Preset /// \"Warm\" /// uuid=" + q(kPresetWarm));
    job->setPresetUUIDs({kPresetCool});
    // The second preset has an empty name, so its description shows the plug-in ID where the first
    // one shows the name in quotes.
    EXPECT_EQ(job->description(),
              QString("Store Preset /// pluginid=\"%1\" /// uuid=" + q(kPresetCool)).arg(kKXVeskPluginIDDevelop));
    // One of the three presets doesn't exist. The job passes over it and sends the other two, and
    // the success below shows that a preset deleted meanwhile doesn't spoil the whole upload.
    job->setPresetUUIDs({kPresetWarm, kPresetCool, kPresetGone});
    ASSERT_OK(job->execute());

    EXPECT_TRUE(serverHasCategory(kCatC));
    EXPECT_TRUE(serverHasCategory(kCatA));
    // The server is without B because the test set just the local mark. Finding B there would mean
    // that the job sends marked categories again.
    EXPECT_FALSE(serverHasCategory(kCatB)) << "the server has it already";
    EXPECT_TRUE(syncedHere(kCatC));
    EXPECT_TRUE(syncedHere(kCatA));
    {
        // The scope gives the lock back before the test returns to the settings and runs a further
        // job, which the server may have to answer.
        const std::lock_guard lock(mServer.lock());
        const auto& presets = mServer.account("a@example.com")->presets;
        EXPECT_TRUE(presets.contains(q(kPresetWarm)));
        EXPECT_TRUE(presets.contains(q(kPresetCool)));
    }
    KXSharedPtrCpp<KXNDPresetWrapper> read;
    ASSERT_OK(mSettings->getPresetCopy(kPresetWarm, read));
    ASSERT_TRUE(read);
    // A sent preset is marked in the local settings like a sent category. It is read anew, because
    // the object from the helper was made before the upload.
    EXPECT_TRUE(read->getCloudConnect());

    // A job none of whose presets exists any more sends nothing.
    auto gone = KXMakeShared<KXCloudConnectStorePresetsJob>(mFacade->controller());
    gone->setPresetUUIDs({kPresetGone});
    EXPECT_OK(gone->execute());
}

// The size limit looks at the stored data and not at the number of presets. `small` holds 8 bytes
// for the one preset that exists and nothing for the missing one; `large` holds exactly 1000000
// bytes, which is no longer less than a million, so it stays a job of its own.
TEST_F(CloudJobs, APresetUploadMergesOnlyWhileItsPresetsHoldLessThanAMillionBytes)
{
    preset(kPresetWarm, "Warm", {});
    auto big = preset(kPresetCool, "Cool", {});
    const QByteArray text(1000000, 'x');
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    big->setData(data.get(), false);
    ASSERT_OK(mSettings->savePreset(big.get(), false, "test"));

    auto small = KXMakeShared<KXCloudConnectStorePresetsJob>(mFacade->controller());
    small->setPresetUUIDs({kPresetWarm, kPresetGone});
    EXPECT_TRUE(small->canAggregate());
    auto large = KXMakeShared<KXCloudConnectStorePresetsJob>(mFacade->controller());
    large->setPresetUUIDs({kPresetCool});
    EXPECT_FALSE(large->canAggregate());

    // A job of a controller without a facade reads its presets from the settings service all the same.
    KXCloudConnectController bare(nullptr, nullptr);
    auto alone = KXMakeShared<KXCloudConnectStorePresetsJob>(&bare);
    alone->setPresetUUIDs({kPresetCool});
    EXPECT_EQ(alone->description(), "Store Preset /// \"Cool\" /// uuid=" + q(kPresetCool));
    EXPECT_FALSE(alone->canAggregate());
}

// A walk up the parents would go from P to Q to P without end if it didn't remember where it has
// been. The second preset enters the same loop from C, so the memory has to last for the whole job
// and not just for one preset.
TEST_F(CloudJobs, CategoriesWhoseParentsLoopGoUpOnceEach)
{
    // P and Q are each other's parent; C hangs below P.
    category(kCatP, kCatQ, false);
    category(kCatQ, kCatP, false);
    category(kCatC, kCatP, false);
    preset(kPresetWarm, "Warm", {kCatP});
    preset(kPresetCool, "Cool", {kCatC});

    auto job = KXMakeShared<KXCloudConnectStorePresetsJob>(mFacade->controller());
    job->setPresetUUIDs({kPresetWarm, kPresetCool});
    ASSERT_OK(job->execute());
    // Adds up the elements of the "categories" arrays in the bodies of the POST requests, so the
    // count holds whether the categories went in one request or several. P, Q and C once each make
    // 3; a category sent again for the second preset would make it more.
    int sent = 0;
    for (const HttpRequest& request : mServer.requests()) {
        if (QByteArray(request.method) == "POST" && request.json()["categories"].isArray())
            sent += int(request.json()["categories"].toArray().size());
    }
    EXPECT_EQ(sent, 3);
    for (const std::string& uuid : {kCatP, kCatQ, kCatC}) {
        EXPECT_TRUE(serverHasCategory(uuid)) << uuid;
        EXPECT_TRUE(syncedHere(uuid)) << uuid;
    }
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.account("a@example.com")->presets.contains(q(kPresetCool)));
}

// P has a preview and Q has none, and one job takes both. P must end with a file in the storage,
// an asset record with the file's size and storage ID, and the same ID in the local category; Q
// gets its record as well, but no file.
TEST_F(CloudJobs, CategoriesGoUpWithTheirPreviewsAndAnAssetRecordEach)
{
    category(kCatP, "", false);
    category(kCatQ, "", false);
    QImage preview(16, 12, QImage::Format_RGB32);
    preview.fill(Qt::darkRed);
    ASSERT_OK(mSettings->saveCategoryPreview(kCatP, preview, "test"));

    auto job = KXMakeShared<KXCloudConnectStorePresetCategoryJob>(mFacade->controller());
    job->setCategoryUUIDs({kCatP, kCatQ});
    EXPECT_EQ(job->description(), "Store Preset Category /// count=2");
    ASSERT_OK(job->execute());

    EXPECT_TRUE(serverHasCategory(kCatP));
    EXPECT_TRUE(serverHasCategory(kCatQ));
    EXPECT_TRUE(syncedHere(kCatP));
    KXSharedPtrCpp<KXNDPresetCategory> read;
    ASSERT_OK(mSettings->getCategoryByUUIDCopy(kCatP, read));
    EXPECT_EQ(read->preview(), "assets/" + q(kCatP) + ".jpg");
    EXPECT_FALSE(read->B2PreviewID().isEmpty());
    const std::lock_guard lock(mServer.lock());
    // The local category keeps the path from "assets/" on, while the storage puts the user ID in
    // front of it. Both forms are checked, since a mix-up would leave the preview where another
    // client doesn't look.
    const QString stored = mConfig->getUserID() + "/assets/" + q(kCatP) + ".jpg";
    ASSERT_TRUE(mServer.storage().files.contains(stored));
    // Decodes the stored bytes as JPEG and compares the dimensions, 16 by 12, because JPEG loses
    // detail and the pixels can't be expected to be equal.
    EXPECT_EQ(QImage::fromData(mServer.storage().files[stored], "JPEG").size(), QSize(16, 12));
    EXPECT_FALSE(mServer.storage().files.contains(mConfig->getUserID() + "/assets/" + q(kCatQ) + ".jpg"));
    const auto& assets = mServer.account("a@example.com")->assets;
    ASSERT_TRUE(assets.contains("4_" + q(kCatP)));
    ASSERT_TRUE(assets.contains("4_" + q(kCatQ)));
    EXPECT_EQ(assets.at("4_" + q(kCatP))["size"].toInt(), mServer.storage().files[stored].size());
    // Ties the three places together: the ID in the server's asset record must be the one written
    // to the local category, as a deletion needs it to find the file.
    EXPECT_EQ(assets.at("4_" + q(kCatP))["storage_id"].toString(), read->B2PreviewID());
    EXPECT_EQ(assets.at("4_" + q(kCatQ))["size"].toInt(), 0) << "a category without a preview stores none";
    EXPECT_EQ(assets.at("4_" + q(kCatQ))["ref_count"].toInt(), 1);
}

// A category without a preview has an asset record without a storage ID: it loses its record but no file.
TEST_F(CloudJobs, DeletedCategoriesTakeTheirPreviewFilesAndAssetRecordsWithThem)
{
    category(kCatP, "", false);
    category(kCatQ, "", false);
    QImage preview(8, 8, QImage::Format_RGB32);
    preview.fill(Qt::darkBlue);
    ASSERT_OK(mSettings->saveCategoryPreview(kCatP, preview, "test"));
    auto store = KXMakeShared<KXCloudConnectStorePresetCategoryJob>(mFacade->controller());
    store->setCategoryUUIDs({kCatP, kCatQ});
    ASSERT_OK(store->execute());
    const QString file = mConfig->getUserID() + "/assets/" + q(kCatP) + ".jpg";
    {
        const std::lock_guard lock(mServer.lock());
        // Makes sure that the file is there before the deletion. Without this the check for its
        // absence would also hold after an upload that stored nothing.
        ASSERT_TRUE(mServer.storage().files.contains(file));
    }

    auto remove = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(mFacade->controller());
    remove->setCategoryUUIDs({q(kCatP), q(kCatQ)});
    ASSERT_OK(remove->execute());
    EXPECT_FALSE(serverHasCategory(kCatP));
    EXPECT_FALSE(serverHasCategory(kCatQ));
    const std::lock_guard lock(mServer.lock());
    EXPECT_FALSE(mServer.storage().files.contains(file));
    const auto& assets = mServer.account("a@example.com")->assets;
    EXPECT_FALSE(assets.contains("4_" + q(kCatP)));
    EXPECT_FALSE(assets.contains("4_" + q(kCatQ)));
}

// Goes through three stages with the same two photos: a merged upload, its record read back, and
// an upload that the server refuses. The count of settings requests taken at the beginning serves
// the first two: one more after the merge, two more after the rebuilt job, and no further one for
// the record whose settings are gone.
TEST_F(CloudJobs, MergedSettingsJobsSendTheirEntriesInOneCallAndATooLargeOneIsNotRetried)
{
    editSettings(photoGuid(0), "first");
    editSettings(photoGuid(1), "second");
    const auto recordOf = [&](const QString& photo) {
        QString guid = photo;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(mSettings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false));
        return record;
    };
    auto first = KXMakeShared<KXCloudConnectStoreSettingsJob>(mFacade->controller());
    first->addEntry(recordOf(photoGuid(0)).get(), photoGuid(0));
    auto second = KXMakeShared<KXCloudConnectStoreSettingsJob>(mFacade->controller());
    second->addEntry(recordOf(photoGuid(1)).get(), photoGuid(1));
    auto merged = KXMakeShared<KXCloudConnectStoreSettingsJob>(mFacade->controller());
    ASSERT_OK(merged->aggregate({first.get(), second.get()}));
    EXPECT_EQ(merged->description(), "Store NDE Settings /// count=2");
    const int before = mServer.count("POST /api/settings");
    ASSERT_OK(merged->execute());
    // Two entries and one request: this is what the merge is for. Two more would mean that the
    // entries still travel one by one.
    EXPECT_EQ(mServer.count("POST /api/settings"), before + 1);
    {
        const std::lock_guard lock(mServer.lock());
        const auto& settings = mServer.account("a@example.com")->settings;
        EXPECT_TRUE(settings.contains(photoGuid(0)));
        EXPECT_TRUE(settings.contains(photoGuid(1)));
    }
    // Its record, read back at the next start, still names both photos and fetches their settings again.
    KXCloudConnectControllerJob* read = nullptr;
    ASSERT_OK(mFacade->controller()->createJobFromJson(merged->toJson(), read));
    const auto rebuilt = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(read);
    EXPECT_EQ(rebuilt->description(), "Store NDE Settings /// count=2");
    EXPECT_TRUE(rebuilt->matches(KXCloudConnectController::kAny, photoGuid(0)));
    EXPECT_TRUE(rebuilt->matches(KXCloudConnectController::kAny, photoGuid(1)));
    // The record holds the photo and settings IDs and not the settings themselves, so the rebuilt
    // job had to read them from the settings service again. That it sends shows that it found
    // them.
    ASSERT_OK(rebuilt->execute());
    EXPECT_EQ(mServer.count("POST /api/settings"), before + 2);
    // A record whose settings are gone loads with no entries and sends nothing.
    QJsonObject gone = merged->toJson();
    gone["settings"] = QJsonArray {QJsonObject {{"photo_guid", photoGuid(0)}, {"nde_uuid", "no-such-settings"}}};
    ASSERT_OK(mFacade->controller()->createJobFromJson(gone, read));
    const auto empty = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(read);
    EXPECT_EQ(empty->description(), "Store NDE Settings /// count=0");
    ASSERT_OK(empty->execute());
    EXPECT_EQ(mServer.count("POST /api/settings"), before + 2);

    // The server refuses a batch as too large: one entry is given up, several are tried again.
    mServer.failNext("POST /api/settings", HttpReply::json({}, 413));
    // Both jobs meet the same answer 413 and return the same code 1039, and they differ in their
    // entries, two here and one in `first`. The failure is set up anew before the second run
    // because `failNext` serves a single request.
    EXPECT_EQ(merged->execute(), 1039);
    EXPECT_TRUE(merged->retryable());
    mServer.failNext("POST /api/settings", HttpReply::json({}, 413));
    EXPECT_EQ(first->execute(), 1039);
    EXPECT_FALSE(first->retryable());
}

// Three deletions run one after another: a normal one that leaves 2 messages for its 2 keys, one
// with messages switched off, and one that the server answers with 404. The record of the first is
// also rebuilt, to show that each key keeps its item type.
TEST_F(CloudJobs, ADeletionTellsTheOtherClientsAndEndsForGoodWhenTheServerDoesNotKnowTheRecords)
{
    auto job = KXMakeShared<KXCloudConnectDeleteObjectsJob>(mFacade->controller());
    job->setKeys({KXCloudConnectModel::makeGuidKey("gone-photo", kExploreItemTypePhoto),
                  KXCloudConnectModel::makeGuidKey("gone-album", kExploreItemTypeAlbum)});
    EXPECT_EQ(job->description(), "Delete Objects /// count=2");
    const QJsonObject record = job->toJson();
    EXPECT_EQ(record["guids"].toArray().size(), 2);
    // The key is written here just as the stored records spell it. Another spelling in the job
    // would no longer find the flag in records that are already stored.
    EXPECT_TRUE(record["send_messags"].toBool());
    KXCloudConnectControllerJob* rebuilt = nullptr;
    ASSERT_OK(mFacade->controller()->createJobFromJson(record, rebuilt));
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    EXPECT_TRUE(rebuilt->matches(KXCloudConnectController::kDeleteObjects, "gone-album"));
    // The second key must still be an album. With the GUID alone the rebuilt job couldn't tell
    // which kind of record to delete.
    EXPECT_EQ(dynamic_cast<KXCloudConnectDeleteObjectsJob*>(rebuilt)->keys()[1].itemType(), kExploreItemTypeAlbum);

    ASSERT_OK(job->execute());
    {
        const std::lock_guard lock(mServer.lock());
        const auto& messages = mServer.account("a@example.com")->messages;
        EXPECT_EQ(
            std::count_if(messages.begin(), messages.end(),
                          [](const QJsonObject& message) { return message["type"].toInt() == kCloudChangeRemove; }),
            2);
    }
    // A deletion that sends no messages leaves the other clients untold.
    auto quiet = KXMakeShared<KXCloudConnectDeleteObjectsJob>(mFacade->controller());
    quiet->setKeys({KXCloudConnectModel::makeGuidKey("quiet-photo", kExploreItemTypePhoto)});
    quiet->setSendMessages(false);
    ASSERT_OK(quiet->execute());
    {
        const std::lock_guard lock(mServer.lock());
        for (const QJsonObject& message : mServer.account("a@example.com")->messages)
            EXPECT_NE(message["guid"].toString(), "quiet-photo");
    }
    mServer.failNext("DELETE /api/photos", HttpReply::json({}, 404));
    auto unknown = KXMakeShared<KXCloudConnectDeleteObjectsJob>(mFacade->controller());
    unknown->setKeys({KXCloudConnectModel::makeGuidKey("never-here", kExploreItemTypePhoto)});
    // The 404 becomes a code of its own and clears `retryable()`. A second try would ask for the
    // same missing record and get the same answer.
    EXPECT_EQ(unknown->execute(), kKXErrNotFoundOnServer);
    EXPECT_FALSE(unknown->retryable());
}

// Separates a job that holds nothing from one whose messages can't be written: the first gives an
// empty record, the second a record with an empty "messages" array. The two equal messages
// afterwards show that neither writing, reading nor merging removes duplicates.
TEST_F(CloudJobs, AMessageJobStoresItsMessagesOnceAndAnEmptyOneNotAtAll)
{
    KXCloudConnectController* controller = mFacade->controller();
    EXPECT_TRUE(KXCloudConnectStoreMessagesJob(controller).toJson().isEmpty()) << "an empty job is never stored";
    // Messages of type 0 have no wire form, but the job that holds them is stored.
    KXCloudConnectStoreMessagesJob silent(controller);
    silent.setMessages({KXCloudConnectChange()});
    const QJsonObject silentRecord = silent.toJson();
    EXPECT_TRUE(silentRecord.contains("messages"));
    EXPECT_TRUE(silentRecord["messages"].toArray().isEmpty());
    KXCloudConnectChange change;
    change.guid = "m1";
    change.type = 100;
    change.objectType = kExploreItemTypePhoto;
    auto job = KXMakeShared<KXCloudConnectStoreMessagesJob>(controller);
    job->setMessages({change, change});
    const QJsonObject written = job->toJson();
    EXPECT_EQ(written["messages"].toArray().size(), 2);
    EXPECT_FALSE(written.contains("payload"));
    EXPECT_EQ(job->description(), "Store Messages /// count=2");
    KXCloudConnectControllerJob* raw = nullptr;
    ASSERT_OK(controller->createJobFromJson(written, raw));
    const auto back
        = KXDynamicCast<KXCloudConnectStoreMessagesJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->messages().size(), 2u);
    EXPECT_EQ(back->messages()[1].guid, "m1");
    EXPECT_EQ(back->messages()[1].objectType, kExploreItemTypePhoto);
    // Comparing the records covers the fields that aren't checked one by one, including the ID,
    // which the rebuilt job must keep.
    EXPECT_EQ(back->toJson(), written);

    // Merged jobs post the messages of all, job by job.
    auto merged = KXMakeShared<KXCloudConnectStoreMessagesJob>(controller);
    // Two messages from `job` and the same two from `back` make 4.
    ASSERT_OK(merged->aggregate({job.get(), back.get()}));
    EXPECT_EQ(merged->messages().size(), 4u);
}

// The conversion from the catalog's key to the cloud key has to happen while the message is being
// queued. The test removes the photo straight afterwards, so a lookup at any later time would find
// nothing and the key would be lost. The paused controller keeps the job in the queue, where it
// can be looked at.
TEST_F(CloudJobs, AQueuedMessageNamesItsHintsItemByItsCloudKeyEvenAfterTheItemIsGone)
{
    const QString guid = photoGuid(0);
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(photo);
    const KXExploreKey catalogKey = photo->id();
    // Checks the starting point: if the key had the cloud's origin already, there would be nothing
    // to convert and the rest would prove nothing.
    ASSERT_NE(catalogKey.origin(), KXExploreKey::kOriginCloudConnect);
    KXCloudConnectChange change;
    change.guid = folderGuid();
    change.type = 100;
    change.objectType = kExploreItemTypeFolder;
    change.changeId = catalogKey;
    ASSERT_OK(mFacade->controller()->queueStoreMessages({change}, {}));
    // Gone before the job is stored again or runs: the key is looked up no more.
    ASSERT_OK(mCatalog->remove(catalogKey, "test", false));

    const auto job = KXDynamicCast<KXCloudConnectStoreMessagesJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        mFacade->controller()->findQueuedJobCopy([](KXCloudConnectControllerJob* queued) {
            return queued->kind() == KXCloudConnectController::kStoreMessages;
        })));
    ASSERT_TRUE(job);
    ASSERT_EQ(job->messages().size(), 1u);
    // The cloud key's value is the photo's GUID, in the job as well as in the record below, so a
    // later start can send the message without the catalog item.
    EXPECT_EQ(QString::fromStdString(job->messages()[0].changeId.value()), guid);
    const QJsonObject stored = job->toJson()["messages"].toArray().first().toObject();
    EXPECT_EQ(stored["change_id"].toObject()["key"].toString(), guid);
}

// The message that is stored first names another client as its sender. Its disappearance shows
// that the clearing reaches beyond the messages of this client.
TEST_F(CloudJobs, ClearingTheChangeBusDeletesEveryMessageOfTheAccount)
{
    ASSERT_OK(mFacade->cloudService()->storeChanges(
        {{.guid = "g", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectAlbum}}, nullptr));
    {
        const std::lock_guard lock(mServer.lock());
        ASSERT_FALSE(mServer.account("a@example.com")->messages.empty());
    }
    ASSERT_OK(mFacade->cloudService()->clearChangeBus(nullptr));
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.account("a@example.com")->messages.empty());
}

// Needs the controller running, unlike most tests of this fixture, because the photos get to the
// server through a real publish. Waiting for the sync to be idle comes before the batch size is
// changed, so the publish isn't affected by it.
TEST_F(CloudJobs, TheWholeAccountComesDownInSlicesOfTheBatchSize)
{
    mFacade->controller()->unpause();
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyNone));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    KXCloudConnectService* service = mFacade->cloudService();
    service->setBatchSize(2);
    std::vector<std::pair<int, int>> slices;
    std::vector<_KXCloudConnectPhotoDownloadRec> photos;
    ASSERT_OK(service->getAllPhotos(
        nullptr, [&](int first, int total) { slices.emplace_back(first, total); }, photos));
    EXPECT_EQ(photos.size(), 3u);
    // The callback gets the index of the slice's first photo and the total. With 3 photos and a
    // batch size of 2 the slices begin at 0 and 2, and the last one holds a single photo.
    EXPECT_EQ(slices, (std::vector<std::pair<int, int>> {{0, 3}, {2, 3}}));
    // The items in the download records and the folders are handed over with a reference, which
    // the test has to give back.
    for (const auto& record : photos)
        if (record.item)
            record.item->Release();
    std::vector<KXExploreFolder*> folders;
    ASSERT_OK(service->getAllFolders(nullptr, folders));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.front()->guid(), folderGuid());
    folders.front()->Release();
}

// The photo is this client's own, so the job may change it: the text is computed, written to the
// catalog item, and the photo goes up in the same run. The test reads the item again after the
// run, since the job works on its own copy.
TEST_F(CloudJobs, AnObjectJobComputesTheBlurHashOfItsOwnPhotoBeforeTheUpload)
{
    const QString guid = photoGuid(0);
    auto job = KXMakeShared<KXCloudConnectStoreObjectsJob>(mFacade->controller());
    job->setEntries(entriesFor({guid}));
    job->setComputeBlurHash(true);
    ASSERT_OK(job->execute());
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->blurhash().isEmpty());
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.account("a@example.com")->photos.contains(guid));
    // A job put back for a retry reads its items anew at its next run, so the hints that come meanwhile go with it.
    EXPECT_TRUE(job->addHints(guid, true, {hint(4, "f")})) << "a job that has run takes hints again";
    ASSERT_EQ(job->entries().size(), 1u);
    // The entry holds hint 4 and nothing else, and the new flag has been taken over as well, so
    // the next run starts from what arrived after the first.
    EXPECT_EQ(hintCodes(job->entries().front()), std::vector<int> {4});
    EXPECT_TRUE(job->entries().front().isNew);
}

// An object job whose configuration makes no photo builder has nothing to compute a BlurHash with: the photo goes up
// without one. A job that a run with a catalog stored and a run without one reads back has no item to read: it
// uploads nothing and waits for a run that has the catalog. The written steps would reach through the missing builder
// and the missing catalog.
TEST_F(CloudJobs, AnObjectJobRefusesWhatItCannotTake)
{
    struct Case {
        const char* what;
        bool builders;
        bool catalog;
        int photo;
        int expected;
    };
    const Case cases[]
        = {{"no photo builder", false, true, 0, kKXNoError}, {"no catalog", true, false, 1, kKXErrNotReady}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        mConfig->makesBuilders = test.builders;
        const QString guid = photoGuid(test.photo);
        auto made = KXMakeShared<KXCloudConnectStoreObjectsJob>(mFacade->controller());
        made->setEntries(entriesFor({guid}));
        made->setComputeBlurHash(true);
        if (!test.catalog) {
            endSyncProcess();
            KXCloudConnect::Options options;
            options.storageUrl = mServer.storage().url().toString();
            // Replaces the fixture's facade by one without a catalog, while the settings, the
            // configuration and the server stay the same. `mFacade` is filled anew, so the job
            // below belongs to the new facade. The fixture still has its own catalog, and the test
            // can read the photo from it afterwards.
            ASSERT_NO_FATAL_FAILURE(startSyncFacade(nullptr, mSettings.get(), mConfig.get(), options, mFacade));
            ASSERT_FALSE(mFacade->catalog());
        }
        KXCloudConnectControllerJob* read = nullptr;
        ASSERT_OK(mFacade->controller()->createJobFromJson(made->toJson(), read));
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(read);
        EXPECT_EQ(job->execute(), test.expected);
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->blurhash().isEmpty());
        const std::lock_guard lock(mServer.lock());
        // The expected code decides the expected state of the server: a job that succeeds has
        // uploaded the photo, and one that refuses must not have sent part of it.
        EXPECT_EQ(mServer.account("a@example.com")->photos.contains(guid), test.expected == kKXNoError);
    }
    mConfig->makesBuilders = true;
}

// A settings upload read back by a job that no sync facade owns, or whose facade has not been started and so has no
// configuration, has no default plug-in to take: the settings go as they are stored, where the written step would
// read the plug-in through a null facade or configuration.
TEST_F(CloudJobs, ASettingsUploadRefusesWhatItCannotTake)
{
    auto bare = KXMakeShared<KXNDPresetWrapper>();
    bare->setUUID("settings-without-plugin");
    bare->setUsage(kKXNDUsagePreset);
    bare->setName("Bare");
    const QByteArray text = "settings";
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    bare->setData(data.get(), false);
    bare->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(mSettings->savePreset(bare.get(), false, "test"));
    const QJsonObject stored {
        {"type", int(KXCloudConnectJobKinds::kStoreNDE)},
        {"settings", QJsonArray {QJsonObject {{"photo_guid", photoGuid(0)}, {"nde_uuid", "settings-without-plugin"}}}}};
    const struct {
        const char* what;
        // The owner is a function and not a pointer, so it is found when its row's turn comes. The
        // last row ends the facade that the first row uses; built in advance, the table would hold
        // a controller that no longer exists by then. For the same reason that row has to stay
        // last.
        std::function<KXCloudConnectController*()> owner;
        bool defaulted;
    } cases[] = {
        {"a job of the facade", [&] { return mFacade->controller(); }, true},
        {"a job of no facade", [] { return nullptr; }, false},
        // The last row: the sync facade of the process is replaced by one that is not started.
        {"a job of a facade not started",
         [&] {
             endSyncProcess();
             EXPECT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
             EXPECT_EQ(KXCloudConnect::sharedInstance()->config(), nullptr);
             return KXCloudConnect::sharedInstance()->controller();
         },
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto job = KXMakeShared<KXCloudConnectStoreSettingsJob>(row.owner());
        job->fromJson(stored);
        ASSERT_EQ(job->entries().size(), 1u);
        // The facade of the first row has a configuration to take the default from, so the plug-in
        // is filled in; in the other two rows it stays empty, as stored.
        EXPECT_EQ(job->entries()[0].settings->pluginID().empty(), !row.defaulted);
    }
}

// A sync whose container the catalog cannot read ends with that failure, logged by the walk where it stopped and by
// the job that ends with it.
TEST_F(CloudJobs, ASyncThatFailsIsLoggedByTheWalkAndByTheJob)
{
    auto job = KXMakeShared<KXCloudConnectSyncJob>(mFacade->controller());
    const LogCapture log;
    EXPECT_EQ(job->execute(), kKXErrBadParam);
    const QString event = QString("Event %1 ").arg(kKXErrBadParam);
    int lines = 0;
    // Counts the lines that hold this event number and also end with the source file of the sync
    // jobs, so the same code logged from elsewhere isn't counted. The expected 2 are one line from
    // the walk and one from the job.
    for (const QString& line : QString::fromStdString(log.text()).split('\n'))
        lines += line.contains(event) && line.endsWith("KXCloudConnectSyncJobs.cpp") ? 1 : 0;
    EXPECT_EQ(lines, 2) << log.text();
}

// A catalog about to shut down computes no BlurHash text: that failure is logged, and the photo goes up without one.
TEST_F(CloudJobs, AnObjectJobLogsABlurHashThatTheCatalogCannotComputeAndUploadsThePhoto)
{
    const QString guid = photoGuid(0);
    auto job = KXMakeShared<KXCloudConnectStoreObjectsJob>(mFacade->controller());
    job->setEntries(entriesFor({guid}));
    job->setComputeBlurHash(true);
    const LogCapture log;
    {
        KXExploreService::sAboutToShutdown = true;
        // The flag is shared by the whole process. The guard puts it back when the scope ends,
        // however it ends, so that the catalog calls below and later tests don't find a catalog
        // that seems to be shutting down.
        const auto restore = qScopeGuard([] { KXExploreService::sAboutToShutdown = false; });
        EXPECT_OK(job->execute());
    }
    EXPECT_NE(log.text().find(QString("Event %1 ").arg(kKXErrNotReady).toStdString()), std::string::npos) << log.text();
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->blurhash().isEmpty());
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.account("a@example.com")->photos.contains(guid));
}

// The counterpart of the test with the client's own photo. The item is marked as coming from the
// cloud and from the client "peer-b", and saved before the job is made, because the job reads it
// from the catalog.
TEST_F(CloudJobs, AnObjectJobLeavesTheBlurHashOfAnotherClientsPhotoAlone)
{
    const QString guid = photoGuid(1);
    {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(item);
        item->setCloudConnectObject(true);
        item->setCloudConnectClientGuid("peer-b");
        KXExploreBaseItem* written = item.get();
        ASSERT_OK(mCatalog->update(written, 0, "test"));
    }
    auto job = KXMakeShared<KXCloudConnectStoreObjectsJob>(mFacade->controller());
    job->setEntries(entriesFor({guid}));
    job->setComputeBlurHash(true);
    // The result isn't checked, as the upload isn't the subject here. What counts is the item
    // afterwards: still marked as a cloud object and still without a BlurHash text, though the job
    // was asked to compute one.
    job->execute();
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isCloudConnectObject());
    EXPECT_TRUE(item->blurhash().isEmpty());
}

} // namespace

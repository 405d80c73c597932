/*
 * Checks the requests that the cloud service sends and how it reads the replies, against the
 * fixture's test server. Where records are needed, a second client stores them before record()
 * installs the hook, so its uploads stay out of the log. From then on each request adds one entry
 * to two parallel lists, which the tests read back after calling the facade or the service.
 * Background jobs may send requests too, so the lists share a mutex and the tests look for
 * particular entries instead of counting everything.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

/// The account holds records that another client stored; the test watches what this client sends.
class CloudViews : public CloudSync {
protected:
    KXCloudConnectService* service() { return mFacade->cloudService(); }

    /// "METHOD /api/path" of each request, and the bodies, from now on.
    void record()
    {
        // Status 0 leaves the request to the server's normal handling, so recording doesn't change
        // the outcome. Path and body are appended under one lock, which keeps mCalls[i] and
        // mBodies[i] about the same request.
        mServer.onRequest = [this](const HttpRequest& request) {
            const std::lock_guard lock(mCallsMutex);
            mCalls << QString::fromLatin1(request.method) + ' ' + request.path();
            mBodies << request.json();
            return HttpReply {0};
        };
    }
    QStringList calls(const QString& prefix = {})
    {
        const std::lock_guard lock(mCallsMutex);
        // The filter matches the text anywhere in an entry, and an empty one matches them all.
        return mCalls.filter(prefix);
    }
    /// The last body that holds the key: the sync's own jobs may have sent requests since.
    QJsonObject lastBodyWith(const QString& key)
    {
        const std::lock_guard lock(mCallsMutex);
        // Walks from the newest body to the oldest.
        for (auto it = mBodies.crbegin(); it != mBodies.crend(); ++it)
            if (it->contains(key))
                return *it;
        return {};
    }

    void TearDown() override
    {
        // The hook writes to members that are destroyed before the base class is, so it has to go
        // before the base teardown, during which requests could still arrive.
        mServer.onRequest = nullptr;
        CloudSync::TearDown();
    }

    // Guards both lists. It isn't recursive: calls() and lastBodyWith() must not be called while a
    // test holds it.
    std::mutex mCallsMutex;
    QStringList mCalls;
    QList<QJsonObject> mBodies;
};

TEST_F(CloudViews, TheRootViewsAreTheFoldersAtTheTopOfTheAccount)
{
    const auto other = peer();
    auto top = KXMakeShared<KXExploreFolder>();
    top->setGuid("folder-top");
    top->setName("Top");
    auto inner = KXMakeShared<KXExploreFolder>();
    inner->setGuid("folder-inner");
    inner->setName("Inner");
    // The parent key is what keeps this folder out of the root list expected below.
    inner->setParent(KXCloudConnectModel::makeGuidKey("folder-top", kExploreItemTypeFolder));
    ASSERT_OK(other->storeFolder({top.get(), inner.get()}, {}, false, nullptr));

    record();
    std::vector<KXExploreKey> keys;
    ASSERT_OK(mFacade->getRootFolders(keys));
    EXPECT_EQ(keys, std::vector<KXExploreKey> {KXCloudConnectModel::makeGuidKey("folder-top", kExploreItemTypeFolder)});
    EXPECT_EQ(lastBodyWith("view_type")["view_type"].toString(), "top");
    // Another client's top folder is kept in the model.
    EXPECT_TRUE(mFacade->model()->exists("folder-top"));
    std::vector<KXExploreFolder*> folders;

    // A record that can't be read ends the walk; what came before stays.
    QJsonObject reply {{"results", QJsonArray {QJsonObject {{"guid", "f1"}, {"object_type", 1}, {"name", "One"}},
                                               QJsonObject {{"guid", "f2"}}}}};
    // The second record has only a guid, so the call fails but has already added "One" to the
    // output. The caller owns that reference and releases it.
    EXPECT_NE(service()->folderRecordsFromJson(reply, folders), kKXNoError);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]->guid(), "f1");
    folders[0]->Release();
}

TEST_F(CloudViews, APhotoSearchPagesOnlyWhenAskedAndKeepsTheSessionWhenRefused)
{
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;
    std::vector<KXExploreBaseItem*> items;
    for (int index = 0; index < 3; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("search-%1").arg(index));
        photo->setName(QString("s%1.jpg").arg(index));
        // Settings are 0, 1 and 1, so the search for 1 below finds two of the three photos.
        photo->setNdeSettings(index == 0 ? 0 : 1);
        items.push_back(photo.get());
        // Keeps the photos alive, as items holds only raw pointers.
        photos.push_back(photo);
    }
    ASSERT_OK(other->storePhoto(items, {}, false, nullptr));

    record();
    std::vector<KXCloudConnectService::_KXCloudConnectSearchPhotoResultsRec> hits;
    ASSERT_OK(mFacade->searchPhotos("auth", 1, 0, 0, hits));
    EXPECT_FALSE(lastBodyWith("criteria").contains("page_start"));
    EXPECT_FALSE(lastBodyWith("criteria").contains("page_limit"));
    EXPECT_EQ(lastBodyWith("criteria")["sync_auth"].toString(), "auth");
    EXPECT_EQ(lastBodyWith("criteria")["criteria"].toObject()["settings"].toInt(), 1);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].first, "search-1");
    EXPECT_EQ(hits[0].second, "s1.jpg");
    EXPECT_EQ(hits[0].number, 1);

    hits.clear();
    ASSERT_OK(mFacade->searchPhotos({}, 0, 0, 0, hits));
    const size_t all = hits.size();
    // A lower bound, because the search without criteria may also return other photos of the
    // account.
    ASSERT_GE(all, 3u);
    hits.clear();
    ASSERT_OK(mFacade->searchPhotos({}, 0, 2, 50, hits));
    EXPECT_EQ(lastBodyWith("criteria")["page_start"].toInt(), 2);
    EXPECT_EQ(lastBodyWith("criteria")["page_limit"].toInt(), 50);
    // The start counts records, not pages: with 3 photos in all, starting at 2 leaves 1.
    EXPECT_EQ(hits.size(), all - 2);

    mServer.failNext("POST /api/search", HttpReply {401});
    hits.clear();
    EXPECT_EQ(mFacade->searchPhotos({}, 0, 0, 0, hits), kKXErrLoginRejected);
    EXPECT_TRUE(mFacade->isLoggedIn()) << "a refused search leaves the session";
    QJsonArray results;
    results.append(QJsonArray {"g", "n", "p", 3, "c"});
    mServer.failNext("POST /api/search", HttpReply::json({{"status", "ERROR"}, {"results", results}}));
    hits.clear();
    EXPECT_OK(mFacade->searchPhotos({}, 0, 0, 0, hits)) << "the reply's status is not examined";
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].fourth, "c");
}

TEST_F(CloudViews, RemovingObjectsSendsFoldersThenPhotosThenAlbumsAndGoesOnPastUnknownOnes)
{
    record();
    // The album comes first and the folder last, so the order expected below can't come from the
    // input.
    const std::vector<KXExploreKey> keys {KXCloudConnectModel::makeGuidKey("album-1", kExploreItemTypeAlbum),
                                          KXCloudConnectModel::makeGuidKey("version-1", kExploreItemTypeVersion),
                                          KXCloudConnectModel::makeGuidKey("video-1", kExploreItemTypeVideo),
                                          KXCloudConnectModel::makeGuidKey("folder-1", kExploreItemTypeFolder)};
    mServer.failNext("DELETE /api/folders", HttpReply {404});
    EXPECT_OK(service()->removeObjects(keys, false, nullptr));
    EXPECT_EQ(calls("DELETE"), (QStringList {"DELETE /api/folders", "DELETE /api/photos", "DELETE /api/albums"}));
    EXPECT_FALSE(lastBodyWith("send_messages")["send_messages"].toBool());

    // Photos go in batches; a batch that the server doesn't know stops the removal.
    std::vector<KXExploreKey> many;
    for (int index = 0; index < 450; ++index)
        many.push_back(KXCloudConnectModel::makeGuidKey(QString("p%1").arg(index), kExploreItemTypePhoto));
    service()->setBatchSize(200);
    // The log covers the whole test, so only the difference counts.
    const int before = int(calls("DELETE /api/photos").size());
    // Replies are used up in order: status 0 lets the first batch through and the 404 meets the
    // second. The third is never sent, hence two requests.
    mServer.failNext("DELETE /api/photos", HttpReply {0});
    mServer.failNext("DELETE /api/photos", HttpReply {404});
    EXPECT_EQ(service()->removePhotos(many, true, nullptr), kKXErrNotFoundOnServer);
    EXPECT_EQ(int(calls("DELETE /api/photos").size()) - before, 2);
    EXPECT_OK(service()->removePhotos({}, true, nullptr));

    // The batches that the server takes all go out in one session, with the one header of their call.
    const int logins = int(calls("POST /api/authenticate").size());
    EXPECT_OK(service()->removePhotos(many, false, nullptr));
    EXPECT_EQ(int(calls("POST /api/authenticate").size()), logins) << "no login between the batches";
    const std::lock_guard lock(mCallsMutex);
    QList<QJsonObject> batches;
    // Passing false sets these batches apart from the earlier removePhotos run, which passed true.
    // The size check drops the photo request of removeObjects, which also sent false but held a
    // single guid.
    for (qsizetype index = 0; index < mCalls.size(); ++index)
        if (mCalls[index] == "DELETE /api/photos" && mBodies[index]["send_messages"] == false
            && mBodies[index]["guids"].toArray().size() != 1)
            batches << mBodies[index];
    ASSERT_EQ(batches.size(), 3);
    // 450 keys in batches of 200 give 200, 200 and 50, the last one running from p400 to p449.
    EXPECT_EQ(batches[0]["guids"].toArray().size(), 200);
    EXPECT_EQ(batches[2]["guids"].toArray().size(), 50);
    EXPECT_EQ(batches[2]["guids"].toArray().last(), "p449");
    EXPECT_EQ(batches[0]["session_token"], batches[2]["session_token"]);
    EXPECT_EQ(batches[0]["highlight_manner"], batches[1]["highlight_manner"]);
    EXPECT_EQ(batches[1]["highlight_manner"], batches[2]["highlight_manner"]);
}

} // namespace

#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForResultClient.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QDir>
#include <QFileInfo>

/// A running catalog service with helpers that put files on disk and into the catalog the way a scan does, through
/// the tools for result clients.
class CatalogWriteFixture : public ExploreServiceFixture {
protected:
    using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        tools = KXMakeShared<KXExploreToolsForResultClient>();
    }

    void TearDown() override
    {
        tools.reset();
        ExploreServiceFixture::TearDown();
    }

    /// A folder below the test's photos folder, made on disk.
    KXQtPath folder(const QString& relative) const
    {
        const QString path = photosFolder().path() + "/" + relative;
        QDir().mkpath(path);
        return KXQtPath(path, true);
    }

    /// A file below the test's photos folder, written on disk.
    KXQtPath file(const QString& relative, const QByteArray& bytes = "bytes") const
    {
        const QString path = photosFolder().path() + "/" + relative;
        writeFile(path, bytes);
        return KXQtPath(path, false);
    }

    /// What a listing reports of an entry on disk.
    static KXExploreDSPathResult record(const KXQtPath& path)
    {
        const QFileInfo info(path.path());
        KXExploreDSPathResult found;
        found.path = path;
        found.oldPath = path;
        found.fileSize = path.isFolder() ? 0 : info.size();
        found.created = info.birthTime().toUTC();
        found.modified = info.lastModified().toUTC();
        return found;
    }

    /// Adds the entries in this order, as the reconciler hands them over.
    int add(const std::vector<KXQtPath>& paths)
    {
        std::vector<KXExploreDSPathResult> records;
        for (const KXQtPath& path : paths)
            records.push_back(record(path));
        return tools->add(records);
    }

    KXExploreKey keyOf(const KXQtPath& path) const
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path, key));
        return key;
    }

    ItemPtr item(const KXExploreKey& key, int flags = 0) const
    {
        ItemPtr found;
        EXPECT_OK(service()->readCopy(key, flags, found.outRef()));
        return found;
    }
    ItemPtr item(const KXQtPath& path) const { return item(keyOf(path)); }

    template <class Item>
    KXSharedPtrCpp<Item> as(const ItemPtr& item) const
    {
        return KXRetain(dynamic_cast<Item*>(item.get()));
    }

    /// Marks `item` as synced to the cloud and writes it to the catalog.
    void markSynced(const ItemPtr& item)
    {
        {
            const KXExploreItemLocker locker(item.get());
            item->setCloudConnect(kKXCloudConnectStateSynced);
        }
        ASSERT_OK(service()->update(item.get(), 0, QString()));
    }

    std::vector<KXExploreKey> children(const KXExploreBaseItem* item) const
    {
        std::vector<KXExploreKey> keys;
        const KXExploreItemLocker locker(item);
        EXPECT_OK(item->getChildren(keys));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    /// A version of the photo, in the photo's folder, written; null after a failure, which fails the test.
    KXSharedPtrCpp<KXExploreVersion> versionOf(const KXExploreBaseItem& photo)
    {
        KXSharedPtrCpp<KXExploreVersion> version;
        bool created = false;
        EXPECT_OK(service()->makeVersion(QStringLiteral("version-guid"), version.outRef(), created));
        if (!version)
            return version;
        {
            const KXExploreItemLocker locker(version.get());
            version->setOriginal(photo.guid());
            version->setParent(photo.parent());
        }
        if (service()->update(version.get(), 0, QString()) != kKXNoError) {
            ADD_FAILURE() << "the version wasn't written";
            return {};
        }
        return version;
    }

    /// A plain album, written.
    KXSharedPtrCpp<KXExploreAlbum> album(const QString& name)
    {
        auto made = KXMakeShared<KXExploreAlbum>();
        made->setName(name);
        EXPECT_OK(service()->update(made.get(), 0, QString()));
        return made;
    }

    /// Delivers what the bus holds and returns every change so far.
    std::vector<KXExploreServiceChange> delivered()
    {
        service()->flushMessages();
        return listener().changes();
    }
    std::vector<KXExploreServiceChange> deliveredFor(const KXExploreKey& key)
    {
        std::vector<KXExploreServiceChange> found;
        for (const auto& change : delivered()) {
            if (change.key == key)
                found.push_back(change);
        }
        return found;
    }

    std::vector<KXExploreServiceChange> delivered(KXExploreMessage kind)
    {
        std::vector<KXExploreServiceChange> found;
        for (const auto& change : delivered()) {
            if (change.message == kind)
                found.push_back(change);
        }
        return found;
    }

    KXSharedPtrCpp<KXExploreToolsForResultClient> tools;
};

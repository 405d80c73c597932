#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QFile>
#include <QImage>

/// A running catalog service and small trees of real files to put into it.
class CatalogTreeFixture : public ExploreServiceFixture {
protected:
    /// A JPEG of the given size below the photos folder, its folders made as needed.
    KXQtPath writeJpeg(const QString& relative, int width = 12, int height = 8) const
    {
        const QString path = photosFolder().path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "JPG"));
        return KXQtPath(path);
    }
    /// A file of a few bytes, for kinds that the catalog knows by their extension only.
    KXQtPath writeFile(const QString& relative, const QByteArray& bytes = "not really a movie") const
    {
        const QString path = photosFolder().path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return KXQtPath(path);
    }
    KXQtPath folderPath(const QString& relative) const
    {
        const QString path = photosFolder().path() + (relative.isEmpty() ? "" : "/" + relative);
        QDir().mkpath(path);
        return KXQtPath(path, true);
    }

    using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

    ItemPtr discoverPhoto(const KXQtPath& path)
    {
        ItemPtr item;
        bool created = false;
        EXPECT_OK(service()->discoverPhoto(path, item.outRef(), created));
        return item;
    }
    ItemPtr discoverFolder(const KXQtPath& path)
    {
        ItemPtr item;
        bool created = false;
        EXPECT_OK(service()->discoverFolder(path, item.outRef(), created));
        return item;
    }
    ItemPtr read(const KXExploreKey& key, int flags = kExploreReadDefault)
    {
        ItemPtr item;
        EXPECT_OK(service()->readCopy(key, flags, item.outRef()));
        return item;
    }
    KXSharedPtrCpp<KXExploreFolder> readFolder(const KXExploreKey& key)
    {
        KXSharedPtrCpp<KXExploreFolder> folder;
        EXPECT_OK(service()->readFolderCopy(key, folder.outRef()));
        return folder;
    }
    KXExploreKey keyOf(const KXQtPath& path)
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path, key));
        return key;
    }
    std::vector<KXExploreKey> childrenOf(const KXExploreKey& key)
    {
        std::vector<KXExploreKey> children;
        EXPECT_OK(service()->getChildren(key, children));
        return children;
    }
    /// The child order of an item, keyed by the children's names.
    QMap<QString, int> orderByName(const KXExploreKey& key)
    {
        const ItemPtr item = read(key);
        QMap<KXExploreKey, int> order;
        {
            const KXExploreItemLocker locker(item.get());
            item->getChildrenOrder(order);
        }
        QMap<QString, int> named;
        for (const auto [child, position] : order.asKeyValueRange()) {
            if (const ItemPtr found = read(child))
                named.insert(found->name(), position);
        }
        return named;
    }
    /// Writes a change that the test made to an item.
    void write(KXExploreBaseItem* item) { ASSERT_OK(service()->update(item, 0, nullptr, QStringLiteral("test"))); }
};

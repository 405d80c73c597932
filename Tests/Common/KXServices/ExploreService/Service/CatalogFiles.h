#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// What the catalog's service tests make on disk: small photos, their tags written by exiftool, and reading them back
// the same way, so that the catalog is checked against a reader of its own.

/// The metadata-file kinds that the tests configure, in the order of their type numbers.
inline const QStringList kTestMetadataFileExtensions {"xmp", "vynx", "vyn"};
inline constexpr int kXmpType = 0;
inline constexpr int kVynxType = 1;

/// A running service that knows the metadata-file kinds above, for the tests of photos with files beside them.
class CatalogFilesFixture : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        startInSetUp = false;
        ExploreServiceFixture::SetUp();
        params().addParamList(KXExploreParams::kMetadataFileExtensions, kTestMetadataFileExtensions);
        ASSERT_OK(startService());
    }

    /// The path of a file in the photos folder.
    KXQtPath path(const QString& name) const { return photosFolder().appended(name); }
};

/// Writes a small JPEG, or fails the test.
inline void writeJpeg(const QString& path, int variant = 0)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32}, {.depth = 8, .planes = 3, .variant = variant});
    CFDataPtr data;
    ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatJPEG, data.out()));
    writeFile(path, data->toQByteArray());
}

/// Runs exiftool with the arguments, overwriting files in place; fails the test when it fails.
inline void exiftool(const QStringList& arguments)
{
    const ProgramResult run = runProgram("/usr/bin/exiftool", QStringList {"-q", "-overwrite_original"} + arguments);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

/// Every tag that exiftool reads in the file, by group and name: "XMP-xmp:Rating" and so on.
inline QJsonObject exiftoolRead(const QString& path)
{
    const ProgramResult run = runProgram("/usr/bin/exiftool", {"-j", "-G1", "-struct", path});
    const QJsonArray files = QJsonDocument::fromJson(run.output).array();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}

/// A list tag as exiftool gives it: a single value comes as a string.
inline QStringList tagList(const QJsonObject& tags, const QString& name)
{
    const QJsonValue value = tags.value(name);
    if (value.isArray()) {
        QStringList list;
        for (const QJsonValue& entry : value.toArray())
            list.append(entry.toVariant().toString());
        return list;
    }
    return value.isUndefined() ? QStringList() : QStringList {value.toVariant().toString()};
}

/// The item of a key, read with the flags; null when there is none.
inline KXSharedPtrCpp<KXExploreBaseItem> readItem(KXExploreService* service, const KXExploreKey& key, int flags = 0)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    EXPECT_OK(service->readCopy(key, flags, item.outRef()));
    return item;
}

/// The item's metadata record; null when it has none.
inline KXSharedPtrCpp<KXExploreMetadataProperties> metadataOf(const KXExploreBaseItem* item)
{
    return item ? KXAdopt(item->metadataCopy()) : KXSharedPtrCpp<KXExploreMetadataProperties>();
}

/// Takes away this thread's power to pass over file permissions for as long as it lives, so that a test that runs as
/// root meets the refusals that a user meets. Threads started meanwhile keep that state for good.
class WithoutFileRights {
public:
    WithoutFileRights()
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, mSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {mSaved[0], mSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        mActive = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileRights()
    {
        if (!mActive)
            return;
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, mSaved);
    }
    Q_DISABLE_COPY_MOVE(WithoutFileRights)

    /// Whether an unreadable file now refuses this thread.
    static bool binds(const QString& unreadableFile)
    {
        QFile file(unreadableFile);
        return !file.open(QIODevice::ReadOnly);
    }

private:
    __user_cap_data_struct mSaved[2] {};
    bool mActive = false;
};

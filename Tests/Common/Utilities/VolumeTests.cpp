/*
 * Checks how paths are assigned to volumes and when a volume counts as online. The Volumes fixture
 * points the shared KXVolumeTable at files in a temporary folder, so a test mounts or unplugs a
 * disk by rewriting the mounts file, without a real device. The "disk" is an ordinary folder that
 * becomes a volume through such a line. Since the table is shared by the process, the fixture's
 * destructor resets its sources, on which the test against the real system depends.
 */
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/System/KXVolumeTable.h"
#include "Tests/Support/TestSupport.h"

#include <QDataStream>

#include <functional>

namespace {

class Volumes : public testing::Test {
protected:
    Volumes()
    {
        writeFile(photo.path(), "photo");
        restart();
    }

    ~Volumes() override { KXVolumeTable::shared().setSources({}); }

    // Hands the table the same three files again. The first test does this after unplugging the
    // disk, which must still be known afterwards.
    void restart()
    {
        KXVolumeTable::shared().setSources(
            {folder.filePath("mounts"), folder.filePath("fstab"), folder.filePath("known")});
    }

    QByteArray diskLine(const QByteArray& device, const QByteArray& type) const
    {
        // Spaces separate the fields of a mounts line, so one inside the path is written as \040:
        // "My Disk" becomes "My\040Disk".
        return device + ' ' + disk.path().toUtf8().replace(' ', "\\040") + ' ' + type + " rw 0 0\n";
    }

    void mount(const QByteArray& lines)
    {
        // The root and /proc lines are present whatever the test mounts. The root volume takes the
        // paths that no disk claims.
        writeFile(folder.filePath("mounts"), "/dev/sdy1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n" + lines);
    }

    // The order of these members matters: disk is built from folder, and photo from disk.
    const QTemporaryDir folder;
    // The canonical path is used because the temporary folder may itself be reached through a
    // link, while the tests compare resolved paths.
    const KXQtPath disk {QDir(folder.path()).canonicalPath() + "/My Disk", true};
    const KXQtPath photo = disk.appended("2024/a.jpg");
};

} // namespace

TEST_F(Volumes, AnUnpluggedDiskIsOfflineAndNotEmpty)
{
    const KXQtPath throughLink(folder.filePath("Pictures/a.jpg"));
    ASSERT_TRUE(QFile::link(photo.pathOnly().path(), throughLink.pathOnly().path()));
    mount(diskLine("/dev/sdz1", "exfat"));
    EXPECT_EQ(KXQtPathUtils::qPathListToStringList(KXQtPathUtils::getVolumes()), QStringList({"/", disk.path()}));
    EXPECT_TRUE(disk.isVolume());
    EXPECT_TRUE(KXQtPathUtils::isVolumeOnline(photo));
    // "My Disk2" merely begins with the disk's name. The match must go by whole path components,
    // so this path belongs to the root.
    EXPECT_EQ(KXQtPath(disk.path() + "2/a.jpg").volume(), "/");

    // Unplugs the disk: its line vanishes from the mounts and the photo's folder is removed. The
    // link from outside now dangles, but must still lead to the disk.
    mount({});
    ASSERT_OK(photo.pathOnly().remove());
    restart();
    for (const KXQtPath& path : {photo, throughLink}) {
        EXPECT_EQ(path.fullVolumeCached().path(), disk.path());
        EXPECT_FALSE(KXQtPathUtils::isVolumeOnline(path));
    }
    // A missing folder on a mounted volume is online; what counts is the volume, not whether the
    // file exists.
    EXPECT_TRUE(KXQtPathUtils::isVolumeOnline(KXQtPath(folder.filePath("deleted/b.jpg"))));
    uint volumeID = 0;
    EXPECT_NE(KXQtPathUtils::makeVolumeIDFromFile(disk.path(), volumeID), kKXNoError);

    // The disk returns under another device name and is recognized by its mount point.
    mount(diskLine("/dev/sdx1", "exfat"));
    EXPECT_TRUE(KXQtPathUtils::isVolumeOnline(photo));
}

TEST_F(Volumes, ADiskThatWasNeverSeenIsOfflineWhereDisksAreMounted)
{
    mount({});
    writeFile(folder.filePath("fstab"), "# disks\n" + diskLine("UUID=1234", "ext4"));
    // None of these volumes is mounted, so the path's form or the fstab has to name it. A drive
    // letter comes out in upper case, a share consists of server and first folder, and a relative
    // path has no volume and counts as offline.
    const std::pair<QString, QString> cases[] = {{photo.path(), disk.path()},
                                                 {"/media/nobody/CARD/DCIM/a.jpg", "/media/nobody/CARD"},
                                                 {"/run/media/nobody/CARD/a.jpg", "/run/media/nobody/CARD"},
                                                 {"c:/photos/a.jpg", "C:"},
                                                 {"//nas/photos/2020/a.jpg", "//nas/photos"},
                                                 {"relative/a.jpg", ""}};
    for (const auto& [path, volume] : cases) {
        EXPECT_EQ(KXQtPath(path).volume(), volume);
        EXPECT_FALSE(KXQtPathUtils::isVolumeOnline(KXQtPath(path))) << path.toStdString();
    }
}

TEST_F(Volumes, HaveStableIdentifiers)
{
    mount(diskLine("//nas/photos", "cifs"));
    EXPECT_TRUE(photo.isNetwork());
    uint volumeID = 0;
    ASSERT_OK(KXQtPathUtils::getUniqueVolumeID(disk.path(), volumeID));
    // A share's identifier is the CRC-32 of its device name, 12 bytes long, and so doesn't depend
    // on the mount point.
    EXPECT_EQ(volumeID, KXUtilsCRC32Std(0, "//nas/photos", 12));
    EXPECT_EQ(KXQtPathUtils::getUniqueVolumeID({}, volumeID), kKXErrBadParam);

    uint again = 0;
    ASSERT_OK(KXQtPathUtils::makeVolumeIDFromFile(disk.path(), volumeID));
    ASSERT_OK(KXQtPathUtils::makeVolumeIDFromFile(disk.path(), again));
    EXPECT_EQ(again, volumeID);
    // The length is passed because the text contains a zero: 9 digits, the zero and 4 letters make
    // 14 bytes.
    writeFile(disk.appended(".browse").path(), QByteArray("123456789\0rest", 14));
    ASSERT_OK(KXQtPathUtils::makeVolumeIDFromFile(disk.path(), volumeID));
    // This is the CRC-32 of "123456789" alone, so the marker counts up to its zero.
    EXPECT_EQ(volumeID, 0xcbf43926);
    // Where the marker can be neither read nor written, the identifier stays as it was.
    ASSERT_OK(KXQtPathUtils::makeVolumeIDFromFile("/proc", volumeID));
    EXPECT_EQ(volumeID, 0xcbf43926);
}

// Has a suite name of its own, since GoogleTest doesn't allow TEST and TEST_F in one suite.
// Without the fixture, the table reads the system's mounts.
TEST(RealVolumes, AgreeWithTheSystem)
{
    for (const QString& path : {QDir::tempPath(), QString("/proc/cpuinfo")}) {
        EXPECT_EQ(KXQtPath(path).volume(), QStorageInfo(path).rootPath());
        EXPECT_TRUE(KXQtPathUtils::isVolumeOnline(KXQtPath(path)));
    }
}

TEST_F(Volumes, ALongListFindsEachPathsVolumeAsAPathAloneDoes)
{
    // A disk mounted in the folder, a share, and links to a file and a folder on the disk from outside it, a dangling
    // one among them.
    const QString share = folder.filePath("share");
    ASSERT_TRUE(QDir().mkpath(share + "/photos"));
    mount(diskLine("/dev/sdz1", "exfat") + "//nas/photos " + share.toUtf8() + " cifs rw 0 0\n");
    writeFile(disk.appended("2024/b.jpg").path(), "photo");
    const QString outside = folder.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(photo.path(), outside + "/linked.jpg"));
    ASSERT_TRUE(QFile::link(disk.path() + "/gone.jpg", outside + "/dangling.jpg"));
    ASSERT_TRUE(QFile::link(disk.appended("2024").path(), folder.filePath("year")));
    // Files in one folder can lie on different volumes: plain.jpg stays outside, while linked.jpg
    // beside it leads to the disk. An answer found once per folder would be wrong here.
    const QStringList paths {photo.path(),
                             disk.appended("2024/b.jpg").path(),
                             outside + "/plain.jpg",
                             outside + "/linked.jpg",
                             outside + "/dangling.jpg",
                             folder.filePath("year/a.jpg"),
                             folder.filePath("year/../outside/plain.jpg"),
                             folder.filePath("year/./a.jpg"),
                             disk.path(),
                             share + "/photos/a.jpg",
                             "/media/nobody/CARD/a.jpg",
                             "/mnt/card",
                             "/a.jpg",
                             "/",
                             "relative/a.jpg",
                             "c:/photos/a.jpg",
                             "//nas/photos/a.jpg",
                             QString()};
    QStringList oneByOne;
    for (const QString& path : paths)
        oneByOne << KXQtPathUtils::getVolumeGivenPath(path);
    EXPECT_EQ(KXQtPathUtils::getVolumesGivenPaths(paths), oneByOne);
    // Fixed answers for the links and the share, as the comparison above would also pass if both
    // ways were wrong alike.
    EXPECT_EQ(oneByOne[3], disk.path());
    EXPECT_EQ(oneByOne[4], disk.path());
    EXPECT_EQ(oneByOne[5], disk.path());
    EXPECT_EQ(oneByOne[9], share);
}

TEST_F(Volumes, APathKeepsTheVolumeItFirstFoundUntilItsTextChanges)
{
    mount(diskLine("/dev/sdz1", "exfat"));
    KXQtPath path(photo.path(), false, 7);
    const KXQtPath found = path.fullVolumeCached();
    EXPECT_EQ(found.path(), disk.path());
    EXPECT_TRUE(found.isFolder());
    EXPECT_EQ(found.volumeID(), 7u);
    EXPECT_FALSE(found.volumeIDEmpty());

    // A new identifier alone leaves the kept volume as it was found; a copy keeps nothing and finds it afresh.
    path.setVolumeID(9);
    EXPECT_EQ(path.fullVolume().volumeID(), 9u);
    EXPECT_EQ(path.fullVolumeCached().volumeID(), 7u);
    EXPECT_EQ(KXQtPath(path).fullVolumeCached().volumeID(), 9u);

    QByteArray record;
    QDataStream writer(&record, QIODevice::WriteOnly);
    writer << KXQtPath("/elsewhere/b.jpg", false, 9);
    const CFMutableDictionaryPtr bookmark = KXAdoptC(KXQtPath("/elsewhere/b.jpg").createKXBookmarkData());
    // Each entry replaces or edits the path's text in its own way, and after it the kept volume
    // must be gone.
    const std::pair<const char*, std::function<void(KXQtPath&)>> changes[] = {
        {"assignment", [](KXQtPath& p) { p = KXQtPath("/elsewhere/b.jpg", false, 9); }},
        {"text", [](KXQtPath& p) { p.setPath("/elsewhere/b.jpg"); }},
        {"text and identifier", [](KXQtPath& p) { p.setPath("/elsewhere/b.jpg", false, 9); }},
        {"another path", [](KXQtPath& p) { p.setPath(KXQtPath("/elsewhere/b.jpg")); }},
        {"append", [](KXQtPath& p) { p.append("b.jpg"); }},
        {"replace", [](KXQtPath& p) { p.replace(0, int(p.length()), "/elsewhere/b.jpg"); }},
        {"parent", [](KXQtPath& p) { p.deleteLastPathComponent(); }},
        {"record",
         [&](KXQtPath& p) {
             // A new reader per call starts at the beginning of the record.
             QDataStream reader(record);
             reader >> p;
         }},
        {"bookmark", [&](KXQtPath& p) { ASSERT_OK(p.fromKXBookmarkData(bookmark.get())); }},
        {"clear", [](KXQtPath& p) { p.clear(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        KXQtPath changed(photo.path(), false, 7);
        // Fills the kept volume with identifier 7 before the change.
        changed.fullVolumeCached();
        // After "append" and "parent" the path is still on the same disk, so a stale volume would
        // have the right path. Its identifier, 7 instead of 9, gives it away.
        changed.setVolumeID(9);
        change(changed);
        // fullVolume() doesn't use the kept volume, which makes it the measure for the cached one.
        const KXQtPath fresh = changed.fullVolume();
        EXPECT_EQ(changed.fullVolumeCached().path(), fresh.path());
        EXPECT_EQ(changed.fullVolumeCached().volumeID(), fresh.volumeID());
    }
}

#include "Common/Utilities/KXSecretStore.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Where no Secret Service runs, the store keeps its secrets in an owner-only file. Writing that file leaves the files
// that other threads make meanwhile with the modes that the process's mask gives them.
TEST(SecretStore, TheOwnerOnlyFileLeavesTheModesOfOtherThreadsFilesAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    KXSecretStore store(folder.filePath("secrets.json"));
    if (store.usesSecretService())
        GTEST_SKIP() << "a Secret Service keeps the values";
    const mode_t mask = umask(022);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int index = 0; index < 300; ++index)
            store.put("name", QString::number(index));
        done = true;
    });
    int made = 0;
    int wrong = 0;
    const QByteArray other = QFile::encodeName(folder.filePath("other"));
    while (!done) {
        const int fd = ::open(other.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        struct stat status {};
        ASSERT_EQ(::fstat(fd, &status), 0);
        wrong += (status.st_mode & 0777) != 0644;
        ::close(fd);
        ::unlink(other.constData());
        ++made;
    }
    writer.join();
    umask(mask);
    EXPECT_GT(made, 0);
    EXPECT_EQ(wrong, 0) << "of " << made;
    EXPECT_EQ(store.get("secret-store:name"), "299");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(store.fallbackFile()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

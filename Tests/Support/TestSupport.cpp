#include "Tests/Support/TestSupport.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/PCModelTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void startDefaultConfig()
{
    Q_INIT_RESOURCE(HostResources);
    KXConfig::sharedInstance()->initialize(kKXProductPriskLayers);
    // The stack model, registered once for the program as a host registers it at start-up: stacks are read and made
    // as the model's own classes, with its catalogues and controller kinds.
    static const int registered = PCStackCtrlr::registerModel(&pcTestHost());
    (void)registered;
}

int openPhotoSettingsCacheBelow(const QString& folder)
{
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    const int status = KXPhotoSettingsCacheMgr::sharedInstance()->initialize(kKXProductPriskLayers);
    qputenv("XDG_DATA_HOME", home);
    return status == kKXErrBadData && KXPhotoSettingsCacheMgr::sharedInstance()->cache() ? kKXNoError : status;
}

int setConfigString(const QString& bundle, const QString& key, QString value)
{
    return KXConfig::sharedInstance()->setValueString(bundle, key, value);
}

TestHome::TestHome()
{
    // A child process that a test starts from its own program shares its parent's folders, and keeps its temporary
    // files among them: they go with the parent however the child ends, killed by the test or ended at once as a death
    // test's child is.
    if (qEnvironmentVariableIsSet("KX_TEST_HOME")) {
        const QString temporary = QDir(QFile::decodeName(qgetenv("KX_TEST_HOME"))).filePath("TMPDIR");
        QDir().mkpath(temporary);
        qputenv("TMPDIR", QFile::encodeName(temporary));
        return;
    }
    mFolder.emplace();
    qputenv("KX_TEST_HOME", QFile::encodeName(mFolder->path()));
    for (const char* variable :
         {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        QDir(mFolder->path()).mkdir(variable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(mFolder->filePath(variable)));
    }
    // The system's shared folders come after one of the program's own, which stands first among them: what a test
    // installs there as the system's (an effect's texture, a factory component) is its own, not another program's
    // running beside it, and nothing is written into the machine's folders.
    QDir(mFolder->path()).mkdir("XDG_DATA_DIRS", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray shared = qEnvironmentVariableIsEmpty("XDG_DATA_DIRS") ? QByteArray("/usr/local/share:/usr/share")
                                                                           : qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(mFolder->filePath("XDG_DATA_DIRS")) + ':' + shared);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void storeLatitudeSecondsAsAPhoneDoes(const QString& path)
{
    QByteArray bytes = readFile(path);
    ASSERT_EQ(bytes.count(kExiftoolLatitudeSeconds), 1) << path.toStdString();
    bytes.replace(kExiftoolLatitudeSeconds, kPhoneLatitudeSeconds);
    writeFile(path, bytes);
}

ProgramResult runProgram(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    constexpr int kTimeoutMilliseconds = 600'000;
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    const bool exited = process.waitForFinished(kTimeoutMilliseconds) && process.exitStatus() == QProcess::NormalExit;
    return {exited ? process.exitCode() : -1, process.readAllStandardOutput(), process.readAllStandardError()};
}

ProgramResult runPython(const QString& script, const QStringList& arguments, const QByteArray& input)
{
    return runProgram("/usr/bin/python3", QStringList {"-c", script} + arguments, input);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

LogCapture::LogCapture()
{
    mPrevious = KXLogSetHandler([this](std::string_view line) {
        const std::lock_guard lock(mMutex);
        mText.append(line).push_back('\n');
    });
}

LogCapture::~LogCapture()
{
    KXLogSetHandler(std::move(mPrevious));
}

std::string LogCapture::text() const
{
    const std::lock_guard lock(mMutex);
    return mText;
}

SilentListener::SilentListener(int backlog)
    : mSocket(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (mSocket < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(mSocket, backlog) == 0
        && ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        mPort = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    if (mSocket >= 0)
        ::close(mSocket);
}

QString SilentListener::url(const QString& scheme) const
{
    return QString("%1://127.0.0.1:%2").arg(scheme).arg(mPort);
}

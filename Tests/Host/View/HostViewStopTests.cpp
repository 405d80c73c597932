// The canvas's window closes at SIGINT or SIGTERM, as it does at Q, and the command ends as stopped.

#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

namespace {

/// Whether the display shows a window of the title, as the window system lists them.
bool showsWindow(const QString& title)
{
    const ProgramResult windows = runProgram("/usr/bin/xwininfo", {"-root", "-tree"});
    return QString::fromUtf8(windows.output).contains(title);
}

TEST(HostViewStop, ASignalClosesTheWindowAndEndsTheCommandAsStopped)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no display";
    QTemporaryDir folder;
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(120, 80, 40));
    ASSERT_TRUE(image.save(folder.filePath("photo.png")));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess view;
        // The window goes onto the test's display, where the window system lists it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        view.setProcessEnvironment(environment);
        view.start(buildPath("bin/kxhost"), {"view", folder.filePath("photo.png")});
        ASSERT_TRUE(view.waitForStarted());
        // Once its window shows the photo.
        const QString title = "kxhost view " + folder.filePath("photo.png");
        ASSERT_TRUE(waitUntil([&] { return view.state() != QProcess::Running || showsWindow(title); }));
        ASSERT_EQ(view.state(), QProcess::Running) << view.readAllStandardError().toStdString();
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(view.processId()), signal);
        const bool ended = view.waitForFinished(5000);
        EXPECT_TRUE(ended) << "the window stayed open";
        if (!ended) {
            view.kill();
            view.waitForFinished();
            continue;
        }
        EXPECT_EQ(view.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(view.exitCode(), 128 + signal);
        EXPECT_EQ(QString::fromUtf8(view.readAllStandardError()),
                  QString("kxhost: stopped by %1\n").arg(signal == SIGINT ? "SIGINT" : "SIGTERM"));
    }
}

} // namespace

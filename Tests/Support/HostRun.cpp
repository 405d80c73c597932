#include "Tests/Support/HostRun.h"

#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>

HostRun kxhost(const QStringList& arguments, int timeoutMS, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(buildPath("bin/kxhost"), arguments);
    const bool finished = process.waitForFinished(timeoutMS);
    EXPECT_TRUE(finished) << "kxhost " << arguments.join(' ').toStdString() << ": "
                          << process.errorString().toStdString() << " after " << clock.elapsed()
                          << " ms; its errors so far: " << process.readAllStandardError().toStdString();
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

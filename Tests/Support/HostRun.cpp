#include "Tests/Support/HostRun.h"

#include "Tests/Support/TestSupport.h"

#include <QProcess>

HostRun kxhost(const QStringList& arguments, int timeoutMS)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), arguments);
    EXPECT_TRUE(process.waitForFinished(timeoutMS));
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

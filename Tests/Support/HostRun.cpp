#include "Tests/Support/HostRun.h"

#include "Tests/Support/TestSupport.h"

#include <QProcess>

HostRun kxhost(const QStringList& arguments, int timeoutMS, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(buildPath("bin/kxhost"), arguments);
    EXPECT_TRUE(process.waitForFinished(timeoutMS));
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

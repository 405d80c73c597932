#include "Tests/Support/TestSupport.h"

#include <QProcess>

namespace {

struct HostRun {
    int exitCode;
    QString out;
    QString err;
};

HostRun kxhost(const QStringList& arguments)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(HostFilters, ListsEachRegisteredClassWithItsParameters)
{
    const HostRun run = kxhost({"filters"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains("KXCoreFilterBlend  \"Blend\"\n    BlendFilterAmount  float  default 1  range 0 to 1\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("KXCoreFilterMinMax  \"MinMax\"\n"));
}

TEST(HostFilter, RefusesBadFiltersWithOneLine)
{
    for (const QStringList& arguments : {QStringList {"filter", "in.png", "out.png", "KXCoreFilterNone"},
                                         {"filter", "in.png", "out.png", "KXCoreFilterBlend:Missing=1"},
                                         {"filter", "in.png", "out.png", "KXCoreFilterBlend:BlendFilterAmount=high"},
                                         {"filter", "in.png"}}) {
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

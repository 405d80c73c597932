#include "Tests/Support/ColourChart.h"
#include "Tests/Support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

// How true the colours of a development are: the chart sample's 24 patches against their published values, developed
// by kxhost with the linear profile and with its default rendering, beside LibRaw's plain development of the same file.
// A figure of quality, not of time, so one repetition is enough.

namespace {

/// The chart's middle grey, on which the balanced developments are balanced.
constexpr int kMiddleGrey = 20;

/// As shot (0) or balanced on the middle grey (1).
void Raw_ColourChartDeltaE(benchmark::State& state)
{
    const bool balanced = state.range(0) != 0;
    const QString chart = samplePath("raw/canon_kiss_x4_chart.dng");
    if (!QFileInfo::exists(chart))
        return state.SkipWithError(
            ("no chart sample at " + chart + " (KX_SAMPLES names the folder of the samples)").toStdString().c_str());
    std::optional<ColourChart::Vec3> balance;
    QStringList options;
    if (balanced) {
        balance = ColourChart::multipliersOfPatch(chart, kMiddleGrey);
        if (!balance)
            return state.SkipWithError("LibRaw can't unpack the chart sample");
        options << "--set"
                << "RAWDecodePickKey=1"
                << "--set"
                << QString("RAWDecodPickColorKey=%1;%2;%3").arg((*balance)[0]).arg((*balance)[1]).arg((*balance)[2]);
    }
    const QTemporaryDir folder;
    double linear = 0;
    double rendered = 0;
    double reference = 0;
    for (auto _ : state) {
        QString error;
        linear = ColourChart::chartError(ColourChart::developWithHost(
            chart, folder.filePath("linear.tif"),
            options + QStringList {"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"}, error));
        rendered = ColourChart::chartError(
            ColourChart::developWithHost(chart, folder.filePath("default.tif"), options, error));
        if (!error.isEmpty())
            return state.SkipWithError(error.toStdString().c_str());
        reference = ColourChart::chartError(ColourChart::developWithLibRaw(chart, 3, balance));
        if (std::isnan(linear) || std::isnan(rendered) || std::isnan(reference))
            return state.SkipWithError("a development can't hold the chart");
    }
    state.counters["linear"] = linear;
    state.counters["default"] = rendered;
    state.counters["LibRaw"] = reference;
    state.SetLabel(balanced ? "balanced on the middle grey; target: LibRaw's" : "as shot; target: LibRaw's");
}
BENCHMARK(Raw_ColourChartDeltaE)->Arg(0)->Arg(1)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

} // namespace

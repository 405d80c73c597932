#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <thread>

// Every bundle kind of the catalogue, given a setting of its own by `kxhost edit`, renders the same when the photo is
// opened again from the settings saved beside it: on the GPU, on the CPU and on the canvas; and the CPU draws it as
// the GPU does.

namespace {

constexpr QSize kPhoto(96, 64);
constexpr QSize kWindow(160, 120);

/// A kind as `kxhost bundles` lists it, with the first of its numeric parameters that has a range, and a value for it
/// well away from where it starts.
struct ListedKind {
    QString classID;
    QString setting;
};

std::vector<ListedKind> listedKinds(const QString& listing)
{
    std::vector<ListedKind> kinds;
    static const QRegularExpression parameter(
        R"(^        (\S+)  float  (?:starts at|default) ([-0-9.e]+)  range ([-0-9.e]+) to ([-0-9.e]+)$)");
    for (const QString& line : listing.split('\n')) {
        if (!line.isEmpty() && !line.startsWith(' ')) {
            kinds.push_back({line.section("  ", 0, 0).section(", ", 0, 0), {}});
            continue;
        }
        const QRegularExpressionMatch match = parameter.match(line);
        if (kinds.empty() || !kinds.back().setting.isEmpty() || !match.hasMatch())
            continue;
        const double start = match.captured(2).toDouble(), low = match.captured(3).toDouble(),
                     high = match.captured(4).toDouble();
        double value = low + 0.7 * (high - low);
        if (std::abs(value - start) < 0.2 * (high - low))
            value = low + 0.3 * (high - low);
        kinds.back().setting = QString("%1=%2").arg(match.captured(1)).arg(value);
    }
    return kinds;
}

QProcessEnvironment windowEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

/// How far the canvas, where it shows `picture` at `at`, is from it: the largest difference in a channel, and the mean
/// difference, in levels of 8 bits.
std::pair<int, double> canvasDifference(const QImage& picture, const QImage& canvas, QPoint at)
{
    int largest = 0;
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y), q = canvas.pixel(x + at.x(), y + at.y());
            const int r = qAbs(qRed(p) - qRed(q)), g = qAbs(qGreen(p) - qGreen(q)), b = qAbs(qBlue(p) - qBlue(q));
            largest = std::max({largest, r, g, b});
            sum += r + g + b;
        }
    }
    return {largest, sum / (3.0 * picture.width() * picture.height())};
}

/// The mean difference of two pictures of one size, in levels of 8 bits; infinite for pictures of different sizes.
double meanLevelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

QImage readRGB(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

/// What one kind's round trip gave, for the summary.
struct Outcome {
    QString classID;
    bool changed = false;
};

} // namespace

TEST(HostEditRoundTrip, EveryKindRendersTheSameAfterAReopen)
{
    const bool canvas = !qEnvironmentVariableIsEmpty("DISPLAY");
    const HostRun listing = kxhost({"bundles"});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    std::vector<ListedKind> kinds = listedKinds(listing.out);
    ASSERT_GT(kinds.size(), 60u);
    // A kind without a setting of its own is added as it comes.

    const QTemporaryDir folder;
    const KXImagePtr picture = makeTestPicture({0, 0, kPhoto.width(), kPhoto.height()});
    CFDataRef encoded = nullptr;
    ASSERT_EQ(KXImageFormatSaveImageToData(picture, kKXImageFormatPNG, &encoded), kKXNoError);
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(encoded);
    const QByteArray photo(reinterpret_cast<const char*>(CFDataGetBytePtr(encoded)), int(CFDataGetLength(encoded)));

    std::vector<Outcome> outcomes(kinds.size());
    const auto roundTrip = [&](size_t index) {
        const ListedKind& kind = kinds[index];
        const QString edit = kind.setting.isEmpty() ? kind.classID : kind.classID + ":" + kind.setting;
        SCOPED_TRACE(edit.toStdString());
        const QString place = folder.filePath(kind.classID);
        QDir().mkpath(place);
        const QString in = place + "/photo.png";
        writeFile(in, photo);
        const auto out = [&](const char* name) { return place + "/" + name + ".png"; };
        outcomes[index].classID = kind.classID;
        // The GPU last, so that its picture is the one that the canvas shows.
        for (const QStringList& options : {QStringList {"--cpu"}, QStringList {"--gpu"}}) {
            const HostRun plain = kxhost(QStringList {"edit", in, out("plain"), "--reset"} + options);
            ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
            const HostRun made = kxhost(QStringList {"edit", in, out("made"), edit} + options);
            if (made.exitCode != 0) {
                // A kind that can't run on this photo says why, in words.
                EXPECT_EQ(made.exitCode, 1);
                EXPECT_TRUE(made.err.contains(" needs ")) << made.err.toStdString();
                return;
            }
            const HostRun reopened = kxhost(QStringList {"edit", in, out("reopened")} + options);
            ASSERT_EQ(reopened.exitCode, 0) << reopened.err.toStdString();
            const char* const road = options.contains("--gpu") ? "GPU" : "CPU";
            if (kind.classID == "bundle_tone_enhancer") {
                // A new tone enhancer's filter has no curve tables until the curves are handed to it, which opening
                // the photo again does: the tables of straight curves may round a sample by a level.
                EXPECT_LE(canvasDifference(readRGB(out("made")), readRGB(out("reopened")), {0, 0}).first, 1)
                    << road << ": the picture changes when the photo is opened again";
            } else {
                // Among others this shows the sky: a new sky bundle makes its mask group when it is made, as a
                // reopened one has it from loading; one made without it draws another sky on the GPU until the
                // photo is opened again.
                EXPECT_TRUE(readFile(out("made")) == readFile(out("reopened")))
                    << road << ": the picture changes when the photo is opened again";
            }
            outcomes[index].changed = outcomes[index].changed || readFile(out("made")) != readFile(out("plain"));
            if (options.contains("--cpu")) {
                QFile::remove(out("plain-cpu"));
                QFile::remove(out("made-cpu"));
                ASSERT_TRUE(QFile::copy(out("plain"), out("plain-cpu")) && QFile::copy(out("made"), out("made-cpu")));
            }
        }
        // Where both draw, the CPU and the GPU draw the setting alike: the edit parts them little more than the
        // photo alone does, whatever the setting moves.
        const double apart = meanLevelDifference(readRGB(out("plain-cpu")), readRGB(out("plain")));
        EXPECT_LE(meanLevelDifference(readRGB(out("made-cpu")), readRGB(out("made"))), apart + 0.5)
            << "the CPU and the GPU draw the setting differently";
        if (!canvas)
            return;
        // The canvas at 100 % shows the picture whole in the middle of the window.
        const HostRun shown = kxhost({"view", in, "--size", QString("%1x%2").arg(kWindow.width()).arg(kWindow.height()),
                                      "--zoom", "1", "--screenshot", out("canvas")},
                                     120000, windowEnvironment());
        ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        const QImage made = QImage(out("reopened")).convertToFormat(QImage::Format_RGB32);
        const QImage screenshot = QImage(out("canvas")).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screenshot.size(), kWindow);
        // A geometry that changes the picture's size shows it elsewhere; the dust view shows only in full-stack
        // renders, which the canvas's are not.
        if (made.size() != kPhoto || kind.classID == "bundle_visualize_dust_doc")
            return;
        const QPoint at((kWindow.width() - kPhoto.width()) / 2, (kWindow.height() - kPhoto.height()) / 2);
        // The canvas turns the picture into the display's colours through the provider's colour cube, which misses
        // the exact conversion of an export by a few levels within a cell, most where a channel nears black at the
        // gamut's edge (a deep blue's red): alike on average, and nowhere by a tenth of the range.
        const auto [largest, mean] = canvasDifference(made, screenshot, at);
        EXPECT_LE(mean, 1.0) << "the canvas shows what the edit renders";
        EXPECT_LE(largest, 24) << "the canvas shows what the edit renders";
    };

    // A few kinds at a time, each in a folder of its own.
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 6);
    std::vector<std::jthread> threads;
    for (size_t worker = 0; worker < workers; ++worker)
        threads.emplace_back([&, worker] {
            for (size_t index = worker; index < kinds.size(); index += workers)
                roundTrip(index);
        });
    threads.clear();

    size_t set = 0, changed = 0;
    for (size_t index = 0; index < kinds.size(); ++index) {
        set += !kinds[index].setting.isEmpty();
        changed += !kinds[index].setting.isEmpty() && outcomes[index].changed;
    }
    EXPECT_GT(changed, set / 2) << "most settings chosen change the picture, so that a lost one shows";
}

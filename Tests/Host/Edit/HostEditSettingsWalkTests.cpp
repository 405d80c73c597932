#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

// Every setting that `kxhost bundles` lists, given to a new bundle of its kind at a value away from where it starts,
// changes the picture, or the run says in one line why it can't here. A setting is given alone, but for one that its
// filter ties to another (an amount of 0 draws none of its shape) or that acts on what lies below it.

namespace {

/// One setting of a kind, as the listing gives it.
struct ListedSetting {
    QString kind;
    QString key;
    QString type;
    QString start;
    QString low;
    QString high;
};

std::vector<ListedSetting> listedSettings(const QString& listing)
{
    static const QRegularExpression item(
        R"(^        (\S+)  (\S+)(?:  (?:starts at|default) ?(.*?))?(?:  range (.*) to (.*))?$)");
    static const QRegularExpression own(R"(^    (\S+)  (\S+)  default ?(.*)$)");
    std::vector<ListedSetting> settings;
    QString kind;
    for (const QString& line : listing.split('\n')) {
        if (!line.isEmpty() && !line.startsWith(' ')) {
            kind = line.section("  ", 0, 0).section(", ", 0, 0);
            settings.push_back({kind, {}, {}, {}, {}, {}});
        } else if (const QRegularExpressionMatch match = item.match(line); match.hasMatch()) {
            settings.push_back(
                {kind, match.captured(1), match.captured(2), match.captured(3), match.captured(4), match.captured(5)});
        } else if (const QRegularExpressionMatch match = own.match(line);
                   match.hasMatch() && !line.startsWith("    item")) {
            settings.push_back({kind, match.captured(1), match.captured(2), match.captured(3), {}, {}});
        }
    }
    return settings;
}

/// A value of the setting well away from where it starts; empty for a type that takes no value from a table (a name,
/// a matrix).
QString valueAwayFromStart(const ListedSetting& setting)
{
    bool known = false;
    const double start = setting.start.toDouble(&known);
    const QStringList low = setting.low.split(';'), high = setting.high.split(';');
    const QStringList starts = setting.start.split(';');
    if (setting.type == "bool")
        return setting.start == "1" ? "false" : "true";
    if (setting.type == "KXBlendMode")
        return "mul";
    if (setting.type == "float" || setting.type == "uint32_t" || setting.type == "int32_t"
        || setting.type == "VignetteBlendMode") {
        const bool whole = setting.type != "float";
        if (setting.low.isEmpty() || setting.high.isEmpty())
            return whole ? QString::number(int(known ? start : 0) + 1) : QString::number((known ? start : 0) + 0.5);
        const double l = setting.low.toDouble(), h = setting.high.toDouble(), s = known ? start : l;
        double value = l + 0.7 * (h - l);
        if (std::abs(value - s) < 0.2 * (h - l))
            value = l + 0.3 * (h - l);
        if (whole) {
            value = std::round(value);
            if (value == std::round(s))
                value = value + 1 <= h ? value + 1 : value - 1;
        }
        return QString::number(value);
    }
    if (setting.type == "KXPointF" || setting.type == "KXVec2F" || setting.type == "KXVec3F"
        || setting.type == "KXVec4F") {
        QStringList words;
        for (int i = 0; i < starts.size(); ++i) {
            const double s = starts[i].toDouble();
            // An unset point (of the largest float) becomes one inside the picture.
            words << QString::number(std::abs(s) > 1e5 ? 0.3 : s <= 0.5 ? s + 0.4 : s - 0.4);
        }
        return words.join(';');
    }
    return {};
}

/// Settings whose effect their filter or bundle ties to another setting: each is given with one that lets it draw (an
/// amount that isn't 0, a colour to replace, the other corners of a keystone). "KIND:KEY" is for that kind alone.
const std::map<QString, QString> kCompanions {
    {"VignetteMidpoint", "VignetteBrightness=-0.8"},
    {"VignetteFeather", "VignetteBrightness=-0.8"},
    {"VignetteRoundness", "VignetteBrightness=-0.8"},
    {"VignetteCenter", "VignetteBrightness=-0.8"},
    {"VignetteHighlights", "VignetteBlendMode=4,VignetteBrightness=-0.8"},
    {"VignetteBlendMode", "VignetteBrightness=-0.8"},
    {"VignetteFitToCanvas", "auto_fit_to_canvas=false,VignetteBrightness=-0.8"},
    {"GlowRadius", "GlowAmount=0.8"},
    {"GlowStyle", "GlowAmount=0.8"},
    {"RotationCenter", "RotationAngle=30"},
    {"PerspectiveTransformMaxDeflectionAmount", "PerspectiveTransformVerticalAmount=0.5"},
    {"ParametricKeystoneAmount", "ParametricKeystoneRotation=10"},
    {"KeystoneTL", "KeystoneTR=46;0,KeystoneBR=48;32,KeystoneBL=0;32"},
    {"KeystoneTR", "KeystoneTL=2;2,KeystoneBR=48;32,KeystoneBL=0;32"},
    {"KeystoneBR", "KeystoneTL=2;2,KeystoneTR=48;0,KeystoneBL=0;32"},
    {"KeystoneBL", "KeystoneTL=2;2,KeystoneTR=48;0,KeystoneBR=48;32"},
    {"ParametricKeystoneTopLeft", "ParametricKeystoneTopRight=46;0,ParametricKeystoneBottomRight=48;32,"
                                  "ParametricKeystoneBottomLeft=0;32"},
    {"ParametricKeystoneTopRight", "ParametricKeystoneTopLeft=2;2,ParametricKeystoneBottomRight=48;32,"
                                   "ParametricKeystoneBottomLeft=0;32"},
    {"ParametricKeystoneBottomRight", "ParametricKeystoneTopLeft=2;2,ParametricKeystoneTopRight=48;0,"
                                      "ParametricKeystoneBottomLeft=0;32"},
    {"ParametricKeystoneBottomLeft", "ParametricKeystoneTopLeft=2;2,ParametricKeystoneTopRight=48;0,"
                                     "ParametricKeystoneBottomRight=48;32"},
    {"EditColorSmoothness", "EditColorHueShift=80"},
    {"EditColorSelectedRgbPoint", "EditColorHueShift=80"},
    {"EditColorHueSelectedCenter", "EditColorHueShift=80"},
    {"EditColorHueSelectedMax", "EditColorHueShift=80"},
    {"EditColorHueSelectedMin", "EditColorHueShift=80"},
    {"EditColorSaturationMin", "EditColorHueShift=80"},
    {"EditColorSaturationMax", "EditColorHueShift=80"},
    {"ColorEnhancerPaintColor", "ColorEnhancerPaintOpacity=0.8"},
    {"ColorEnhancerPaintMode", "ColorEnhancerPaintOpacity=0.8"},
    {"AdjustmentRawPaintColor", "AdjustmentRawPaintOpacity=0.8"},
    {"AdjustmentRawPaintMode", "AdjustmentRawPaintOpacity=0.8"},
    {"ColorEnhancerColorIndex", "ColorEnhancerSat=-0.8"},
    {"ColorEnhancerProtectSkin", "ColorEnhancerVibrance=0.8"},
    {"bundle_vignette:auto_fit_to_canvas", "VignetteBrightness=-0.8"},
    {"ColorEnhancerRange", "ColorEnhancerSat=-0.8"},
    {"ReplaceColorDestinationColor", "ReplaceColorSourceColor=1;0;0"},
    {"ReplaceColorAmount", "ReplaceColorSourceColor=1;0;0"},
    {"RAWDecodeAutoDevelopAmount", "RAWDecodeEnableAutoDevelop=true"},
    {"RAWDecodeAutoDevelopToneAmount", "RAWDecodeEnableAutoDevelop=true"},
    {"RAWDecodeAutoDevelopColorAmount", "RAWDecodeEnableAutoDevelop=true,RAWDecodeWhiteBalance=1"},
    {"BlendingOptionsBlendType", "BlendingOptionsBlendMode=0"},
    {"BlendingOptionsApplyColor", "BlendingOptionsApplyType=13"},
    {"BlendingOptionsApplyRange", "BlendingOptionsApplyType=13"},
};

/// What a setting draws over, by its kind or its key: the overall settings fade the effects, and an effect fits itself
/// to the canvas rather than to its layer only where the layer is larger than the canvas.
const std::map<QString, QString> kBelow {
    {"bundle_overall_settings", "bundle_tone_enhancer:ToneEnhancerExposure=1"},
    {"auto_fit_to_canvas", "bundle_layer:layer_scale=1.5;1.5"},
    {"VignetteFitToCanvas", "bundle_layer:layer_scale=1.5;1.5"},
};

/// Settings whose companions draw only with them: they are compared with the photo as it is (four corners together).
const std::set<QString> kTogether {
    "KeystoneTL",
    "KeystoneTR",
    "KeystoneBR",
    "KeystoneBL",
    "ParametricKeystoneTopLeft",
    "ParametricKeystoneTopRight",
    "ParametricKeystoneBottomRight",
    "ParametricKeystoneBottomLeft",
};

/// Values that the listing's type can't give: a blend mode is a four-character code ('mul '), a blend type names an
/// entry of a table (7 is Screen), a layer's origin is in whole pixels, a white balance mode that is a light's
/// (5, tungsten) moves a photo's colours where the automatic one needs auto_adjust beside it, and the colour editor's
/// saturation range leaves out the fixture's strongest colours at its low end.
const std::map<QString, QString> kValues {
    {"white_balance", "5"},
    {"EditColorSaturationMax", "0.6"},
    {"layer_origin", "5;3"},
    {"BlendingOptionsBlendMode", "1836411936"},
    {"BlendingOptionsBlendType", "7"},
};

/// A run that changed the picture, or said in a line why it can't.
bool explains(const HostRun& run)
{
    return run.err.contains(" leaves the picture as it is: ") || run.err.contains(" draws without part of itself: ")
        || run.err.contains(" draws nothing here: ") || (run.exitCode == 1 && run.err.contains(" needs "));
}

} // namespace

TEST(HostEditSettings, EverySettingChangesThePictureOrSaysWhyNot)
{
    const HostRun listing = kxhost({"bundles"});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    const std::vector<ListedSetting> settings = listedSettings(listing.out);
    ASSERT_GT(settings.size(), 600u);

    const QTemporaryDir folder;
    CFDataRef encoded = nullptr;
    const KXImagePtr picture = makeTestPicture({0, 0, 48, 32});
    ASSERT_EQ(KXImageFormatSaveImageToData(picture, kKXImageFormatPNG, &encoded), kKXNoError);
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(encoded);
    const QByteArray photo(reinterpret_cast<const char*>(CFDataGetBytePtr(encoded)), int(CFDataGetLength(encoded)));
    writeFile(folder.filePath("plain.png"), photo);
    ASSERT_EQ(kxhost({"edit", folder.filePath("plain.png"), folder.filePath("plain-out.png"), "--cpu"}).exitCode, 0);
    const QImage plain = QImage(folder.filePath("plain-out.png")).convertToFormat(QImage::Format_RGB32);

    std::vector<QString> failures(settings.size());
    const auto walk = [&](size_t index) {
        const ListedSetting& setting = settings[index];
        QString edit = setting.kind;
        // What the setting is compared with: the photo with its companions and what lies below, without the setting.
        QString alongside;
        QStringList edits;
        if (!setting.key.isEmpty()) {
            // A range of one value leaves no other to give.
            if (!setting.low.isEmpty() && setting.low == setting.high)
                return;
            const auto given = kValues.find(setting.key);
            const QString value = given != kValues.end() ? given->second : valueAwayFromStart(setting);
            if (value.isEmpty())
                return;
            edit += ":" + setting.key + "=" + value;
            auto companion = kCompanions.find(setting.kind + ":" + setting.key);
            if (companion == kCompanions.end())
                companion = kCompanions.find(setting.key);
            if (companion != kCompanions.end())
                alongside = setting.kind + ":" + companion->second;
            auto below = kBelow.find(setting.key);
            if (below == kBelow.end())
                below = kBelow.find(setting.kind);
            if (below != kBelow.end())
                edits << below->second;
        }
        QStringList without = edits;
        if (!alongside.isEmpty()) {
            if (!kTogether.count(setting.key))
                without << alongside;
            edit += "," + alongside.section(':', 1);
        }
        edits << edit;
        const QString place = folder.filePath(QString::number(index));
        QDir().mkpath(place);
        writeFile(place + "/photo.png", photo);
        const HostRun run
            = kxhost(QStringList {"edit", place + "/photo.png", place + "/out.png", "--cpu", "--reset"} + edits);
        if (explains(run)) {
            if (run.err.trimmed().count('\n') != 0)
                failures[index] = edit + ": says more than one line: " + run.err;
            return;
        }
        if (run.exitCode != 0) {
            failures[index] = edit + ": fails: " + run.err;
            return;
        }
        // A bundle of no setting of its own may draw nothing until it is set.
        if (setting.key.isEmpty())
            return;
        QImage before = plain;
        if (!without.isEmpty()) {
            const HostRun base = kxhost(
                QStringList {"edit", place + "/photo.png", place + "/without.png", "--cpu", "--reset"} + without);
            if (base.exitCode != 0) {
                failures[index] = edit + ": fails without the setting: " + base.err;
                return;
            }
            before = QImage(place + "/without.png").convertToFormat(QImage::Format_RGB32);
        }
        if (QImage(place + "/out.png").convertToFormat(QImage::Format_RGB32) == before)
            failures[index] = edit + ": changes nothing and says nothing";
    };
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 6);
    std::vector<std::jthread> threads;
    for (size_t worker = 0; worker < workers; ++worker)
        threads.emplace_back([&, worker] {
            for (size_t index = worker; index < settings.size(); index += workers)
                walk(index);
        });
    threads.clear();
    for (const QString& failure : failures)
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

/*
 * Translates text styling between the text tool's units and Qt's, applies style changes to whole
 * documents, and renders a text box to pixels. The unit conversions clamp and round, so a value
 * can come back slightly changed after a trip through Qt. Changes to a document share one walk
 * over its blocks and fragments, which hands a copy of each format to a callback and merges the
 * result back. Rendering builds a text filter from the request and waits for its CPU job to
 * finish.
 */
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDocument.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/Core/KXErrors.h"

#include <QBrush>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>

#include <array>
#include <cmath>

namespace {

// The float 0.001 widened, as the tolerances were first written in single precision.
constexpr double kTolerance = double(0.001f);

// Halves go away from zero: 37.5 becomes 38 and -0.5 becomes -1.
float roundHalfAway(double value)
{
    return float(std::round(value));
}

} // namespace

QVariant KXTextToolDocument::loadResource(int type, const QUrl&)
{
    // The base class is not called, so neither images nor style sheets named by the HTML are
    // fetched. Images get one transparent pixel and other resources an empty value.
    if (type != QTextDocument::ImageResource)
        return {};
    QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

// Maps the tool's scale, where 0 is normal, to a percentage, where 100 is normal. Tightening is
// one to one down to a floor of 60, so -20 gives 80 and -60 gives 60. Widening is three quarters
// as strong and capped at 400: 40 gives 130, and 400 or more gives 400.
float KXTextToolHelper::telarFontSpacingToQtFontSpacing(float spacing)
{
    const double s = spacing;
    if (std::abs(s) < kTolerance)
        return 100;
    if (s < 0)
        return roundHalfAway(std::max(60.0, 100 - std::abs(s)));
    return roundHalfAway(100 + 0.75 * std::min(s, 400.0));
}

// The way back: 80 gives -20, 130 gives 40, and 400 gives 400. Since both directions round to
// whole numbers, the trip is not exact for widened text: 2 goes to 102, which comes back as 3.
float KXTextToolHelper::qtFontSpacingToTelarFontSpacing(float spacing)
{
    const double q = spacing;
    // Qt reports 0 for a format with no letter spacing set, so 0 means normal just as 100 does.
    if (std::abs(q) < kTolerance || std::abs(q - 100) < kTolerance)
        return 0;
    if (q < 100)
        return roundHalfAway(std::max(-40.0, q - 100));
    return roundHalfAway(std::min(q, 400.0) * 4 / 3 - 133.33333333333334);
}

float KXTextToolHelper::telarLineSpacingToQtLineSpacing(float spacing)
{
    // Values within 0.1 of zero count as not set and give single spacing; 1.5 gives 150.
    return std::abs(spacing) > 0.1f ? spacing * 100 : 100;
}

float KXTextToolHelper::qtLineSpacingToTelarLineSpacing(float spacing)
{
    // A block without a line height reports 0, which falls into the branch for single spacing; 150
    // gives 1.5.
    return spacing > 1 ? spacing / 100 : 1.0f;
}

ETelarTextToolAlignText KXTextToolHelper::telarAlignmentForQtAlignment(Qt::Alignment alignment)
{
    // The flags are tested in this order, so left wins if several are set. Justified text matches
    // none of them and is treated as left.
    if (alignment & Qt::AlignLeft)
        return kTelarTextToolAlignLeft;
    if (alignment & Qt::AlignHCenter)
        return kTelarTextToolAlignCenter;
    if (alignment & Qt::AlignRight)
        return kTelarTextToolAlignRight;
    return kTelarTextToolAlignLeft;
}

Qt::Alignment KXTextToolHelper::qtAlignmentForTelarAlignment(int alignment)
{
    switch (alignment) {
    case kTelarTextToolAlignCenter: return Qt::AlignHCenter;
    // Without the absolute flag Qt mirrors left and right in right-to-left paragraphs; with it the
    // text stays on the chosen side.
    case kTelarTextToolAlignRight: return Qt::AlignRight | Qt::AlignAbsolute;
    default: return Qt::AlignLeft | Qt::AlignAbsolute;
    }
}

float KXTextToolHelper::pixelsToPoints(double value, double factor)
{
    return float(value / 71 * factor);
}

float KXTextToolHelper::pointsToPixels(double value, double factor)
{
    return float(value / 71 * factor);
}

float KXTextToolHelper::getQTextEditOpacityHacked(float percent)
{
    // Values outside the curve pass through unchanged, negative ones included.
    if (percent < 0.001f || percent > 100)
        return percent;
    static constexpr std::array<float, 11> kMac {0, 25, 40, 52, 61, 69, 77, 83, 89, 95, 100};
    static constexpr std::array<float, 11> kOther {0, 1, 11, 25, 35, 42, 57, 68, 78, 88, 100};
    const auto& y = KXQtSysInfo::isMacPlatform() ? kMac : kOther;
    if (percent >= 100)
        return 100;
    // Each table has a point for every 10 percent, and the clamp keeps `index + 1` inside its 11
    // entries.
    const int index = std::clamp(int(percent / 10), 0, 9);
    const float x0 = float(index * 10);
    const float x1 = x0 + 10;
    const float slope = (y[index + 1] - y[index]) / (x1 - x0);
    // Interpolates linearly between the two neighbouring points and drops the fraction. With the
    // second table, 55 lies between 42 and 57, the slope is 1.5, and 57 - 90 + 82.5 = 49.5 becomes
    // 49.
    return float(int(y[index + 1] - slope * x1 + slope * percent));
}

bool KXTextToolHelper::textCharFormatValid(const QTextCharFormat& format)
{
    // A valid format that names no font family is rejected as well.
    return format.isValid() && !format.fontFamilies().toStringList().isEmpty();
}

void KXTextToolHelper::setDocumentTextOpacity(QTextCharFormat& format, float percent)
{
    // A clearly negative percentage means leave the format alone; the small margin lets a rounding
    // error around 0 through.
    if (!format.isValid() || percent < -0.1f)
        return;
    // The alpha is replaced, not multiplied, so setting the same opacity twice has no further
    // effect. The colour's other components are kept.
    QColor color = format.foreground().color();
    color.setAlphaF(percent / 100);
    format.setForeground(QBrush(color, Qt::SolidPattern));
}

void KXTextToolHelper::displayTextColorToWorkingColor(QTextCharFormat& format)
{
    if (format.isValid())
        format.setForeground(
            QBrush(KXQtImageUtils::workingColorFromDisplayColor(format.foreground().color()), Qt::SolidPattern));
}

void KXTextToolHelper::workingTextColorToDisplayColor(QTextCharFormat& format)
{
    if (format.isValid())
        format.setForeground(
            QBrush(KXQtImageUtils::displayColorFromWorkingColor(format.foreground().color()), Qt::SolidPattern));
}

void KXTextToolHelper::setDocumentTextOpacity(QTextDocument* document, float percent)
{
    // The walk accepts a null document and does nothing, so the document-wide forms need no test
    // of their own.
    walkDocumentContents(document, nullptr,
                         [percent](QTextCharFormat& format) { setDocumentTextOpacity(format, percent); }, {});
}

void KXTextToolHelper::displayTextColorToWorkingColor(QTextDocument* document)
{
    walkDocumentContents(document, nullptr, [](QTextCharFormat& format) { displayTextColorToWorkingColor(format); },
                         {});
}

void KXTextToolHelper::workingTextColorToDisplayColor(QTextDocument* document)
{
    walkDocumentContents(document, nullptr, [](QTextCharFormat& format) { workingTextColorToDisplayColor(format); },
                         {});
}

QColor KXTextToolHelper::getTextToolMask(const QTextDocument* document)
{
    // Transparent white is the answer whenever there is no first fragment to take a colour from.
    // That includes a document whose first paragraph is empty, even if later ones have text.
    QColor mask(Qt::white);
    mask.setAlpha(0);
    if (!document)
        return mask;
    const QTextBlock block = document->firstBlock();
    if (!block.isValid())
        return mask;
    const auto first = block.begin();
    if (first.atEnd())
        return mask;
    const QTextFragment fragment = first.fragment();
    if (!fragment.isValid() || !fragment.charFormat().isValid())
        return mask;
    QColor color = fragment.charFormat().foreground().color();
    // The text's own colour with no opacity: just its red, green and blue matter to the caller.
    color.setAlpha(0);
    return color;
}

void KXTextToolHelper::getTextToolStylesheetFromTemplate(const QString& stylesheetTemplate,
                                                         const KXTextToolUiProperties& properties, QString& out)
{
    out = stylesheetTemplate;
    out.replace("%FONT_COLOR%", properties.fontColor.name(QColor::HexArgb));
    out.replace("%FONT_FAMILY%", properties.fontFamily);
    // The size is cut to whole points, so 12.7 is written as 12pt.
    out.replace("%FONT_SIZE%", QString("%1pt").arg(int(properties.fontPointSize)));
    out.replace("%FONT_WEIGHT%", properties.bold ? "700" : "400");
    out.replace("%FONT_STYLE%", properties.italic ? "italics" : "none");
    out.replace("%FONT_DECORATION%", properties.underline ? "underline" : "none");
    out.replace("%FONT_ALIGNMENT%", "left");
}

void KXTextToolHelper::textToolPropertiesToQTextCharProperties(const KXTextToolUiProperties& properties,
                                                               QTextCharFormat& charFormat,
                                                               QTextBlockFormat& blockFormat)
{
    charFormat.setFontFamilies({properties.fontFamily});
    QColor color = properties.fontColor;
    // The opacity property decides the alpha, and an alpha already in the font colour is
    // overwritten. Reading the properties back splits the two again, with an opaque colour beside
    // a percentage.
    color.setAlphaF(float(properties.textOpacity) / 100);
    charFormat.setForeground(QBrush(color, Qt::SolidPattern));
    charFormat.setFontPointSize(properties.fontPointSize);
    charFormat.setFontItalic(properties.italic);
    charFormat.setFontWeight(properties.bold ? 700 : 400);
    charFormat.setFontUnderline(properties.underline);
    charFormat.setFontLetterSpacing(telarFontSpacingToQtFontSpacing(float(properties.letterSpacing)));
    blockFormat.setLineHeight(telarLineSpacingToQtLineSpacing(properties.lineSpacing),
                              QTextBlockFormat::ProportionalHeight);
}

void KXTextToolHelper::qTextCharPropertiesToTextToolProperties(const QTextCharFormat& charFormat,
                                                               const QTextBlockFormat& blockFormat, float scale,
                                                               KXTextToolUiProperties& properties)
{
    // Resetting first means that an early return leaves the defaults and not values from an
    // earlier call.
    properties.reset();
    // The scale is a divisor below, so zero, tiny and negative scales are refused.
    if (scale < 0.0001f)
        return;
    const QStringList families = charFormat.fontFamilies().toStringList();
    // The family is filled in before the format is checked, so an invalid format still overwrites
    // it.
    properties.fontFamily = families.isEmpty() ? QString() : families.front();
    if (!charFormat.isValid())
        return;
    const QColor foreground = charFormat.foreground().color();
    properties.fontColor = foreground;
    properties.fontColor.setAlphaF(1);
    properties.textOpacity = int(std::ceil(foreground.alphaF() * 100));
    properties.fontPointSize = float(std::round(charFormat.fontPointSize()));
    // Dividing by the scale gives the size before scaling: 36 points at scale 2 read as 18.
    properties.fontSize = float(std::round(charFormat.fontPointSize() / scale));
    properties.italic = charFormat.fontItalic();
    // Just the exact weight 700 counts as bold; 600 and 800 do not.
    properties.bold = charFormat.fontWeight() == 700;
    properties.underline = charFormat.fontUnderline();
    properties.alignment = blockFormat.isValid() ? telarAlignmentForQtAlignment(blockFormat.alignment()) : 0;
    properties.lineSpacing = qtLineSpacingToTelarLineSpacing(float(blockFormat.lineHeight()));
    properties.letterSpacing = int(qtFontSpacingToTelarFontSpacing(float(charFormat.fontLetterSpacing())));
}

void KXTextToolHelper::qTextCharPropertiesToTextToolProperties(const QTextCharFormat& charFormat,
                                                               const QTextBlockFormat& blockFormat, float scale,
                                                               float factor, KXTextToolUiProperties& properties)
{
    properties.reset();
    if (scale < 0.0001f || !charFormat.isValid())
        return;
    // The shorter form fills in everything, and the two sizes are then overwritten. The point size
    // loses its rounding, so 13.6 stays 13.6 and not 14. The font size gains the factor: 24 points
    // at scale 2 with factor 1.5 give 18. The order matters because the call resets the
    // properties.
    qTextCharPropertiesToTextToolProperties(charFormat, blockFormat, scale, properties);
    properties.fontPointSize = float(charFormat.fontPointSize());
    properties.fontSize = float(std::round(charFormat.fontPointSize() / scale * factor));
}

void KXTextToolHelper::scaleDocumentContents(QTextDocument* document, float scale, float minimumPointSize)
{
    walkDocumentContents(document, nullptr,
                         [&](QTextCharFormat& format) {
                             // The minimum is a floor after scaling: 10 points at scale 0.5 with a
                             // minimum of 8 give 8, not 5. A fragment with no point size reports 0
                             // and so also receives the minimum.
                             format.setFontPointSize(
                                 std::max(double(minimumPointSize), double(scale) * format.fontPointSize()));
                         },
                         {});
}

void KXTextToolHelper::walkDocumentContents(QTextDocument* document, QTextCursor* cursor,
                                            const CharFunction& charFunction, const BlockFunction& blockFunction)
{
    if (!document)
        return;
    QTextCursor own(document);
    // A cursor passed in does the edits itself and is left where the walk ended, its old position
    // and selection lost. Without one, a local cursor is used and the caller sees just the changed
    // document.
    QTextCursor& walker = cursor ? *cursor : own;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (blockFunction && block.blockFormat().isValid()) {
            // The block callback runs before the fragments of that block are visited, and works on
            // a copy that has no effect until it is merged.
            QTextBlockFormat format = block.blockFormat();
            blockFunction(format);
            walker.setPosition(block.position());
            walker.mergeBlockFormat(format);
        }
        if (!charFunction)
            continue;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (!part.isValid() || !part.charFormat().isValid())
                continue;
            // The callback may set properties but can't take one away: merging overwrites what the
            // format contains, and a property cleared from the copy stays in the document.
            QTextCharFormat format = part.charFormat();
            charFunction(format);
            walker.setPosition(part.position());
            // Keeping the anchor selects exactly this fragment, so its neighbours keep their
            // formats.
            walker.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
            walker.mergeCharFormat(format);
        }
    }
}

void KXTextToolHelper::dumpDocumentContents(const QTextDocument* document)
{
    if (!document)
        return;
    int fragments = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            ++fragments;
    }
    (void)fragments;
}

int KXTextToolHelper::imageForTextElement(const QString& html, const _KxTextToolExtraDataCollection& request,
                                          KXImagePtr& out)
{
    const auto filter = KXMakeShared<KXCoreFilterTextDocument>();
    filter->setHTML(html);
    filter->setScaleFactor(request.scale);
    // The requested size is cut to whole pixels.
    filter->setSize(int(request.width), int(request.height));
    filter->setExtraData(request.extraData);
    const KXSharedPtrCpp<KXCoreImage> image = filter->outputImage();

    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeCPU);
    job.setPixelOriginToZero(true);
    // The job lives on the stack, which works because this call returns after the rendering is
    // over.
    const int result = KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
    if (result != kKXNoError)
        return result == kKXErrCancelled ? result : KX_LOGGED(result);
    out = job.pixelsShared();
    return kKXNoError;
}

#include "Common/KXCoreImage/Filters/Text/KXTextToolSettingsBuilder.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

const char* const KXTextToolSettingsBuilder::kPlaceholderText
    = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore "
      "magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
      "consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla "
      "pariatur";

float KXTextToolSettingsBuilder::calcPointSize() const
{
    return std::floor(mCanvasRect.width / 50);
}

int KXTextToolSettingsBuilder::calcLineCount(const QTextDocument& document)
{
    if (document.blockCount() == 0 || !document.begin().isValid())
        return -1;
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout)
            return -1;
        lines += layout->lineCount();
    }
    return lines;
}

int KXTextToolSettingsBuilder::calculateLineHeight(const QTextBlock& block)
{
    QList<QTextLayout::FormatRange> formats;
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        const QTextFragment part = fragment.fragment();
        formats.append({part.position() - block.position(), part.length(), part.charFormat()});
    }
    QTextLayout layout(block.text(), block.charFormat().font());
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    line.setLeadingIncluded(true);
    return int(line.height());
}

QString KXTextToolSettingsBuilder::stylesheetWithDefaultTextProperties() const
{
    QString sheet;
    KXTextToolHelper::getTextToolStylesheetFromTemplate(mStyleSheet, mProperties, sheet);
    return sheet;
}

QString KXTextToolSettingsBuilder::createDefaultHtml() const
{
    KXTextToolDocument document;
    document.setDefaultStyleSheet(stylesheetWithDefaultTextProperties());
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat charFormat = cursor.charFormat();
    QTextBlockFormat blockFormat = cursor.blockFormat();
    KXTextToolUiProperties properties = mProperties;
    if (mUseDPIToCalculateFontSize) {
        properties.fontSize = calcPointSize();
        properties.fontPointSize = calcPointSize();
    }
    KXTextToolHelper::textToolPropertiesToQTextCharProperties(properties, charFormat, blockFormat);
    cursor.setCharFormat(charFormat);
    cursor.setBlockFormat(blockFormat);
    QFont font = document.defaultFont();
    font.setFamily(mProperties.fontFamily);
    font.setPointSizeF(mProperties.fontSize);
    document.setDefaultFont(font);
    cursor.insertText(QString::fromLatin1(kPlaceholderText), charFormat);
    return document.toHtml();
}

KXSharedPtrCpp<KXCoreStackTextElement> KXTextToolSettingsBuilder::createSettingsForTextElement() const
{
    const QString html = createDefaultHtml();
    const float canvasWidth = mCanvasRect.width;
    const float canvasHeight = mCanvasRect.height;
    const float textWidth = std::min(canvasWidth, canvasHeight) * 0.5f;

    KXTextToolDocument document;
    document.setHtml(html);
    document.setTextWidth(textWidth);
    document.setDocumentMargin(0);
    document.documentLayout();
    int lineHeight = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lineHeight = calculateLineHeight(block);
    const int counted = calcLineCount(document);
    const int lines = counted < 0 ? 5 : std::min(counted, 5);

    const float w = std::min(canvasWidth, textWidth);
    const float h = std::min(canvasHeight, float(lines * lineHeight));
    const _KXRectF box {(canvasWidth - w) * 0.5f, (canvasHeight - h) * 0.5f, w, h};
    const _KXRectF relative = KXRectFCreateResIndependent(mCanvasRect, box);

    auto element = KXMakeShared<KXCoreStackTextElement>(KXQtStringUtils::createUniqueID(), html,
                                                        KXCoreImageUtils::KXRectFToQRectF(relative));
    element->setTextOpacity(mProperties.textOpacity);
    element->setIsBackgroundFillChecked(mProperties.backgroundFill);
    element->setBackgroundOpacity(mProperties.backgroundOpacity);
    element->setBackgroundColor(KXQtImageUtils::displayColorFromWorkingColor(mProperties.backgroundColor));
    return element;
}

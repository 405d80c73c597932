#pragma once

#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"

class QTextBlock;
class QTextDocument;

/// Makes the text element of a new text box: placeholder text in the default text properties, as wide as half the
/// canvas's shorter side, at most five lines high, centred on the canvas. The host gives it the properties, a
/// stylesheet template with the placeholders of `KXTextToolHelper::getTextToolStylesheetFromTemplate`, and the canvas.
class KXTextToolSettingsBuilder {
public:
    /// The placeholder text of a new box.
    static const char* const kPlaceholderText;

    void setDefaultTextToolProperties(const KXTextToolUiProperties& properties) { mProperties = properties; }
    void setStyleSheet(const QString& stylesheetTemplate) { mStyleSheet = stylesheetTemplate; }
    void setCanvasRect(_KXRectF rect) { mCanvasRect = rect; }
    /// Kept for the host.
    void setDPI(float dpi) { mDPI = dpi; }
    float dpi() const { return mDPI; }
    /// New text then takes a point size from the canvas's width.
    void setUseDPIToCalculateFontSize(bool use) { mUseDPIToCalculateFontSize = use; }

    /// A fiftieth of the canvas's width, rounded down.
    float calcPointSize() const;
    /// The lines of all blocks; -1 for a document without blocks or a block without a layout.
    static int calcLineCount(const QTextDocument& document);
    /// The height of the block's text laid out as one line, leading included.
    static int calculateLineHeight(const QTextBlock& block);

    /// The new element, with one reference for the caller.
    KXSharedPtrCpp<KXCoreStackTextElement> createSettingsForTextElement() const;

protected:
    QString stylesheetWithDefaultTextProperties() const;
    QString createDefaultHtml() const;

private:
    KXTextToolUiProperties mProperties;
    QString mStyleSheet;
    _KXRectF mCanvasRect {0, 0, 0, 0};
    float mDPI = 72;
    bool mUseDPIToCalculateFontSize = false;
};

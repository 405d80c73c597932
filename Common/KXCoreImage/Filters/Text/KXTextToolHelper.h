#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QColor>
#include <QString>
#include <QTextDocument>

#include <functional>

class KxTextToolExtraDataCollection;
class QTextBlockFormat;
class QTextCharFormat;
class QTextCursor;

/// The text tool's alignments.
enum ETelarTextToolAlignText : int {
    kTelarTextToolAlignLeft = 1,
    kTelarTextToolAlignCenter = 2,
    kTelarTextToolAlignRight = 3,
};

/// The text properties as the text tool's panel shows them.
struct KXTextToolUiProperties {
    void reset() { *this = KXTextToolUiProperties(); }

    QString fontFamily;
    QColor fontColor = Qt::white; ///< Opaque; the opacity has a field of its own.
    float fontSize = 0;           ///< What the user sees: the document's point size over the document's scale.
    float fontPointSize = 0;      ///< In the document.
    bool italic = false;
    bool bold = false; ///< Weight 700, else 400.
    bool underline = false;
    int alignment = kTelarTextToolAlignLeft;
    float lineSpacing = 1.0f; ///< The tool's scale: 1 is single.
    int letterSpacing = 0;    ///< The tool's scale: 0 is normal.
    int textOpacity = 100;    ///< Percent.
    bool backgroundFill = false;
    int backgroundOpacity = 50;         ///< Percent.
    QColor backgroundColor = Qt::white; ///< In the working colour space.
    int32_t reserved[3] {};
};

/// What `imageForTextElement` renders: the scale of the render, the box's size in output pixels, and its letter
/// spacing (borrowed, may be null).
struct _KxTextToolExtraDataCollection {
    float scale = 1;
    float width = 0;
    float height = 0;
    KxTextToolExtraDataCollection* extraData = nullptr;
};

/// A document that never loads what its HTML points at. Text comes from archives and metadata from outside files, so
/// an image or a stylesheet it names must not reach for the disk. An image is a transparent pixel instead (Qt's
/// layout would read the file itself if it got nothing), stretched to the size that the HTML gives it.
class KXTextToolDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl&) override;
};

/// Conversions between the text tool's terms and Qt's text formats, walks that rewrite the formats of a document, and
/// the renderer of a text box. Static only; thread-safe as Qt's text classes are (one document per thread).
class KXTextToolHelper {
public:
    virtual ~KXTextToolHelper() = default;
    KXTextToolHelper() = delete;

    /// Qt's percentage letter spacing for the tool's: 0 gives 100, tighter at most to 60, wider at most to 400.
    static float telarFontSpacingToQtFontSpacing(float spacing);
    static float qtFontSpacingToTelarFontSpacing(float spacing);
    static float telarLineSpacingToQtLineSpacing(float spacing);
    static float qtLineSpacingToTelarLineSpacing(float spacing);
    static ETelarTextToolAlignText telarAlignmentForQtAlignment(Qt::Alignment alignment);
    static Qt::Alignment qtAlignmentForTelarAlignment(int alignment);
    /// Both divide by 71 and multiply by the factor.
    static float pixelsToPoints(double value, double factor);
    static float pointsToPixels(double value, double factor);
    /// The opacity that a text edit must be given to look like `percent` once it is rendered.
    static float getQTextEditOpacityHacked(float percent);

    static bool textCharFormatValid(const QTextCharFormat& format);
    static void setDocumentTextOpacity(QTextDocument* document, float percent);
    static void displayTextColorToWorkingColor(QTextDocument* document);
    static void workingTextColorToDisplayColor(QTextDocument* document);
    /// The first character's colour with alpha 0; transparent white for a document without formatted text.
    static QColor getTextToolMask(const QTextDocument* document);
    static void getTextToolStylesheetFromTemplate(const QString& stylesheetTemplate,
                                                  const KXTextToolUiProperties& properties, QString& out);
    static void textToolPropertiesToQTextCharProperties(const KXTextToolUiProperties& properties,
                                                        QTextCharFormat& charFormat, QTextBlockFormat& blockFormat);
    static void qTextCharPropertiesToTextToolProperties(const QTextCharFormat& charFormat,
                                                        const QTextBlockFormat& blockFormat, float scale,
                                                        KXTextToolUiProperties& properties);
    static void qTextCharPropertiesToTextToolProperties(const QTextCharFormat& charFormat,
                                                        const QTextBlockFormat& blockFormat, float scale, float factor,
                                                        KXTextToolUiProperties& properties);
    /// Each fragment's point size becomes the larger of the minimum and `scale` times its size.
    static void scaleDocumentContents(QTextDocument* document, float scale, float minimumPointSize);

    using CharFunction = std::function<void(QTextCharFormat&)>;
    using BlockFunction = std::function<void(QTextBlockFormat&)>;
    /// Calls the functions with each valid block format and each valid fragment's format, and merges what they change.
    static void walkDocumentContents(QTextDocument* document, QTextCursor* cursor, const CharFunction& charFunction,
                                     const BlockFunction& blockFunction);
    static void dumpDocumentContents(const QTextDocument* document);

    /// Renders the HTML opaque on a transparent ground into a box of the request's size (each side truncated), on the
    /// CPU, and blocks until it is done. `out` is left as it was on failure.
    static int imageForTextElement(const QString& html, const _KxTextToolExtraDataCollection& request, KXImagePtr& out);

protected:
    static void setDocumentTextOpacity(QTextCharFormat& format, float percent);
    static void displayTextColorToWorkingColor(QTextCharFormat& format);
    static void workingTextColorToDisplayColor(QTextCharFormat& format);
};

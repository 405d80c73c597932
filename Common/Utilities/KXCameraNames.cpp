/*
 * Rewrites a photo's maker and model in place, in a fixed order: the maker is corrected first,
 * because the model step strips that corrected name out of the model and picks its rules by it.
 * Spaces left over by the replacements go in a final trim of both texts.
 */
#include "Common/Utilities/KXCameraNames.h"

namespace {

bool mentions(const QString& text, const char* word)
{
    return text.contains(QLatin1String(word), Qt::CaseInsensitive);
}

void correctMake(QString& make, const QString& model)
{
    if (mentions(make, "NIKON Corporation")) {
        make = "Nikon";
    }
    if (mentions(make, "olympus")) {
        make = "Olympus";
    }
    if (mentions(make, "Pentax") || (mentions(model, "pentax") && mentions(make, "ricoh"))) {
        make = "Pentax";
    }
}

/// "E-M1MarkII" becomes "E-M1 Mark II".
void setMarkApart(QString& model)
{
    const QString mark = QStringLiteral("Mark");
    if (!model.contains(mark)) {
        return;
    }
    if (!model.first(model.indexOf(mark)).endsWith(' ')) {
        model.replace(mark, " Mark");
    }
    // For "E-M1MarkII" the first replacement gives "E-M1 MarkII", so the position is looked up
    // afresh for the second, which gives "E-M1 Mark II".
    if (!model.sliced(model.indexOf(mark) + mark.size()).startsWith(' ')) {
        model.replace(mark, "Mark ");
    }
}

void correctModel(const QString& make, QString& model)
{
    // With the maker already "Nikon", "NIKON D850" leaves " D850"; with "NIKON CORPORATION"
    // nothing would be found to remove.
    if (!make.isEmpty()) {
        model.remove(make, Qt::CaseInsensitive);
    }
    if (mentions(make, "canon") && model.endsWith("m2")) {
        model.replace("m2", " Mark II");
    }
    if (mentions(make, "panasonic") && model.endsWith("FZ10002")) {
        model = "DC-FZ1000M2";
    }
    if (mentions(make, "canon") && model.endsWith("SL2")) {
        model = "EOS 200D";
    }
    if (mentions(make, "nikon")) {
        model.replace('_', ' ');
    }
    if (mentions(make, "olympus")) {
        if (model.contains("AIR")) {
            model.replace('-', ' ');
        }
        model.replace("STYLUS", "STYLUS ");
    }
    if (mentions(make, "olympus") || mentions(make, "OM Digital Solutions")) {
        setMarkApart(model);
    }
}

} // namespace

void KXCorrectCameraMakeModel(QString& make, QString& model)
{
    correctMake(make, model);
    correctModel(make, model);
    make = make.trimmed();
    model = model.trimmed();
}

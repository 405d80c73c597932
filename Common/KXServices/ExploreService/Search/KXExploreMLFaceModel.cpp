/*
 * Turns a face label's number into text translated at the time of the call, and reports through
 * the result whether there is any.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreMLFaceModel.h"

#include <QObject>

bool KXExploreMLFaceModel::getLabel(int labelId, QString& text)
{
    text.clear();
    switch (labelId) {
    case kLabelOneFace: text = QObject::tr("1 Face"); break;
    case kLabelTwoFaces: text = QObject::tr("2 Faces"); break;
    case kLabelSeveralFaces: text = QObject::tr("Several Faces"); break;
    case kLabelMale: text = QObject::tr("Male"); break;
    case kLabelFemale: text = QObject::tr("Female"); break;
    case kLabelBaby: text = QObject::tr("Baby/Toddler"); break;
    case kLabelChild: text = QObject::tr("Child"); break;
    case kLabelTeenager: text = QObject::tr("Teenager/Young Adult"); break;
    case kLabelAdult: text = QObject::tr("Adult"); break;
    case kLabelElderly: text = QObject::tr("Elderly"); break;
    // A number without a case, such as 300001, leaves the text as cleared above, which makes the
    // result false.
    default: break;
    }
    return !text.isEmpty();
}

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"

#include <QObject>

bool KXExploreMLFaceModel::getLabel(int labelId, QString& text)
{
    text.clear();
    switch (labelId) {
    case kOneFaceID: text = QObject::tr("1 Face"); break;
    case kTwoFacesID: text = QObject::tr("2 Faces"); break;
    case kSeveralFacesID: text = QObject::tr("Several Faces"); break;
    case kMaleID: text = QObject::tr("Male"); break;
    case kFemaleID: text = QObject::tr("Female"); break;
    case kBabyToddlerID: text = QObject::tr("Baby/Toddler"); break;
    case kChildID: text = QObject::tr("Child"); break;
    case kTeenYoungAdultID: text = QObject::tr("Teenager/Young Adult"); break;
    case kAdultID: text = QObject::tr("Adult"); break;
    case kElderlyID: text = QObject::tr("Elderly"); break;
    default: break;
    }
    return !text.isEmpty();
}

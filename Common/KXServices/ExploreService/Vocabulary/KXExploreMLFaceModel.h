#pragma once

#include <QString>

/// The labels that face detection gives a photo.
class KXExploreMLFaceModel {
public:
    enum Label : int {
        kOneFaceID = 300000,
        kTwoFacesID = 300002,
        kSeveralFacesID = 300004,
        kMaleID = 300006,
        kFemaleID = 300008,
        kBabyToddlerID = 300010,
        kChildID = 300012,
        kTeenYoungAdultID = 300014,
        kAdultID = 300016,
        kElderlyID = 300018,
    };

    /// The name of the classification that holds these labels.
    static inline const QString kModelV1 = QStringLiteral("kxeffects_faces1");

    /// The label's translated text. False, with an empty text, for an unknown label.
    static bool getLabel(int labelId, QString& text);
};

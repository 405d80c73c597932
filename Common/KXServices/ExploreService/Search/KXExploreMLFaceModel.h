#pragma once

#include <QString>

/// The labels that face detection gives a photo.
class KXExploreMLFaceModel {
public:
    enum Label : int {
        kLabelOneFace = 300000,
        kLabelTwoFaces = 300002,
        kLabelSeveralFaces = 300004,
        kLabelMale = 300006,
        kLabelFemale = 300008,
        kLabelBaby = 300010,
        kLabelChild = 300012,
        kLabelTeenager = 300014,
        kLabelAdult = 300016,
        kLabelElderly = 300018,
    };

    /// The name of the classification that holds these labels.
    static inline const QString kModelV1 = QStringLiteral("kxeffects_faces1");

    /// The label's translated text. False, with an empty text, for an unknown label.
    static bool getLabel(int labelId, QString& text);
};

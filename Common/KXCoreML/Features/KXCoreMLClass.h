#pragma once

#include <QString>

/// One class that a classifier found in an image.
struct KXCoreMLClass {
    float score = 0;
    int classID = 0; ///< The class's number in the product's vocabulary.
    QString name;
};

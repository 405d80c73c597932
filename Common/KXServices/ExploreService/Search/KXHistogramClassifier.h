#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"

#include <QString>

#include <vector>

struct KXExplorePhotoHistogram;

/// Labels a photo from its RGB histogram alone: its tonal key, its colourfulness and its contrast. Holds no shared
/// state; the catalog makes one per photo.
class KXHistogramClassifier {
public:
    enum ImageKey : int { kKeyNone = 0, kKeyLow = 1, kKeyHigh = 3 };
    enum SaturationClassEnum : int { kSaturationNone = 0, kMonochrome = 1, kMuted = 2, kVivid = 4 };
    enum ContrastClassEnum : int { kContrastNone = 0, kContrastLow = 1, kContrastHigh = 2 };
    enum Label : int {
        kLowKeyClass = 200000,
        kHighKeyClass = 200002,
        kMonochromeClass = 200004,
        kMutedClass = 200006,
        kVividClass = 200008,
        kLowContrastClass = 200010,
        kHighContrastClass = 200012,
    };

    void setPhotoName(const QString& name) { mPhotoName = name; }
    void setLogLevel(int level) { mLogLevel = level; }

    /// Appends up to three labels.
    int analyze(const KXExplorePhotoHistogram& histogram, std::vector<KXExploreMLClassification::Entry>& labels);
    int classifyKey(const KXExplorePhotoHistogram& histogram, ImageKey& key, float& score);
    int classifySaturation(const KXExplorePhotoHistogram& histogram, SaturationClassEnum& saturation, float& score);
    int classifyContrast(const KXExplorePhotoHistogram& histogram, ContrastClassEnum& contrast, float& score);
    /// Whether red, green and blue agree at every level.
    int classifyBW(const KXExplorePhotoHistogram& histogram, bool& blackAndWhite);
    /// Gives no classification.
    int classifyDominantColor(const KXExplorePhotoHistogram& histogram);

private:
    QString mPhotoName;
    int mLogLevel = 0;
};

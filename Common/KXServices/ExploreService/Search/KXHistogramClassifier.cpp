/*
 * Weighs histogram levels against fixed thresholds to choose descriptive labels. `analyze` runs
 * the key, saturation and contrast classifiers in that order; each resets its class and score
 * before it decides, and a class other than none becomes a translated entry. Key and contrast
 * share one measurement, the part of the tone at the dark and bright ends, while saturation looks
 * at how far the channels lie apart.
 */
#include "Common/KXServices/ExploreService/Search/KXHistogramClassifier.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXUtils.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr int kLevels = KXExplorePhotoHistogram::kHistogramSize;

float tone(const KXExplorePhotoHistogram& h, int level)
{
    return (h.red[level] + h.green[level] + h.blue[level]) / 3.0f;
}

/// The shares of the total tone in the darkest and brightest 256 / divisor levels.
void shares(const KXExplorePhotoHistogram& h, int divisor, float& dark, float& bright)
{
    // Integer division: a divisor of 5 gives 51 levels at each end (0 to 50 and 205 to 255), 3
    // gives 85, and 25 gives 10.
    const int n = kLevels / divisor;
    float total = 0, low = 0, high = 0;
    for (int i = 0; i < kLevels; ++i) {
        const float t = tone(h, i);
        total += t;
        if (i < n)
            low += t;
        if (i >= kLevels - n)
            high += t;
    }
    // An all-zero histogram makes this 0 / 0, which is NaN. Comparisons with NaN are false, so key
    // and contrast then stay none.
    dark = low / total;
    bright = high / total;
}

KXExploreMLClassification::Entry label(int labelId, const char* text, float probability)
{
    return {QString(), labelId, QCoreApplication::translate("KXHistogramClassifier", text), probability, true};
}

void logged(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
}

} // namespace

// Tries the outer fifths first and the outer thirds when those are undecided. Shares of 0.12 dark
// and 0.03 bright give low-key at once; 0.2 and 0.2 fit neither pair of limits, so one third must
// then hold more than half the tone. The log shows the shares of the last pass.
int KXHistogramClassifier::classifyKey(const KXExplorePhotoHistogram& h, ImageKey& key, float& score)
{
    key = kKeyNone;
    score = 0;
    float dark, bright;
    shares(h, 5, dark, bright);
    if (dark > 0.1f && bright < 0.04f) {
        key = kKeyLow;
    } else if (dark < 0.09f && bright > 0.08f) {
        key = kKeyHigh;
    } else {
        shares(h, 3, dark, bright);
        if (dark > 0.5f)
            key = kKeyLow;
        else if (bright > 0.5f)
            key = kKeyHigh;
    }
    if (mLogLevel > 0)
        KXLogUTF8("Analyze Key: %s  Bottom: %f   Top: %f\n", qUtf8Printable(mPhotoName), double(dark), double(bright));
    return kKXNoError;
}

int KXHistogramClassifier::classifySaturation(const KXExplorePhotoHistogram& h, SaturationClassEnum& saturation,
                                              float& score)
{
    saturation = kSaturationNone;
    score = 0;
    std::array<float, kLevels> spreads {};
    double sum = 0;
    for (int i = 0; i < kLevels; ++i) {
        const float largest = std::max({h.red[i], h.green[i], h.blue[i]});
        const float smallest = std::min({h.red[i], h.green[i], h.blue[i]});
        spreads[i] = largest > 0 ? float((double(largest) - double(smallest)) / double(largest)) : 0.0f;
        sum += spreads[i];
    }
    // The factor is 1 / 256, so empty levels, whose spread is 0, pull the mean down.
    const double mean = sum * 0.00390625;
    std::sort(spreads.begin(), spreads.end());
    const float median = spreads[128];
    if (mLogLevel > 0)
        KXLogUTF8("Analyze Saturation: %s  Median: %f   Mean: %f\n", qUtf8Printable(mPhotoName), double(median), mean);
    if (mean < 0.05) {
        saturation = kMonochrome;
        score = 1.0f;
    } else if (mean <= 0.5) {
        saturation = kMuted;
    } else if (mean >= 0.66) {
        saturation = kVivid;
    }
    return kKXNoError;
}

// Low contrast needs both end shares to add up to less than 0.002; high contrast needs more than
// 0.04 at each end, so 0.10 dark with 0.01 bright gives none.
int KXHistogramClassifier::classifyContrast(const KXExplorePhotoHistogram& h, ContrastClassEnum& contrast, float& score)
{
    contrast = kContrastNone;
    score = 0;
    float dark, bright;
    shares(h, 25, dark, bright);
    if (dark + bright < 0.002f)
        contrast = kContrastLow;
    else if (dark > 0.04f && bright > 0.04f)
        contrast = kContrastHigh;
    if (mLogLevel > 0)
        KXLogUTF8("Contrast Analysis: %s  Bottom: %f   Top: %f\n", qUtf8Printable(mPhotoName), double(dark),
                  double(bright));
    return kKXNoError;
}

// Stops at the first level that differs. All three pairs are compared because closeness within a
// tolerance doesn't carry over from two pairs to the third.
int KXHistogramClassifier::classifyBW(const KXExplorePhotoHistogram& h, bool& blackAndWhite)
{
    blackAndWhite = true;
    for (int i = 0; i < kLevels && blackAndWhite; ++i)
        blackAndWhite = KXUtilsIsFloatEqual(h.red[i], h.green[i], 0.001f)
                     && KXUtilsIsFloatEqual(h.green[i], h.blue[i], 0.001f)
                     && KXUtilsIsFloatEqual(h.red[i], h.blue[i], 0.001f);
    return kKXNoError;
}

int KXHistogramClassifier::classifyDominantColor(const KXExplorePhotoHistogram&)
{
    return kKXNoError;
}

// `key` and `score` may start uninitialized because the classifiers set them first. A failure is
// logged and doesn't stop the later classifiers or reach the caller. Entries already in `labels`
// stay.
int KXHistogramClassifier::analyze(const KXExplorePhotoHistogram& h,
                                   std::vector<KXExploreMLClassification::Entry>& labels)
{
    ImageKey key;
    float score;
    logged(classifyKey(h, key, score));
    if (key == kKeyLow)
        labels.push_back(label(kLowKeyClass, "Low-key", score));
    else if (key == kKeyHigh)
        labels.push_back(label(kHighKeyClass, "High-key", score));

    SaturationClassEnum saturation;
    logged(classifySaturation(h, saturation, score));
    if (saturation == kMonochrome)
        labels.push_back(label(kMonochromeClass, "Monochrome", score));
    else if (saturation == kMuted)
        labels.push_back(label(kMutedClass, "Muted", score));
    else if (saturation == kVivid)
        labels.push_back(label(kVividClass, "Vivid", score));

    ContrastClassEnum contrast;
    logged(classifyContrast(h, contrast, score));
    if (contrast == kContrastLow)
        labels.push_back(label(kLowContrastClass, "Low-contrast", score));
    else if (contrast == kContrastHigh)
        labels.push_back(label(kHighContrastClass, "High-contrast", score));
    return kKXNoError;
}

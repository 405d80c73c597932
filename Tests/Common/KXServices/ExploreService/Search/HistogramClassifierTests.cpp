/*
 * Feeds the histogram classifier made-up tone distributions and checks the answers that it writes
 * to its out parameters. Grey histograms put a chosen share of the tone at each end of the scale
 * and serve the key and contrast cases; tinted ones keep each channel flat and vary blue alone,
 * for the saturation and black-and-white cases. The last test goes through the call that turns the
 * answers into labels.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"
#include "Common/KXServices/ExploreService/Search/KXHistogramClassifier.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Classifier = KXHistogramClassifier;

/// A grey histogram whose darkest and brightest `n` levels hold the given shares of the tone.
KXExplorePhotoHistogram grey(int n, double dark, double bright)
{
    KXExplorePhotoHistogram h;
    // Takes n from 1 to 127 and shares that add up to at most 1, so that the three groups stay
    // apart and no level is negative. Each channel then sums to about 1000: grey(51, 0.15, 0.03)
    // has levels of about 2.94, 5.32 and 0.59.
    const double middle = 1.0 - dark - bright;
    for (int i = 0; i < 256; ++i) {
        const double value = i < n ? dark / n : i >= 256 - n ? bright / n : middle / (256 - 2 * n);
        h.red[i] = h.green[i] = h.blue[i] = float(value * 1000);
    }
    return h;
}

TEST(HistogramClassifier, KeyFromDarkAndBrightShares)
{
    Classifier classifier;
    Classifier::ImageKey key;
    float score = 1;
    classifier.classifyKey(grey(51, 0.15, 0.03), key, score);
    EXPECT_EQ(key, Classifier::kKeyLow);
    EXPECT_EQ(score, 0);
    classifier.classifyKey(grey(51, 0.08, 0.10), key, score);
    EXPECT_EQ(key, Classifier::kKeyHigh);
    // 60% in the darkest third, with the bright fifth above 4%: low-key by the second pass.
    classifier.classifyKey(grey(85, 0.60, 0.10), key, score);
    // The 85 brightest levels share 10%, so the top 51 hold 0.10 * 51 / 85 = 6%.
    EXPECT_EQ(key, Classifier::kKeyLow);
}

TEST(HistogramClassifier, SaturationAndContrast)
{
    Classifier classifier;
    const auto tinted = [](float blue) {
        KXExplorePhotoHistogram h;
        h.red.fill(1);
        h.green.fill(1);
        h.blue.fill(blue);
        return h;
    };
    Classifier::SaturationClassEnum saturation;
    float score;
    // Red and green stay at 1, so blue's distance from them is 0, 0.5, 0.6 and 0.67 in turn; 0.6
    // lies between muted and vivid and gets no class.
    const std::pair<float, Classifier::SaturationClassEnum> cases[] = {{1.0f, Classifier::kMonochrome},
                                                                       {0.5f, Classifier::kMuted},
                                                                       {0.4f, Classifier::kSaturationNone},
                                                                       {0.33f, Classifier::kVivid}};
    for (auto [blue, expected] : cases) {
        classifier.classifySaturation(tinted(blue), saturation, score);
        EXPECT_EQ(saturation, expected) << blue;
        EXPECT_EQ(score, expected == Classifier::kMonochrome ? 1.0f : 0.0f);
    }
    // Starts as the opposite of the answer due, as it does again before the second call, so a call
    // that wrote nothing would fail.
    bool bw = false;
    classifier.classifyBW(tinted(1.0f), bw);
    EXPECT_TRUE(bw);
    classifier.classifyBW(tinted(0.5f), bw);
    EXPECT_FALSE(bw);

    Classifier::ContrastClassEnum contrast;
    classifier.classifyContrast(grey(10, 0.0005, 0.0005), contrast, score);
    EXPECT_EQ(contrast, Classifier::kContrastLow);
    classifier.classifyContrast(grey(10, 0.05, 0.05), contrast, score);
    EXPECT_EQ(contrast, Classifier::kContrastHigh);
    // The dark end is as full as in the high-contrast case; 3% instead of 5% at the bright end is
    // enough to lose the class.
    classifier.classifyContrast(grey(10, 0.05, 0.03), contrast, score);
    EXPECT_EQ(contrast, Classifier::kContrastNone);
}

TEST(HistogramClassifier, AnEmptyHistogramIsOnlyMonochrome)
{
    // One entry is there beforehand, so a size of 2 shows both that the list was not cleared and
    // that no key or contrast label came along.
    std::vector<KXExploreMLClassification::Entry> labels(1);
    Classifier().analyze(KXExplorePhotoHistogram(), labels);
    ASSERT_EQ(labels.size(), 2u) << "labels are appended";
    EXPECT_EQ(labels[1].labelId, Classifier::kMonochromeClass);
    EXPECT_EQ(labels[1].value, QStringLiteral("Monochrome"));
    EXPECT_EQ(labels[1].probability, 1.0f);
    EXPECT_TRUE(labels[1].visible);
}

} // namespace

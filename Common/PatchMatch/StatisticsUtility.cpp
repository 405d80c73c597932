/*
 * Reduces a list of integers to its count, mean, median, mode and extremes, and writes such a
 * summary or the list itself as text. The summary's text is built from the same calculation, so a
 * list that is too short shows its -1 defaults there too. Nothing is kept between calls.
 */
#include "Common/PatchMatch/StatisticsUtility.h"

#include <QStringList>

#include <algorithm>
#include <map>

StatisticsOutput StatisticsUtility::getStatsForList(const QList<int>& list)
{
    // Sorting a copy leaves the caller's order alone; the median below is read by position and
    // needs sorted values.
    QList<int> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    StatisticsOutput out;
    out.totalCount = int32_t(sorted.size());
    if (sorted.size() < 2)
        return out;

    // 1-based positions of the middle element, or of the two middle ones.
    const qsizetype count = sorted.size();
    // Five elements have the one middle position 3; four have the positions 2 and 3.
    const qsizetype firstMiddle = count % 2 ? (count + 1) / 2 : count / 2;
    const qsizetype lastMiddle = count % 2 ? firstMiddle : firstMiddle + 1;

    // The sum is wide enough for any list. The extremes start at 10,000 and -1, not at the integer limits.
    int64_t sum = 0;
    int lowest = 10'000;
    int highest = -1;
    float medianSum = 0;
    std::map<int, int> frequency;
    for (qsizetype i = 1; i <= count; ++i) {
        const int value = sorted[i - 1];
        sum += value;
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
        if (i == firstMiddle || i == lastMiddle)
            medianSum += float(value);
        ++frequency[value];
    }
    int modeValue = 0;
    int modeCount = 0;
    // The map runs in ascending order and only a higher count replaces the mode, so the smallest
    // value wins a tie: 1, 1, 2, 2 gives 1, at 50 percent.
    for (const auto& [value, occurrences] : frequency) {
        if (occurrences > modeCount) {
            modeValue = value;
            modeCount = occurrences;
        }
    }

    out.mean = float(sum) / float(count);
    // Divides by 1 or 2, the number of middle elements: 1, 2, 4, 8 gives (2 + 4) / 2 = 3.
    out.median = medianSum / float(lastMiddle - firstMiddle + 1);
    out.lowest = lowest;
    out.highest = highest;
    out.range = int32_t(int64_t(out.highest) - int64_t(out.lowest));
    // When no value repeats, as in 1, 2, 3, there is no mode and both fields stay at -1.
    if (modeCount > 1) {
        out.mode = float(modeValue);
        out.modePercentage = float(modeCount) / float(count) * 100.f;
    }
    return out;
}

QList<QString> StatisticsUtility::getStatLogForList(const QList<int>& list)
{
    const StatisticsOutput stats = getStatsForList(list);
    return {
        QString("Total count:  %1").arg(stats.totalCount),
        QString("Mean:  %1").arg(double(stats.mean)),
        QString("Median:  %1").arg(double(stats.median)),
        QString("Mode:  %1").arg(double(stats.mode)),
        QString("Mode percentage:  %1").arg(double(stats.modePercentage)),
        QString("Range:  %1").arg(stats.range),
        QString("Lowest:  %1").arg(stats.lowest),
        QString("Highest:  %1").arg(stats.highest),
    };
}

QString StatisticsUtility::getLogFormattedList(const QList<int>& list)
{
    QStringList elements;
    for (const int value : list)
        elements << QString("%1").arg(value);
    return "(" + elements.join(", ") + ")";
}

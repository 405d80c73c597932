#pragma once

#include <QList>
#include <QString>

#include <cstdint>

/// A summary of a list of integers. Fields that a list of fewer than two elements leaves out hold -1.
struct StatisticsOutput {
    int32_t totalCount = 0;
    float mean = -1.f;
    float median = -1.f;
    float mode = -1.f; ///< Set only when some value occurs more than once.
    float modePercentage = -1.f;
    int32_t range = -1;
    int32_t lowest = -1;
    int32_t highest = -1;
};

/// Summaries of integer lists and their log text. Pure functions; any thread may call them.
class StatisticsUtility {
public:
    StatisticsUtility() = delete;

    static StatisticsOutput getStatsForList(const QList<int>& list);
    /// Eight lines: "Total count:  ", "Mean:  ", "Median:  ", "Mode:  ", "Mode percentage:  ", "Range:  ",
    /// "Lowest:  " and "Highest:  ", each followed by its value.
    static QList<QString> getStatLogForList(const QList<int>& list);
    /// "(3, 1, 2)" for the list 3, 1, 2; "()" for an empty one.
    static QString getLogFormattedList(const QList<int>& list);
};

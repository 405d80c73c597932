#include "Common/PatchMatch/StatisticsUtility.h"
#include "Tests/Support/TestSupport.h"

#include <climits>

namespace {

struct StatsCase {
    QList<int> list;
    StatisticsOutput expected;
};

TEST(StatisticsUtility, SummarisesLists)
{
    const StatsCase cases[] = {
        {{}, {0, -1, -1, -1, -1, -1, -1, -1}},
        {{7}, {1, -1, -1, -1, -1, -1, -1, -1}},
        {{3, 2, 2, 1}, {4, 2, 2, 2, 50, 2, 1, 3}},
        {{4, 1, 3, 2}, {4, 2.5f, 2.5f, -1, -1, 3, 1, 4}},
        {{9, 7, 5, 7, 5}, {5, 6.6f, 7, 5, 40, 4, 5, 9}},
        // The extremes start at 10,000 and -1: values above the one never lower the lowest below it, values below the
        // other never raise the highest above it.
        {{20000, 30000}, {2, 25000, 25000, -1, -1, 20000, 10000, 30000}},
        {{-5, -3}, {2, -4, -4, -1, -1, 4, -5, -1}},
        // A sum beyond 32 bits still gives the mean.
        {{INT_MAX, INT_MAX, INT_MAX},
         {3, float(INT_MAX), float(INT_MAX), float(INT_MAX), 100, INT_MAX - 10000, 10000, INT_MAX}},
    };
    for (const StatsCase& test : cases) {
        SCOPED_TRACE(StatisticsUtility::getLogFormattedList(test.list).toStdString());
        const StatisticsOutput out = StatisticsUtility::getStatsForList(test.list);
        EXPECT_EQ(out.totalCount, test.expected.totalCount);
        EXPECT_FLOAT_EQ(out.mean, test.expected.mean);
        EXPECT_FLOAT_EQ(out.median, test.expected.median);
        EXPECT_FLOAT_EQ(out.mode, test.expected.mode);
        EXPECT_FLOAT_EQ(out.modePercentage, test.expected.modePercentage);
        EXPECT_EQ(out.range, test.expected.range);
        EXPECT_EQ(out.lowest, test.expected.lowest);
        EXPECT_EQ(out.highest, test.expected.highest);
    }
}

TEST(StatisticsUtility, WritesLogText)
{
    EXPECT_EQ(StatisticsUtility::getLogFormattedList({3, 1, 2}), "(3, 1, 2)");
    EXPECT_EQ(StatisticsUtility::getLogFormattedList({}), "()");
    EXPECT_EQ(StatisticsUtility::getStatLogForList({1, 2, 2, 4}),
              (QList<QString> {"Total count:  4", "Mean:  2.25", "Median:  2", "Mode:  2", "Mode percentage:  50",
                               "Range:  3", "Lowest:  1", "Highest:  4"}));
    EXPECT_EQ(StatisticsUtility::getStatLogForList({5}),
              (QList<QString> {"Total count:  1", "Mean:  -1", "Median:  -1", "Mode:  -1", "Mode percentage:  -1",
                               "Range:  -1", "Lowest:  -1", "Highest:  -1"}));
}

} // namespace

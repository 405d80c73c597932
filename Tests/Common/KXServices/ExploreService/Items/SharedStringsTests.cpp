#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

// Kept texts and lists read as the values handed in, whether they are copied, changed or let go on many threads at
// once: a change detaches the copy and leaves the kept one, and every later share gets the kept value back.
TEST(SharedStrings, KeptTextsAndListsReadAsTheValuesAndChangeAlone)
{
    QString model = QStringLiteral("Camera Seventeen");
    KXExploreSharedStrings::share(model);
    EXPECT_EQ(model, QStringLiteral("Camera Seventeen"));
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(model.constData()[model.size()], QChar(0)) << "a kept text ends in a nul as any text does";
    const QChar* kept = model.constData();

    QStringList keywords {QStringLiteral("trip"), QStringLiteral("day 4")};
    KXExploreSharedStrings::share(keywords);
    EXPECT_EQ(keywords, QStringList({"trip", "day 4"}));

    std::vector<std::future<bool>> threads;
    for (int t = 0; t < 8; ++t)
        threads.push_back(std::async(std::launch::async, [] {
            bool same = true;
            for (int round = 0; round < 2000; ++round) {
                QString text = QStringLiteral("Camera Seventeen");
                KXExploreSharedStrings::share(text);
                QStringList list {QStringLiteral("trip"), QStringLiteral("day 4")};
                KXExploreSharedStrings::share(list);
                QStringList changed = list;
                changed.append(QStringLiteral("more"));
                changed[0].append(u'!');
                text.append(u'?');
                same = same && text == QStringLiteral("Camera Seventeen?") && list == QStringList({"trip", "day 4"})
                    && changed == QStringList({"trip!", "day 4", "more"});
            }
            return same;
        }));
    for (auto& thread : threads)
        EXPECT_TRUE(thread.get());
    QString again = QStringLiteral("Camera Seventeen");
    KXExploreSharedStrings::share(again);
    EXPECT_EQ(again, QStringLiteral("Camera Seventeen"));
    EXPECT_EQ(again.constData(), kept) << "the kept copy is handed out again";
}

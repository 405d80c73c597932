#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using View = KXExploreResultView;

/// Sorts the items, shuffled, by the columns through the ranks, ascending and descending, on one thread and several,
/// and expects the order that the comparers give.
void expectRanksSortAsTheComparers(const QList<KXExploreBaseItem*>& list, const QList<int>& columns, std::mt19937& rng,
                                   const std::string& what)
{
    const QMap<KXExploreKey, int> order;
    for (const bool ascending : {true, false})
        for (const int threads : {1, 8}) {
            const View::ItemComparer compare = [&](KXExploreBaseItem* a, KXExploreBaseItem* b) {
                return ascending ? View::itemComparerLessThan(a, b, columns, {}, order)
                                 : View::itemComparerGreaterThan(a, b, columns, {}, order);
            };
            QList<KXExploreBaseItem*> expected = list;
            std::shuffle(expected.begin(), expected.end(), rng);
            QList<KXExploreBaseItem*> sorted = expected;
            View::parallelSort(expected.begin(), expected.end(), compare, threads);
            ASSERT_EQ(View::sortByColumns(sorted, columns, {}, order, ascending, threads), 0);
            ASSERT_EQ(sorted, expected) << what << (ascending ? ", ascending, " : ", descending, ") << threads
                                        << " threads";
        }
}

} // namespace

// The sort's own text of a date is the one that the conversion gives, for every kind of date.
TEST(ItemOrder, ADatesSortTextIsItsConversionsText)
{
    const QDate day(2024, 2, 29);
    const QTime time(23, 59, 58, 7);
    for (const QDateTime& date :
         {QDateTime(day, time), QDateTime(day, time, Qt::UTC), QDateTime(day, time, Qt::OffsetFromUTC, 5400),
          QDateTime(day, time, QTimeZone("Europe/Paris")), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
          QDateTime(QDate(999, 12, 31), QTime(1, 2, 3)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
          QDateTime(QDate(10000, 1, 1), QTime(0, 0)), QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
          QDateTime(QDate(0, 1, 1), QTime(0, 0)), QDateTime(day, QTime()), QDateTime(),
          QDateTime::fromMSecsSinceEpoch(1'700'000'000'123), QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)})
        EXPECT_EQ(View::dateSortText(date), QVariant(date).toString()) << QVariant(date).toString().toStdString();
}

// Names whose first units alone can't order them: shared starts longer than a rank holds, units beyond Latin-1, nulls
// inside and at the end, empty names, and dates far beyond the epoch's reach of a rank, so that ties of the ranks are
// left to the full keys; ascending and descending, on one thread and several, against the comparers.
TEST(ItemOrder, RanksKeepTheComparersOrderWhereTheyTie)
{
    std::mt19937 rng(17);
    static const QString starts[] = {QString(),
                                     QStringLiteral("IMG_00"),
                                     QStringLiteral("IMG_0001_long"),
                                     QString::fromUtf16(u"\u00ff\u00fe"),
                                     QString::fromUtf16(u"\u0100\u00ff"),
                                     QString::fromUtf16(u"\u4e00\u4e01"),
                                     QString(QChar(0)),
                                     QStringLiteral("a")};
    std::vector<KXSharedPtrCpp<KXExploreFile>> items;
    QList<KXExploreBaseItem*> list;
    for (int i = 0; i < 5000; ++i) {
        auto item = KXAdopt(new KXExploreFile);
        QString name = starts[rng() % std::size(starts)];
        for (unsigned length = rng() % 4; length > 0; --length)
            name.append(QChar(char16_t(rng() % 3 == 0 ? rng() % 2 : (rng() % 2 ? 'b' : 0x3042))));
        item->setName(name);
        const int kind = int(rng() % 4);
        if (kind == 1)
            item->setCreationDate(QDateTime(QDate(2021, 3, 1).addDays(int(rng() % 3)), QTime(12, 0), Qt::UTC));
        else if (kind == 2)
            item->setCreationDate(QDateTime::fromMSecsSinceEpoch(
                (rng() % 2 ? 1 : -1) * ((qint64(1) << 61) + qint64(rng() % 3)), Qt::UTC));
        else if (kind == 3)
            item->setCreationDate(QDateTime(QDate(1990, 1, 1).addDays(int(rng() % 3)), QTime(8, 0)));
        item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
        list.append(item.get());
        items.push_back(std::move(item));
    }
    for (const QList<int>& columns :
         {QList<int> {View::kColumnName}, QList<int> {View::kColumnCreationDate, View::kColumnName}})
        ASSERT_NO_FATAL_FAILURE(
            expectRanksSortAsTheComparers(list, columns, rng, std::to_string(columns.size()) + " columns"));
}

// Dates of one zone, local or UTC, that tie to the second or the millisecond, and one of another year's width or none
// among them, sort by date and name as the comparers order them: ascending and descending, on one thread and several.
TEST(ItemOrder, DatesOfOneZoneSortAsTheComparersOrderThem)
{
    std::mt19937 rng(23);
    const auto local = [&rng] {
        return QDateTime(QDate(2019, 3, 30).addDays(int(rng() % 3)),
                         QTime(int(rng() % 24), int(rng() % 2), 0, int(rng() % 2)));
    };
    const auto utc = [&rng] {
        return QDateTime(QDate(2019, 3, 30).addDays(int(rng() % 3)), QTime(int(rng() % 3), 0, int(rng() % 2)), Qt::UTC);
    };
    struct Row {
        const char* what;
        std::function<QDateTime()> date;
        bool hasOdd;
        QDateTime odd; ///< What one item has instead.
    };
    const Row rows[] = {
        {"local", local, false, {}},
        {"UTC", utc, false, {}},
        {"local and a year beyond four digits", local, true, QDateTime(QDate(10000, 1, 1), QTime(0, 0))},
        {"UTC and a year before the first", utc, true, QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)},
        {"local and none", local, true, QDateTime()},
    };
    const QList<int> columns {View::kColumnCreationDate, View::kColumnName};
    for (const Row& row : rows) {
        std::vector<KXSharedPtrCpp<KXExploreFile>> items;
        QList<KXExploreBaseItem*> list;
        for (int i = 0; i < 3000; ++i) {
            auto item = KXAdopt(new KXExploreFile);
            item->setName(QStringLiteral("IMG_%1").arg(rng() % 50));
            item->setCreationDate(i == 1500 && row.hasOdd ? row.odd : row.date());
            item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
            list.append(item.get());
            items.push_back(std::move(item));
        }
        ASSERT_NO_FATAL_FAILURE(expectRanksSortAsTheComparers(list, columns, rng, row.what));
    }
}

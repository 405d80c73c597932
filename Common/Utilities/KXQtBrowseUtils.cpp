/*
 * Compares colour labels across languages, counts the contents of folders and turns named date
 * ranges into a start and an end.
 */
#include "Common/Utilities/KXQtBrowseUtils.h"

#include <QDir>

#include <algorithm>

bool KXQtBrowseUtils::colorsMatch(const QString& a, const QString& b)
{
    static constexpr std::pair<QStringView, QStringView> kTranslations[]
        = {{u"Red", u"Rot"},    {u"Red", u"Rouge"}, {u"Yellow", u"Gelb"}, {u"Yellow", u"jaune"},
           {u"Green", u"Grün"}, {u"Blue", u"Blau"}, {u"Blue", u"Bleu"},   {u"Purple", u"Lila"}};
    const auto matches = [&](QStringView x, QStringView y) { return a.compare(x, Qt::CaseInsensitive) == 0 && b == y; };
    // Each pair is tried both ways: "rot" matches "Red", but "Red" doesn't match "rot", as `b`
    // must be exact. Two translations, such as "Rot" and "Rouge", don't match each other.
    return a == b || std::ranges::any_of(kTranslations, [&](const auto& names) {
               return matches(names.first, names.second) || matches(names.second, names.first);
           });
}

void KXQtBrowseUtils::countFiles(const KXQtPath& path, int& files, int& folders, bool folderOnly)
{
    if (!path.exists()) {
        return;
    }
    ++(path.isFolder() ? folders : files);
    if (!path.isFolder() || folderOnly) {
        return;
    }
    // Leaving out links also keeps a link to a parent folder from recursing without end.
    const auto wanted = QDir::Files | QDir::AllDirs | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(path.path()).entryInfoList(wanted, QDir::Unsorted)) {
        if (entry.isDir()) {
            // The call counts the folder itself, so it isn't counted here.
            countFiles(KXQtPath(entry), files, folders, false);
        } else {
            ++files;
        }
    }
}

void KXQtBrowseUtils::dateEnumToDateRange(KXMetaDataDateRangeType range, QDateTime& start, QDateTime& end)
{
    const QDateTime now = QDateTime::currentDateTime();
    switch (range) {
    case kKXMetaDataDateRangeToday:
        start = now.date().startOfDay();
        end = now.date().endOfDay();
        break;
    case kKXMetaDataDateRangeLast7Days:
        // The range keeps the time of day: at 15:00 on 10 March it starts at 15:00 on 3 March.
        start = now.addDays(-7);
        end = now;
        break;
    case kKXMetaDataDateRangeLast30Days:
        start = now.addDays(-30);
        end = now;
        break;
    case kKXMetaDataDateRangeThisYear: {
        const int year = now.toUTC().date().year();
        start = QDate(year, 1, 1).startOfDay();
        end = QDate(year, 12, 31).endOfDay();
        break;
    }
    }
}

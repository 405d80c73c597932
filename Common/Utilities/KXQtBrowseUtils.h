#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QCoreApplication>
#include <QDateTime>

#include <utility>

enum KXMetaDataDateRangeType : int {
    kKXMetaDataDateRangeToday = 0,
    kKXMetaDataDateRangeLast7Days = 1,
    kKXMetaDataDateRangeLast30Days = 2,
    kKXMetaDataDateRangeThisYear = 3,
};

/// Small services for the host's file browser. Stateless.
class KXQtBrowseUtils {
    Q_DECLARE_TR_FUNCTIONS(KXQtBrowseUtils)

public:
    /// The English name that is stored, and the name to show.
    using ColorLabel = std::pair<QString, QString>;

    KXQtBrowseUtils() = delete;

    static ColorLabel colorRed() { return {"Red", tr("Red")}; }
    static ColorLabel colorYellow() { return {"Yellow", tr("Yellow")}; }
    static ColorLabel colorGreen() { return {"Green", tr("Green")}; }
    static ColorLabel colorBlue() { return {"Blue", tr("Blue")}; }
    static ColorLabel colorPurple() { return {"Purple", tr("Purple")}; }
    static ColorLabel colorNone() { return {"None", tr("None")}; }

    /// Whether two labels are the same, or one is a translation of the other. A translation may be in any case in `a`.
    static bool colorsMatch(const QString& a, const QString& b);

    /// Adds `path` and, unless `folderOnly`, all that is in it to the counts. Links and hidden items don't count.
    static void countFiles(const KXQtPath& path, int& files, int& folders, bool folderOnly);

    /// In local time. An unknown range leaves both outputs alone.
    static void dateEnumToDateRange(KXMetaDataDateRangeType range, QDateTime& start, QDateTime& end);

    static bool fileIsRaw(const KXQtPath& path) { return KXQtPath(path.path(), false).isRawPhoto(); }
};

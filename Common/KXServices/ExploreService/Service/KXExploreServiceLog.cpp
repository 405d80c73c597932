/*
 * Lets a line through when its level is 0 or less, or no higher than the catalog log level, and
 * formats timings: 1500000 ns gives "1.5".
 */
#include "Common/KXServices/ExploreService/Service/KXExploreServiceLog.h"

#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"

#include <QElapsedTimer>

bool KXExploreServiceLog::enabled(int level)
{
    return level <= 0 || *KXExplorePrivateUtils::logLevel() >= level;
}

void KXExploreServiceLog::write(int level, const QString& line)
{
    if (enabled(level))
        KXQtLog::write(KXExplorePrivateUtils::logParams(), line);
}

QString KXExploreServiceLog::elapsed(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'g');
}

#pragma once

#include <QString>

class QElapsedTimer;

/// The catalog service's lines in the catalog log. A line is written when the catalog log level is at least its own:
/// 0 always, 1 state changes, warnings and timings, 2 and 3 traces, 4 single-read timings.
namespace KXExploreServiceLog {

bool enabled(int level);
/// `line` brings its own line end where it wants one.
void write(int level, const QString& line);
/// The time since the timer started, in milliseconds, as the timing lines give it.
QString elapsed(const QElapsedTimer& timer);

} // namespace KXExploreServiceLog

/*
 * Logs a scope's time when its mark is destroyed, under an atomic switch that the whole process
 * shares.
 */
#include "Platform/Core/KXPerfMark.h"

#include "Platform/Core/KXLog.h"

#include <QCoreApplication>

#include <atomic>

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;

std::atomic<bool> sEnabled;

} // namespace

KXPerfMark::~KXPerfMark()
{
    // The timer runs only if marks were active at construction, so switching them off midway still
    // logs.
    if (mTimer.isValid())
        KXLogUTF8("%s: %.3f ms", mText.c_str(), double(mTimer.nsecsElapsed()) / kNanosecondsPerMillisecond);
}

void KXPerfMark::setEnabled(bool enabled)
{
    sEnabled = enabled;
}

bool KXPerfMark::enabled()
{
    return sEnabled;
}

bool KXPerfMark::enabledCmdLine()
{
    static const bool given = QCoreApplication::instance() && QCoreApplication::arguments().contains("--perf-mark");
    return given;
}

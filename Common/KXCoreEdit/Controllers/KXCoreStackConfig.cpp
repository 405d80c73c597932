/*
 * Runs the collected operations in the order they were added, then finalizes them in a second pass
 * that starts only if the first ended without error. mError links the two passes: a failed
 * operation or progress update stops the rest. On the display each operation fills an equal share
 * of one stage, and its own progress is scaled into that share.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

/// Each operation owns this many steps of the run's display stage.
constexpr int kStepsPerOp = 1000;

QString configuringText()
{
    return QCoreApplication::translate("KXCoreStackConfig", "Configuring");
}

// For example, "Sky" with step 2 and count 5 gives "Configuring - Sky (2 of 5)" when untranslated.
QString stageText(const QString& what, int step, int count)
{
    return QString("%1 - %2 (%3 of %4)").arg(configuringText(), what).arg(step).arg(count);
}

/// A title without its trailing ellipsis, three dots or the one character.
QString trimmedTitle(QString title)
{
    if (title.endsWith(QLatin1String("...")))
        title.chop(3);
    else if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    return title;
}

} // namespace

KXCoreStackConfig::KXCoreStackConfig() = default;
KXCoreStackConfig::~KXCoreStackConfig() = default;

void KXCoreStackConfig::setChangeMsg(KXCoreStackChangeMsg* message)
{
    mChangeMsg = KXSharedPtrC<KXCoreStackChangeMsg>::retain(message);
}

int KXCoreStackConfig::addOp(KXCoreStackConfigOp* op)
{
    KX_REQUIRE(op, kKXErrBadParam);
    mOps.push_back(KXSharedPtrCpp<KXCoreStackConfigOp>::retain(op));
    return kKXNoError;
}

bool KXCoreStackConfig::hasRetouchJob() const
{
    return std::any_of(mOps.begin(), mOps.end(), [](const auto& op) { return op->isRetouchJob(); });
}

int KXCoreStackConfig::apply()
{
    applyOps();
    if (mError == kKXNoError) {
        for (const auto& op : mOps) {
            op->setChangeMsg(mChangeMsg.get());
            mError = op->finalize();
            if (mError != kKXNoError)
                break;
        }
    }
    // Drops the references after a failure too, so no operation is carried into the next apply.
    mOps.clear();
    return mError;
}

void KXCoreStackConfig::applyOps()
{
    const int count = int(mOps.size());
    __KXProgress* display = mDisplayProgress.get();
    // An empty run opens no stage, and the same flag decides whether one is closed at the end.
    const bool showing = display && count >= 1;
    int counter = 1;
    int base = 0;
    if (showing)
        mError = KXProgressDoProgressBeginStage(display, 0, configuringText(), int64_t(count) * kStepsPerOp);

    for (const auto& op : mOps) {
        bool reported = false;
        // Catches a stage that failed to begin and an error from the update after the previous
        // operation.
        if (mError != kKXNoError) {
            op->setDisplayProgressCB({});
            break;
        }
        QString text;
        if (showing) {
            text = stageText(trimmedTitle(op->title()), counter, count);
            KXProgressSetStageName(display, text);
            mError = KXProgressDoProgressUpdateStage(display, base);
            // The callback refers to this iteration's `reported`, so it must be cleared before the
            // iteration ends, as is done right after run.
            op->setDisplayProgressCB([display, &reported, base](const QString& stage, int current, int steps) {
                reported = true;
                const int shown = std::min(current + 1, steps);
                // With base 1000, current 2 of 4 steps gives 1000 + 2000 / 4 = 1500, shown as 3 of
                // 4; multiplying first keeps the integer division from giving 0.
                const int value = base + (steps > 0 ? current * kStepsPerOp / steps : 0);
                KXProgressSetStageName(display, stageText(stage, shown, steps));
                return KXProgressDoProgressUpdateStage(display, value);
            });
        } else {
            op->setDisplayProgressCB({});
        }
        if (mError != kKXNoError) {
            op->setDisplayProgressCB({});
            break;
        }
        op->setProgress(mProgress.get());
        op->setScaleFactor(mScaleFactor);
        op->setCache(mCache);
        op->setChangeMsg(mChangeMsg.get());
        mError = op->run();
        op->setDisplayProgressCB({});
        if (mError != kKXNoError)
            break;
        if (showing) {
            ++counter;
            base += kStepsPerOp;
            // An operation that never reported still has to fill its share, so the stage moves to
            // the end of it under the operation's own title.
            if (!reported) {
                KXProgressSetStageName(display, text);
                mError = KXProgressDoProgressUpdateStage(display, base);
            }
        }
    }
    if (showing)
        KXProgressDoProgressEndStage(display);
}

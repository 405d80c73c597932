#pragma once

#include <QElapsedTimer>

#include <string>

/// Logs how long its scope took, while performance marks are switched on. Otherwise it costs one test.
class KXPerfMark {
public:
    /// `makeText` returns the mark's text, and is only called when the mark is recorded.
    template <class MakeText>
    explicit KXPerfMark(MakeText makeText)
    {
        if (isActive()) {
            mText = makeText();
            mTimer.start();
        }
    }
    ~KXPerfMark();
    Q_DISABLE_COPY_MOVE(KXPerfMark)

    /// 0 for a mark that isn't recorded.
    qint64 elapsedMilliseconds() const { return mTimer.isValid() ? mTimer.elapsed() : 0; }

    static void setEnabled(bool enabled);
    static bool enabled();
    /// Whether the program was started with "--perf-mark".
    static bool enabledCmdLine();
    static bool isActive() { return enabled() || enabledCmdLine(); }

private:
    std::string mText;
    QElapsedTimer mTimer;
};

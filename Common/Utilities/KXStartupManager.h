#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct __KXProgress;

enum KXStartupTimingPhase : int {
    kKXStartupTimingPhaseStartup = 0,
    kKXStartupTimingPhaseShutdown = 1,
};

/// Where a step's functions run. Only bit 0 counts.
enum KXStartupStepFlag : int {
    kKXStartupStepFlagNone = 0,       ///< On the manager's thread.
    kKXStartupStepFlagThreadPool = 1, ///< On Qt's global thread pool.
};

/// What the signals report of one step.
struct KXStartupStepTiming {
    QString name;
    int64_t elapsedMs = 0; ///< 0 while starting.
    int code = 0;          ///< The function's result; 0 while starting.
};

Q_DECLARE_METATYPE(KXStartupTimingPhase)
Q_DECLARE_METATYPE(KXStartupStepTiming)

/// Runs the application's start-up as named steps, one at a time, and stops the started ones in reverse order when
/// the application quits. The first failing step ends the start-up and the application, with its code.
class KXStartupManager : public QObject {
    Q_OBJECT

public:
    struct Step {
        QString name;
        KXStartupStepFlag flags = kKXStartupStepFlagNone;
        std::function<int(__KXProgress*)> start;
        std::function<int(__KXProgress*)> stop; ///< Empty without a stop function.
    };

    KXStartupManager();

    /// `start` must be set; `stop` may be empty. Steps run in the order in which they are added.
    void addStep(const QString& name, KXStartupStepFlag flags, std::function<int()> start, std::function<int()> stop);
    /// Begins the run once; the outcome comes through the signals and `startupError`.
    void startup();
    int startupError() const { return mError; }
    /// Stops the started steps, last first, and returns when the last is done. Once.
    void shutdown();

signals:
    void stepStarting(KXStartupTimingPhase inPhase, const KXStartupStepTiming& inStep);
    void stepFinished(KXStartupTimingPhase inPhase, const KXStartupStepTiming& inStep);
    void shutdownCompleted();

private slots:
    void startNextStep();
    void shutdownNextStep();

private:
    void addStep(Step step);
    /// The end of a start function, on the manager's thread.
    void startFinished(const Step& step, std::size_t index, int64_t t0, int code, bool fromPool);
    void handleStepFailure(const Step& step, int64_t elapsed, int code);
    static KXStartupStepTiming createStepTiming(const Step& step, int64_t elapsed, int code);

    std::vector<Step> mSteps;
    std::size_t mNextStep = 0;
    std::size_t mStartedCount = 0;
    int mError = 0;
    bool mStartupBegun = false;
    bool mStartupEnded = false;
    bool mShutdownBegun = false;
    bool mShutdownEnded = false;
    bool mStepOnPool = false; // a start function runs on the pool; the shutdown walk waits for it
    QMetaObject::Connection mQuitConnection;
};

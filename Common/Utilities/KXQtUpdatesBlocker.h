#pragma once

class QWidget;

/// Keeps a widget from repainting while the blocker lives, then puts back the state that it found.
class KXQtUpdatesBlocker {
public:
    enum BlockingMode : int { kBlockUpdates = 0, kBlockUpdatesAndHide = 1 };

    explicit KXQtUpdatesBlocker(QWidget* widget, BlockingMode mode = kBlockUpdates);
    KXQtUpdatesBlocker(const KXQtUpdatesBlocker&) = default;
    KXQtUpdatesBlocker& operator=(const KXQtUpdatesBlocker&) = default;
    virtual ~KXQtUpdatesBlocker();

private:
    QWidget* mWidget;
    BlockingMode mMode;
    bool mWereUpdatesEnabled;
    bool mWasVisible;
};

#include "Common/Utilities/KXQtUpdatesBlocker.h"

#include <QWidget>

KXQtUpdatesBlocker::KXQtUpdatesBlocker(QWidget* widget, BlockingMode mode)
    : mWidget(widget)
    , mMode(mode)
    , mWereUpdatesEnabled(widget->updatesEnabled())
    , mWasVisible(widget->isVisible())
{
    mWidget->setUpdatesEnabled(false);
    if (mMode == kBlockUpdatesAndHide) {
        mWidget->setVisible(false);
    }
}

KXQtUpdatesBlocker::~KXQtUpdatesBlocker()
{
    if (mMode == kBlockUpdatesAndHide) {
        mWidget->setVisible(mWasVisible);
    }
    mWidget->setUpdatesEnabled(mWereUpdatesEnabled);
}

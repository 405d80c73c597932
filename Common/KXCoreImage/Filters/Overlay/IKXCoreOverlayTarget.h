#pragma once

#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

class IKXCoreStackCtrlr;

/// What the gradient and portrait overlays read of the bundle that they draw for: its stack controller, which maps its
/// points into the view, and its gradient models. The bundles lie above the filters and implement it. The thread that
/// edits the stack only; everything is lent.
class IKXCoreOverlayTarget {
public:
    virtual IKXCoreStackCtrlr* stackCtrlr() const = 0;
    virtual int bugCount() const = 0;
    virtual __KXPreviewBugModel* bugModelAtIndex(int index) const = 0;
    /// -1 for a model that the bundle doesn't hold.
    virtual int indexOfBug(__KXPreviewBugModel* model) const = 0;
    virtual __KXPreviewBugModel* selectedBug() const = 0;

protected:
    ~IKXCoreOverlayTarget() = default;
};

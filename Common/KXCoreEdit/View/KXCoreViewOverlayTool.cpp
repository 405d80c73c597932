/*
 * Stores each mouse event's position as the tool's centre, and the button state, before passing
 * the event to the base layer, so code reached from the base handler already sees the new values.
 */
#include "Common/KXCoreEdit/View/KXCoreViewOverlayTool.h"

#include <QMouseEvent>

void KXCoreViewOverlayTool::mousePressEvent(QMouseEvent* event)
{
    mCenter = {float(event->position().x()), float(event->position().y())};
    mMouseDown = true;
    KXCoreViewLayer::mousePressEvent(event);
}

void KXCoreViewOverlayTool::mouseMoveEvent(QMouseEvent* event)
{
    mCenter = {float(event->position().x()), float(event->position().y())};
    KXCoreViewLayer::mouseMoveEvent(event);
}

void KXCoreViewOverlayTool::mouseReleaseEvent(QMouseEvent* event)
{
    mCenter = {float(event->position().x()), float(event->position().y())};
    mMouseDown = false;
    KXCoreViewLayer::mouseReleaseEvent(event);
}

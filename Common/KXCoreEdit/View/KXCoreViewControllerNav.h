#pragma once

#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreEdit/View/KXCoreViewLayer.h"

/// What the host learns from the navigator.
class IKXCoreViewControllerNavDelegate {
public:
    virtual ~IKXCoreViewControllerNavDelegate() = default;
    virtual void dataProviderChanged(KXCoreViewDataProvider* provider, bool flag) = 0;
    virtual void needsImage() = 0;
    virtual void displayProfileNameChanged(const QString& name) = 0;
};

/// The navigator's rectangle, drawn over the whole photo while the navigator shows it at or below 100 %.
class KXCoreViewOverlayNavigator : public KXCoreViewLayer {
public:
    /// In the navigator's world coordinates.
    void setRect(_KXRectF rect) { mRect = rect; }
    _KXRectF rect() const { return mRect; }
    void onUpdateOverlayImage(KXCoreImage* image) override;

private:
    _KXRectF mRect {0, 0, 0, 0};
};

/// The controller of the navigator: a second canvas that shows the whole photo at fit with a rectangle where the main
/// canvas looks. It takes the main view's region through `onROIChangedRI` and reports drags of the rectangle as
/// `viewCenterChangedRI`; the host connects them to the main controller's `roiChangedRI` and `panToRI`. GUI thread.
class KXCoreViewControllerNav : public KXCoreViewController {
    Q_OBJECT

public:
    enum Mode : uint32_t {
        kModeNone = 0,  ///< Shows nothing.
        kModePhoto = 1, ///< The photo at fit and the rectangle.
    };

    KXCoreViewControllerNav();
    ~KXCoreViewControllerNav() override;

    void setDataProvider(KXCoreViewDataProvider* provider, bool flag = false) override;
    void setView(KXCoreView* view) override;
    void setNeedsDisplay(bool isAsync) override;
    int setNeedsImage(KXCoreViewUpdateInfo* info) override;
    int activate(bool isAsync) override;
    int activate() override;
    void deactivate() override;
    void setDisplayProfileName(const QString& name) override;
    void viewWillResize(float width, float height) override;
    void devicePixelRatioChanged() override;

    void setParentCtrlr(KXCoreViewController* parent) { mParentCtrlr = parent; }
    void setDelegate(IKXCoreViewControllerNavDelegate* delegate) { mDelegate = delegate; }
    void setMode(Mode mode);
    Mode mode() const { return mMode; }
    void setNeedsImageDelegate();
    KXCoreViewOverlayNavigator* navLayer() const { return mNavLayer.get(); }
    _KXRectF navRectRI() const { return mNavRectRI; }

public slots:
    void onROIChangedRI(_KXRectF inRectRI);

protected:
    void activateCommon();
    void setViewMagImpl(float mag);
    int createDataProviderImage(float mag, KXCoreImage*& image);
    void updateNavRect(_KXRectF rectRI);
    _KXPointF mouseToWorldRI(QPoint position);
    void handleMouseDownNav(QMouseEvent* event);
    void handleMouseMoveNav(QMouseEvent* event);
    void handleMouseUpNav(QMouseEvent* event);

private:
    KXSharedPtrCpp<KXCoreViewOverlayNavigator> mNavLayer;
    bool mNavMouseDown = false;
    bool mNavLayerInstalled = false;
    Mode mMode = kModeNone;
    KXCoreViewController* mParentCtrlr = nullptr;          ///< Not owned.
    IKXCoreViewControllerNavDelegate* mDelegate = nullptr; ///< Not owned.
    _KXRectF mNavRectRI {0, 0, 0, 0};
};

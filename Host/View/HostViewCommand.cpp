#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Host/HostCommand.h"
#include "Host/HostDocument.h"
#include "Host/HostFilterChain.h"
#include "Host/HostOutputGuard.h"
#include "Platform/Core/KXProduct.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <memory>

// `kxhost view` opens a photo as a document with its saved settings on the canvas in a window. The keys: + and - step
// through the zoom stops, 0 fits, 1 shows 100 %, the arrows pan. With --screenshot it writes the first complete frame
// and exits.

namespace {

/// How often the window looks for a stop.
constexpr int kStopTurnMs = 50;

QSize parseSize(const QString& text)
{
    const QStringList parts = text.split('x');
    bool okW = false, okH = false;
    const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    if (!okW || !okH || w < 1 || h < 1 || w > 16384 || h > 16384)
        throw HostError {QString("bad --size \"%1\": expected WxH, such as 800x600").arg(text)};
    return {w, h};
}

QPointF parsePan(const QString& text)
{
    const QStringList parts = text.split(',');
    bool okX = false, okY = false;
    const double x = parts.size() == 2 ? parts[0].toDouble(&okX) : 0;
    const double y = parts.size() == 2 ? parts[1].toDouble(&okY) : 0;
    if (!okX || !okY)
        throw HostError {QString("bad --pan \"%1\": expected X,Y in pixels").arg(text)};
    return {x, y};
}

float parseZoom(const QString& text)
{
    if (text == "fit")
        return 0;
    bool ok = false;
    const float zoom = text.toFloat(&ok);
    if (!ok || zoom <= 0 || zoom > 64)
        throw HostError {QString("bad --zoom \"%1\": expected fit or a magnification such as 0.5 or 2").arg(text)};
    return zoom;
}

void handleKey(KXCoreViewController& controller, QKeyEvent* event)
{
    constexpr float kPanStep = 50;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: controller.zoomIn(true); break;
    case Qt::Key_Minus: controller.zoomOut(true); break;
    case Qt::Key_0: controller.zoomToFit(false); break;
    case Qt::Key_1: controller.zoomToMag(1, false); break;
    case Qt::Key_Left: controller.panBy(kPanStep, 0); break;
    case Qt::Key_Right: controller.panBy(-kPanStep, 0); break;
    case Qt::Key_Up: controller.panBy(0, kPanStep); break;
    case Qt::Key_Down: controller.panBy(0, -kPanStep); break;
    case Qt::Key_Escape:
    case Qt::Key_Q: QApplication::quit(); break;
    default: break;
    }
}

void view(HostArguments& arguments, __KXProgress* progress)
{
    const QSize size = parseSize(arguments.takeValue("--size").value_or("800x600"));
    const float zoom = parseZoom(arguments.takeValue("--zoom").value_or("fit"));
    const QPointF pan = parsePan(arguments.takeValue("--pan").value_or("0,0"));
    const std::optional<QString> screenshot = arguments.takeValue("--screenshot");
    const QString in = arguments.takeOperand();
    arguments.finish();
    if (screenshot) {
        hostRefuseInputAsOutput(*screenshot, {{"IN", in}});
        hostCheckOutput(*screenshot);
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw HostError {"cannot open a window here"};

    KXGPUDeviceMgr::ensureDefaultEngine();
    hostCheck(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}), "cannot start the GPU");
    // On a display the Vulkan instance is the window system's, which the application takes down with it: the devices
    // made on it end first, whichever way the command ends, once the document and the canvas let their pictures go.
    const std::unique_ptr<void, void (*)(void*)> devices(reinterpret_cast<void*>(1), [](void*) {
        KXCorePixelCreator::sharedInstance()->shutdown();
        KXGPUDeviceMgr::shutdown();
    });
    hostCheck(KXCorePixelCreator::sharedInstance()->startup(), "cannot start the renderer");
    // The saved settings are read once; the service stops before the window opens.
    const KXSharedPtrCpp<PCStackDocCtrlr> document = [&] {
        HostPhotoSettings settings(in);
        return hostOpenDocument(in, settings, false, false, progress);
    }();

    int status = kKXNoError;
    {
        const auto canvas = KXMakeShared<KXCoreView>();
        canvas->setWindowTitle(QString("kxhost view %1").arg(in));
        canvas->resize(size);
        const auto failed = std::make_shared<bool>(false);
        QObject::connect(canvas.get(), &KXRhiWidget::renderFailed, [failed] { *failed = true; });
        const auto controller = KXMakeShared<KXCoreViewController>();
        // One render per request, so that the first complete frame is the finished one.
        controller->enableFastPreview(!screenshot);
        controller->setView(canvas.get());
        controller->setDataProvider(document.get());
        QObject::connect(controller.get(), &KXCoreViewController::keyPressEventSignal,
                         [&](QKeyEvent* event) { handleKey(*controller, event); });
        controller->activate();
        if (zoom > 0)
            controller->zoomToMag(zoom, false);
        if (!pan.isNull())
            controller->panBy(float(pan.x() * canvas->devicePixelRatio()), float(pan.y() * canvas->devicePixelRatio()));
        canvas->show();

        if (!screenshot) {
            // A stop closes the window, as Q does.
            QTimer stop;
            QObject::connect(&stop, &QTimer::timeout, [progress] {
                if (KXProgressGetCancel(progress))
                    QApplication::quit();
            });
            stop.start(kStopTurnMs);
            status = QApplication::exec();
        } else {
            // The first frame makes the canvas's GPU resources; the request after it is the one to wait for.
            if (canvas->grabFramebuffer().isNull() || *failed)
                throw HostError {"cannot draw the canvas: no Vulkan on this display"};
            // Jobs that outlive this request may still call back: the flag is shared, not borrowed.
            const auto done = std::make_shared<bool>(false);
            KXCoreViewUpdateInfo info;
            info.isAsync = true;
            info.didCompleteJobCallback = [done](_KXCoreRenderJobParams) { *done = true; };
            hostCheck(controller->setNeedsImage(&info), "cannot render IN");
            const KXStopwatch stopwatch;
            while (!*done || canvas->renderer().isRenderStageBusy() || canvas->renderer().renderQueueSize() > 0) {
                hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot render IN");
                if (stopwatch.ElapsedSeconds() > 120)
                    throw HostError {"cannot render IN: the canvas gave no frame in two minutes"};
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            const QImage frame = canvas->grabFramebuffer();
            if (frame.isNull())
                throw HostError {"cannot draw the canvas"};
            const QImage opaque = frame.convertToFormat(QImage::Format_RGB32);
            const KXImagePtr pixels = KXImagePtr::adopt(KXQtImageUtils::createKXImageFromQImage(opaque));
            hostWritePicture(pixels.get(), *screenshot, 8);
        }
        controller->deactivate();
        canvas->shutdown();
    }
    KXCorePixelCreator::sharedInstance()->shutdown();
    if (status != 0)
        throw HostError {QString("the window ended with %1").arg(status)};
    // A window that a stop closed ends the command as stopped.
    hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "the window was closed");
}

const HostCommand kView {
    "view", "IN [--size WxH] [--zoom fit|Z] [--pan X,Y] [--screenshot OUT]",
    "opens IN as a document with its saved settings on the canvas in a window; --screenshot writes its first complete "
    "frame to OUT and exits",
    view};

} // namespace

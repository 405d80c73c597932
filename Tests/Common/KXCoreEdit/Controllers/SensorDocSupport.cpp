/*
 * Opens a photo as a document with its sensor data, and builds a document controller over such a
 * document with the GPU turned off.
 */
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/TestSupport.h"

KXSharedPtrC<__KXDoc> openDocWithSensorData(const QString& path)
{
    KXSharedPtrC<__KXDoc> doc;
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()));
    return doc;
}

int buildPCDocCtrlr(__KXDoc* doc, int threads, KXSharedPtrCpp<KXCoreStackDocCtrlr>& docCtrlr, __KXProgress* progress)
{
    KXCoreStackDocBuilder builder;
    builder.setUseGPU(false);
    if (const int status = builder.loadDoc(doc, nullptr, threads, false, false, false, progress); status != kKXNoError)
        return status;
    PCStackDocCtrlr* made = nullptr;
    const int status = builder.createDocCtrlr(made);
    // The controller is adopted even when createDocCtrlr fails, so docCtrlr is replaced either
    // way; a failed load returns earlier and leaves it untouched.
    docCtrlr = KXSharedPtrCpp<KXCoreStackDocCtrlr>::adopt(made);
    return status;
}

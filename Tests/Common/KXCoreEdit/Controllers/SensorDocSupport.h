#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Platform/Document/KXDoc.h"

#include <QString>

struct __KXProgress;

/// A photo file opened as a document with its sensor data, as the editing road opens it; null, and a failure of the
/// test, where it doesn't open.
KXSharedPtrC<__KXDoc> openDocWithSensorData(const QString& path);

/// The document controller of `doc` built on the CPU with a PC stack on each layer, loaded with `threads`.
int buildPCDocCtrlr(__KXDoc* doc, int threads, KXSharedPtrCpp<KXCoreStackDocCtrlr>& docCtrlr,
                    __KXProgress* progress = nullptr);

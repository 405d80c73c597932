#pragma once

#include "Platform/Core/KXSharedPtr.h"

class KXCoreStackBundle;
class KXCoreStackCtrlr;
class KXCoreStackGroup;
class KXCoreStackLayer;

/// The current editing target of a document: a bundle, the layer it belongs to and the stack controller that holds
/// it. A value that holds a reference on each.
class KXCoreStackTarget {
public:
    KXCoreStackTarget();
    KXCoreStackTarget(const KXCoreStackTarget& other);
    KXCoreStackTarget& operator=(const KXCoreStackTarget& other);
    virtual ~KXCoreStackTarget();

    KXCoreStackBundle* bundle() const { return mBundle; }
    void setBundle(KXCoreStackBundle* bundle);
    KXCoreStackLayer* layer() const { return mLayer; }
    void setLayer(KXCoreStackLayer* layer);
    KXCoreStackCtrlr* stackCtrlr() const { return mStackCtrlr; }
    void setStackCtrlr(KXCoreStackCtrlr* ctrlr);
    /// The group that holds the bundle, or null.
    KXCoreStackGroup* group() const;

private:
    KXSharedPtrCpp<KXCoreStackBundle> mBundle;
    KXSharedPtrCpp<KXCoreStackLayer> mLayer;
    KXSharedPtrCpp<KXCoreStackCtrlr> mStackCtrlr;
};

#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QThread>

struct __KXProgress;

/// The cataloger: the thread that brings new and changed files into the catalog. It is not part of this library yet.
class KXExploreCatalog : public QThread, public CBaseCore {
public:
    /// Prepares the queue of work before the thread starts.
    int initialize(__KXProgress* progress);
};

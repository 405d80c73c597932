#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Rawlix/Lens/KXRawDistort.h"

#include <mutex>

/// A lens's distortion model, shared by a distortion stage and its copies. It is built on the thread that builds the
/// image graph; renders only read it, except for the inverse table, which the first forward mapping builds under
/// `inverseMutex`.
class KXCoreDistort final : public CBaseCore {
public:
    KXRawDistort model;
    std::mutex inverseMutex;
};

/*
 * Holds the process's one answerer in an atomic pointer; the release store publishes it complete
 * to the acquire load.
 */
#include "Common/KXServices/ImageCache/IKXOpenDocumentPhotos.h"

#include <atomic>

namespace {
std::atomic<IKXOpenDocumentPhotos*> sPhotos {nullptr};
} // namespace

IKXOpenDocumentPhotos* IKXOpenDocumentPhotos::instance()
{
    return sPhotos.load(std::memory_order_acquire);
}

void IKXOpenDocumentPhotos::setInstance(IKXOpenDocumentPhotos* photos)
{
    sPhotos.store(photos, std::memory_order_release);
}

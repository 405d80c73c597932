/*
 * Holds one borrowed pointer to the registered implementation, which both creation and the deleter
 * look up afresh on each call.
 */
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"

#include <atomic>

namespace {
std::atomic<IKXCloudPhotoBuilder*> sBuilders {nullptr};
} // namespace

IKXCloudPhotoBuilder* IKXCloudPhotoBuilder::instance()
{
    return sBuilders.load(std::memory_order_acquire);
}

void IKXCloudPhotoBuilder::setInstance(IKXCloudPhotoBuilder* builders)
{
    // Pairs with the acquire load: a thread that sees the pointer also sees the object fully
    // constructed.
    sBuilders.store(builders, std::memory_order_release);
}

KXQtPhotoBuilder* IKXCloudPhotoBuilder::create()
{
    IKXCloudPhotoBuilder* builders = instance();
    return builders ? builders->make() : nullptr;
}

void KXCloudPhotoBuilderDeleter::operator()(KXQtPhotoBuilder* builder) const
{
    // The builder's type is incomplete here, so a plain delete couldn't run its destructor.
    if (IKXCloudPhotoBuilder* builders = IKXCloudPhotoBuilder::instance(); builder && builders)
        builders->destroy(builder);
}

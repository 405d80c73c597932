#pragma once

#include "Platform/Core/CBaseCore.h"

#include <vector>

/// A bus that hands batches of messages of type `Message` to its listeners on a thread of its own.
template <class Message>
class KXMessageBus {
public:
    template <class Delivered>
    class IKXMessageBusListener : public CBaseCore {
    public:
        /// Called on the bus's thread.
        virtual void message(const std::vector<Delivered>& messages) = 0;
    };
    using Listener = IKXMessageBusListener<Message>;
};

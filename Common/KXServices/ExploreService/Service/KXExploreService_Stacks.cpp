/*
 * Finds, edits and queries the stacks that group items of a folder. A stack is not recorded on its
 * members, so findStack goes from an item to its parent and tries the stacks among the parent's
 * children; removal and the membership queries all rest on it. Adding and removing change a copy
 * of the stack under its lock and then pass it to update, which saves and announces it.
 * removeFromStack fills in the params that addToStack needs to undo it.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

#include <algorithm>

// The stack operations hold the service lock shared for their whole run: a stack names its members by guid, and
// turning those into keys reads the catalog while the stack is locked, which the order of locks allows only to a
// thread that holds the service lock already.

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
using StackPtr = KXSharedPtrCpp<KXExploreStack>;

/// Numbers the guids from 0 in list order.
QMap<QString, int> renumbered(const QList<QString>& guids)
{
    // A guid listed twice keeps its later place, as the map holds one entry per guid: [a, b, a]
    // gives a 2 and b 1.
    QMap<QString, int> order;
    for (int index = 0; index < guids.size(); ++index)
        order.insert(guids[index], index);
    return order;
}

} // namespace

// Expects the caller to hold the service lock. The guid is filled in as soon as the item is read,
// even if no stack turns up, and an item without a valid parent is simply not stacked. The cost
// grows with the number of stacks in the folder, since they are read one after another until one
// contains the item.
int KXExploreService::findStack(const KXExploreKey& item, KXSharedPtrCpp<KXExploreStack>& stack, QString& guid)
{
    stack.reset();
    guid.clear();
    KX_REQUIRE(item.isValid(), kKXErrBadParam);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(item, kExploreReadDefault, raw));
    const auto member = ItemPtr::adopt(raw);
    if (!member)
        return kKXNoError;
    KXExploreKey parentKey;
    {
        const KXExploreItemLocker locker(member.get());
        parentKey = member->parent();
        guid = member->guid();
    }
    if (!parentKey.isValid())
        return kKXNoError;
    KX_TRY(readCopy(parentKey, kExploreReadDefault, raw));
    const auto parent = ItemPtr::adopt(raw);
    if (!parent)
        return kKXNoError;
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker locker(parent.get());
        parent->getChildren(children);
    }
    int status = kKXNoError;
    for (const KXExploreKey& child : children) {
        if (!isKeyStackType(child))
            continue;
        status = readCopy(child, kExploreReadDefault, raw);
        auto candidate = ItemPtr::adopt(raw);
        // A stack that cannot be read is logged and passed over, so that one bad record does not
        // hide the item's real stack further on.
        if (status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        auto* cast = dynamic_cast<KXExploreStack*>(candidate.get());
        if (!cast)
            continue;
        std::vector<KXExploreKey> members;
        {
            // The members are copied out, so the comparison runs without the stack's lock.
            const KXExploreItemLocker locker(cast);
            cast->getChildren(members);
        }
        if (std::any_of(members.begin(), members.end(),
                        [&item](const KXExploreKey& key) { return key.compare(item); })) {
            // detach hands the candidate's reference over to the result; adopting without it would
            // release the same reference twice.
            stack = StackPtr::adopt(static_cast<KXExploreStack*>(candidate.detach()));
            return kKXNoError;
        }
    }
    return status;
}

// Inserts the item into the stack named in params. A missing stack is a success with nothing done,
// but a key that leads to something other than a stack is an error.
int KXExploreService::addToStack(const KXExploreKey& item, t_KXExploreStackOpParams& params)
{
    const SharedLock lock(this);
    KX_REQUIRE(item.isValid(), kKXErrBadParam);
    QString guid;
    KX_TRY(guidForKey(item, kExploreReadDefault, guid));
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(params.stack, kExploreReadDefault, raw));
    const auto read = ItemPtr::adopt(raw);
    if (!read)
        return kKXNoError;
    auto* stack = dynamic_cast<KXExploreStack*>(read.get());
    KX_REQUIRE(stack, kKXErrBadParam);
    {
        const KXExploreItemLocker locker(stack);
        QMap<QString, int> order;
        stack->getChildrenOrder(order);
        QList<QString> guids = KXExploreUtils::createOrderedList(order);
        // A negative index means the end, and one past the end is cut back to it: in a stack of
        // three, both -1 and 7 insert at 3, while 1 puts the item second.
        const qsizetype at = params.index < 0 ? guids.size() : std::min<qsizetype>(params.index, guids.size());
        guids.insert(at, guid);
        // The order and the membership are kept separately in the stack, so both must be changed
        // under the same lock, or the two would disagree about the new guid.
        stack->setChildrenOrder(renumbered(guids));
        stack->addItem(guid);
    }
    KX_TRY(update(stack, 0, nullptr, QStringLiteral("addToStack")));
    return kKXNoError;
}

// Takes the item out of whichever stack holds it, and does nothing if there is none.
int KXExploreService::removeFromStack(const KXExploreKey& item, t_KXExploreStackOpParams& params)
{
    const SharedLock lock(this);
    StackPtr found;
    QString guid;
    KX_TRY(findStack(item, found, guid));
    if (!found)
        return kKXNoError;
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(found->id(), kExploreReadDefault, raw));
    const auto read = ItemPtr::adopt(raw);
    auto* stack = dynamic_cast<KXExploreStack*>(read.get());
    if (!stack)
        return kKXNoError;
    {
        const KXExploreItemLocker locker(stack);
        QMap<QString, int> order;
        stack->getChildrenOrder(order);
        QList<QString> guids = KXExploreUtils::createOrderedList(order);
        params.stack = stack->id();
        // The old place is noted before the guid is removed. Taking b out of a, b, c reports 1,
        // and addToStack with these params puts it back between a and c. If the order did not list
        // the guid the index is -1, which addToStack reads as the end.
        params.index = static_cast<int>(guids.indexOf(guid));
        guids.removeAll(guid);
        stack->setChildrenOrder(renumbered(guids));
        stack->removeItem(guid);
    }
    KX_TRY(update(stack, 0, nullptr, QStringLiteral("removeFromStack")));
    return kKXNoError;
}

// The output key is written only when a stack is found, so a caller should clear it beforehand to
// recognise an item that is not stacked.
int KXExploreService::stackForItem(const KXExploreKey& item, KXExploreKey& stack)
{
    const SharedLock lock(this);
    StackPtr found;
    QString guid;
    const int status = findStack(item, found, guid);
    if (found)
        stack = found->id();
    return status;
}

int KXExploreService::isStacked(const KXExploreKey& item, bool& stacked)
{
    stacked = false;
    const SharedLock lock(this);
    StackPtr found;
    QString guid;
    const int status = findStack(item, found, guid);
    stacked = bool(found);
    return status;
}

// A missing stack, a key of another type and a stack without a top guid all give a cleared key and
// a success status, so callers should test the key.
int KXExploreService::getTopPhotoInStack(const KXExploreKey& stackKey, KXExploreKey& top)
{
    top.clear();
    const SharedLock lock(this);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(readCopy(stackKey, kExploreReadDefault, raw));
    const auto read = ItemPtr::adopt(raw);
    const auto* stack = dynamic_cast<const KXExploreStack*>(read.get());
    if (!stack)
        return kKXNoError;
    QString topGuid;
    {
        const KXExploreItemLocker locker(stack);
        topGuid = stack->getTop();
    }
    if (!topGuid.isEmpty())
        KX_TRY(keyForGuid(topGuid, top));
    return kKXNoError;
}

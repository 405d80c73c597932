/*
 * Holds a stack's members as a list of guids and, apart from it, a map from guid to position that
 * may be empty. No keys are stored: methods that take or give keys translate them through the
 * catalog service at the time of the call. Edits record a change on the item, mostly with a hint
 * that tells what kind it was. The record is written through one field list, and read back tag by
 * tag through the same list, except that the members have a branch of their own.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

/// The key of a member, or an empty key while the catalog service isn't running.
KXExploreKey keyOfMember(const QString& guid)
{
    KXExploreKey key;
    if (const auto service = IKXExploreItemLookup::running())
        service->keyForGuid(guid, key);
    return key;
}

} // namespace

// Self is const when writing and not const when reading, so one list serves both directions. The
// condition on the order map matters only to the writer; the reader ignores it.
template <typename Self, typename Visitor>
void KXExploreStack::visitFields(Self& self, Visitor& field)
{
    field(kItemsAttrID, self.mItems);
    field(kOrderMapAttrID, self.mOrder, !self.mOrder.isEmpty());
    field(kVisualStateAttrID, self.mVisualState);
}

void KXExploreStack::addItem(const QString& guid)
{
    // A guid already in the stack is ignored and gives no hint, so members stay unique when added
    // here.
    if (mItems.value.contains(guid))
        return;
    mItems.value.append(guid);
    mItems.isSet = true;
    // While the service isn't running, the hint carries an empty key and only the guid tells which
    // member it was.
    addMemberHint(kExploreHintChildAdded, keyOfMember(guid), guid);
}

int KXExploreStack::addItems(const std::vector<QString>& guids)
{
    // Members before an empty guid stay added: for "a", "", "b" the stack gains "a" and the call
    // fails.
    for (const QString& guid : guids) {
        KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
        addItem(guid);
    }
    return kKXNoError;
}

bool KXExploreStack::removeItem(const QString& guid)
{
    const bool had = mItems.value.removeAll(guid) > 0;
    // The position goes even when the guid was no member; the return value and the hint depend on
    // the member list alone.
    mOrder.remove(guid);
    if (!had)
        return false;
    addMemberHint(kExploreHintChildRemoved, keyOfMember(guid), guid);
    return true;
}

void KXExploreStack::clearItems()
{
    // Assigning an empty list still leaves the attribute set, so the emptied list is written out
    // and itemsEmpty() stays false.
    mItems.assign({});
    mOrder.clear();
    markChanged(kExploreHintChildRemoved);
}

void KXExploreStack::setItems(const QStringList& guids)
{
    // Raising the set flag is what gets the members stored.
    mItems.assign(guids);
    // The order map is left alone, so a caller that changes both must set the order as well.
    markChanged();
}

int KXExploreStack::getChildren(std::vector<KXExploreKey>& keys) const
{
    const auto service = IKXExploreItemLookup::running();
    KX_REQUIRE(service, kKXErrNotReady);
    int status = kKXNoError;
    for (const QString& guid : mItems.value) {
        KXExploreKey key;
        status = service->keyForGuid(guid, key);
        // A member without a valid key is skipped and the loop goes on, so the result can be
        // shorter than itemCount(). Keys are appended to what the caller passed in.
        if (key.isValid())
            keys.push_back(key);
    }
    return status;
}

int KXExploreStack::getChildrenOrder(QMap<KXExploreKey, int>& order) const
{
    const auto service = IKXExploreItemLookup::running();
    KX_REQUIRE(service, kKXErrNotReady);
    for (const auto [guid, position] : mOrder.asKeyValueRange()) {
        KXExploreKey key;
        // Unlike getChildren, the first failed lookup ends the call, and entries inserted before
        // it stay in the caller's map.
        KX_TRY(service->keyForGuid(guid, key));
        order.insert(key, position);
    }
    return kKXNoError;
}

void KXExploreStack::setChildrenOrder(const QMap<QString, int>& order)
{
    mOrder = order;
    markChanged(kExploreHintChildOrderChanged);
}

int KXExploreStack::setChildOrder(const KXExploreKey& key, int position)
{
    const auto service = IKXExploreItemLookup::running();
    KX_REQUIRE(service, kKXErrNotReady);
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    QString guid;
    // The map is keyed by guid, so the key is translated before anything is changed; a failed
    // lookup leaves the order as it was.
    KX_TRY(service->guidForKey(key, guid));
    mOrder.insert(guid, position);
    markChanged(kExploreHintChildOrderChanged);
    return kKXNoError;
}

int KXExploreStack::clearChildrenOrder()
{
    KX_REQUIRE(IKXExploreItemLookup::running(), kKXErrNotReady);
    // An order that is already empty is a success without a change mark, so nothing is reported
    // for a call that did nothing.
    if (mOrder.isEmpty())
        return kKXNoError;
    mOrder.clear();
    markChanged(kExploreHintChildOrderChanged);
    return kKXNoError;
}

int KXExploreStack::rekeyChild(const KXExploreKey& /*oldKey*/, const KXExploreKey& /*newKey*/)
{
    KX_REQUIRE(IKXExploreItemLookup::running(), kKXErrNotReady);
    return kKXNoError;
}

QString KXExploreStack::getTop() const
{
    QString top;
    int best = -1;
    for (const auto [guid, position] : mOrder.asKeyValueRange()) {
        // The comparison is strict and the map runs in guid order, so on a tie the first guid
        // wins: with a = 2, b = 0 and c = 0 the top is b.
        if (best == -1 || position < best) {
            top = guid;
            best = position;
        }
    }
    return top;
}

int KXExploreStack::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    // The base fields are copied before the type is checked, so a target of another class has
    // already taken those when the error comes back.
    auto* stack = dynamic_cast<KXExploreStack*>(target);
    KX_REQUIRE(stack, kKXErrWrongItemType);
    stack->take(stack->mItems, mItems);
    // The order map is shared as it is; taking it is no change of the order.
    stack->mOrder = mOrder;
    // The visual state is stored, so a copy that is saved must keep it.
    stack->setVisualState(mVisualState);
    return kKXNoError;
}

int KXExploreStack::merge(const KXExploreBaseItem* other)
{
    // Here the type is checked first, and a null or foreign item changes nothing.
    const auto* stack = dynamic_cast<const KXExploreStack*>(other);
    if (!stack)
        return kKXErrWrongItemType;
    mItems = stack->mItems;
    if (mItems.isSet)
        markChanged();
    return KXExploreBaseItem::merge(other);
}

int KXExploreStack::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    if (const int status = KXExploreBaseItem::readBytes(stream, flag); status != kKXNoError)
        return status;
    // The type is known only once the base has read the record, so it is checked last; a record of
    // another type is refused.
    return type() == kExploreItemTypeStack ? kKXNoError : kKXErrRecordShort;
}

int KXExploreStack::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool /*flag*/)
{
    // The members don't go through the field reader, which would raise the set flag for an empty
    // list too. Here an empty stored list leaves the flag as it was, so a new stack that reads one
    // still reports itemsEmpty(). The list is read into a local first, so a failed read leaves the
    // members untouched.
    if (tag == kItemsAttrID) {
        QStringList guids;
        KX_TRY(stream.read(guids));
        mItems.value = guids;
        if (!guids.isEmpty())
            mItems.isSet = true;
        return kKXNoError;
    }
    KXExploreFieldReader reader(stream, tag);
    visitFields(*this, reader);
    // A tag that isn't in the list comes back as kKXErrTagNotHandled.
    return reader.result();
}

int KXExploreStack::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExploreBaseItem::writeBytes(stream));
    KXExploreFieldWriter writer(stream);
    visitFields(*this, writer);
    return kKXNoError;
}

QString KXExploreStack::show(ShowType type) const
{
    if (type != kShowJson)
        return QStringLiteral("Not Implemented\n");
    QJsonObject json = getJson();
    json["Items"] = QJsonArray::fromStringList(mItems.value);
    // An empty order is left out of the JSON, as it is left out of the stored record.
    if (!mOrder.isEmpty()) {
        QJsonObject order;
        for (const auto [guid, position] : mOrder.asKeyValueRange())
            order[guid] = position;
        json["Order"] = order;
    }
    json["VisualState"] = static_cast<int>(mVisualState);
    return showJsonAs(type, json);
}

#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreAttribute.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Platform/Core/KXErrors.h"

// An item class lists the fields of its record once, in a function template that takes either of the two visitors
// below, so that what is written is always what is read:
//
//     template <typename Self, typename Visitor>
//     void KXExploreStack::visitFields(Self& self, Visitor& field)
//     {
//         field(kItemsAttrID, self.mItems);                          // written when it is set
//         field(kOrderMapAttrID, self.mOrder, !self.mOrder.empty()); // written on a condition
//         field(kVisualStateAttrID, self.mVisualState);              // always written
//     }

/// A field of a block that an item makes on first write (`KXExploreOnDemand`). `get` gives the field, making the
/// block when the item isn't const, so the reader makes it only for the field's own tag.
template <typename Get>
struct KXExploreLazyField {
    Get get;
};

template <typename Get>
KXExploreLazyField<Get> lazyField(Get get)
{
    return {std::move(get)};
}

/// A set attribute that is stored as a list of type `List`. It is written as the set, whose form is the list's, and
/// read back whole: every element of the stored list goes into the set, equal ones as one.
template <typename List, typename Attribute>
struct KXExploreListField {
    Attribute& attribute;
};

template <typename List, typename Attribute>
KXExploreListField<List, Attribute> listField(Attribute& attribute)
{
    return {attribute};
}

/// Writes every field that it is shown.
class KXExploreFieldWriter {
public:
    explicit KXExploreFieldWriter(KXExplorePersistableStream& stream)
        : mStream(stream)
    {
    }

    template <typename Value>
    void operator()(int tag, const Value& value, bool isWritten = true)
    {
        if (isWritten)
            mStream.write(tag, value);
    }

    template <typename Value, KXExploreAttributeName Name>
    void operator()(int tag, const KXExploreAttribute<Value, Name>& attribute, bool isWritten = true)
    {
        (*this)(tag, attribute.value, attribute.isSet && isWritten);
    }

    template <typename Value, KXExploreAttributeName Name>
    void operator()(int tag, const KXExploreNamedAttribute<Value, Name>& attribute, bool isWritten = true)
    {
        (*this)(tag, attribute.value, isWritten);
    }

    template <typename Get>
    void operator()(int tag, const KXExploreLazyField<Get>& field, bool isWritten = true)
    {
        (*this)(tag, field.get(), isWritten);
    }

    template <typename List, typename Attribute>
    void operator()(int tag, const KXExploreListField<List, Attribute>& field, bool isWritten = true)
    {
        (*this)(tag, field.attribute, isWritten);
    }

private:
    KXExplorePersistableStream& mStream;
};

/// Reads the one field, of those that it is shown, that has a given tag.
class KXExploreFieldReader {
public:
    KXExploreFieldReader(KXExplorePersistableStream& stream, int tag)
        : mStream(stream)
        , mTag(tag)
    {
    }

    template <typename Value>
    void operator()(int tag, Value& value, bool /*isWritten*/ = true)
    {
        if (tag == mTag)
            mResult = mStream.read(value);
    }

    /// Date attributes are held in UTC.
    template <typename Value, KXExploreAttributeName Name>
    void operator()(int tag, KXExploreAttribute<Value, Name>& attribute, bool /*isWritten*/ = true)
    {
        if (tag != mTag)
            return;
        if constexpr (std::is_same_v<Value, QDateTime>)
            mResult = mStream.readDateTimeUtc(attribute.value);
        else
            mResult = mStream.read(attribute.value);
        attribute.isSet = true;
    }

    template <typename Value, KXExploreAttributeName Name>
    void operator()(int tag, KXExploreNamedAttribute<Value, Name>& attribute, bool isWritten = true)
    {
        (*this)(tag, attribute.value, isWritten);
    }

    template <typename Get>
    void operator()(int tag, const KXExploreLazyField<Get>& field, bool isWritten = true)
    {
        if (tag == mTag)
            (*this)(tag, field.get(), isWritten);
    }

    template <typename List, typename Attribute>
    void operator()(int tag, const KXExploreListField<List, Attribute>& field, bool /*isWritten*/ = true)
    {
        if (tag != mTag)
            return;
        List list;
        mResult = mStream.read(list);
        field.attribute.value = decltype(field.attribute.value)(list.begin(), list.end());
        field.attribute.isSet = true;
    }

    /// The result of the read, or `kKXErrTagNotHandled` when no field had the tag.
    int result() const { return mResult; }
    bool handled() const { return mResult != kKXErrTagNotHandled; }

private:
    KXExplorePersistableStream& mStream;
    int mTag;
    int mResult = kKXErrTagNotHandled;
};

#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFData.h"

#include <QByteArray>

#include <memory>
#include <vector>

class QTextDocument;

/// The kind of an extra-data item. Letter spacing is the only kind that is made or applied.
enum EKxTextToolExtraDataItemType : int {
    kKxTextToolExtraDataLetterSpacing = 1,
};

/// A character range of a text document with a value that HTML can't carry as the text tool needs it.
struct KxTextToolExtraDataItem {
    KxTextToolExtraDataItem() = default;
    KxTextToolExtraDataItem(int start, int length, int type, float value = 1.0f)
        : start(start)
        , length(length)
        , type(type)
        , value(value)
    {
    }

    /// Start, length and value; the type takes no part.
    bool equal(const KxTextToolExtraDataItem& other) const
    {
        return start == other.start && length == other.length && value == other.value;
    }

    int start = 0;  ///< The document position of the range's first character.
    int length = 0; ///< In characters.
    int type = kKxTextToolExtraDataLetterSpacing;
    float value = 1.0f; ///< For letter spacing, the text tool's own scale: 0 normal, negative tighter.
};

class KxTextToolExtraDataCollectionBase : public CBaseCore {
public:
    virtual int version() const = 0;
};

/// The letter-spacing runs of one text box. Holders keep a reference each: a collection is shared between copies of an
/// element, never copied item by item, and not changed once it is shared. Not thread-safe.
class KxTextToolExtraDataCollection final : public KxTextToolExtraDataCollectionBase {
public:
    int version() const override { return 1; }

    const std::vector<std::unique_ptr<KxTextToolExtraDataItem>>& items() const { return mItems; }
    /// Takes ownership; a null item is ignored.
    void addItem(std::unique_ptr<KxTextToolExtraDataItem> item);
    void addItem(const KxTextToolExtraDataItem& item) { addItem(std::make_unique<KxTextToolExtraDataItem>(item)); }
    bool isEmpty() const { return mItems.empty(); }
    /// The same count, and each item equal to the one at its index.
    bool equal(const KxTextToolExtraDataCollection& other) const;
    /// The first item's value if it is a letter spacing, else 0.
    float getFirstCharacterSpacing() const;

private:
    std::vector<std::unique_ptr<KxTextToolExtraDataItem>> mItems;
};

using KxTextToolExtraDataPtr = KXSharedPtrCpp<KxTextToolExtraDataCollection>;

/// The stored form of a collection: a big-endian data stream of a magic, a version, an item count and the items (type,
/// start, length, value as a double), 16 + 20 bytes per item; an empty collection is no bytes at all. And the moves of
/// letter spacing between a collection and a text document.
class KxTextToolExtraSerializer {
public:
    static constexpr uint32_t kMagic = 0xDEAD1234;
    static constexpr int32_t kVersion = 1;

    /// -1 for a null collection.
    static int serialize(const KxTextToolExtraDataCollection* collection, QByteArray& bytes);
    static int serialize(const KxTextToolExtraDataCollection* collection, CFDataPtr& out);
    /// -1 for a wrong magic or version, or data that ends early; `out` is then left as it was.
    static int deserialize(const QByteArray& bytes, KxTextToolExtraDataPtr& out);
    static int deserialize(CFDataRef data, KxTextToolExtraDataPtr& out);

    /// An item for every formatted fragment of the document, normal spacing included.
    static int createExtraDataFromDocument(const QTextDocument* document, KxTextToolExtraDataPtr& out);
    /// Sets the letter spacing of each run. Runs are kept to the document's characters: a run that starts past its end
    /// is skipped, and one that reaches past it is cut there.
    static int setExtraDataToDocument(QTextDocument* document, const KxTextToolExtraDataCollection* collection);
};

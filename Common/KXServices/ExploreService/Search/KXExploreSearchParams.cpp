/*
 * Holds the criteria of one search and tracks how they were last edited. Texts, values and numbers
 * sit in arrays indexed by id, and a table row for each id says how that criterion starts, clears,
 * keeps its previous value and counts as present. Most setters compare first, then save the old
 * value where the row asks for it, store the new one and raise the modified mark.
 * makeOldCriteria() uses the saved values to rebuild the search as it was before the last edits,
 * and setModified(false) drops them, making the current state the new baseline.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

#include "Common/KXServices/ExploreService/Search/KXExploreSearchParamsTable.h"

using Table = KXExploreSearchParamsTable;

namespace {

// The row's type picks the overload, so the templates below can clear any of the three arrays.
// Texts and values clear to empty; a number clears to the figure in its own row, which need not be
// zero.
QString clearedOf(const Table::TextRow&)
{
    return {};
}
KXExploreSearchParams::_Value clearedOf(const Table::ValueRow&)
{
    return {};
}
int clearedOf(const Table::NumberRow& row)
{
    return row.cleared;
}

// Criterion i is reset by row i, so the table must be in the order of the ids. Both arguments
// share N, so an array and a table of different lengths do not compile.
template <class T, size_t N, class Row>
void resetCriteria(std::array<KXExploreSearchParams::Criterion<T>, N>& criteria, const Row (&rows)[N])
{
    for (size_t i = 0; i < N; ++i) {
        auto& criterion = criteria[i];
        const Row& row = rows[i];
        // A kept row is skipped whole, its previous value included; clearCriteria() drops that one
        // later through forgetPrevious().
        if (row.traits & Table::kKeptByClearCriteria)
            continue;
        criterion.value = clearedOf(row);
        criterion.previous = clearedOf(row);
        if (row.clearedOp != Table::kKeepOperator)
            criterion.op = KXExploreSearchOperator(row.clearedOp);
        criterion.set = false;
    }
}

template <class T, size_t N, class Row>
void forgetPrevious(std::array<KXExploreSearchParams::Criterion<T>, N>& criteria, const Row (&rows)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (rows[i].traits & Table::kPrevious)
            criteria[i].previous = clearedOf(rows[i]);
}

// Previous values and set marks do not count: two searches with the same criteria are equal
// however they were edited.
template <class T, size_t N>
bool sameCriteria(const std::array<KXExploreSearchParams::Criterion<T>, N>& a,
                  const std::array<KXExploreSearchParams::Criterion<T>, N>& b)
{
    for (size_t i = 0; i < N; ++i)
        if (!(a[i].value == b[i].value) || a[i].op != b[i].op)
            return false;
    return true;
}

/// The flag criteria compare by value; only the cloud-connect object's operator counts as well.
template <size_t N>
bool sameFlags(const std::array<KXExploreSearchParams::Criterion<bool>, N>& a,
               const std::array<KXExploreSearchParams::Criterion<bool>, N>& b)
{
    for (size_t i = 0; i < N; ++i)
        if (a[i].value != b[i].value)
            return false;
    return a[KXExploreSearchParams::kCloudConnectObject].op == b[KXExploreSearchParams::kCloudConnectObject].op;
}

/// The setters' shared rule: nothing on no change; otherwise keep the old value, store, raise the flags.
template <class T>
bool change(KXExploreSearchParams::Criterion<T>& criterion, int traits, const T& value, KXExploreSearchOperator op)
{
    // A new operator alone is a change too. Going from "a" with kSearchOpIs to "a" with
    // kSearchOpIsNot passes this test, and the previous value then becomes "a", the same as the
    // current one.
    if (criterion.value == value && criterion.op == op)
        return false;
    // Must run before the new value is stored, or the old one is lost. Just one step is kept:
    // after "a", "b", "c" the previous value is "b".
    if (traits & Table::kPrevious)
        criterion.previous = criterion.value;
    criterion.value = value;
    criterion.op = op;
    if (traits & Table::kSetFlag)
        criterion.set = true;
    return true;
}

} // namespace

// The order matters: clear() reads the flags it preserves and leaves some operators as they are,
// so initialState() has to fill them first.
KXExploreSearchParams::KXExploreSearchParams()
{
    initialState();
    clear();
}

// The base is constructed afresh, not copied from the other object. initialState() must come first
// because copy() keeps several of this object's own fields, which need a defined start.
KXExploreSearchParams::KXExploreSearchParams(const KXExploreSearchParams& other)
    : CBaseCore()
{
    initialState();
    copy(other);
}

KXExploreSearchParams& KXExploreSearchParams::operator=(const KXExploreSearchParams& other)
{
    if (this != &other)
        copy(other);
    return *this;
}

KXExploreSearchParams::~KXExploreSearchParams() = default;

// Sets the starting values, which the table holds apart from the cleared ones; a number may start
// at one figure and clear to another.
void KXExploreSearchParams::initialState()
{
    d = Fields {};
    for (int i = 0; i < kTextCount; ++i)
        d.mTexts[i].op = KXExploreSearchOperator(Table::kTexts[i].initialOp);
    for (int i = 0; i < kNumberCount; ++i) {
        d.mNumbers[i].value = Table::kNumbers[i].initial;
        d.mNumbers[i].previous = Table::kNumbers[i].initial;
        d.mNumbers[i].op = KXExploreSearchOperator(Table::kNumbers[i].initialOp);
    }
}

// Every criterion that decides what a search finds travels, so that a copied search finds what the original finds:
// the file-exists, virtual and cloud-sync root criteria and the modified date among them, since a search node runs a
// copy of the search it is given. What is the copy's own stays: whether it has unsaved changes, the smart album it
// stands for, the further flag, its published state, its key source, its time and result limits and the previous
// values that only its own edits made.
void KXExploreSearchParams::copy(const KXExploreSearchParams& other)
{
    if (this == &other)
        return;
    // Everything is taken over and the object's own fields are then put back from this snapshot. A
    // field newly added to Fields is therefore copied unless it is restored below.
    const Fields own = d;
    d = other.d;
    d.mModified = own.mModified;
    d.mSmartAlbumGuid = own.mSmartAlbumGuid;
    d.mFlags[kFurther] = own.mFlags[kFurther];
    d.mFlags[kPublished] = own.mFlags[kPublished];
    d.mPublishedChanged = own.mPublishedChanged;
    d.mPrimaryKeySource = own.mPrimaryKeySource;
    d.mTimeLimit = own.mTimeLimit;
    d.mResultLimit = own.mResultLimit;
    d.mResultLimitSet = own.mResultLimitSet;
    for (const TextId text : {kAlbumName, kLabelText})
        d.mTexts[text].previous = own.mTexts[text].previous;
    for (const ValueId value : {kWidth, kHeight, kLongEdge, kShortEdge, kMegapixels, kFileSize})
        d.mValues[value].previous = own.mValues[value].previous;
    d.mNumbers[kOrientationId].previous = own.mNumbers[kOrientationId].previous;
}

// The smart album, the further flag and the published flag are compared here although copy()
// leaves them behind, so a fresh copy can differ from its source.
bool KXExploreSearchParams::operator==(const KXExploreSearchParams& other) const
{
    const Fields& a = d;
    const Fields& b = other.d;
    // With equal sizes, a one-way check is enough to prove the sets equal. Without it, {1, 2}
    // would pass as equal to {1, 2, 3}.
    if (a.mParents.size() != b.mParents.size())
        return false;
    for (const auto& key : a.mParents)
        if (!b.mParents.contains(key))
            return false;
    return a.mPath == b.mPath && a.mAlbum.compare(b.mAlbum) && a.mGuid == b.mGuid
        && a.mSmartAlbumGuid == b.mSmartAlbumGuid && a.mTypes.value == b.mTypes.value && a.mTypes.op == b.mTypes.op
        && a.mModifiedDate == b.mModifiedDate && a.mIgnoreOfflineStatus == b.mIgnoreOfflineStatus
        && a.mCatalogToSearch.compare(b.mCatalogToSearch) && sameCriteria(a.mTexts, b.mTexts)
        && sameCriteria(a.mValues, b.mValues) && sameCriteria(a.mNumbers, b.mNumbers) && sameFlags(a.mFlags, b.mFlags)
        && a.mUserFlags.value == b.mUserFlags.value && a.mUserFlags.op == b.mUserFlags.op
        && a.mLabels.value == b.mLabels.value && a.mLabels.op == b.mLabels.op && a.mKeywords.value == b.mKeywords.value
        && a.mKeywords.op == b.mKeywords.op && a.mGroupRawPlusJpg == b.mGroupRawPlusJpg
        && a.mPublishedToService == b.mPublishedToService && a.mSyncClient == b.mSyncClient;
}

void KXExploreSearchParams::clear()
{
    // What says where a search looks survives: the album key, the catalog, the recursion, virtual items, the
    // cloud root, the result limit, the key source and the debug name.
    const bool recursive = d.mFlags[kRecursive].value, recursiveSet = d.mFlags[kRecursive].set;
    const bool isVirtual = d.mFlags[kVirtual].value, virtualSet = d.mFlags[kVirtual].set;
    const bool further = d.mFlags[kFurther].value;
    const bool cloudRoot = d.mFlags[kCloudConnectRoot].value, cloudRootSet = d.mFlags[kCloudConnectRoot].set;

    d.mVersion = 13;
    d.mPath = KXQtPath();
    d.mParents.clear();
    d.mTypes = {};
    d.mTypes.op = kSearchOpIs;
    d.mModifiedDate = QDateTime();
    d.mModifiedDateSet = false;
    d.mPublishedChanged = false;
    // Resets the whole array, which is why the surviving flags were read beforehand and are
    // written back below.
    for (auto& flag : d.mFlags)
        flag = {};
    d.mFlags[kRecursive] = {recursive, kSearchOpNone, false, recursiveSet};
    d.mFlags[kVirtual] = {isVirtual, kSearchOpNone, false, virtualSet};
    d.mFlags[kFurther].value = further;
    d.mFlags[kCloudConnectRoot] = {cloudRoot, kSearchOpNone, false, cloudRootSet};

    clearCriteria();

    d.mSmartAlbumGuid.clear();
    d.mGuid.clear();
    d.mTimeLimit = 0;
    d.mIgnoreOfflineStatus = false;
    d.mModified = false;
    d.mPersistSearch = true;
    d.mPublishedToService = -1;
    // Has to follow clearCriteria(), so that the state ends at -1 with no operator whatever its
    // table row says.
    d.mNumbers[kCloudConnectState] = {-1, kSearchOpNone, -1, false};
    d.mUserFlags.op = kSearchOpNone;
    d.mSyncClient.clear();
}

// Empties what is searched for but not where: path, parents and types stay. The modified mark is
// not touched either.
void KXExploreSearchParams::clearCriteria()
{
    resetCriteria(d.mTexts, Table::kTexts);
    resetCriteria(d.mValues, Table::kValues);
    resetCriteria(d.mNumbers, Table::kNumbers);
    d.mNames.clear();
    d.mUserFlags.value.clear();
    d.mUserFlags.op = kSearchOpNone;
    d.mLabels.value.clear();
    d.mLabels.op = kSearchOpNone;
    d.mKeywords.value.clear();
    d.mKeywords.op = kSearchOpNone;
    d.mHierarchicalKeywords.clear();
    d.mFlags[kCloudConnectObject] = {};
    d.mGroupRawPlusJpg = false;
    d.mPublishedToService = -1;
    clearOldCriteria();
}

// Current values stay; what goes is the record that makeOldCriteria() would restore from.
void KXExploreSearchParams::clearOldCriteria()
{
    d.mPreviousName.clear();
    d.mPreviousNameOp = kSearchOpIs;
    forgetPrevious(d.mTexts, Table::kTexts);
    forgetPrevious(d.mValues, Table::kValues);
    forgetPrevious(d.mNumbers, Table::kNumbers);
    d.mUserFlags.previous.clear();
    d.mLabels.previous.clear();
    d.mKeywords.previous.clear();
}

// Passing true just raises the mark and keeps the previous values.
void KXExploreSearchParams::setModified(bool modified)
{
    d.mModified = modified;
    if (!modified) {
        clearOldCriteria();
        d.mPublishedChanged = false;
    }
}

void KXExploreSearchParams::setText(TextId id, const QString& value, KXExploreSearchOperator op)
{
    if (change(d.mTexts[id], Table::kTexts[id].traits, value, op))
        d.mModified = true;
}

void KXExploreSearchParams::setValue(ValueId id, const _Value& value, KXExploreSearchOperator op)
{
    if (change(d.mValues[id], Table::kValues[id].traits, value, op))
        d.mModified = true;
}

void KXExploreSearchParams::setNumber(NumberId id, int value, KXExploreSearchOperator op)
{
    if (change(d.mNumbers[id], Table::kNumbers[id].traits, value, op))
        d.mModified = true;
}

// An empty text can still be present through its operator, since kSearchOpIsEmpty needs no text to
// compare with. When the result is false the outputs keep the caller's values, except for
// kAlwaysFilled rows, so test the result and not the outputs.
bool KXExploreSearchParams::readText(TextId id, QString& value, KXExploreSearchOperator& op) const
{
    const auto& criterion = d.mTexts[id];
    const int traits = Table::kTexts[id].traits;
    const bool present = !criterion.value.isEmpty() || (!(traits & Table::kPresentByValueOnly) && criterion.op != 0);
    if (present || (traits & Table::kAlwaysFilled)) {
        value = criterion.value;
        op = criterion.op;
    }
    return present;
}

bool KXExploreSearchParams::readValue(ValueId id, _Value& value, KXExploreSearchOperator& op) const
{
    const auto& criterion = d.mValues[id];
    const bool hasValue = !criterion.value.isEmpty();
    // With the trait, value and operator are both needed; without it, either is enough. A value
    // with operator 0 is thus absent in the first case and present in the second.
    const bool present = (Table::kValues[id].traits & Table::kPresentWithOperatorOnly) ? hasValue && criterion.op != 0
                                                                                       : hasValue || criterion.op != 0;
    if (present) {
        value = criterion.value;
        op = criterion.op;
    }
    return present;
}

bool KXExploreSearchParams::readNumber(NumberId id, int& value, KXExploreSearchOperator& op) const
{
    const auto& criterion = d.mNumbers[id];
    const auto& row = Table::kNumbers[id];
    // "No value" is the row's cleared figure, not zero: in a row that clears to -1, a stored 0 is
    // a value.
    const bool hasValue = criterion.value != row.cleared;
    const bool present = (row.traits & Table::kPresentWithOperatorOnly) ? hasValue && criterion.op != 0
                                                                        : hasValue || criterion.op != 0;
    if (present || (row.traits & Table::kAlwaysFilled)) {
        value = criterion.value;
        op = criterion.op;
    }
    return present;
}

// Replaces the whole set; duplicate keys collapse into one and an empty vector leaves no parents.
// The modified mark stays as it was.
void KXExploreSearchParams::setParents(const std::vector<KXExploreKey>& keys)
{
    d.mParents = QSet<KXExploreKey>(keys.begin(), keys.end());
}

// The separate published mark stays raised even if the value is later switched back;
// setModified(false), clear() or a new setup lowers it.
void KXExploreSearchParams::setPublished(bool value)
{
    if (d.mFlags[kPublished].value == value)
        return;
    storeFlag(kPublished, value);
    d.mPublishedChanged = true;
    d.mModified = true;
}

void KXExploreSearchParams::setRecursive(bool value)
{
    if (d.mFlags[kRecursive].value == value)
        return;
    storeFlag(kRecursive, value);
    d.mModified = true;
}

void KXExploreSearchParams::setCloudConnectObject(bool value, KXExploreSearchOperator op)
{
    if (change(d.mFlags[kCloudConnectObject], Table::kSetFlag, value, op))
        d.mModified = true;
}

// Leaves exactly one name, dropping any others. The old name is saved only if the text differs, so
// a change of operator alone keeps the earlier previous name. Setting A, B, C in turn leaves B as
// the previous one.
void KXExploreSearchParams::setName(const QString& name, KXExploreSearchOperator op)
{
    if (!d.mNames.isEmpty() && d.mNames.first().name != name) {
        d.mPreviousName = d.mNames.first().name;
        d.mPreviousNameOp = d.mNames.first().op;
    }
    d.mNames = {{name, op}};
    d.mModified = true;
}

// Does not compare first: setting the same types again still raises the modified mark.
void KXExploreSearchParams::setTypes(const QSet<int>& types, KXExploreSearchOperator op)
{
    d.mTypes.value = types;
    d.mTypes.op = op;
    d.mTypes.set = true;
    d.mModified = true;
}

void KXExploreSearchParams::clearTypes()
{
    d.mTypes = {};
    d.mTypes.op = kSearchOpIs;
    d.mModified = true;
}

void KXExploreSearchParams::clearRating()
{
    auto& rating = d.mValues[kRating];
    rating.value.clear();
    rating.op = kSearchOpNone;
    rating.set = false;
}

// Lists compare in order, so going from {1, 2} to {2, 1} is a change and saves {1, 2} as previous.
void KXExploreSearchParams::setUserFlags(const QList<int>& flags, KXExploreSearchOperator op)
{
    if (change(d.mUserFlags, Table::kPrevious, flags, op))
        d.mModified = true;
}

void KXExploreSearchParams::clearUserFlags()
{
    // Keeps a second clear from overwriting the saved flags: after {1, 3} is cleared, previous
    // stays {1, 3} and does not become empty.
    if (d.mUserFlags.value.isEmpty())
        return;
    d.mUserFlags.previous = d.mUserFlags.value;
    d.mUserFlags.value.clear();
    d.mUserFlags.op = kSearchOpIs;
    d.mModified = true;
}

bool KXExploreSearchParams::labels(QStringList& v, KXExploreSearchOperator& op) const
{
    if (d.mLabels.value.isEmpty() && d.mLabels.op == 0)
        return false;
    v = d.mLabels.value;
    op = d.mLabels.op;
    return true;
}

void KXExploreSearchParams::setLabels(const QStringList& labels, KXExploreSearchOperator op)
{
    if (change(d.mLabels, Table::kPrevious, labels, op))
        d.mModified = true;
}

void KXExploreSearchParams::clearLabels()
{
    if (d.mLabels.value.isEmpty())
        return;
    d.mLabels.op = kSearchOpNone;
    d.mLabels.previous = d.mLabels.value;
    d.mLabels.value.clear();
    d.mModified = true;
}

// Saves the whole set as it was before this keyword: adding "a" and then "b" leaves {"a"} as
// previous. An empty or known keyword returns before that, so it cannot disturb the saved set.
void KXExploreSearchParams::addKeyword(const QString& keyword)
{
    if (keyword.isEmpty() || d.mKeywords.value.contains(keyword))
        return;
    d.mKeywords.previous = d.mKeywords.value;
    d.mKeywords.value.insert(keyword);
    d.mModified = true;
}

void KXExploreSearchParams::removeKeyword(const QString& keyword)
{
    if (!d.mKeywords.value.contains(keyword))
        return;
    d.mKeywords.previous = d.mKeywords.value;
    d.mKeywords.value.remove(keyword);
    d.mModified = true;
}

void KXExploreSearchParams::clearKeywords()
{
    if (d.mKeywords.value.isEmpty())
        return;
    d.mKeywords.previous = d.mKeywords.value;
    d.mKeywords.value.clear();
    d.mModified = true;
}

// Plain and hierarchical keywords share one operator, so a nonzero one makes this true even with
// no hierarchical keyword. The list comes from a set and has no fixed order.
bool KXExploreSearchParams::hierarchicalKeywords(QStringList& v, KXExploreSearchOperator& op) const
{
    if (d.mHierarchicalKeywords.isEmpty() && d.mKeywords.op == 0)
        return false;
    v = d.mHierarchicalKeywords.values();
    op = d.mKeywords.op;
    return true;
}

void KXExploreSearchParams::addHierarchicalKeyword(const QString& keyword, KXExploreSearchOperator op)
{
    // A keyword already present returns before the operator is stored; use
    // setHierarchicalKeywordOperator() to change the operator alone.
    if (keyword.isEmpty() || d.mHierarchicalKeywords.contains(keyword))
        return;
    d.mHierarchicalKeywords.insert(keyword);
    d.mKeywords.op = op;
    d.mModified = true;
}

void KXExploreSearchParams::setHierarchicalKeywordOperator(KXExploreSearchOperator op)
{
    if (d.mKeywords.op == op)
        return;
    d.mKeywords.op = op;
    d.mModified = true;
}

void KXExploreSearchParams::setCloudConnectState(int state, KXExploreSearchOperator op)
{
    auto& criterion = d.mNumbers[kCloudConnectState];
    // Compares the state alone, so the same state with another operator changes nothing.
    if (criterion.value == state)
        return;
    criterion.value = state;
    criterion.op = op;
    criterion.set = true;
    d.mModified = true;
}

void KXExploreSearchParams::setSync(SyncState state, KXExploreSearchOperator op)
{
    auto& criterion = d.mNumbers[kSync];
    if (criterion.value == state)
        return;
    criterion.value = state;
    criterion.op = op;
    d.mModified = true;
}

// Fills the target with a copy of this search, then sets edited criteria back to their previous
// values under the current operators. A text edited from "a" to "b" is first copied as "b", then
// set to "a". False means there were no edits and the target is just the copy.
bool KXExploreSearchParams::makeOldCriteria(KXExploreSearchParams& target) const
{
    target.copy(*this);
    if (!d.mModified)
        return false;
    // Both bits are masked together, so a row passes only if it records a previous value and is
    // not marked kNotRestoredAsOld.
    for (int i = 0; i < kTextCount; ++i)
        if ((Table::kTexts[i].traits & (Table::kPrevious | Table::kNotRestoredAsOld)) == Table::kPrevious
            && !d.mTexts[i].previous.isEmpty())
            target.setText(TextId(i), d.mTexts[i].previous, d.mTexts[i].op);
    for (int i = 0; i < kValueCount; ++i)
        if ((Table::kValues[i].traits & Table::kPrevious) && !d.mValues[i].previous.isEmpty())
            target.setValue(ValueId(i), d.mValues[i].previous, d.mValues[i].op);
    for (int i = 0; i < kNumberCount; ++i)
        if ((Table::kNumbers[i].traits & Table::kPrevious) && d.mNumbers[i].previous != Table::kNumbers[i].cleared)
            target.setNumber(NumberId(i), d.mNumbers[i].previous, d.mNumbers[i].op);
    if (!d.mPreviousName.isEmpty())
        target.setName(d.mPreviousName, d.mPreviousNameOp);
    target.setUserFlags(d.mUserFlags.previous, d.mUserFlags.op);
    target.setLabels(d.mLabels.previous, d.mLabels.op);
    target.d.mKeywords.value = d.mKeywords.previous;
    // The keywords were written straight into the field, past the setters that would have raised
    // this mark.
    if (!d.mKeywords.previous.isEmpty())
        target.d.mModified = true;
    return true;
}

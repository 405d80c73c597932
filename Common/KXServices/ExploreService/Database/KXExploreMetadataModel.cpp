/*
 * Keeps the catalog's vocabularies in memory (flat keywords, keyword paths such as "animal|dog",
 * labels, authors, cameras, camera serials and lenses) and moves them to and from the database.
 * Values arrive one keyword at a time through `addMasterKeyword`, or from an item's metadata
 * through `extractValues`, which also tells its caller which keyword paths were new. `load` and
 * `save` go through the sets one by one; except for the hierarchy, which stores itself, each set
 * is one named record that `loadSet` and `saveSet` read and write in the same format. Load before
 * the first save: `save` writes whatever is in memory, so a model that was never filled would
 * replace the stored sets with nearly empty ones.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"

#include "Common/KXServices/ExploreService/Database/KXExploreKeywordsModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModelAdapters.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDataStream>
#include <QSet>

#include <functional>

// These names are the database keys that loading and saving share. Changing one leaves the set
// stored under the old name unread.
const QString KXExploreMetadataModel::kKeywordsRecord = QStringLiteral("keywords");
const QString KXExploreMetadataModel::kAuthorsRecord = QStringLiteral("authors");
const QString KXExploreMetadataModel::kCamerasRecord = QStringLiteral("cameras");
const QString KXExploreMetadataModel::kCameraSNsRecord = QStringLiteral("cameraSNs");
const QString KXExploreMetadataModel::kLensesRecord = QStringLiteral("lenses");
const QString KXExploreMetadataModel::kLabelsRecord = QStringLiteral("labels");

namespace {

using Field = KXExploreMetadataField;

/// Logs a failure, other than a cancel, and keeps it.
int noted(int error)
{
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

/// Reads a set of texts as the catalog stores them, without trusting the count that the record claims.
bool readTextSet(const QByteArray& bytes, QStringList& texts)
{
    // The stream's own reader would reserve whatever count the record claims, so the count is held to the bytes.
    texts.clear();
    QDataStream stream(bytes);
    quint32 count = 0;
    stream >> count;
    // A text takes at least the four bytes of its length, even when it is empty. A record of 20
    // bytes can therefore claim at most 20 / 4 = 5 texts, and a larger claim is refused before
    // anything is read.
    constexpr qsizetype kSmallestText = 4;
    if (stream.status() != QDataStream::Ok || count > quint64(bytes.size()) / kSmallestText) {
        return false;
    }
    for (quint32 index = 0; index < count; ++index) {
        QString text;
        stream >> text;
        // The bound above also counts the four bytes of the count itself, so a claim that is
        // slightly too high gets past it. In a 20-byte record only 16 bytes are left for texts: a
        // claim of 5 passes the bound, and the fifth read fails here. The texts read so far are
        // dropped, so a failure never hands back half a set.
        if (stream.status() != QDataStream::Ok) {
            texts.clear();
            return false;
        }
        texts.append(text);
    }
    texts.removeDuplicates();
    return true;
}

} // namespace

// The three shared models exist from construction on and are not replaced by the methods below,
// which is why these use them without a null check.
KXExploreMetadataModel::KXExploreMetadataModel()
    : mKeywords(KXMakeShared<KXExploreKeywordsModel>())
    , mHierarchy(KXMakeShared<KXExploreHierarchicalKeywordsModel>())
    , mLabels(KXMakeShared<KXExploreLabelsModel>())
{
}

KXExploreMetadataModel::~KXExploreMetadataModel() = default;

KXExploreTextSet::Texts KXExploreMetadataModel::keywords() const
{
    return mKeywords->keywords();
}

KXExploreTextSet::Texts KXExploreMetadataModel::labels() const
{
    return mLabels->labels();
}

KXExploreKeywordsModel* KXExploreMetadataModel::getKeywordsModelCopy() const
{
    // Despite the name this is the model's own object and not a duplicate. The temporary pointer
    // takes a reference and `detach` hands it to the caller, who must release it; later changes to
    // the keywords show through it.
    return KXSharedPtrCpp<KXExploreKeywordsModel>(mKeywords).detach();
}

KXExploreHierarchicalKeywordsModel* KXExploreMetadataModel::getHierarchicalKeywordsModelCopy() const
{
    return KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>(mHierarchy).detach();
}

KXExploreKeywordsModelAdapter* KXExploreMetadataModel::makeAutocompleteModel() const
{
    // The allocation doesn't throw, so the caller gets null when memory runs out.
    return new (std::nothrow) KXExploreKeywordsModelAdapter(mKeywords.get(), mHierarchy.get());
}

KXExploreLabelModelAdapter* KXExploreMetadataModel::makeLabelAutocompleter() const
{
    return new (std::nothrow) KXExploreLabelModelAdapter(mLabels.get());
}

int KXExploreMetadataModel::addMasterKeyword(const QString& keyword, bool notify)
{
    // A path feeds both models: "animal|dog" adds "animal" and "dog" to the flat keywords, and the
    // whole path to the hierarchy. Text without a separator goes to both unchanged.
    const QStringList parts = keyword.split(u'|', Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        noteChange(mKeywords->addKeyword(keyword, notify));
    } else {
        for (const QString& part : parts) {
            noteChange(mKeywords->addKeyword(part, notify));
        }
    }
    noteChange(mHierarchy->add(keyword, notify));
    return kKXNoError;
}

int KXExploreMetadataModel::removeMasterKeyword(const QString& keyword)
{
    QString path = keyword;
    // One closing separator is dropped first. Otherwise "animal|" would split into "animal" and an
    // empty part and be treated as a path of two levels.
    if (path.endsWith(u'|')) {
        path.chop(1);
    }
    const QStringList parts = path.split(u'|', Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        noteChange(mKeywords->removeKeyword(path));
    } else {
        for (const QString& part : parts) {
            noteChange(mKeywords->removeKeyword(part));
        }
    }
    noteChange(mHierarchy->remove(path));
    return kKXNoError;
}

int KXExploreMetadataModel::extractValues(KXExploreMetadataProperties* record,
                                          std::vector<KXExploreServiceChange>& changes)
{
    KX_REQUIRE(record, kKXErrBadParam);
    // This working list starts with the record's own paths and grows by those flat keywords that
    // they don't cover, so the second loop enters both kinds into the hierarchy. With no paths and
    // the keyword "sunset", the list becomes just "sunset", a path of one level.
    QStringList paths = record->hierarchicalKeywords();
    if (record->has(Field::keywords)) {
        for (const QString& keyword : record->keywords()) {
            if (keyword.isEmpty()) {
                continue;
            }
            QString normalized;
            // The flat set and the test against the paths both use the normalized form, so the
            // keyword is normalized before either.
            mHierarchy->normalizeKeywordToMKL(keyword, normalized);
            noteChange(mKeywords->addKeyword(normalized, true));
            if (!KXExploreHierarchicalKeywordsModel::keywordInHierarchicalList(normalized, paths)) {
                paths.append(normalized);
            }
        }
    }
    for (const QString& path : paths) {
        if (path.isEmpty()) {
            continue;
        }
        QString normalized;
        mHierarchy->normalizeKeywordToMKL(path, normalized);
        // Only a path that the hierarchy didn't have yet is reported, so reading the same metadata
        // again adds nothing to `changes`. Entries that the caller already had there are kept.
        if (mHierarchy->add(normalized, true)) {
            mChanged = true;
            KXExploreServiceChange change;
            change.message = kExploreKeywordsChanged;
            change.hint = kExploreHintKeywordAdded;
            change.text = normalized;
            changes.push_back(change);
        }
    }
    if (record->has(Field::artists)) {
        for (const QString& artist : record->artists()) {
            if (!artist.isEmpty()) {
                noteChange(mAuthors.insert(artist));
            }
        }
    }
    if (record->has(Field::model)) {
        noteChange(mCameras.insert(record->model()));
        const QString serial = record->has(Field::cameraSN) ? record->cameraSN() : QString();
        // Model and serial are stored as one text: "CamA" with serial "42" gives "CamA||42", and
        // without a serial "CamA||". Both go in through a single `arg` call, so a "%2" within the
        // model's name is not taken for the place of the serial.
        noteChange(mCameraSNs.insert(QStringLiteral("%1||%2").arg(record->model(), serial)));
    }
    // The lens name takes precedence; the lens model is used only when that name is empty, so one
    // record adds at most one lens.
    if (!record->lens().isEmpty()) {
        noteChange(mLenses.insert(record->lens()));
    } else if (record->has(Field::lensModel)) {
        noteChange(mLenses.insert(record->lensModel()));
    }
    if (record->has(Field::label)) {
        mLabels->addLabel(record->label(), true);
    }
    return kKXNoError;
}

int KXExploreMetadataModel::loadSet(IExploreDatabase* database, const QString& key, KXExploreTextSet::Texts& values)
{
    KX_REQUIRE(database, kKXErrBadParam);
    QByteArray bytes;
    if (const int error = database->get(key, bytes); error != kKXNoError) {
        return error;
    }
    // An empty value leaves `values` as the caller set it, which lets callers pass in what should
    // stay when nothing is stored.
    if (bytes.isEmpty()) {
        return kKXNoError;
    }
    QStringList texts;
    readTextSet(bytes, texts);
    values = KXExploreTextSet::Texts(texts.cbegin(), texts.cend());
    return kKXNoError;
}

int KXExploreMetadataModel::saveSet(IExploreDatabase* database, const QString& key,
                                    const KXExploreTextSet::Texts& values)
{
    KX_REQUIRE(database, kKXErrBadParam);
    // The set drops duplicates and is streamed as a count followed by the texts, the layout that
    // `readTextSet` expects. Its order is arbitrary, so equal sets may give different bytes. An
    // empty set still writes its four-byte count, and so loads as an empty set and not as a
    // missing one.
    QSet<QString> set;
    set.reserve(qsizetype(values.size()));
    for (const QString& value : values) {
        set.insert(value);
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << set;
    return database->put(key, bytes);
}

int KXExploreMetadataModel::loadInto(IExploreDatabase* database, const QString& key, KXExploreTextSet& set)
{
    // Starting from the current texts means that an empty value in the database keeps them, and a
    // failed read never reaches `assign`.
    KXExploreTextSet::Texts values = set.texts();
    const int error = loadSet(database, key, values);
    if (error == kKXNoError) {
        set.assign(values);
    }
    return error;
}

int KXExploreMetadataModel::loadKeywords(IExploreDatabase* database)
{
    KXExploreTextSet::Texts keywords;
    const int error = loadSet(database, kKeywordsRecord, keywords);
    // Stored keywords are added to those already in the model, unlike the other sets, which are
    // replaced. After a failed read the list is empty and the loop does nothing. The additions
    // don't go through `noteChange`, as they come from the store itself.
    for (const QString& keyword : keywords) {
        mKeywords->addKeyword(keyword, true);
    }
    return error;
}

int KXExploreMetadataModel::loadLabels(IExploreDatabase* database)
{
    // The labels are read like the other sets: a model that didn't read them would write an empty set over them.
    KXExploreTextSet::Texts labels = mLabels->labels();
    const int error = loadSet(database, kLabelsRecord, labels);
    if (error == kKXNoError) {
        mLabels->setLabels(labels);
    }
    return error;
}

int KXExploreMetadataModel::loadAuthors(IExploreDatabase* database)
{
    return loadInto(database, kAuthorsRecord, mAuthors);
}

int KXExploreMetadataModel::loadCameras(IExploreDatabase* database)
{
    return loadInto(database, kCamerasRecord, mCameras);
}

int KXExploreMetadataModel::loadCameraSNs(IExploreDatabase* database)
{
    return loadInto(database, kCameraSNsRecord, mCameraSNs);
}

int KXExploreMetadataModel::loadLenses(IExploreDatabase* database)
{
    return loadInto(database, kLensesRecord, mLenses);
}

int KXExploreMetadataModel::load(IExploreDatabase* database)
{
    KXLogUTF8("ExploreService: Loading Metadata.\n");
    // Each step runs whatever became of the one before, so one unreadable record doesn't keep the
    // other sets from loading. Earlier failures are only logged: the code returned is that of the
    // lenses alone.
    noted(mHierarchy->load(database));
    noted(loadKeywords(database));
    noted(loadLabels(database));
    noted(loadAuthors(database));
    noted(loadCameras(database));
    noted(loadCameraSNs(database));
    return noted(loadLenses(database));
}

int KXExploreMetadataModel::saveKeywords(IExploreDatabase* database)
{
    return saveSet(database, kKeywordsRecord, mKeywords->keywords());
}

int KXExploreMetadataModel::saveAuthors(IExploreDatabase* database)
{
    return saveSet(database, kAuthorsRecord, mAuthors.texts());
}

int KXExploreMetadataModel::saveCameras(IExploreDatabase* database)
{
    return saveSet(database, kCamerasRecord, mCameras.texts());
}

int KXExploreMetadataModel::saveCameraSNs(IExploreDatabase* database)
{
    return saveSet(database, kCameraSNsRecord, mCameraSNs.texts());
}

int KXExploreMetadataModel::saveLenses(IExploreDatabase* database)
{
    return saveSet(database, kLensesRecord, mLenses.texts());
}

int KXExploreMetadataModel::saveLabels(IExploreDatabase* database)
{
    return saveSet(database, kLabelsRecord, mLabels->labels());
}

// The sets are separate writes with no rollback. If the cameras fail, the hierarchy, keywords and
// authors are already stored, while the serials, lenses and labels keep their old records.
int KXExploreMetadataModel::save(IExploreDatabase* database)
{
    // Each set is copied under its own lock, so writers may go on meanwhile. The first failure is returned as it is.
    for (const auto& step : {std::function<int()>([&] { return mHierarchy->save(database); }),
                             std::function<int()>([&] { return saveKeywords(database); }),
                             std::function<int()>([&] { return saveAuthors(database); }),
                             std::function<int()>([&] { return saveCameras(database); }),
                             std::function<int()>([&] { return saveCameraSNs(database); }),
                             std::function<int()>([&] { return saveLenses(database); }),
                             std::function<int()>([&] { return saveLabels(database); })})
        if (const int error = step(); error != kKXNoError)
            return error;
    return kKXNoError;
}

/*
 * Answers what a single exact key can't: searches over presets and categories, the setting links
 * of a photo, and the removal of all sidecar records. LevelDB keeps its keys sorted, so the
 * lookups walk a range of neighbouring keys, through scan() or an iterator of their own. A visitor
 * can only tell scan() whether to go on, so it leaves an error in a captured variable that the
 * method checks afterwards. Once a scan has run, lists are handed out even if it stopped on an
 * error, holding what was found until then, while a single category is returned only on success.
 */
#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <leveldb/db.h>

#include <unordered_map>

namespace {

/// A scan's list of records or categories, handed out also when the scan failed.
template <class T>
QList<T*> detachAll(std::vector<KXSharedPtrCpp<T>>& held)
{
    // Passes ownership from the smart pointers to the raw list, so whoever takes the list has to
    // release its elements.
    QList<T*> list;
    for (KXSharedPtrCpp<T>& element : held)
        list.append(element.detach());
    return list;
}

} // namespace

// Seek() lands on the first key not below the prefix, and since keys are sorted, the first one
// without the prefix ends the range: for "CAT_" the walk covers "CAT_1" and "CAT_2" and stops at
// "IMG_1". The callers must have checked mDB. A visitor that returns false ends the walk with
// kKXNoError, so the code does not tell an early stop from the end of the range.
int KXNDServiceLevelDB::scan(const std::string& prefix,
                             const std::function<bool(const std::string& key, const std::string& value)>& visit)
{
    const std::unique_ptr<leveldb::Iterator> it(mDB->NewIterator(leveldb::ReadOptions()));
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
        if (!visit(it->key().ToString(), it->value().ToString()))
            return kKXNoError;
    }
    return kKXNoError;
}

// Filters on the metadata and loads the settings only for entries that match, which saves a second
// read for the others. The caller gets an iterator in every case; with no open store it is empty
// and comes with kKXErrNotReady.
int KXNDServiceLevelDB::searchPresets(const KXNDSearchParams& params, IKXNDServicePresetIterator** presets,
                                      __KXProgress* progress)
{
    *presets = nullptr;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> found;
    int code = kKXNoError;
    if (!mDB) {
        code = KX_LOGGED(kKXErrNotReady);
    } else {
        int visits = 0;
        const int scanned = scan(mMetadataPrefix, [&](const std::string& key, const std::string& value) {
            // "M_ab12" gives "ab12", which is also the key of the settings entry read below.
            const std::string uuid = key.substr(mMetadataPrefix.size());
            auto record = KXMakeShared<KXNDPresetWrapper>();
            // An entry that can't be read ends the search, with what was found before it.
            if (const int read = record->readRawMetadata(false, value); read != kKXNoError) {
                code = KX_LOGGED(read);
                return false;
            }
            if (record->matches(params)) {
                record->setUUID(uuid);
                std::string settings;
                const leveldb::Status status = mDB->Get(leveldb::ReadOptions(), uuid, &settings);
                // Metadata without a settings entry makes no complete preset. It is passed over
                // without an error, but still counts as visited.
                if (status.IsNotFound()) {
                    ++visits;
                    return true;
                }
                if (!status.ok()) {
                    code = KX_LOGGED(kKXErrRecord);
                    return false;
                }
                if (const int read = record->readRawSettings(settings); read != kKXNoError) {
                    code = KX_LOGGED(read);
                    return false;
                }
                found.push_back(record);
            }
            if (progress) {
                // A cancel ends the search without a log entry, and the presets found so far are
                // still handed out.
                if (KXProgressGetCancel(progress)) {
                    code = kKXErrCancelled;
                    return false;
                }
                // `visits` is the number of entries before this one, so updates fall on 0, 10, 20
                // and so on. An update that returns an error ends the search with that code.
                if (visits % 10 == 0) {
                    if (const int update = KXProgressDoProgressUpdateStage(progress, visits); update != kKXNoError) {
                        code = update;
                        return false;
                    }
                }
            }
            ++visits;
            return true;
        });
        // scan() reports kKXNoError when the visitor stops it, so a code the visitor has set must
        // not be overwritten.
        if (code == kKXNoError)
            code = scanned;
    }
    *presets = new KXNDPreloadedPresetIterator(detachAll(found));
    return code;
}

int KXNDServiceLevelDB::presetsByCategoryCopy(KXNDPresetCategory* category, IKXNDServicePresetIterator** presets)
{
    *presets = nullptr;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(category && !category->uuidEmpty(), kKXErrBadParam);
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> found;
    const std::string& prefix = category->uuid();
    int failed = kKXNoError;
    int code = scan(prefix, [&](const std::string& key, const std::string&) {
        // A membership entry is the category's uuid, "#" and the record's uuid.
        if (key.size() <= prefix.size() + 1)
            return true;
        // Cuts off the category's uuid and the one-character separator: for the category "cat7",
        // the key "cat7#ab12" is cut at 5 and leaves "ab12".
        const std::string uuid = key.substr(prefix.size() + 1);
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        if (const int read = getPresetCopy(uuid, record.out()); read != kKXNoError) {
            failed = KX_LOGGED(read);
            return false;
        }
        // A null record without an error is a membership whose preset has no settings entry. It is
        // left out and the scan goes on.
        if (record)
            found.push_back(record);
        return true;
    });
    if (failed != kKXNoError)
        code = failed;
    *presets = new KXNDPreloadedPresetIterator(detachAll(found));
    return code;
}

// Returns the first category in key order that has this usage and type and lists this plugin ID.
// All three must match: unlike in getCategoryByNameCopy(), kKXNDUsageNone and an empty pluginID do
// not stand for any value. Finding none is success with a null *category.
int KXNDServiceLevelDB::getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                                        KXNDPresetCategory** category)
{
    *category = nullptr;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KXSharedPtrCpp<KXNDPresetCategory> match;
    int failed = kKXNoError;
    KX_TRY(scan(mCategoryPrefix, [&](const std::string& key, const std::string& value) {
        auto candidate = KXMakeShared<KXNDPresetCategory>();
        // One unreadable category ends the search with its error, even if a later one would have
        // matched.
        if (const int read = candidate->readRawData(value); read != kKXNoError) {
            failed = KX_LOGGED(read);
            return false;
        }
        const auto& ids = candidate->pluginID();
        if (candidate->usage() == usage && candidate->type() == type
            && std::find(ids.begin(), ids.end(), pluginID) != ids.end()) {
            // The id is taken from the key: "CAT_ab12" gives "ab12".
            candidate->setUUID(key.substr(mCategoryPrefix.size()));
            match = candidate;
            return false;
        }
        return true;
    }));
    // A read error inside the visitor only stops the scan, which then counts as successful, so it
    // has to be returned separately.
    KX_TRY(failed);
    *category = match.detach();
    return kKXNoError;
}

// Type and name must match exactly. The other two narrow the search only when given:
// kKXNDUsageNone accepts any usage and an empty pluginID any plugin. If several categories fit,
// the first in key order wins, and finding none is success with a null *category.
int KXNDServiceLevelDB::getCategoryByNameCopy(const QString& type, const QString& name, KXNDPresetCategory** category,
                                              KXNDUsage usage, const std::string& pluginID)
{
    *category = nullptr;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KXSharedPtrCpp<KXNDPresetCategory> match;
    int failed = kKXNoError;
    KX_TRY(scan(mCategoryPrefix, [&](const std::string& key, const std::string& value) {
        auto candidate = KXMakeShared<KXNDPresetCategory>();
        if (const int read = candidate->readRawData(value); read != kKXNoError) {
            failed = KX_LOGGED(read);
            return false;
        }
        const auto& ids = candidate->pluginID();
        if (candidate->type() == type && candidate->name() == name
            && (usage == kKXNDUsageNone || candidate->usage() == usage)
            && (pluginID.empty() || std::find(ids.begin(), ids.end(), pluginID) != ids.end())) {
            candidate->setUUID(key.substr(mCategoryPrefix.size()));
            match = candidate;
            return false;
        }
        return true;
    }));
    KX_TRY(failed);
    *category = match.detach();
    return kKXNoError;
}

// The caller gets an iterator even when the store is not open or an entry can't be read, with the
// error code beside it. Only an empty iterator together with kKXNoError means that no category has
// this type.
int KXNDServiceLevelDB::categoriesByTypeCopy(const QString& type, IKXNDServiceCategoryIterator** categories)
{
    *categories = nullptr;
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> found;
    int code = mDB ? kKXNoError : KX_LOGGED(kKXErrNotReady);
    int failed = kKXNoError;
    if (mDB) {
        code = scan(mCategoryPrefix, [&](const std::string& key, const std::string& value) {
            auto candidate = KXMakeShared<KXNDPresetCategory>();
            if (const int read = candidate->readRawData(value); read != kKXNoError) {
                failed = KX_LOGGED(read);
                return false;
            }
            if (candidate->type() == type) {
                candidate->setUUID(key.substr(mCategoryPrefix.size()));
                found.push_back(candidate);
            }
            return true;
        });
        if (failed != kKXNoError)
            code = failed;
    }
    *categories = new KXNDCategoryIterator(detachAll(found));
    return code;
}

// Hands out its results as categoriesByTypeCopy() does, but filters on the usage. That is compared
// exactly, so kKXNDUsageNone finds only categories stored with that very value.
int KXNDServiceLevelDB::categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                                              IKXNDServiceCategoryIterator** categories)
{
    *categories = nullptr;
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> found;
    int code = mDB ? kKXNoError : KX_LOGGED(kKXErrNotReady);
    int failed = kKXNoError;
    if (mDB) {
        code = scan(mCategoryPrefix, [&](const std::string& key, const std::string& value) {
            auto candidate = KXMakeShared<KXNDPresetCategory>();
            const auto& ids = candidate->pluginID();
            if (const int read = candidate->readRawData(value); read != kKXNoError) {
                failed = KX_LOGGED(read);
                return false;
            }
            if (candidate->usage() == usage
                && (pluginID.empty() || std::find(ids.begin(), ids.end(), pluginID) != ids.end())) {
                candidate->setUUID(key.substr(mCategoryPrefix.size()));
                found.push_back(candidate);
            }
            return true;
        });
        if (failed != kKXNoError)
            code = failed;
    }
    *categories = new KXNDCategoryIterator(detachAll(found));
    return code;
}

// `unique` starts as true and only a hit clears it, so it means something only when the call
// returns kKXNoError. Names are compared with case and within one usage: two presets called "Soft"
// with different usages do not clash. A preset that is already stored counts against its own name.
int KXNDServiceLevelDB::isNameUnique(const QString& name, KXNDUsage usage, bool& unique)
{
    unique = true;
    KX_REQUIRE(mDB, kKXErrNotReady);
    KX_REQUIRE(!name.isEmpty(), kKXErrBadParam);
    int failed = kKXNoError;
    KX_TRY(scan(mMetadataPrefix, [&](const std::string&, const std::string& value) {
        KXNDPresetWrapper record;
        if (const int read = record.readRawMetadata(false, value); read != kKXNoError) {
            failed = KX_LOGGED(read);
            return false;
        }
        if (record.usage() == usage && record.name() == name) {
            unique = false;
            return false;
        }
        return true;
    }));
    return failed;
}

// Finds the link for the first of `types` that the photo has. The order of the list decides, not
// that of the keys: for the list "b", "a" and a photo with both links, the uuid under "b" is
// returned. The links are collected in one pass and then looked up by type. If none fits, `uuid`
// is empty and the call succeeds.
int KXNDServiceLevelDB::getSettingUuidForTypes(const std::string& photoKey, const std::list<std::string>& types,
                                               std::string& uuid)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.empty() && !types.empty(), kKXErrBadParam);
    leveldb::ReadOptions options;
    // Keeps this walk from pushing other data out of LevelDB's block cache.
    options.fill_cache = false;
    std::unordered_map<std::string, std::string> links;
    const std::unique_ptr<leveldb::Iterator> it(mDB->NewIterator(options));
    for (it->Seek(photoKey); it->Valid() && it->key().starts_with(photoKey); it->Next())
        links.emplace(it->key().ToString(), it->value().ToString());
    KX_REQUIRE(it->status().ok(), kKXErrRecord);
    uuid.clear();
    for (const std::string& type : types) {
        // Compares the full key, so an entry that merely begins with the photo key is not taken
        // for a match.
        if (const auto found = links.find(photoKey + type); found != links.end()) {
            uuid = found->second;
            break;
        }
    }
    return kKXNoError;
}

// A single seek is enough, because sorted keys put the type that is lowest in byte order first. If
// nothing is found, `uuid` is empty but `type` keeps the caller's value, so test `uuid`.
int KXNDServiceLevelDB::getFirstSettingUuid(const QString& photoKey, std::string& uuid, QString& type)
{
    uuid.clear();
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.isEmpty(), kKXErrBadParam);
    const std::string prefix = photoKey.toStdString();
    const std::unique_ptr<leveldb::Iterator> it(mDB->NewIterator(leveldb::ReadOptions()));
    it->Seek(prefix);
    if (it->Valid() && it->key().starts_with(prefix)) {
        type = QString::fromStdString(it->key().ToString().substr(prefix.size()));
        uuid = it->value().ToString();
    }
    return kKXNoError;
}

// Appends to `types` without clearing it, so the caller should pass an empty list to get this
// photo's types alone. A type is what follows the photo key: for "photo1", the key "photo1nd"
// gives "nd".
int KXNDServiceLevelDB::getSettingTypesForPhoto(const QString& photoKey, QList<std::string>& types)
{
    KX_REQUIRE(mDB, kKXErrFailed);
    KX_REQUIRE(!photoKey.isEmpty(), kKXErrBadParam);
    const std::string prefix = photoKey.toStdString();
    KX_TRY(scan(prefix, [&](const std::string& key, const std::string&) {
        types.append(key.substr(prefix.size()));
        return true;
    }));
    return kKXNoError;
}

// Sidecar keys are plain paths with no prefix to scan for, so this walks the whole store and picks
// the records by whether their value reads as file metadata.
int KXNDServiceLevelDB::deleteAllSidecarMetadata()
{
    KX_REQUIRE(mDB, kKXErrNotReady);
    std::vector<std::string> keys;
    {
        // The inner block destroys the iterator before the deletions start, so it does not pin the
        // old state of the store while they run.
        const std::unique_ptr<leveldb::Iterator> it(mDB->NewIterator(leveldb::ReadOptions()));
        for (it->SeekToFirst(); it->Valid(); it->Next()) {
            if (KXNDFileMetadata::isValidText(it->value().ToString()))
                keys.push_back(it->key().ToString());
        }
    }
    int code = kKXNoError;
    for (const std::string& key : keys) {
        // A failed deletion does not stop the others: the remaining keys are still tried, and the
        // call returns kKXErrRecord if at least one failed.
        if (!mDB->Delete(leveldb::WriteOptions(), key).ok())
            code = KX_LOGGED(kKXErrRecord);
    }
    return code;
}

/*
 * Keeps a path together with its access token as a bookmark that can be saved to and loaded from
 * an XML property list, and tracks which paths a sandboxed process may use. A bookmark holds path,
 * URL, token and flags; loading one also enters its URL in the manager's shared registry. Access
 * checks walk that registry: an entry opens its path while it is entitled or checked out at least
 * once. Outside the sandbox the registry stays empty and access checks succeed. Registry entries
 * are read and changed under the manager's mutex.
 */
#include "Common/Utilities/KXBookmark.h"

#include "Common/Utilities/IKXPathCatalog.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

#include <QDir>
#include <QMutexLocker>

namespace {

// Keys of the saved dictionary. `getInfoCopy` writes them and `load` looks them up, so changing a
// string makes data already saved unreadable.
constexpr CFStringRef kName = CFSTR("name");
constexpr CFStringRef kData = CFSTR("data");
constexpr CFStringRef kFile = CFSTR("file");
constexpr CFStringRef kRefcon = CFSTR("refcon");
constexpr CFStringRef kFileIsRemoved = CFSTR("fileIsRemoved");

} // namespace

KXBookmark::KXBookmark(CFStringRef path)
    : mPath(KXRetainC(path))
{
}

KXBookmark::KXBookmark(const KXBookmark& other)
    : CBaseCore()
    , mPath(other.mPath)
    , mData(other.mData)
    , mRefcon(other.mRefcon)
    , mFile(other.mFile)
{
}

// The overloads form a chain: text becomes a CFString, then a file URL, and the URL overload
// builds the bookmark. `out` is assigned only on success, and the caller takes over the new
// object's reference.
int KXBookmark::create(const QString& path, bool isFolder, KXBookmark*& out)
{
    return create(CFString::make(QDir::toNativeSeparators(path)).get(), isFolder, out);
}

int KXBookmark::create(CFStringRef path, bool isFolder, KXBookmark*& out)
{
    const CFURLPtr url = KXAdoptC(KXFileMgrCreateFileSystemRepresentation(path, isFolder));
    return create(url.get(), isFolder, out);
}

int KXBookmark::create(CFURLRef url, bool isFolder, KXBookmark*& out)
{
    // The stored path is read back from the URL, so it can be spelled differently from the text
    // the caller passed in.
    const CFStringPtr path = KXAdoptC(KXFileMgrGetFileSystemRepresentationCopy(url, isFolder));
    CFDataRef token = nullptr;
    const int status = KXBookmarkManager::sharedInstance()->createSecurityToken(url, token);
    if (status == kKXNoError) {
        auto* bookmark = new KXBookmark(path.get());
        bookmark->mFile = !isFolder;
        bookmark->setUrlPath(url);
        bookmark->setData(token);
        out = bookmark;
    }
    return status;
}

// Flags of 0 give a plain, case-sensitive comparison. Both bookmarks need a path, since
// CFStringCompare does not accept null.
CFComparisonResult KXBookmark::compare(const KXBookmark* a, const KXBookmark* b, void*)
{
    return CFStringCompare(a->mPath.get(), b->mPath.get(), 0);
}

QString KXBookmark::path() const
{
    return mPath ? CFStringToQString(mPath.get()) : QString();
}

KXQtPath KXBookmark::makePath() const
{
    return mPath ? KXQtPath(mPath.get(), !mFile) : KXQtPath();
}

void KXBookmark::setData(CFDataRef data)
{
    mData = KXRetainC(data);
}

// Changes the path alone; `mUrlPath` keeps the former location until `resolveUrlPath` rebuilds it.
void KXBookmark::setPath(const QString& path)
{
    mPath = CFString::make(path);
}

void KXBookmark::setPath(CFStringRef path)
{
    mPath = KXRetainC(path);
}

void KXBookmark::setUrlPath(CFURLRef url)
{
    mUrlPath = KXRetainC(url);
}

// The caller owns the returned dictionary and must release it, as `save` does by adopting it.
CFDictionaryRef KXBookmark::getInfoCopy() const
{
    CFMutableDictionaryPtr info
        = CFDictionary::make({{kFile, mFile ? 1 : 0}, {kRefcon, mRefcon}, {kFileIsRemoved, mIsRemoved ? 1 : 0}});
    // Name and data are left out when null. A dictionary without a name can be written, but `load`
    // rejects it with `kKXErrMissingKey`.
    if (mPath)
        info->set(kName, mPath.get());
    if (mData)
        info->set(kData, mData.get());
    return info.detach();
}

int KXBookmark::save(QByteArray& bytes) const
{
    const CFDictionaryPtr info = KXAdoptC(getInfoCopy());
    const CFDataPtr xml = KXAdoptC(KXUtilsCreateXMLData(info.get()));
    // Appends to whatever the array already holds. `load` parses the whole array as one property
    // list, so start from an empty one.
    if (xml)
        bytes.append(xml->toQByteArray());
    return kKXNoError;
}

int KXBookmark::load(const QByteArray& bytes)
{
    const CFDataPtr data = CFData::make(bytes);
    const CFTypePtr list = KXAdoptC(CFPropertyListCreateFromXMLData(nullptr, data.get()));
    // `info` is borrowed from `list`, which has to stay alive until the nested `load` returns.
    // Unparsable bytes, a list that is no dictionary and an empty dictionary all end in -1.
    const CFDictionary* info = CFCast<CFDictionary>(list.get());
    if (!info || CFDictionaryGetCount(info) == 0)
        return -1;
    return load(info);
}

int KXBookmark::load(CFDictionaryRef info)
{
    // Checked before anything is assigned, so a missing name leaves the bookmark as it was.
    if (!info->contains(kName))
        return kKXErrMissingKey;
    setPath(CFCast<CFString>(info->value(kName)));
    setData(CFCast<CFData>(info->value(kData)));
    // The URL takes the kind that the bookmark had before this load.
    setUrlPath(CFURLPtr(KXAdoptC(KXFileMgrCreateFileSystemRepresentation(mPath.get(), !mFile))).get());
    // Registered without entitlement: the entry by itself opens nothing until `checkOutPath`
    // counts it.
    if (mUrlPath)
        KXBookmarkManager::sharedInstance()->addBookmark(mUrlPath.get(), mData.get(), false);
    // Path, token and URL have been replaced by now, so an error from here does not mean an
    // unchanged bookmark.
    if (!info->contains(kFile))
        return kKXErrMissingKey;
    mFile = info->get<int>(kFile) != 0;
    mRefcon = info->get<int>(kRefcon);
    mIsRemoved = info->get<int>(kFileIsRemoved) != 0;
    return kKXNoError;
}

int KXBookmark::checkout()
{
    resolveUrlPath();
    return kKXNoError;
}

int KXBookmark::checkin()
{
    if (mCheckoutCount > 0)
        --mCheckoutCount;
    return kKXNoError;
}

bool KXBookmark::hasSandboxAccess(const QString& path, bool isFolder)
{
    return KXBookmarkManager::sharedInstance()->hasSandboxAccess(KXQtPath(path, isFolder));
}

// With `mFile` false the emptied bookmark counts as a folder, and a URL built next is a folder URL
// unless the flag is set first.
void KXBookmark::init()
{
    mPath.reset();
    mData.reset();
    mRefcon = 0;
    mUrlPath.reset();
    mPowerBox = false;
    mFile = false;
    mCheckoutCount = 0;
    mIsRemoved = false;
}

// Rebuilds the URL from the current path and kind on each call. The result is borrowed and lasts
// only until the URL is next replaced.
CFURLRef KXBookmark::resolveUrlPath()
{
    setUrlPath(CFURLPtr(KXAdoptC(KXFileMgrCreateFileSystemRepresentation(mPath.get(), !mFile))).get());
    return mUrlPath.get();
}

KXBookmarkManager* KXBookmarkManager::sInstance = nullptr;

KXBookmarkManager* KXBookmarkManager::sharedInstance()
{
    if (!sInstance)
        sInstance = new KXBookmarkManager(KXProcessGetSandboxed());
    return sInstance;
}

void KXBookmarkManager::deleteInstance()
{
    // The instance's one reference, which `sharedInstance` made, is released here.
    const KXSharedPtrCpp<KXBookmarkManager> instance = KXAdopt(std::exchange(sInstance, nullptr));
}

KXBookmarkManager::KXBookmarkManager(bool sandboxed)
    : mSandboxed(sandboxed)
{
    // Runs while `sInstance` is still null, so nothing called from here may use `sharedInstance`:
    // it would start building a second manager.
    addEntitlements();
}

KXBookmarkManager::~KXBookmarkManager()
{
    QMutexLocker lock(&mMutex);
    for (auto& [url, data] : mRegistry)
        destroyBookmarkData(url.get(), data.get());
}

void KXBookmarkManager::addBookmark(CFURLRef url, CFDataRef token, bool entitled)
{
    if (mSandboxed)
        addBookmarkData(url, token, entitled);
}

void KXBookmarkManager::addBookmark(const KXQtPath& path, bool entitled)
{
    if (!mSandboxed)
        return;
    const CFURLPtr url = KXAdoptC(path.createCFUrl());
    if (url)
        addBookmarkData(url.get(), path.securityToken(), entitled);
}

void KXBookmarkManager::addEntitledPath(const KXQtPath& path)
{
    if (!path.isEmpty())
        addBookmark(path, true);
}

void KXBookmarkManager::addBookmarkData(CFURLRef url, CFDataRef token, bool entitled)
{
    if (!mSandboxed)
        return;
    if (!url) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    const QString text = KXQtStringUtils::createQStringFileSystemRepresentationFromCFUrlRef(url);
    if (text.isEmpty())
        return;
    const bool folder = KXQtPathUtils::isFolder(text);
    KXQtPath stored(text, folder);
    // A caller without a token gets the one stored for this path, if there is any. The pointer
    // then belongs to `stored`, which must outlive the retain further down.
    if (!token) {
        KXQtPathUtils::loadSecurityToken(stored);
        token = stored.securityToken();
    }
    QMutexLocker lock(&mMutex);
    // A URL already registered is merged, not duplicated. A null token leaves the old one in
    // place, and entitlement can be gained here but not lost.
    if (BookmarkData* data = getBookmarkData(url, false)) {
        if (token)
            data->token = KXRetainC(token);
        if (entitled)
            data->entitled = true;
        return;
    }
    mRegistry.emplace_back(KXRetainC(url), createBookmarkData(token, entitled, folder));
}

void KXBookmarkManager::addEntitlements()
{
    if (!mSandboxed)
        return;
    for (const KXFolderType kind : {KXFolderType(2), kKXFolderTypePictures}) {
        QString folder;
        // A folder that cannot be found is skipped, and the remaining ones are still added.
        if (KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kind, QString(), folder) == kKXNoError
            && !folder.isEmpty())
            addBookmark(KXQtPath(folder, true), true);
    }
    addBookmark(KXQtPathUtils::picturesPath(), true);
}

std::unique_ptr<KXBookmarkManager::BookmarkData> KXBookmarkManager::createBookmarkData(CFDataRef token, bool entitled,
                                                                                       bool folder)
{
    auto data = std::make_unique<BookmarkData>();
    data->token = KXRetainC(token);
    data->entitled = entitled;
    data->folder = folder;
    return data;
}

// Pass `lock` as false when already holding `mMutex`; locking it twice on one thread would
// deadlock. The entry lives on the heap, so growth of the registry does not move it, but its
// fields still need the mutex.
KXBookmarkManager::BookmarkData* KXBookmarkManager::getBookmarkData(CFURLRef url, bool lock)
{
    std::unique_lock<QMutex> guard(mMutex, std::defer_lock);
    if (lock)
        guard.lock();
    for (auto& [key, data] : mRegistry) {
        if (CFEqual(key.get(), url))
            return data.get();
    }
    return nullptr;
}

// Drops the token and the count only; the registry's own pointer frees the entry.
void KXBookmarkManager::destroyBookmarkData(CFURLRef, BookmarkData* data)
{
    data->token.reset();
    data->checkoutCount = 0;
}

bool KXBookmarkManager::checkOutPath(CFURLRef url)
{
    if (!mSandboxed || !url)
        return false;
    QMutexLocker lock(&mMutex);
    BookmarkData* data = getBookmarkData(url, false);
    // Entitled paths are open anyway and are not counted, so false here also means there is
    // nothing to check in.
    if (!data || data->entitled)
        return false;
    ++data->checkoutCount;
    return true;
}

// Unlike the URL overload, this answers true outside the sandbox and for a path without a URL, so
// true does not prove that a checkout was counted.
bool KXBookmarkManager::checkOutPath(const KXQtPath& path)
{
    if (!mSandboxed)
        return true;
    const CFURLPtr url = KXAdoptC(path.createCFUrl());
    return url ? checkOutPath(url.get()) : true;
}

void KXBookmarkManager::checkInPath(CFURLRef url)
{
    if (!mSandboxed || !url)
        return;
    QMutexLocker lock(&mMutex);
    BookmarkData* data = getBookmarkData(url, false);
    // Skips entitled entries just as `checkOutPath` does, which keeps the two in balance.
    if (data && !data->entitled)
        --data->checkoutCount;
}

void KXBookmarkManager::checkInPath(const KXQtPath& path)
{
    if (!mSandboxed)
        return;
    const CFURLPtr url = KXAdoptC(path.createCFUrl());
    if (url)
        checkInPath(url.get());
}

bool KXBookmarkManager::hasSandboxAccess(const KXQtPath& path, CFDataRef* token)
{
    if (token)
        *token = nullptr;
    if (!mSandboxed || path.isEmpty())
        return true;
    QMutexLocker lock(&mMutex);
    for (const auto& [url, data] : mRegistry) {
        const KXQtPath granted(KXQtStringUtils::createQStringFileSystemRepresentationFromCFUrlRef(url.get()),
                               data->folder);
        // A match alone is not enough. With `/a/b` registered and not entitled, `/a/b/c` is
        // refused at count 0 and allowed once a checkout makes it 1.
        if ((path == granted || path.startsWith(granted)) && (data->checkoutCount >= 1 || data->entitled)) {
            // The token is handed out without a retain; a caller that keeps it must retain it,
            // because a later `addBookmarkData` can replace it.
            if (token)
                *token = data->token.get();
            return true;
        }
    }
    return false;
}

int KXBookmarkManager::createSecurityToken(CFURLRef, CFDataRef& token)
{
    token = nullptr;
    return kKXNoError;
}

int KXBookmarkManager::createSecurityToken(KXQtPath& path, CFDataRef& token)
{
    token = nullptr;
    if (mSandboxed) {
        const CFURLPtr url = KXAdoptC(path.createCFUrl());
        if (url)
            path.setSecurityToken(token);
    }
    return kKXNoError;
}

void KXBookmarkManager::persistSecurityToken(KXQtPath& path)
{
    if (!mSandboxed || path.isEmpty() || !path.securityToken())
        return;
    IKXPathCatalog* const catalog = IKXPathCatalog::instance();
    const CFURLPtr url = KXAdoptC(path.createCFUrl());
    if (!catalog || !url)
        return;
    // The token is kept for the next start; a failure to store it only costs asking for access again.
    catalog->storeSecurityToken(path);
}

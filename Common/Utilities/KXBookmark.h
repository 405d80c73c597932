#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFBase.h"
#include "Platform/Foundation/CFString.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

/// One remembered file or folder, with the access token that opens it in a sandbox, and its property-list form.
class KXBookmark : public CBaseCore {
public:
    KXBookmark() = default;
    explicit KXBookmark(CFStringRef path);
    /// Takes the path, token, kind and caller value.
    KXBookmark(const KXBookmark& other);
    KXBookmark& operator=(const KXBookmark&) = delete;

    /// The caller gets the one reference of `out`.
    static int create(const QString& path, bool isFolder, KXBookmark*& out);
    static int create(CFStringRef path, bool isFolder, KXBookmark*& out);
    static int create(CFURLRef url, bool isFolder, KXBookmark*& out);
    /// Orders bookmarks by their paths, literally.
    static CFComparisonResult compare(const KXBookmark* a, const KXBookmark* b, void* context);

    CFDataRef data() const { return mData.get(); }
    bool file() const { return mFile; }
    bool isRemoved() const { return mIsRemoved; }
    bool powerBox() const { return mPowerBox; }
    int refcon() const { return mRefcon; }
    CFURLRef urlPath() const { return mUrlPath.get(); }
    CFStringRef pathCF() const { return mPath.get(); }
    QString path() const;
    KXQtPath makePath() const;
    bool isCheckedOut() const { return mCheckoutCount != 0 || mPowerBox; }

    void setData(CFDataRef data);
    void setPath(const QString& path);
    void setPath(CFStringRef path);
    void setUrlPath(CFURLRef url);
    void setFile(bool file) { mFile = file; }
    void setIsRemoved(bool removed) { mIsRemoved = removed; }
    void setPowerBox(bool powerBox) { mPowerBox = powerBox; }
    void setRefcon(int refcon) { mRefcon = refcon; }

    /// The property-list dictionary; the caller releases it.
    CFDictionaryRef getInfoCopy() const;
    /// Appends the XML property list to `bytes`.
    int save(QByteArray& bytes) const;
    /// -1 for bytes that aren't a property-list dictionary with an entry.
    int load(const QByteArray& bytes);
    /// 1009 without "name" or "file".
    int load(CFDictionaryRef info);

    int checkout();
    int checkin();

    static bool hasSandboxAccess(const QString& path, bool isFolder);

protected:
    void init();
    CFURLRef resolveUrlPath();

private:
    CFStringPtr mPath;
    CFDataPtr mData;
    int mRefcon = 0;
    CFURLPtr mUrlPath;
    bool mPowerBox = false;
    bool mFile = false;
    int mCheckoutCount = 0;
    bool mIsRemoved = false;
};

/// The process-wide registry of the paths to which a sandbox has opened access, with a check-out count for each, and
/// the folders that the process may always reach. Outside a sandbox everything is accessible and nothing registers.
class KXBookmarkManager : public CBaseCore {
public:
    static KXBookmarkManager* sharedInstance();
    static void deleteInstance();

    explicit KXBookmarkManager(bool sandboxed);
    ~KXBookmarkManager() override;
    Q_DISABLE_COPY_MOVE(KXBookmarkManager)

    void addBookmark(CFURLRef url, CFDataRef token, bool entitled);
    void addBookmark(const KXQtPath& path, bool entitled);
    void addEntitledPath(const KXQtPath& path);

    bool checkOutPath(CFURLRef url);
    bool checkOutPath(const KXQtPath& path);
    void checkInPath(CFURLRef url);
    void checkInPath(const KXQtPath& path);

    /// The token of the record that grants access goes to `token`, borrowed.
    bool hasSandboxAccess(const KXQtPath& path, CFDataRef* token = nullptr);

    /// No token is ever issued here: `token` becomes null.
    int createSecurityToken(CFURLRef url, CFDataRef& token);
    int createSecurityToken(KXQtPath& path, CFDataRef& token);
    /// Stores the path's token with its catalog item.
    void persistSecurityToken(KXQtPath& path);

protected:
    struct BookmarkData {
        CFDataPtr token;
        int checkoutCount = 0;
        bool entitled = false;
        bool folder = false;
    };

    void addBookmarkData(CFURLRef url, CFDataRef token, bool entitled);
    void addEntitlements();
    static std::unique_ptr<BookmarkData> createBookmarkData(CFDataRef token, bool entitled, bool folder);
    BookmarkData* getBookmarkData(CFURLRef url, bool lock);
    void destroyBookmarkData(CFURLRef url, BookmarkData* data);

private:
    static KXBookmarkManager* sInstance;

    const bool mSandboxed;
    QMutex mMutex;
    std::vector<std::pair<CFURLPtr, std::unique_ptr<BookmarkData>>> mRegistry; // by URL equality, in insertion order
};

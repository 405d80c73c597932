#pragma once

#include "Platform/Foundation/CFString.h"

/// An immutable location, nearly always of a file or folder. A path comes back spelt as it went in.
struct __CFURL final : public __CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::URL;

    /// Null for an empty path.
    static CFURLPtr fromPath(const QString& path, bool isDirectory = false);
    /// From percent-encoded text; null when that is empty or holds characters that a URL can't.
    static CFURLPtr fromString(const QString& text);

    CFStringRef string() const { return mString.get(); }
    /// The file-system path, without a trailing "/" unless it is the root. Empty when the URL names no local file.
    const QString& path() const { return mPath; }
    bool isDirectory() const { return mIsDirectory; }
    QString lastPathComponent() const;

    /// These two return null when the URL names no local file.
    CFURLPtr appending(const QString& component, bool isDirectory = false) const;
    CFURLPtr parent() const;

    bool equals(const __CFType& other) const override;
    CFHashCode hash() const override { return mString->hash(); }

private:
    __CFURL(const QString& string, const QString& path, bool isDirectory);

    const CFStringPtr mString;
    const QString mPath;
    const bool mIsDirectory;
};

enum CFURLPathStyle {
    kCFURLPOSIXPathStyle = 0,
    /// Backslashes separate components, on the systems where they can't be part of a name.
    kCFURLWindowsPathStyle = 2,
};

/// The file-system path, or an empty text for null.
QString CFURLToPath(CFURLRef url);

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef text, CFURLRef base = nullptr);
CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                                     bool isDirectory, CFURLRef base);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component, bool isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CFStringRef CFURLGetString(CFURLRef url);

#pragma once

#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <string>
#include <unordered_set>

class QMatrix4x4;
class QPoint;
class QRect;
class QUrl;
struct _KXRect;
struct __KXStream;
struct KXRational;

/// Converts between Qt's texts and the value objects of parameters and archives. Stateless.
///
/// A raw pointer that is returned belongs to the caller; one that is passed is borrowed, and may be null. Text read
/// from a value object ends at its first U+0000 and is composed (NFC), so a path must not be read that way: `KXQtPath`
/// takes strings and URLs as they are.
class KXQtStringUtils {
public:
    KXQtStringUtils() = delete;

    static CFStringRef createCFStringRefFromQString(const QString& text);
    static CFStringPtr createCFStringSharedFromQString(const QString& text);
    static CFMutableArrayRef createCFStringListFromQStringList(const QList<QString>& texts);
    static CFMutableDataRef createCFDataFromBytes(const QByteArray& bytes);
    static void setValueCFString(CFMutableDictionaryRef dictionary, CFStringRef key, const QString& text);
    /// A URL whose string is the local path with everything but unreserved characters percent-encoded.
    static CFURLRef createCFURLRefFromQUrl(const QUrl& url);
    /// A file URL; null for an empty path.
    static CFURLRef createFileSystemRepresentationFromQString(const QString& path, bool isFolder);
    static KXString createKXStringFromQString(const QString& text);
    static std::deque<KXString> createKXStringListFromQStringList(const QList<QString>& texts);

    static QString createQStringFromCFStringRef(CFStringRef string);
    static QString createQStringFromCFStringRef(const CFStringPtr& string);
    static QString createQStringFromCFUrlRef(CFURLRef url);
    /// The path of a file URL, spelt as it is.
    static QString createQStringFileSystemRepresentationFromCFUrlRef(CFURLRef url);
    static QString createQStringFromKXString(const KXString& string);
    static QStringList createQStringListFromKXStringList(const std::deque<KXString>& strings);
    static QStringList createQStringListFromCFStringList(CFArrayRef strings);
    static void createBytesFromCFData(CFDataRef data, QByteArray& bytes);
    /// The UTF-16 code units in the machine's byte order, and a zero unit.
    static QByteArray createQByteArrayFromCFStringRef(CFStringRef string);
    /// UTF-8; empty when the string holds an unpaired surrogate.
    static std::string createStdStringFromCFString(CFStringRef string);
    /// In the system's 8-bit encoding, which on Linux is UTF-8.
    static std::string createUnicodeStdString(const QString& text);
    static QString createPrecomposedStringWithCanonicalMapping(const QString& text);
    /// Reads "300/1". Without a "/" the result is 0/0.
    static KXRational rationalFromQString(const QString& text);

    /// A random UUID: 36 characters in lower case, without braces.
    static QString createUniqueID();
    static QString capitalizeString(const QString& text);
    static QString toString(const QMatrix4x4& matrix);
    static QString toString(const _KXRect& rect);
    static QString toString(const QPoint& point);
    static QString toString(const QRect& rect);
    /// The texts trimmed, without those that are blank.
    static QStringList trimStringList(const std::unordered_set<QString>& texts, bool sort, bool withEmptyFirst);
    static void printStringList(const QList<QString>& texts);
    static void KXLogQString(const QString& text);

    /// A 32-bit byte count and that many bytes of UTF-8.
    static int writeUTF8String(__KXStream* stream, const QString& text);
    /// Leaves `text` unchanged on failure.
    static int readUTF8String(__KXStream* stream, QString& text);
};

/// Writes a text, in quotes, to Qt's debug output.
void printQString(const QString* text);

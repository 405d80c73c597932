#include "Common/Utilities/KXQtStringUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"

#include <QDebug>
#include <QMatrix4x4>
#include <QRect>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

CFStringRef KXQtStringUtils::createCFStringRefFromQString(const QString& text)
{
    return CFString::make(text).detach();
}

CFStringPtr KXQtStringUtils::createCFStringSharedFromQString(const QString& text)
{
    return CFString::make(text);
}

CFMutableArrayRef KXQtStringUtils::createCFStringListFromQStringList(const QList<QString>& texts)
{
    CFMutableArrayPtr strings = CFArray::make();
    for (const QString& text : texts) {
        strings->append(text);
    }
    return strings.detach();
}

CFMutableDataRef KXQtStringUtils::createCFDataFromBytes(const QByteArray& bytes)
{
    return CFData::make(bytes.constData(), bytes.size()).detach();
}

void KXQtStringUtils::setValueCFString(CFMutableDictionaryRef dictionary, CFStringRef key, const QString& text)
{
    CFDictionarySetValue(dictionary, key, text);
}

CFURLRef KXQtStringUtils::createCFURLRefFromQUrl(const QUrl& url)
{
    return CFURL::fromString(QString::fromLatin1(QUrl::toPercentEncoding(url.toLocalFile()))).detach();
}

CFURLRef KXQtStringUtils::createFileSystemRepresentationFromQString(const QString& path, bool isFolder)
{
    return CFURL::fromPath(path, isFolder).detach();
}

KXString KXQtStringUtils::createKXStringFromQString(const QString& text)
{
    return text;
}

std::deque<KXString> KXQtStringUtils::createKXStringListFromQStringList(const QList<QString>& texts)
{
    return {texts.begin(), texts.end()};
}

QString KXQtStringUtils::createQStringFromCFStringRef(CFStringRef string)
{
    return string ? createPrecomposedStringWithCanonicalMapping(string->toQString()) : QString();
}

QString KXQtStringUtils::createQStringFromCFStringRef(const CFStringPtr& string)
{
    return createQStringFromCFStringRef(string.get());
}

QString KXQtStringUtils::createQStringFromCFUrlRef(CFURLRef url)
{
    return createQStringFromCFStringRef(CFURLGetString(url));
}

QString KXQtStringUtils::createQStringFileSystemRepresentationFromCFUrlRef(CFURLRef url)
{
    return CFURLToPath(url);
}

QString KXQtStringUtils::createQStringFromKXString(const KXString& string)
{
    return createQStringFromCFStringRef(string.toCFString());
}

QStringList KXQtStringUtils::createQStringListFromKXStringList(const std::deque<KXString>& strings)
{
    QStringList texts;
    for (const KXString& string : strings) {
        texts.append(createQStringFromKXString(string));
    }
    return texts;
}

QStringList KXQtStringUtils::createQStringListFromCFStringList(CFArrayRef strings)
{
    QStringList texts;
    for (CFIndex index = 0; index < CFArrayGetCount(strings); ++index) {
        texts.append(createQStringFromCFStringRef(CFCast<CFString>(strings->at(index))));
    }
    return texts;
}

void KXQtStringUtils::createBytesFromCFData(CFDataRef data, QByteArray& bytes)
{
    bytes = QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data));
}

QByteArray KXQtStringUtils::createQByteArrayFromCFStringRef(CFStringRef string)
{
    if (!string) {
        return {};
    }
    constexpr qsizetype kUnitSize = sizeof(char16_t);
    QByteArray bytes(reinterpret_cast<const char*>(string->characters().data()), string->length() * kUnitSize);
    return bytes.append(kUnitSize, '\0');
}

std::string KXQtStringUtils::createStdStringFromCFString(CFStringRef string)
{
    const QString text = CFStringToQString(string);
    return text.isValidUtf16() ? text.toStdString() : std::string();
}

std::string KXQtStringUtils::createUnicodeStdString(const QString& text)
{
    return text.toLocal8Bit().constData();
}

QString KXQtStringUtils::createPrecomposedStringWithCanonicalMapping(const QString& text)
{
    const qsizetype end = text.indexOf(QChar::Null);
    return (end < 0 ? text : text.first(end)).normalized(QString::NormalizationForm_C);
}

KXRational KXQtStringUtils::rationalFromQString(const QString& text)
{
    const QStringList parts = text.split('/');
    if (parts.size() < 2) {
        return {};
    }
    // A negative number keeps its bits, for the callers that read the fraction as a signed one.
    return {static_cast<uint32_t>(parts.first().toInt()), static_cast<uint32_t>(parts.last().toInt())};
}

QString KXQtStringUtils::createUniqueID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString KXQtStringUtils::capitalizeString(const QString& text)
{
    static const QRegularExpression kWordBoundary("\\b");
    QStringList parts = text.toLower().split(kWordBoundary, Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part.front() = part.front().toUpper();
    }
    return parts.join(QString());
}

QString KXQtStringUtils::toString(const QMatrix4x4& matrix)
{
    QStringList elements;
    for (const float element : std::span(matrix.constData(), 4 * 4)) {
        elements.append(QString::number(element));
    }
    return elements.join(' ');
}

QString KXQtStringUtils::toString(const _KXRect& rect)
{
    return QStringLiteral("x: %1 y: %2 w: %3 h: %4").arg(rect.x).arg(rect.y).arg(rect.width).arg(rect.height);
}

QString KXQtStringUtils::toString(const QPoint& point)
{
    return QStringLiteral("x: %1 y: %2").arg(point.x()).arg(point.y());
}

QString KXQtStringUtils::toString(const QRect& rect)
{
    return toString(_KXRect {rect.x(), rect.y(), rect.width(), rect.height()});
}

QStringList KXQtStringUtils::trimStringList(const std::unordered_set<QString>& texts, bool sort, bool withEmptyFirst)
{
    QStringList result;
    for (const QString& text : texts) {
        if (const QString trimmed = text.trimmed(); !trimmed.isEmpty()) {
            result.append(trimmed);
        }
    }
    if (sort) {
        result.sort();
    }
    if (withEmptyFirst) {
        result.prepend(QString(""));
    }
    return result;
}

void KXQtStringUtils::printStringList(const QList<QString>& texts)
{
    qDebug() << "StringList contains:";
    for (const QString& text : texts) {
        qDebug().nospace() << "   " << text;
    }
}

void KXQtStringUtils::KXLogQString(const QString& text)
{
    KXLogNoArgs(text.toStdString());
}

int KXQtStringUtils::writeUTF8String(__KXStream* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    KX_REQUIRE(std::in_range<uint32_t>(bytes.size()), kKXErrBadParam);
    KX_TRY(KXStreamWriteUInt32(stream, static_cast<uint32_t>(bytes.size())));
    return bytes.isEmpty() ? kKXNoError : KX_LOGGED(KXStreamWrite(stream, bytes.constData(), size_t(bytes.size())));
}

int KXQtStringUtils::readUTF8String(__KXStream* stream, QString& text)
{
    uint32_t length = 0;
    KX_TRY(KXStreamReadUInt32(stream, &length));
    // The stream checks the length against what it has left before it sets memory aside.
    CFDataPtr bytes;
    KX_TRY(KXStreamReadDataCopy(stream, length, bytes.out()));
    text = QString::fromUtf8(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)), CFDataGetLength(bytes));
    return kKXNoError;
}

void printQString(const QString* text)
{
    QMessageLogger().debug() << (text ? *text : QString());
}

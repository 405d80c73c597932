#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <vector>

/// Orders names as people read them: "img2" before "img10", "file.jpg" before "file1.jpg". Negative when `a` sorts
/// first, zero when the two rank alike. A strict weak order, so it is safe for sorting.
int NaturalStringCompare(const QString& a, const QString& b, Qt::CaseSensitivity sensitivity);

bool NaturalStringCompareLessThan(const QString& a, const QString& b);
bool NaturalStringCaseInsensitiveCompareLessThan(const QString& a, const QString& b);

// Pairs are ordered by their second members.
bool NaturalStringCompareLessThanPairKeys(const std::pair<QString, QString>& a, const std::pair<QString, QString>& b);
bool NaturalStringCaseInsensitiveCompareLessThanPairKeys(const std::pair<QString, QString>& a,
                                                         const std::pair<QString, QString>& b);
bool NaturalStringCompareLessThanPairs(const std::pair<int, QString>& a, const std::pair<int, QString>& b);
bool NaturalStringCaseInsensitiveCompareLessThanPairs(const std::pair<int, QString>& a,
                                                      const std::pair<int, QString>& b);

// Each returns a sorted copy; elements that rank alike come in no fixed order.
QList<QString> NaturalStringSort(const QList<QString>& list, Qt::CaseSensitivity sensitivity);
std::vector<QString> NaturalStringSort(const std::vector<QString>& list, Qt::CaseSensitivity sensitivity);
QList<std::pair<QString, QString>> NaturalStringSortPairKeys(QList<std::pair<QString, QString>> list,
                                                             Qt::CaseSensitivity sensitivity);
QList<std::pair<int, QString>> NaturalStringSortPairs(QList<std::pair<int, QString>> list,
                                                      Qt::CaseSensitivity sensitivity);

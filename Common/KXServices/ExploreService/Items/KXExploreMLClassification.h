#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreOnDemand.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QJsonObject>

#include <vector>

class KXExplorePersistableStream;

/// The labels that classifiers found in a photo or video, one group for each run. Its owner's lock guards it.
class KXExploreMLClassification {
public:
    /// One label.
    struct Entry {
        QString id {};   ///< The classifier's own name for the class.
        int labelId = 0; ///< The label's number in the product's vocabulary, or 0.
        QString value {};
        float probability = 0;
        bool visible = true; ///< False once the user has hidden the label.

        bool operator==(const Entry&) const = default;
    };

    /// The results of one run of one classifier.
    struct Data : CBaseCore {
        /// A deep copy, which the caller releases.
        Data* copy() const { return new Data(*this); }

        QString type; ///< The classifier's name, by which groups are found and replaced.
        int mversion = 0;
        int appMajorVersion = 0;
        int build = 0;
        QDateTime timestamp;
        std::vector<Entry> entries;
    };

    static constexpr int kClassificationAttrID = 22100;

    KXExploreMLClassification();
    virtual ~KXExploreMLClassification() = default;
    Q_DISABLE_COPY_MOVE(KXExploreMLClassification)

    QString classificationName() const { return *mBlockName; }
    size_t classificationCount() const { return groups().size(); }
    bool classificationChanged() const { return mGroupsChanged; }

    /// Takes a reference of its own. Ignores null.
    virtual void addClassification(Data* group);
    /// Removes every group of the type. False when there was none.
    bool deleteClassification(QString type);
    void clearClassifications();
    /// The first group of the type, or the one at an index: borrowed, and null when there is none.
    Data* getClassification(const QString& type) const;
    Data* getClassification(int index) const;
    /// All groups, each with a reference for the caller.
    std::vector<Data*> getClassificationsCopy() const;

    /// Replaces the groups with copies of the other's.
    void copyFrom(const KXExploreMLClassification& other);
    void copyFrom(const KXExploreMLClassification* other);
    /// Appends copies of the other's groups, without counting that as a change.
    void copyClassifications(const KXExploreMLClassification* other);

    /// These show or hide the first such label in the first group of the type. True when that changed anything.
    virtual bool setLabelVisibleByID(const QString& type, int labelId, bool visible);
    virtual bool setLabelVisibleByValue(const QString& type, const QString& value, bool visible);

    QJsonObject toJson() const;
    /// Appends the groups of a JSON form, without counting that as a change.
    int fromJson(const QJsonObject& json);
    /// Writes the one field of an item's record, or nothing when there are no groups.
    int writeBytes(KXExplorePersistableStream& stream) const;
    int readBytes(int tag, KXExplorePersistableStream& stream);

protected:
    void clearClassificationChanged() { mGroupsChanged = false; }
    /// One group's JSON form; an empty object for null.
    static QJsonObject toJson(const Data* group);
    /// Reads one group into a new one with a reference for the caller, or makes none when the form has no type.
    static int fromJson(const QJsonObject& json, Data*& group);

private:
    template <typename Value>
    bool setLabelVisible(const QString& type, Value Entry::*member, const Value& wanted, bool visible);

    using Groups = std::vector<KXSharedPtrCpp<Data>>;
    const Groups& groups() const { return mGroups.get(); }

    /// A name that all blocks of a name share.
    const QString* mBlockName;
    /// Made with the first group, as most photos have none.
    KXExploreOnDemand<Groups> mGroups;
    bool mGroupsChanged = false;
};

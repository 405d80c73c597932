#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class KXNode;

/// Filters and decorates the children that a tree writes.
class IKXNodeCreateDelegate {
public:
    virtual ~IKXNodeCreateDelegate() = default;

    virtual bool shouldCreateInfo(KXNode*) { return true; }
    virtual void didCreateInfo(KXNode*, QJsonObject&) {}
};

/// Filters the children that a tree loads.
class IKXNodeLoadDelegate : public CBaseCore {
public:
    virtual bool shouldAddNode(KXNode* /*parent*/, KXNode* /*child*/) { return true; }
};

/// A node of a tree that is stored as JSON. A parent holds a reference on each child, and nodes are returned borrowed.
/// One thread uses a tree at a time, and classes are registered at start-up only.
class KXNode : public CBaseCore {
public:
    /// Returns a new node with one reference.
    using Factory = std::function<KXNode*()>;

    KXNode() = default;
    KXNode(const KXNode&) = delete;
    KXNode& operator=(const KXNode&) = delete;
    ~KXNode() override;

    KXNode* parent() const { return mParent; }
    /// Only stores the link.
    virtual void setParent(KXNode* parent) { mParent = parent; }

    QString classID() const { return mClassID; }
    void setClassID(const QString& classID) { mClassID = classID; }
    QString typeID() const { return mTypeID; }
    QString displayName() const { return mDisplayName; }
    int weight() const { return mWeight; }
    void setWeight(int weight) { mWeight = weight; }
    bool enabled() const { return mEnabled; }
    /// The parent hears of a change before it is made.
    virtual void setEnabled(bool enabled);

    int childCount() const { return int(mChildren.size()); }
    virtual KXNode* nodeAtIndex(int index) const;
    KXNode* lastChild() const { return mChildren.empty() ? nullptr : mChildren.back().get(); }
    /// The child count for a node that isn't a child.
    int indexOfNode(const KXNode* node) const;
    KXNode* nodeWithClassID(const QString& classID) const;

    /// A node that sorts its children ignores `index` and puts the new one before its equals. Otherwise an index out
    /// of range appends. The caller takes the node out of any former parent first.
    virtual int insertNodeAtIndex(KXNode* node, int index);
    virtual int removeNodeAtIndex(int index);
    int removeNode(KXNode* node);
    /// Calls no hook.
    int removeAllChildren();
    /// Moves a child before the one that is now at `to`, or to the end when there is none.
    int moveChild(int from, int to);
    int reverseChildren();

    virtual void didAddToParent() {}
    virtual void willRemoveFromParent() {}
    virtual void childChanged(KXNode*) {}

    virtual int createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info);
    /// Replaces the children. Those loaded before a failure stay.
    virtual int loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info);

    static void registerNode(const QString& name, Factory factory);
    /// Null when the name isn't registered.
    static KXNode* createInstance(const QString& name);
    /// A node of the class, or else of the type.
    static KXNode* createNodeOfType(const QString& typeID, const QString& classID);
    /// The caller owns `node` even when loading it failed.
    static int createNodeWithInfo(const QString& defaultType, IKXNodeLoadDelegate* delegate, const QJsonObject& info,
                                  KXNode*& node);
    static int createNodeWithData(const QString& defaultType, CFDataRef data, KXNode*& node);

protected:
    /// The top-level object of a JSON document.
    static int parseInfo(const QByteArray& json, QJsonObject& info);

    QString mTypeID;
    /// What a loaded child becomes when its own class isn't registered.
    QString mChildTypeID;
    QString mDisplayName;
    bool mSortByWeight = false;
    /// Yields to `mSortByWeight`.
    bool mSortByDisplayName = true;
    /// Cleared by a class that stores its contents itself.
    bool mChildrenInInfo = true;

private:
    using Children = std::vector<KXSharedPtrCpp<KXNode>>;

    bool hasIndex(int index) const { return index >= 0 && index < childCount(); }
    Children::const_iterator placeFor(const KXNode& node, int index) const;

    /// A function, so that it exists when a host registers a class from a static constructor.
    static std::map<QString, Factory>& sNodeCreateMap();

    KXNode* mParent = nullptr;
    QString mClassID;
    Children mChildren;
    int mWeight = 0;
    bool mEnabled = true;
};

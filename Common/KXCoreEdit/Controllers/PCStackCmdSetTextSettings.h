#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QUndoCommand>

class KXCoreStackTextElement;
class PCStackDocCtrlr;
class PCStackLayerText;

/// An undoable change of a text layer's text: private copies of the element before and after (with their text area
/// shown), applied through the document. Pushed with its skip flag set, its first redo changes nothing. Used on the
/// document's thread, like the host's undo stack.
class PCStackCmdSetTextSettings final : public QUndoCommand {
public:
    PCStackCmdSetTextSettings(PCStackDocCtrlr* doc, PCStackLayerText* layer);
    ~PCStackCmdSetTextSettings() override;

    void redo() override;
    void undo() override;

    void setDocCtrlr(PCStackDocCtrlr* doc);
    void setLayer(PCStackLayerText* layer);
    /// Each keeps a copy; null drops the copy held.
    void setOrigElement(KXCoreStackTextElement* element);
    void setElement(KXCoreStackTextElement* element);
    KXCoreStackTextElement* origElement() const { return mOrigElement.get(); }
    KXCoreStackTextElement* element() const { return mElement.get(); }
    bool isEqualToOriginal(KXCoreStackTextElement* element) const;
    void setIndex(int index) { mIndex = index; }
    int index() const { return mIndex; }
    void setSkipFirstRedo(bool skip) { mSkipFirstRedo = skip; }
    /// Translates in the command's own context, "PCStackCmdSetTextSettings".
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);

private:
    KXSharedPtrCpp<PCStackDocCtrlr> mDocCtrlr;
    KXSharedPtrCpp<PCStackLayerText> mLayer;
    int mIndex = -1;
    bool mSkipFirstRedo = false;
    KXSharedPtrCpp<KXCoreStackTextElement> mOrigElement;
    KXSharedPtrCpp<KXCoreStackTextElement> mElement;
};

#pragma once

class ClipSettingsConstraints;
class ClipSettingsModel;
class IClipInfo;
class QUndoStack;

// What the clip manager keeps per opened clip. The objects have no Qt parent and belong to the bundle
// cache; all null stands for "no active clip". Settings, constraints and undo stack are null for a clip
// without clip settings.
struct ClipBundle {
    IClipInfo* clipInfo = nullptr;
    ClipSettingsModel* model = nullptr;
    ClipSettingsConstraints* constraints = nullptr;
    QUndoStack* undoStack = nullptr;

    // deleteLater on each object that is set, then forgets them; an undo stack leaves its group itself.
    void release();
};

#pragma once

#include <QObject>

class IClipInfo;
class MetadataView;

namespace DalvQt {
class MetadataItemModel;
}

// Puts the active clip's item model into the metadata view and exports the clip's metadata. GUI thread only.
class MetadataPresenter : public QObject {
    Q_OBJECT

public:
    MetadataPresenter(MetadataView* view, QObject* parent);

    // A different clip drops the model shown.
    void setClipInfo(const IClipInfo* info);
    // Takes the model (null shows "No clip selected" and disables the view).
    void setModel(DalvQt::MetadataItemModel* model);
    DalvQt::MetadataItemModel* model() const { return mModel; }

public slots:
    // Asks for a JSON file and writes the clip's metadata with every frame; a failure is shown in a
    // critical message box.
    void onExportMetadataTriggered();

private:
    const IClipInfo* mClipInfo = nullptr;
    MetadataView* mView;
    DalvQt::MetadataItemModel* mModel = nullptr;
    bool mExpandedOnce = false;
};

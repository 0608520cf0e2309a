#pragma once

#include <QObject>

#include <cstdint>

class IClipInfo;
class QMainWindow;

namespace DalvQt {
class MetadataItemModelHandler;
}

// The metadata browser's manager: its panel and dock, fed with the active clip and the displayed
// frame. The handler is not owned. Lives on the GUI thread.
class MetadataManager : public QObject {
    Q_OBJECT
public:
    explicit MetadataManager(DalvQt::MetadataItemModelHandler* metadataItemModelHandler, QObject* parent = nullptr);
    ~MetadataManager() override;

    void init(QMainWindow* mainWindow);

public slots:
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onFrameDisplayed(std::uint64_t frameNumber);

private:
    DalvQt::MetadataItemModelHandler* mMetadataItemModelHandler;
};

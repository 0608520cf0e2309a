#pragma once

#include "LookTestSupport.h"

#include "Core/Clip/IClipInfo.h"
#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/LookManager.h"
#include "Managers/LookSourceManager.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class DropAreaWidget;
class QWidget;

namespace ColorPanelTesting {

// Input look chosen by the test; look files by path (others do not parse).
class PanelSdk : public LookTesting::InputLookSdk {
public:
    std::map<QString, DalvLib::Sdk::LookDescriptor> files;
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) override;
};

// A clip of the maker's at the path, with the Tonra encoding.
std::unique_ptr<IClipInfo> ulvoClip(DalvQt::Types::ColorSpace tonra, const QString& path = "/clips/A001.mxf");

// The look managers, the look sources and the colour panel, built in a main window and wired as the
// composition root wires them.
class PanelRig {
public:
    explicit PanelRig(LookExportServices services = {});
    ~PanelRig();

    // Announces the clip (its input look is the colour-space look of its Tonra encoding) and then its
    // Tonra encoding, to every receiver in the composition root's order.
    void openClip(const IClipInfo* clip);
    // The library look at the path becomes the selected one, as the look library announces it.
    void selectLibraryLook(const QString& libraryId, const QString& path);
    QString activeId() const;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> ulvoLook() const;

private:
    int mApplicationReady;

public:
    PanelSdk sdk;
    QMainWindow window;
    LookManager lookManager{&sdk};
    LookSourceManager sources{&sdk};
    std::unique_ptr<ColorPanelManager> panel;
};

// Adds the file to the drop area and then, when target is not empty, picks it in the file's option
// cell, as a user does.
void dropLut(DropAreaWidget* area, const QString& path, const QString& target);
void setDropTarget(DropAreaWidget* area, const QString& path, const QString& target);
// A cube of n points that scales red by 0.9, written as text.
QString writeTintCube(const QString& path, int n);

// Answers the modal dialogs that come up while call runs: a file dialog gets the file name chosen by
// fileFor (given the dialog's caption) or is rejected for an empty name; a message box is accepted.
// Records what each showed.
struct ModalLog {
    QStringList captions;
    QStringList filters;
    QStringList proposedNames;
    QStringList boxTexts;
    int boxes = 0;
};
ModalLog answerModals(const std::function<void()>& call, const std::function<QString(const QString&)>& fileFor);

} // namespace ColorPanelTesting

#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Managers/LookExportServices.h"
#include "Managers/LookSources.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ColorPanelDockWidget;
class ColorPanelModel;
class ColorPanelPresenter;
class ColorPanelView;
class DropAreaWidget;
class IClipInfo;
class LookInfoController;
class LookManager;
class LookModel;

namespace DalvQt::Look {
class ILookSource;
}

// Ties the colour panel to the look sources: CDL edits, picked sources and dropped .cube LUTs rebuild
// the maker's or the custom colour-management look and activate it; the panel follows the active look;
// imported CDL files apply; feeds the "Look Info" panel and runs the tool bar's exports. The look
// manager, the look sources and the export services are not owned; any may be missing, and what needs
// a missing one does nothing. Every connection is made by member pointer. GUI thread only.
class ColorPanelManager : public QObject {
    Q_OBJECT
public:
    ColorPanelManager(LookManager* lookManager, const LookSources& sources, QObject* parent = nullptr,
        LookExportServices services = {});
    ~ColorPanelManager() override;

    // Builds the view, its dock and the look info panel in the main window; later calls do nothing.
    void init(QWidget* mainWindow);

public slots:
    // The composition root's connections; its checks look these up in the meta-object.
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onLibraryLookSelected(QString libraryId, QString filePath);
    void onLibraryLookDeselected();

public:
    void onLookModelUpdated(const LookModel* lookModel);
    void onActiveSourceChanged(DalvQt::Look::ILookSource* source);
    void onActiveLookDescriptorChanged(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);
    void refresh();

    void onCdlEdited(const DalvLib::Sdk::Cdl& cdl);
    void onCdlSourcePicked(const QString& id);
    void onImportCdlRequested();
    // An unreadable file changes nothing.
    void importCdl(const QString& path);
    void onUlvoCmtSourcePicked(const QString& id);
    void onCustomCmtSourcePicked(const QString& id);
    void onDrtSdrSourcePicked(const QString& id);
    void onDrtHdrSourcePicked(const QString& id);
    void onUlvoCmtIntensityEdited(double intensity);
    void onModeChanged(DalvQt::Types::ColorPanelMode mode);

    void onCmtLutDropChanged();
    void onCustomCmtLutDropChanged();
    void onDrtSdrLutDropChanged();
    void onDrtHdrLutDropChanged();

    void onExportCdlRequested();
    void onExportLookRequested();
    void onExport3dLutRequested();
    void exportCdl(const QString& path);
    // Empty for "color-panel" and sources without a file; else "Corresponding to <kind> <file name>".
    QString cdlDescription() const;
    // Every byte of the file; empty for an empty path or a file that cannot be opened; none for a file
    // above kMaxMetadataZipBytes.
    static std::optional<std::vector<std::uint8_t>> readFileBytes(const QString& path);
    static constexpr std::uint64_t kMaxMetadataZipBytes = 64ull * 1024 * 1024;

    ColorPanelModel* model() const { return mModel; }
    // Null until init.
    ColorPanelView* view() const;
    ColorPanelDockWidget* dock() const;
    LookInfoController* lookInfoController() const { return mLookInfo; }
    const LookExportServices& exportServices() const { return mServices; }
    DalvQt::Types::ColorPanelMode mode() const { return mMode; }
    QString cdlSelection() const { return mCdlSelection; }
    QString ulvoCmtSelection() const { return mUlvoCmtSelection; }
    QString customCmtSelection() const { return mCustomCmtSelection; }
    QString drtSdrSelection() const { return mDrtSdrSelection; }
    QString drtHdrSelection() const { return mDrtHdrSelection; }

private:
    using Apply = void (ColorPanelManager::*)();

    DalvQt::Look::ILookSource* sourceById(const QString& id) const;
    // The active source when it is not an assembled one and offers a look.
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> activePlainLook(QString* id = nullptr) const;
    DropAreaWidget* cmtDropArea() const;
    DropAreaWidget* customCmtDropArea() const;
    DropAreaWidget* drtSdrDropArea() const;
    DropAreaWidget* drtHdrDropArea() const;
    DalvQt::Types::ColorSpace ulvoWorkingColorSpace() const;
    void activateAssembly();
    void syncModeToSource(DalvQt::Look::ILookSource* source);
    void applyCdl(const DalvLib::Sdk::Cdl& cdl);
    void adoptActiveCustomLook();
    void adoptActiveLut();
    void applyUlvoCmtSelection();
    void syncIntensityFromSource(const QString& id);
    void applyCustomCmtSelection();
    void applyDrtSdrSelection();
    void applyDrtHdrSelection();
    void applyDrtSelection(const QString& selection, DropAreaWidget* area, bool sdr);
    void applySelection(const QString& id, DropAreaWidget* area, const std::function<void()>& onNone,
        const std::function<void(DropAreaWidget*)>& onFile,
        const std::function<void(const DalvLib::Sdk::LookDescriptor&)>& onLook);
    void syncDropSelection(QString& selection, DropAreaWidget* area, bool requireTarget, const QString& fallback,
        Apply apply);

    LookManager* mLookManager;
    LookSources mSources;
    LookExportServices mServices;
    ColorPanelModel* mModel;
    LookInfoController* mLookInfo;
    QPointer<ColorPanelView> mView;
    QPointer<ColorPanelDockWidget> mDock;
    ColorPanelPresenter* mPresenter = nullptr;
    QPointer<QWidget> mMainWindow;
    DalvQt::Types::ColorPanelMode mMode = DalvQt::Types::Ulvo;
    bool mInitialised = false;
    bool mFollowSuppressed = false;
    bool mActivatingAssembly = false;
    QPointer<const IClipInfo> mActiveClip;
    DalvQt::Types::ColorSpace mTonra = DalvQt::Types::CS_Undefined;
    QString mCdlSelection = QStringLiteral("color-panel");
    QString mUlvoCmtSelection = QStringLiteral("ulvo-default");
    QString mCustomCmtSelection = QStringLiteral("none");
    QString mDrtSdrSelection = QStringLiteral("none");
    QString mDrtHdrSelection = QStringLiteral("none");
    std::optional<DalvLib::Sdk::Cdl> mImportedCdl;
    QHash<QString, QString> mSourceFiles;
};

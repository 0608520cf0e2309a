#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace DalvQt::Look {
class ILookSource;
class LookSourceCoordinator;
} // namespace DalvQt::Look

namespace DalvQt::Presentation {

// The modal choice of a look and of what to export of it as 3D LUTs: mesh points, the CDL and target
// colour spaces (one cube each) for an ordinary look; the creative and display-rendering LUTs and their
// metadata for a custom colour-management look. Proposes the file name; writes nothing. The
// coordinator is not owned and may be null. GUI thread.
class Export3dLutDialog : public QDialog {
    Q_OBJECT
public:
    Export3dLutDialog(Look::LookSourceCoordinator* coordinator, QWidget* parent);
    ~Export3dLutDialog() override;

    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> selectedLook() const;
    bool isCustomColorManagementLook() const;
    // 0 while the mesh-point list is empty.
    unsigned meshPoints() const;
    bool includeCdl() const;
    // False when the look has no such box.
    bool includeSdrMetadata() const;
    bool includeHdrMetadata() const;
    // The creative, SDR and HDR display-rendering LUTs of a custom colour-management look; false when
    // the box is missing, disabled or unticked.
    bool includeCmtLut() const;
    bool includeSdrLut() const;
    bool includeHdrLut() const;
    // In the order they were ticked, without duplicates.
    QList<Types::ColorSpace> selectedTargetColorSpaces() const;
    QString defaultFileName() const;

    // A source that is available with a look holding a 3D LUT or custom display-rendering LUTs.
    static bool isExportableSource(const Look::ILookSource& source);
    // The targets the look offers, in display order; empty for no look and for custom colour management.
    static QList<Types::ColorSpace> offeredTargetColorSpaces(const DalvLib::Sdk::LookDescriptor* look);

private:
    void fillLookSources();
    void onLookSourceActivated(int index);
    void refreshMeshPoints();
    void resetTargetSelection();
    void rebuildTargetList();
    void clearLayout(QLayout* layout);
    void buildCustomColorManagementRows();
    QCheckBox* addCustomRow(const QString& lutText, QCheckBox* partner, bool lutEnabled, Types::ColorSpace target);
    QCheckBox* addTargetCheckBox(QVBoxLayout* into, Types::ColorSpace value, bool zorv);
    QCheckBox* addTargetGroup(const QString& title, const QList<Types::ColorSpace>& values, bool zorv);
    Qt::CheckState groupState(const QList<Types::ColorSpace>& values) const;
    void onTargetToggled(Types::ColorSpace value, bool checked);
    void onGroupClicked(const QList<Types::ColorSpace>& values);
    void updateGroupCheckStates();
    void updateExportEnabled();
    Types::LookType selectedLookType() const;

    Look::LookSourceCoordinator* mCoordinator;
    QComboBox* mLookSource = nullptr;
    QLabel* mMeshPointsLabel = nullptr;
    QComboBox* mMeshPoints = nullptr;
    QCheckBox* mIncludeCdl = nullptr;
    QWidget* mCdlRow = nullptr;
    // The layout that holds the CDL box when it is not in its own row.
    QPointer<QLayout> mCdlHost;
    QLabel* mTargetTitle = nullptr;
    QVBoxLayout* mTargetList = nullptr;
    QPushButton* mExport = nullptr;
    QCheckBox* mSdrGroup = nullptr;
    QCheckBox* mHdrGroup = nullptr;
    QList<Types::ColorSpace> mSdrGroupValues;
    QList<Types::ColorSpace> mHdrGroupValues;
    QCheckBox* mCmtLut = nullptr;
    QCheckBox* mSdrLut = nullptr;
    QCheckBox* mHdrLut = nullptr;
    QCheckBox* mSdrMetadata = nullptr;
    QCheckBox* mHdrMetadata = nullptr;
    QList<Types::ColorSpace> mSelection;
};

} // namespace DalvQt::Presentation

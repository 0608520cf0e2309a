#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class QComboBox;
class QLineEdit;

namespace DalvQt::Look {
class LookSourceCoordinator;
}

namespace DalvQt::Presentation {

// The modal choice of the look to write as a look file and, for a custom colour-management look, of the
// SDR and HDR metadata zips. Writes nothing; the caller reads the getters after exec accepted it (the
// paths unchecked, empty when none). The coordinator is not owned and may be null. GUI thread.
class ExportLookDialog : public QDialog {
    Q_OBJECT
public:
    ExportLookDialog(Look::LookSourceCoordinator* coordinator, QWidget* parent);
    ~ExportLookDialog() override;

    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> selectedLook() const;
    bool isCustomColorManagementLook() const;
    QString sdrMetadataPath() const;
    QString hdrMetadataPath() const;

    void showDesignMetadataHelp();

private:
    QLineEdit* addMetadataRow(QLayout* block, const QString& label, const QString& caption);
    void fillLookSources();
    void onLookSourceActivated(int index);
    void updateMetadataFields();

    Look::LookSourceCoordinator* mCoordinator;
    QComboBox* mLookSource = nullptr;
    QLineEdit* mSdrMetadata = nullptr;
    QLineEdit* mHdrMetadata = nullptr;
    // Enabled and disabled together.
    QList<QWidget*> mMetadataWidgets;
};

} // namespace DalvQt::Presentation

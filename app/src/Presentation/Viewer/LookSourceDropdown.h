#pragma once

#include <QComboBox>
#include <QPointer>

namespace DalvQt::Look {
class ILookSource;
class LookSourceCoordinator;
} // namespace DalvQt::Look

namespace DalvQt::Presentation {

// The toolbar's combo box of look sources: one row per source (display name, id as data), disabled
// while the source is unavailable. It follows the coordinator's list and active source; only the
// user's choice goes back to the coordinator. The coordinator is not owned and may be null. GUI thread.
class LookSourceDropdown : public QComboBox {
    Q_OBJECT

public:
    explicit LookSourceDropdown(DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent = nullptr);

public slots:
    void onActiveSourceChanged(DalvQt::Look::ILookSource* newActive);
    void onSourceListChanged();

private:
    void populate();
    void selectActiveSource();
    void onSourceActivated(int row);
    void selectSource(const DalvQt::Look::ILookSource* source);

    QPointer<DalvQt::Look::LookSourceCoordinator> mCoordinator;
};

} // namespace DalvQt::Presentation

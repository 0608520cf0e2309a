#pragma once

#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QComboBox>
#include <QList>

namespace DalvQt::Presentation {

// The toolbar's combo box of viewer focus modes; only the user's choice emits modeSelected.
class ViewerModeDropdown : public QComboBox {
    Q_OBJECT

public:
    explicit ViewerModeDropdown(QWidget* parent = nullptr);

public slots:
    void setMode(DalvQt::ViewerFocus::Mode mode);
    void setAvailableModes(QList<DalvQt::ViewerFocus::Mode> modes);

signals:
    void modeSelected(DalvQt::ViewerFocus::Mode mode);
};

} // namespace DalvQt::Presentation

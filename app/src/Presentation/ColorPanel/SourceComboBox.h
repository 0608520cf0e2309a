#pragma once

#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QComboBox>

// The combo box of every source choice of the colour panel: items carry option ids (user role) and
// only the user's choices are reported. GUI thread only.
class SourceComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit SourceComboBox(QWidget* parent);

    // Refills the items, keeping the current id when it is still listed; emits nothing.
    void setOptions(const DalvQt::ColorPanel::SourceOptions& options);
    // Exact match; an unknown id leaves the current item. Emits nothing.
    void setCurrentId(const QString& id);
    void setItemEnabled(int index, bool enabled);
    QString currentId() const;

signals:
    void picked(QString id);

public slots:
    void onActivated(int index);
};

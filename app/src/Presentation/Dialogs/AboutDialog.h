#pragma once

#include <QDialog>

class QGridLayout;
class QPoint;

// The About box: product title over the background picture, application, image SDK and MXF
// library versions, licence note, logo and copyright. The version and licence lines offer "Copy"
// on a right-click. Built anew for every showing. GUI thread only.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);

public slots:
    void showCopyMenu(const QPoint& position);

private:
    QGridLayout* mLayout;
};

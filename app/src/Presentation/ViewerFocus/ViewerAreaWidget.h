#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace DalvQt::ViewerFocus {

// The main window's central widget: toolbar, viewer, clip information and player controls stacked,
// each position holding an empty placeholder until its widget is set. Only the viewer stretches.
class ViewerAreaWidget : public QWidget {
    Q_OBJECT

public:
    explicit ViewerAreaWidget(QWidget* parent = nullptr);

    void setToolbar(QWidget* toolbar);
    void setViewer(QWidget* viewer);
    void setClipInfo(QWidget* clipInfo);
    void setPlayerControls(QWidget* playerControls);
    // A sentence shown where the picture would be (the label "ViewerMessage" takes the viewer's place);
    // empty brings the viewer back.
    void setMessage(const QString& message);
    QString message() const;

private:
    void place(int position, QWidget* widget, int stretch);

    QVBoxLayout* mLayout;
    QWidget* mViewer = nullptr;
    QLabel* mMessage;
};

} // namespace DalvQt::ViewerFocus

#pragma once

#include <QFrame>
#include <QString>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

// The title bar of every panel: the panel's optional tool bar, its title, an optional drop-down
// menu, and the Undock and Close buttons, over a one-pixel bottom line. Painted in the Window
// colour while docked and in the Dark colour while floating. GUI thread only.
class CustomTitleBarWidget : public QFrame {
    Q_OBJECT
public:
    CustomTitleBarWidget(const QString& title, QWidget* parent);

    // Takes the tool bar into the bar's left slot; the tool bar replaced by it is hidden and handed
    // back to the caller without parent. Null removes the current one.
    void setToolBar(QToolBar* toolBar);
    // Lets the tool-bar slot take the spare width and centres the title.
    void centerTitle();
    void setFloating(bool floating);
    void setMenuButtonVisible(bool visible);
    void updateControls(bool undockVisible, bool hideTitle, bool closeVisible);

    // The menu takes ownership of the action.
    void addMenuAction(QAction* action);
    void insertMenuAction(QAction* before, QAction* action);
    void addMenuSeparator();

signals:
    void floatingButtonClicked();
    void closeButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolBar* mToolBar = nullptr;
    QToolButton* mUndockButton;
    QToolButton* mCloseButton;
    QToolButton* mMenuButton;
    QMenu* mMenu;
    QLabel* mTitleLabel;
    QString mTitle;
    QHBoxLayout* mToolBarLayout;
    QHBoxLayout* mTitleRow;
    bool mFloating = false;
};

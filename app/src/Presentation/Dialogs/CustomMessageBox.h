#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QIcon;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The application's modal message dialog: type icon, bold title, text, optional bullet rows,
// informative text with links, footer check box and up to four buttons. The window title is
// always the product name. Nothing closes the box unless a button handler or a slot connected to
// buttonClicked does. GUI thread only.
class CustomMessageBox : public QDialog {
    Q_OBJECT
public:
    enum Type { Information = 0, Warning = 1, Critical = 2, Question = 3, NoIcon = 4 };
    enum ButtonStyle { Plain = 0, Default = 1, Danger = 2 };

    static constexpr int kMaxButtons = 4;
    // Texts wider than this wrap at this width; narrower ones stay on one line.
    static constexpr int kWrapWidth = 600;

    CustomMessageBox(Type type, const QString& title, const QString& text, QWidget* parent);

    void setTitle(const QString& title);
    // Shown only when the box was constructed with a non-empty text.
    void setText(const QString& text);
    void setIcon(const QIcon& icon);
    void setInformativeText(const QString& text);
    // Replaces all bullet rows; each pair is (row title, row text), either may be empty.
    void setListItems(const QList<QPair<QString, QString>>& items);
    void setFooterCheckBox(const QString& text, bool checked);
    bool isFooterCheckBoxChecked() const;

    // Appends a button; a fifth and later button is ignored. With a handler the click calls only
    // the handler; without one it emits buttonClicked with the button's position.
    void addButton(const QString& text, std::function<void()> handler, ButtonStyle style);
    void clearButtons();

    // One OK button, run modally; 1 when OK was pressed, 0 otherwise.
    static int information(QWidget* parent, const QString& title, const QString& text);
    static int warning(QWidget* parent, const QString& title, const QString& text);
    static int critical(QWidget* parent, const QString& title, const QString& text);

signals:
    void buttonClicked(int index);
    void footerCheckBoxToggled(bool checked);
    void footerLinkClicked(const QString& link);

public slots:
    void onFooterLinkActivated(const QString& link);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The minimum size with every wrapped label at the lines it needs for the box's width (a layout's
    // own minimum counts one line per wrapped label).
    void fitMinimumSizeToWidth();
    static int runWithOk(Type type, ButtonStyle okStyle, QWidget* parent, const QString& title, const QString& text);
    void setIconFromType(Type type);

    QLabel* mIconLabel;
    QLabel* mTitleLabel;
    QLabel* mTextLabel;
    QWidget* mListContainer = nullptr;
    QVBoxLayout* mListLayout = nullptr;
    QLabel* mInformativeLabel;
    QList<QPushButton*> mButtons;
    QHBoxLayout* mButtonRow = nullptr;
    QCheckBox* mFooterCheckBox = nullptr;
};

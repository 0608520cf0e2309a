#pragma once

#include <QLabel>
#include <QStringList>

class CustomMessageBox;
class QToolButton;

// The framed zone of a file drop area: takes dropped files and offers a "Browse Files" link to a
// multi-file dialog. The name filter of the dialog also gives the accepted suffixes of drops.
// GUI thread only.
class DropAreaLabel : public QLabel {
    Q_OBJECT
public:
    explicit DropAreaLabel(QWidget* parent);

    // "LUT files (*.cube)" accepts the suffix cube (in any case); a filter without "*.suffix"
    // patterns accepts everything.
    void setFileFilter(const QString& nameFilter);
    QStringList acceptedSuffixes() const { return mAcceptedSuffixes; }
    // The files whose suffix is accepted, in order; all of them when no suffix is set.
    QStringList filterBySuffix(const QStringList& files) const;
    // Shows the info button; each click runs the box modally. The box stays the caller's.
    void setInfoDialog(CustomMessageBox* box);

signals:
    void filesDropped(const QStringList& files);

public slots:
    void onLinkActivated(const QString& link);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString mNameFilter;
    CustomMessageBox* mInfoDialog = nullptr;
    QToolButton* mInfoButton;
    QStringList mAcceptedSuffixes;
};

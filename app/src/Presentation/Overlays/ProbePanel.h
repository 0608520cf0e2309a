#pragma once

#include "Presentation/Overlays/ProbeReading.h"

#include <QFrame>

class QLabel;
class QPushButton;

// The pixel probe's read-out: the position in clip pixels and the shown values in 8-bit, 10-bit and float
// codes (mean, minimum and maximum for a rectangle), as selectable, accessible text with a Copy button.
// GUI thread only.
class ProbePanel : public QFrame {
    Q_OBJECT
public:
    explicit ProbePanel(QWidget* parent = nullptr);

    void showReading(const ProbeReading& reading);
    void clearReading();
    QString text() const;

    // The read-out of a reading, one line per figure.
    static QString format(const ProbeReading& reading);

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* mText;
    QPushButton* mCopy;
    // The read-out shown with its digits as 0: the text the label's fixed size was made for (empty: not fixed).
    QString mShape;
};

#pragma once

#include <QFrame>
#include <QStringList>

class QHBoxLayout;

// The thin strip below the picture: one label per text, a stretch after each text that differs from
// the last one.
class ClipInfoWidget : public QFrame {
    Q_OBJECT

public:
    explicit ClipInfoWidget(QWidget* parent = nullptr, const QStringList& texts = {});

    const QStringList& texts() const { return mTexts; }
    void setTexts(const QStringList& texts);

private:
    void buildLabels();

    QStringList mTexts;
    QHBoxLayout* mLayout = nullptr;
};

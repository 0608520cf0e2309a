#pragma once

#include <QTabWidget>

// A tab widget with a HorizontalTextTabBar: side tabs keep their text horizontal.
class HorizontalTextTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit HorizontalTextTabWidget(QWidget* parent);
};

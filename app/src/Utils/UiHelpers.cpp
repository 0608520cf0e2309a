#include "Utils/UiHelpers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeySequence>
#include <QStandardItemModel>

#include <cmath>

namespace {

// Registered in this order; the first one decides the result.
constexpr const char* kApplicationFonts[] = {
    "RobotoRegular",
    "RobotoBlack",
    "RobotoBlackItalic",
    "RobotoBold",
    "RobotoBoldItalic",
    "RobotoItalic",
    "RobotoLight",
    "RobotoLightItalic",
    "RobotoMedium",
    "RobotoMediumItalic",
    "RobotoThin",
    "RobotoThinItalic",
    "RobotoCondensedBold",
    "RobotoCondensedBoldItalic",
    "RobotoCondensedItalic",
    "RobotoCondensedLight",
    "RobotoCondensedLightItalic",
    "RobotoCondensedRegular",
};

} // namespace

int loadApplicationFonts()
{
    int first = -1;
    bool isFirst = true;
    for (const char* name : kApplicationFonts) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/%1.ttf").arg(QLatin1String(name)));
        if (id < 0) {
            qWarning("%s cannot be loaded !", name);
        }
        if (isFirst) {
            first = id;
            isFirst = false;
        }
    }
    return first;
}

int scaledFontSize(int pointSize)
{
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        return static_cast<int>(std::ceil(pointSize * 0.8));
    }
    return pointSize;
}

void setComboItemEnabled(QComboBox* combo, int row, bool enabled)
{
    if (combo == nullptr) {
        return;
    }
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr) {
        return;
    }
    if (QStandardItem* item = model->item(row, 0)) {
        item->setEnabled(enabled);
    }
}

QKeySequence fullScreenKey()
{
    const QKeySequence standard(QKeySequence::FullScreen);
#ifdef Q_OS_LINUX
    if (standard.isEmpty()) {
        return QKeySequence(Qt::Key_F11);
    }
#endif
    return standard;
}

void setIconButtonToolTip(QAbstractButton* button, const QString& toolTip)
{
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
}

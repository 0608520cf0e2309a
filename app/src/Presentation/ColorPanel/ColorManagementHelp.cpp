#include "Presentation/ColorPanel/ColorManagementHelp.h"

#include "Presentation/Dialogs/CustomMessageBox.h"

#include <QCoreApplication>

#include <QPointer>

namespace DalvQt::ColorPanel {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ColorManagementHelp", source);
}

CustomMessageBox* makeHelp(
    QWidget* parent, const QString& title, const QString& body, std::initializer_list<const char*> rows)
{
    auto* box = new CustomMessageBox(CustomMessageBox::Information, title, body, parent);
    QList<QPair<QString, QString>> items;
    for (const char* row : rows)
        items.append({QString(), text(row)});
    box->setListItems(items);
    box->addButton(
        text("Ok"), [box] { box->accept(); }, CustomMessageBox::Default);
    return box;
}

const char* const kCdlRow = "The American Society of Cinematographers Color Decision List (ASC CDL) values are\n"
                            "applied before the CMT in the Tonra4/Gamvo4 color space.";
const char* const kCmtInMetadataRow
    = "When recording, the CMT selected in-camera (except for the default look) is saved\n"
      "into clip metadata as a Tonra4 to Tonra4 LUT. This LUT includes the Look Intensity\n"
      "selected in-camera.";

} // namespace

CustomMessageBox* makeUlvoColorManagementHelp(QWidget* parent)
{
    return makeHelp(parent, text("Ulvo Color Management"),
        text("Ulvo Color Management determines the color space of SDI outputs and color space metadata\n"
             "by combining a custom Creative Modification Transform (CMT) LUT from the Qvk-4 file with\n"
             "one of four Ulvo Display Render Transform (DRT) LUTs that are built into the camera.\n"
             "Special transforms inside the camera provide matching SDR or HDR images to the\n"
             "viewfinder."),
        {kCdlRow, "CMTs must have Tonra4/Gamvo4 as their source and target color space.",
            "Norda Vireo always records a Tonra4/Gamvo4 image; none of these transforms are baked\n"
            "into the recording.",
            kCmtInMetadataRow});
}

CustomMessageBox* makeCustomColorManagementHelp(QWidget* parent)
{
    const QString body = text(
        "Custom Color Management determines the color space applied to the SDI outputs and color space "
        "metadata by combining a custom Creative Modification Transform (CMT) LUT from the Qvk-4 file with one "
        "of four custom Display Render Transform (DRT) LUTs that are derived in-camera from two custom DRTs in "
        "the Qvk-4 file (one for SDR and one for HDR). Special transforms inside the camera provide matching SDR "
        "or HDR images to the viewfinder.<br><br><span style=\"color: #FF7F00;\">Warning: When choosing \"Custom "
        "Color Management\", you are fully responsible for color management of the images on set and in post, "
        "and it is much easier to seriously mess things up than when using Ulvo Color Management. Only use "
        "Custom Color Management when you know exactly what you are doing, have tested the entire imaging "
        "pipeline thoroughly, and all departments involved are informed and have agreed!</span>");
    CustomMessageBox* box = makeHelp(parent, text("Custom Color Management"), body,
        {kCdlRow,
            "The CMT must have Tonra4/Gamvo4 as the source color space. We recommend that its\n"
            "target color space also be Tonra4/Gamvo4.",
            "The CMT target color space must be the source color space for the custom DRTs.",
            "Norda Vireo always records a Tonra4/Gamvo4 image; none of these transforms are baked\n"
            "into the recordings.",
            kCmtInMetadataRow,
            "When recording, the two custom DRT LUTs for HDR and SDR are also saved in clip\n"
            "metadata.",
            "The Custom Color Management name will be displayed in the camera menu and is also\n"
            "saved in metadata."});
    box->adjustSize();
    // Never below the box's minimum size: a box whose content needs more stays larger.
    box->resize(600, 500);
    return box;
}

} // namespace DalvQt::ColorPanel

namespace {

// The parent may go while the box runs, taking the box with it.
void runAndDelete(CustomMessageBox* box)
{
    const QPointer<CustomMessageBox> guard(box);
    box->exec();
    delete guard.data();
}

} // namespace

void showUlvoColorManagementHelp(QWidget* parent)
{
    runAndDelete(DalvQt::ColorPanel::makeUlvoColorManagementHelp(parent));
}

void showCustomColorManagementHelp(QWidget* parent)
{
    runAndDelete(DalvQt::ColorPanel::makeCustomColorManagementHelp(parent));
}

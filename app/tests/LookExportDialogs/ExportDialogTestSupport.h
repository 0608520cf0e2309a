#pragma once

#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QCheckBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ExportDialogTesting {

// A look source whose every answer the test sets.
class FakeLookSource : public DalvQt::Look::ILookSource {
public:
    FakeLookSource(QString id, QString name, int order, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look,
        bool available = true);

    QString id() const override { return mId; }
    QString displayName() const override { return mName; }
    int order() const override { return mOrder; }
    bool isAvailable() const override { return mAvailable; }
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override { return mLook; }

private:
    QString mId;
    QString mName;
    int mOrder;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mLook;
    bool mAvailable;
};

// The sources added in order to a coordinator, which activates the one named (none for an empty id).
class Sources {
public:
    Sources();
    ~Sources();
    FakeLookSource* add(const QString& id, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look,
        bool available = true, const QString& name = QString());
    void activate(const QString& id) { coordinator.setActiveSource(id); }

    DalvQt::Look::LookSourceCoordinator coordinator{nullptr};

private:
    std::vector<std::unique_ptr<FakeLookSource>> mSources;
};

// An identity cube of n points per axis, with the file name.
DalvLib::Sdk::Lut3d identityLut(unsigned n, std::optional<std::string> fileName = std::string("Creative.cube"));

struct LookSpec {
    DalvQt::Types::ColorSpace source = DalvQt::Types::Tonra_WideGamut_V4;
    DalvQt::Types::ColorSpace target = DalvQt::Types::Video_REC709;
    // 0: no creative LUT.
    unsigned meshPoints = 33;
    // False: the LUT claims the mesh points but holds a token table (the SDK cannot read it).
    bool lutData = true;
    std::optional<std::string> lutFileName = std::string("Creative.cube");
    std::optional<std::string> fileName{};
    std::optional<std::string> version{};
    bool cdl = true;
    // Custom display-rendering LUTs with their targets and metadata bytes.
    bool customDrt = false;
    DalvQt::Types::ColorSpace sdr = DalvQt::Types::Video_REC709;
    DalvQt::Types::ColorSpace hdr = DalvQt::Types::Video_REC2100_PQ;
    std::vector<std::uint8_t> sdrMetadata{};
    std::vector<std::uint8_t> hdrMetadata{};
};
std::shared_ptr<const DalvLib::Sdk::LookDescriptor> makeLook(const LookSpec& spec);

// The dialog's check boxes that would show with it, in layout order (top to bottom), after the deleted
// ones are gone.
QList<QCheckBox*> visibleCheckBoxes(QWidget* dialog);
QStringList texts(const QList<QCheckBox*>& boxes);
QCheckBox* checkBox(QWidget* dialog, const QString& text);
// Deferred deletions done.
void settle();

} // namespace ExportDialogTesting

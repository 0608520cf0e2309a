/*
 * Builds the looks, look sources and check box queries that the dialog tests share. makeLook turns
 * a LookSpec into an immutable shared descriptor, with identityLut filling its tables; Sources
 * wraps such descriptors in fake sources, owns them and registers them with its coordinator by raw
 * pointer. The check box helpers all go through visibleCheckBoxes, which settles pending events
 * first, so a test sees the dialog as it stands after its last change.
 */
#include "ExportDialogTestSupport.h"

#include "BoundaryLayer/LookDescriptorUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace ExportDialogTesting {

using DalvLib::Sdk::LookDescriptor;

FakeLookSource::FakeLookSource(
    QString id, QString name, int order, std::shared_ptr<const LookDescriptor> look, bool available)
    : mId(std::move(id))
    , mName(std::move(name))
    , mOrder(order)
    , mLook(std::move(look))
    , mAvailable(available)
{
}

Sources::Sources() = default;
Sources::~Sources() = default;

FakeLookSource* Sources::add(
    const QString& id, std::shared_ptr<const LookDescriptor> look, bool available, const QString& name)
{
    const int order = static_cast<int>(mSources.size());
    // Held by unique_ptr, so the raw pointers given to the coordinator and the caller stay valid
    // when the vector grows.
    mSources.push_back(
        std::make_unique<FakeLookSource>(id, name.isEmpty() ? id : name, order, std::move(look), available));
    coordinator.addSource(mSources.back().get());
    return mSources.back().get();
}

DalvLib::Sdk::Lut3d identityLut(unsigned n, std::optional<std::string> fileName)
{
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = n;
    lut.scalingFactor = 65535;
    lut.data.reserve(std::size_t(n) * n * n * 3);
    // Spreads 0 to 65535 over the axis, rounding down: n = 5 gives 0, 16383, 32767, 49151, 65535.
    // A single point gives 0 instead of dividing by zero.
    const auto level = [n](unsigned i) { return static_cast<std::uint16_t>(n > 1 ? i * 65535u / (n - 1) : 0); };
    // Red runs fastest and blue slowest, so for n = 2 the second triple is 65535, 0, 0.
    for (unsigned b = 0; b < n; ++b) {
        for (unsigned g = 0; g < n; ++g) {
            for (unsigned r = 0; r < n; ++r) {
                lut.data.push_back(level(r));
                lut.data.push_back(level(g));
                lut.data.push_back(level(b));
            }
        }
    }
    lut.lutFileName = std::move(fileName);
    return lut;
}

std::shared_ptr<const LookDescriptor> makeLook(const LookSpec& spec)
{
    LookDescriptor look;
    look.sourceColorSpace = DalvQt::toLibraryColorSpace(spec.source);
    look.targetColorSpace = DalvQt::toLibraryColorSpace(spec.target);
    look.fileName = spec.fileName;
    look.videoRenderingVersion = spec.version;
    if (spec.cdl)
        look.operators.emplace_back(DalvLib::Sdk::Cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1});
    if (spec.meshPoints > 0) {
        // Without lutData the table has 2 points per axis (24 values), while the next line still
        // claims spec.meshPoints; 33 points would need 107811 values.
        DalvLib::Sdk::Lut3d lut = identityLut(spec.lutData ? spec.meshPoints : 2, spec.lutFileName);
        lut.meshPoints = spec.meshPoints;
        look.operators.emplace_back(std::move(lut));
    }
    if (spec.customDrt) {
        DalvLib::Sdk::CustomDrtLuts drt;
        drt.sdr = {identityLut(5, std::string("SdrDrt.cube")), DalvQt::toLibraryColorSpace(spec.sdr)};
        drt.sdr.lut3d.designData = spec.sdrMetadata;
        drt.hdr = {identityLut(5, std::string("HdrDrt.cube")), DalvQt::toLibraryColorSpace(spec.hdr)};
        drt.hdr.lut3d.designData = spec.hdrMetadata;
        look.operators.emplace_back(DalvLib::Sdk::ColorSpaceTransform(drt));
    }
    return std::make_shared<const LookDescriptor>(std::move(look));
}

QList<QCheckBox*> visibleCheckBoxes(QWidget* dialog)
{
    settle();
    QList<QCheckBox*> boxes;
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        // isVisibleTo also works for a dialog that was never shown.
        if (box->isVisibleTo(dialog))
            boxes << box;
    }
    // Positions are set only once the layout is activated; the sort below reads them.
    if (dialog->layout() != nullptr)
        dialog->layout()->activate();
    std::stable_sort(boxes.begin(), boxes.end(), [dialog](QCheckBox* a, QCheckBox* b) {
        const QPoint pa = a->mapTo(dialog, QPoint());
        const QPoint pb = b->mapTo(dialog, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return boxes;
}

QStringList texts(const QList<QCheckBox*>& boxes)
{
    QStringList out;
    for (const QCheckBox* box : boxes)
        out << box->text();
    return out;
}

QCheckBox* checkBox(QWidget* dialog, const QString& text)
{
    for (QCheckBox* box : visibleCheckBoxes(dialog)) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

void settle()
{
    QCoreApplication::processEvents();
    // processEvents alone can leave objects passed to deleteLater alive, so their deletion is
    // forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ExportDialogTesting

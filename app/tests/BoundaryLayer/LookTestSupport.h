#pragma once

#include "GatedSdkAdapter.h"

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace LookTesting {

// Every field of the look, LUT entries included, as text: equal texts mean equal looks.
std::string dump(const DalvLib::Sdk::LookDescriptor& look);
bool same(const DalvLib::Sdk::LookDescriptor& a, const DalvLib::Sdk::LookDescriptor& b);

// Operator kinds in list order: 0 CDL, 1 matrix, 2 1D LUT, 3 3D LUT, 4 colour-space transform.
std::vector<std::size_t> kinds(const DalvLib::Sdk::LookDescriptor& look);
// Targets of the target transforms, in order.
std::vector<DalvQt::Types::ColorSpace> transformTargets(const DalvLib::Sdk::LookDescriptor& look);
bool hasCustomDrt(const DalvLib::Sdk::LookDescriptor& look);

DalvLib::Sdk::Cdl identityCdl();
DalvLib::Sdk::Cdl cdl(float slope);
DalvLib::Sdk::Lut3d lut(const std::string& name, std::optional<float> intensity = std::nullopt);
DalvLib::Sdk::DrtLut drtLut(const std::string& name, DalvQt::Types::ColorSpace output);
DalvLib::Sdk::LookOperator drt(DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr);
DalvLib::Sdk::LookOperator transformTo(DalvQt::Types::ColorSpace target);
DalvLib::Sdk::LookDescriptor look(std::vector<DalvLib::Sdk::LookOperator> operators, DalvQt::Types::ColorSpace source,
    DalvQt::Types::ColorSpace target);

// An adapter whose input look is chosen by the test; without one it throws as the render chain does.
class InputLookSdk : public BoundaryTesting::GatedSdkAdapter {
public:
    std::optional<DalvLib::Sdk::LookDescriptor> input;
    int inputCalls = 0;
    DalvLib::Sdk::LookDescriptor inputMetadata() override;
};

// Records the names (and arguments) of the signals of the objects it watches, in emission order.
class SignalLog {
public:
    void add(const QString& entry) { mEntries.append(entry); }
    QStringList take()
    {
        QStringList out = mEntries;
        mEntries.clear();
        return out;
    }

private:
    QStringList mEntries;
};

// The program's QCoreApplication, made once; queued calls need it.
void ensureApplication();

// Collects the debug and warning messages while alive.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    QStringList messages() const;
};

} // namespace LookTesting

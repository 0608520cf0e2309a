#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The colour panel's presentable state: plain copyable values that travel from the panel's model
// to its view in signals.
namespace DalvQt::ColorPanel {

// One entry of a source choice. A disabled option is listed but cannot be chosen.
struct SourceOption {
    QString id;
    QString label;
    bool enabled = true;

    friend bool operator==(const SourceOption&, const SourceOption&) = default;
};

using SourceOptions = QList<SourceOption>;

struct CdlState {
    SourceOptions options;
    QString selectedId;
    // Shown beside the source choice; empty when none.
    QString fileName;
    DalvLib::Sdk::Cdl cdl;
};

// Severities of a LUT slot's message.
enum Severity : int { SeverityNone = 0, SeverityHint = 1, SeverityWarning = 2, SeverityError = 3 };

struct LutSlotState {
    SourceOptions options;
    QString selectedId;
    int severity = SeverityNone;
    // The text under the slot; empty when none.
    QString message;
};

// Slope and power 1, offset 0, saturation 1 (a default Cdl is all zero).
DalvLib::Sdk::Cdl identityCdl();
// Ten components each within 1e-4, in single precision.
bool cdlsEqual(const DalvLib::Sdk::Cdl& a, const DalvLib::Sdk::Cdl& b);
// Same length, and position by position equal id, label and enabled flag.
bool optionsEqual(const SourceOptions& a, const SourceOptions& b);
// CDLs by cdlsEqual, the rest exactly.
bool cdlStatesEqual(const CdlState& a, const CdlState& b);
bool lutSlotStatesEqual(const LutSlotState& a, const LutSlotState& b);

// Registers the state types under their names (idempotent).
void registerMetaTypes();

} // namespace DalvQt::ColorPanel

Q_DECLARE_METATYPE(DalvQt::ColorPanel::CdlState)
Q_DECLARE_METATYPE(DalvQt::ColorPanel::LutSlotState)

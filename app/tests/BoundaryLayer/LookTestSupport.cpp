/*
 * Builds looks for tests and turns them into text that can be compared. The builders at the end
 * assemble operators and descriptors from library types, while dump walks a descriptor field by
 * field through the put overloads and Dumper, so that same only has to compare two strings.
 * MessageCapture works apart from these: it swaps in a Qt message handler that fills a list at
 * file scope, guarded by a mutex, and puts the former handler back when destroyed.
 */
#include "LookTestSupport.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Utils/DalvQtErrorValue.h"

#include <QCoreApplication>

#include <mutex>
#include <sstream>
#include <variant>

namespace LookTesting {

using namespace DalvQt;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::ColorSpaceTransform;
using DalvLib::Sdk::CustomDrtLuts;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::LookOperator;
using DalvLib::Sdk::Lut1d;
using DalvLib::Sdk::Lut3d;
using DalvLib::Sdk::Matrix;

namespace {

void put(std::ostream& out, const ColorSpace& cs)
{
    out << int(cs.colorPrimaries) << '/' << int(cs.whitePoint) << '/' << int(cs.transferCurve);
}

// Brackets keep a present but empty string, "[]", apart from a missing value, "-". The value is
// streamed with <<, so an optional colour space has to be unwrapped by the caller first.
template <typename T> void put(std::ostream& out, const std::optional<T>& value)
{
    if (value)
        out << '[' << *value << ']';
    else
        out << "-";
}

void put(std::ostream& out, const Lut3d& table)
{
    // The entry count goes before the entries, so lut("sdr") starts as "lut3d 2 65535
    // n24:3,1003,2003,".
    out << "lut3d " << table.meshPoints << ' ' << table.scalingFactor << " n" << table.data.size() << ':';
    for (auto v : table.data)
        out << v << ',';
    put(out, table.designKey);
    out << " dd" << table.designData.size() << ':';
    for (auto v : table.designData)
        out << int(v) << ',';
    put(out, table.lutFileName);
    put(out, table.lutIntensity);
    if (table.targetColorSpace) {
        out << " ends ";
        put(out, *table.targetColorSpace);
    }
}

// Visitor for one operator. Each branch starts with its own tag, so operators of different kinds
// give different texts even when their numbers agree.
struct Dumper {
    std::ostream& out;
    void operator()(const Cdl& c) const
    {
        out << "cdl";
        for (float v : c.slope)
            out << ' ' << v;
        for (float v : c.offset)
            out << ' ' << v;
        for (float v : c.power)
            out << ' ' << v;
        out << ' ' << c.saturation;
    }
    void operator()(const Matrix& m) const
    {
        out << "matrix";
        for (float v : m.data)
            out << ' ' << v;
    }
    void operator()(const Lut1d& l) const
    {
        out << "lut1d";
        for (float v : l.data)
            out << ' ' << v;
    }
    void operator()(const Lut3d& l) const { put(out, l); }
    void operator()(const ColorSpaceTransform& t) const
    {
        if (const auto* cs = std::get_if<ColorSpace>(&t)) {
            out << "cst ";
            put(out, *cs);
        } else {
            const auto& pair = std::get<CustomDrtLuts>(t);
            out << "drt sdr ";
            put(out, pair.sdr.lut3d);
            put(out, pair.sdr.targetColorSpace);
            out << " hdr ";
            put(out, pair.hdr.lut3d);
            put(out, pair.hdr.targetColorSpace);
        }
    }
};

std::mutex gMessagesMutex;
// Kept at file scope because a Qt message handler is a plain function pointer and cannot carry an
// object.
QStringList gMessages;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Qt calls the handler on whichever thread logs, so the list is locked. The message is stored
    // without its type and is not passed on to the former handler.
    const std::lock_guard lock(gMessagesMutex);
    gMessages.append(message);
}

} // namespace

std::string dump(const LookDescriptor& look)
{
    std::ostringstream out;
    put(out, look.description);
    out << " src ";
    put(out, look.sourceColorSpace);
    out << " tgt ";
    put(out, look.targetColorSpace);
    put(out, look.videoRenderingVersion);
    put(out, look.fileName);
    for (const LookOperator& op : look.operators) {
        out << " | ";
        std::visit(Dumper{out}, op);
    }
    return out.str();
}

bool same(const LookDescriptor& a, const LookDescriptor& b)
{
    return dump(a) == dump(b);
}

std::vector<std::size_t> kinds(const LookDescriptor& look)
{
    std::vector<std::size_t> out;
    // The index is the position of the held type in the LookOperator variant, so reordering that
    // variant changes the numbers tests compare against.
    for (const LookOperator& op : look.operators)
        out.push_back(op.index());
    return out;
}

std::vector<Types::ColorSpace> transformTargets(const LookDescriptor& look)
{
    std::vector<Types::ColorSpace> out;
    for (const LookOperator& op : look.operators) {
        if (const auto* t = std::get_if<ColorSpaceTransform>(&op)) {
            // A transform that holds custom DRT LUTs has no single target and is skipped, so the
            // result can be shorter than the operator list.
            if (const auto* cs = std::get_if<ColorSpace>(t))
                out.push_back(toDalvQtColorSpace(*cs));
        }
    }
    return out;
}

bool hasCustomDrt(const LookDescriptor& look)
{
    return LookDescriptorUtils::findCustomDrt(look).has_value();
}

Cdl identityCdl()
{
    return Cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1};
}

Cdl cdl(float slope)
{
    return Cdl{{slope, slope, slope}, {0.1f, 0.2f, 0.3f}, {1.1f, 1.2f, 1.3f}, 0.9f};
}

Lut3d lut(const std::string& name, std::optional<float> intensity)
{
    Lut3d table;
    table.meshPoints = 2;
    table.scalingFactor = 65535;
    table.data.assign(24, 0);
    // Entries run from the name's length upwards in steps of 1000. Names of equal length, such as
    // "sdr" and "hdr", give the same 24 entries and differ in lutFileName alone.
    for (std::size_t i = 0; i < table.data.size(); ++i)
        table.data[i] = static_cast<std::uint16_t>(i * 1000 + name.size());
    table.lutFileName = name;
    table.lutIntensity = intensity;
    return table;
}

DalvLib::Sdk::DrtLut drtLut(const std::string& name, Types::ColorSpace output)
{
    return {lut(name), toLibraryColorSpace(output)};
}

LookOperator drt(Types::ColorSpace sdr, Types::ColorSpace hdr)
{
    return ColorSpaceTransform(CustomDrtLuts{drtLut("sdr", sdr), drtLut("hdr", hdr)});
}

LookOperator transformTo(Types::ColorSpace target)
{
    return ColorSpaceTransform(toLibraryColorSpace(target));
}

LookDescriptor look(std::vector<LookOperator> operators, Types::ColorSpace source, Types::ColorSpace target)
{
    LookDescriptor descriptor;
    descriptor.operators.assign(operators.begin(), operators.end());
    descriptor.sourceColorSpace = toLibraryColorSpace(source);
    descriptor.targetColorSpace = toLibraryColorSpace(target);
    return descriptor;
}

LookDescriptor InputLookSdk::inputMetadata()
{
    // Counted before the check, so a call that throws counts too.
    ++inputCalls;
    if (!input)
        throw DalvQtErrorValue(Result(ErrorCode::DALVLIB_UNEXPECTED_ERROR, "No input metadata set", "", 0, ""));
    return *input;
}

void ensureApplication()
{
    // QCoreApplication keeps references to argc and argv, so both must outlive it and are static.
    static int argc = 1;
    static char name[] = "app_look_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

MessageCapture::MessageCapture()
{
    const std::lock_guard lock(gMessagesMutex);
    gMessages.clear();
    // There is one slot for the former handler, so captures must not overlap: a nested one would
    // store collect itself here.
    gPrevious = qInstallMessageHandler(collect);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(gPrevious);
}

QStringList MessageCapture::messages() const
{
    const std::lock_guard lock(gMessagesMutex);
    return gMessages;
}

} // namespace LookTesting

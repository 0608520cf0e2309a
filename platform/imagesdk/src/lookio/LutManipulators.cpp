/*
 * Produces changed copies of a lut3d or of a look: intensity, cdl or a colour conversion burnt
 * into the LUT's values, or the LUT resampled to another mesh. The operations share one path:
 * readGrid checks the element and exposes its codes as a Grid, a function maps each node
 * coordinate to a new colour, and writeGrid codes the results into a clone. Operations on a look
 * first read it into a plan to locate the operators, then rebuild it around the new LUT. Inputs
 * are const, and out is set at the end of a successful call.
 */
#include "UlvoImageSdk/Look.h"

#include "UlvoImageSdk/Names.h"
#include "colour/Cdl.h"
#include "colour/ColourSpace.h"
#include "lookio/CubeText.h"
#include "metadata/PropertyKind.h"
#include "metadata/ValueCast.h"
#include "transform/look/LookReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace UlvoImageSdk::Look::Manipulator {

namespace {

using Colour::Vec3;
using Metadata::IMetaElement;

// Wraps each public function so that a failed allocation or an oversized container comes back as
// OutOfMemory. Other exceptions are not caught.
template <typename F>
Result guarded(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return Result(ErrorCode::OutOfMemory, "out of memory");
    } catch (const std::length_error&) {
        return Result(ErrorCode::OutOfMemory, "out of memory");
    }
}

// A lut3d element's values over [0, 1], red fastest: its codes, read in place, over the scaling factor.
struct Grid {
    // At least 2 once readGrid has succeeded; the default of 0 is no usable grid, since at()
    // computes n - 2.
    std::uint32_t n = 0;
    std::uint32_t scaling = detail::kCubeScalingFactor;
    // Holds the codes.
    SharedPtr<Metadata::IPropertyValue> data;
    // Points into the array owned by data and is valid as long as data is held.
    const std::uint16_t* codes = nullptr;
    // Each code over the scaling factor, divided once.
    std::vector<double> valueOf;
    double intensity = 1.0;

    // The exact value at a grid node; the indices must be below n. With n = 33, node (1, 2, 3)
    // starts at ((3 x 33 + 2) x 33 + 1) x 3 = 10002.
    Vec3 node(std::size_t r, std::size_t g, std::size_t b) const
    {
        const std::size_t at = ((b * n + g) * n + r) * 3;
        return {valueOf[codes[at]], valueOf[codes[at + 1]], valueOf[codes[at + 2]]};
    }

    // Tetrahedral interpolation, input clamped to [0, 1].
    Vec3 at(const Vec3& in) const
    {
        const double last = n - 1;
        std::size_t p[3];
        double f[3];
        for (int c = 0; c < 3; ++c) {
            const double x = std::clamp(in[c], 0.0, 1.0) * last;
            // The low corner stops at n - 2 so that the corner one step up exists on each axis.
            // With n = 33 an input of 1.0 gives x = 32, p = 31 and f = 1, which lands exactly on
            // the last node.
            p[c] = std::min<std::size_t>(static_cast<std::size_t>(x), n - 2);
            f[c] = x - double(p[c]);
        }
        // Walk from the low corner to the high one along the largest fraction first (an insertion sort: equal
        // fractions keep their channel order).
        int order[3] = {0, 1, 2};
        for (int k = 1; k < 3; ++k) {
            const int v = order[k];
            int j = k;
            // A new largest fraction goes straight to the front. Otherwise order[0] is known to be
            // no smaller, so it stops the loop in the else branch without a test of j. Fractions
            // 0.2, 0.7, 0.5 for r, g, b give the order g, b, r.
            if (f[v] > f[order[0]]) {
                for (; j > 0; --j)
                    order[j] = order[j - 1];
            } else {
                for (; f[v] > f[order[j - 1]]; --j)
                    order[j] = order[j - 1];
            }
            order[j] = v;
        }
        const double* values = valueOf.data();
        const std::uint16_t* corner = codes + ((p[2] * n + p[1]) * n + p[0]) * 3;
        double prev[3] = {values[corner[0]], values[corner[1]], values[corner[2]]};
        double out[3] = {prev[0], prev[1], prev[2]};
        for (int step = 0; step < 3; ++step) {
            // Each step raises one coordinate by one, so the walk visits four corners of the cell
            // and ends at the high one.
            ++p[order[step]];
            corner = codes + ((p[2] * n + p[1]) * n + p[0]) * 3;
            const double fraction = f[order[step]];
            for (int c = 0; c < 3; ++c) {
                const double next = values[corner[c]];
                // Adding weighted differences equals a weighted sum of the four corners. With
                // fractions 0.7, 0.5 and 0.2 in walking order, the corners get the weights 0.3,
                // 0.2, 0.3 and 0.2, which add up to 1.
                out[c] += fraction * (next - prev[c]);
                prev[c] = next;
            }
        }
        return {out[0], out[1], out[2]};
    }

    // With the intensity applied.
    Vec3 mixed(const Vec3& in) const
    {
        const Vec3 v = at(in);
        // At full intensity the LUT value is returned as it is, without the rounding of the blend
        // below.
        if (intensity == 1.0) {
            return v;
        }
        Vec3 out{};
        for (int c = 0; c < 3; ++c) {
            // The blend starts from the clamped input, the same colour that at() looked up. Input
            // 0.4, LUT value 0.8 and intensity 0.25 give 0.4 + 0.25 x 0.4 = 0.5.
            const double x = std::clamp(in[c], 0.0, 1.0);
            out[c] = x + intensity * (v[c] - x);
        }
        return out;
    }
};

Result refuse(const std::string& what) { return Result(ErrorCode::InvalidFormat, what); }

// Checks the element before it fills the grid, so a refused element leaves the grid unchanged. The
// range and size rules here are what the unchecked indexing in node() and at() depends on.
Result readGrid(const IMetaElement& e, Grid& grid)
{
    if (std::strcmp(e.tag(), Elements::lut3d()) != 0) {
        return Result(ErrorCode::InvalidArgument, std::string("expected a lut3d element, not '") + e.tag() + "'");
    }
    const std::optional<std::uint32_t> n = Metadata::detail::u32Property(e, Properties::meshPoints());
    if (!n || *n < detail::kCubeMinMeshPoints || *n > detail::kCubeMaxMeshPoints) {
        return refuse("lut3d: meshPoints must be in 2..129");
    }
    const std::optional<std::uint32_t> scaling = Metadata::detail::u32Property(e, Properties::scalingFactor());
    if (!scaling || *scaling < 1 || *scaling > 65535) {
        return refuse("lut3d: scalingFactor must be in 1..65535");
    }
    const char* name = Properties::data();
    SharedPtr<Metadata::IPropertyValue> value = e.property(name, std::strlen(name));
    const Types::UInt16Array* data = value ? Metadata::detail::uint16ArrayOf(*value) : nullptr;
    // Computed in 64 bits. The largest mesh, 129 points, needs 6440067 values.
    const std::uint64_t expected = std::uint64_t(*n) * *n * *n * 3;
    if (!data || data->size() != expected) {
        return refuse("lut3d: data must hold " + std::to_string(expected) + " 16-bit values");
    }
    // A missing intensity keeps the default of 1.
    if (const char* i = Properties::lutIntensity(); e.property(i, std::strlen(i))) {
        const std::optional<double> intensity = Metadata::detail::numberProperty(e, i);
        // Written as a negated range test so that NaN, for which each comparison is false, is
        // refused as well.
        if (!intensity || !(*intensity >= 0.0 && *intensity <= 1.0)) {
            return refuse("lut3d: lutIntensity must be a number in 0..1");
        }
        grid.intensity = *intensity;
    }
    grid.n = *n;
    grid.scaling = *scaling;
    // Keeps the property value alive, and with it the array that codes points into.
    grid.data = value;
    grid.codes = data->data();
    // One entry for each possible 16-bit code, so a lookup needs no bounds test. Codes above the
    // scaling factor are valid and stand for values above 1: at factor 16383, code 32766 is 2.0.
    grid.valueOf.resize(65536);
    for (std::size_t code = 0; code < grid.valueOf.size(); ++code) {
        grid.valueOf[code] = code / double(*scaling);
    }
    return Result::success();
}

// The codes of f of each coordinate of an n-point grid at the scaling factor; the largest value,
// negative values taken as 0.
template <typename F>
double codesOf(std::uint32_t n, std::uint32_t scaling, const F& f, Types::UInt16Array& data)
{
    // writeGrid may call this twice with the same array, so the first pass has to be emptied out.
    data.clear();
    data.reserve(std::size_t(n) * n * n * 3);
    double largest = 0.0;
    const double step = 1.0 / (n - 1);
    // Blue is the outer loop and red the inner one, so appending gives the same order that
    // Grid::node() indexes.
    for (std::uint32_t b = 0; b < n; ++b) {
        for (std::uint32_t g = 0; g < n; ++g) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const Vec3 v = f({r * step, g * step, b * step});
                for (double c : v) {
                    // NaN and both infinities become 0. The upper limit of 65535 is the largest
                    // value a scaling factor of 1 can still code.
                    const double x = std::isfinite(c) ? std::clamp(c, 0.0, 65535.0) : 0.0;
                    largest = std::max(largest, x);
                    // Values beyond the 16-bit range are capped here. When that happens, writeGrid
                    // sees it from the returned maximum and runs a second pass at a lower factor.
                    data.append(static_cast<std::uint16_t>(std::min<long>(std::lround(x * scaling), 65535)));
                }
            }
        }
    }
    return largest;
}

// A copy of the lut3d element with new values on an n-point grid: f of each grid coordinate. Values
// above what the scaling factor reaches (scene-linear targets go far above 1) lower the factor until
// the largest fits in 16 bits, and the grid is taken again at that factor; negative values become 0.
template <typename F>
Result writeGrid(const IMetaElement& lut, std::uint32_t n, std::uint32_t scaling, bool dropIntensity, const F& f,
                 SharedPtr<IMetaElement>& out)
{
    Types::UInt16Array data;
    const double largest = codesOf(n, scaling, f, data);
    if (largest * scaling > 65535.0) {
        // Rounded down, so the largest value still fits. For a largest value of 4.0, 65535 / 4
        // gives 16383, and 4.0 x 16383 = 65532. Rounding up to 16384 would give 65536, one too
        // many.
        scaling = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(65535.0 / largest));
        codesOf(n, scaling, f, data);
    }
    // The clone carries over the properties and sub-elements that are not set below.
    SharedPtr<IMetaElement> copy = lut.clone();
    const char* mesh = Properties::meshPoints();
    const char* scale = Properties::scalingFactor();
    const char* values = Properties::data();
    Result r = copy->setProperty(mesh, std::strlen(mesh), Metadata::makePropertyValue(n));
    if (r) {
        r = copy->setProperty(scale, std::strlen(scale), Metadata::makePropertyValue(scaling));
    }
    if (r) {
        // The array is moved from here, so data must not be used afterwards.
        r = copy->setProperty(values, std::strlen(values), Metadata::detail::makeMovedValue(std::move(data)));
    }
    if (!r) {
        return r;
    }
    // Set by callers whose f already applies the intensity; if the property stayed, a reader of
    // the result would apply it a second time.
    if (dropIntensity) {
        const char* i = Properties::lutIntensity();
        copy->removeProperty(i, std::strlen(i));
    }
    out = copy;
    return Result::success();
}

Result writeColourSpace(IMetaElement& e, const Colour::ColourSpace& space)
{
    namespace S = Metadata::Structural;
    const std::pair<const char*, const char*> texts[] = {
        {S::Properties::colorPrimaries(), Colour::primariesText(space.primaries)},
        {S::Properties::whitePoint(), Colour::whitePointText(space.white)},
        {S::Properties::transferCurve(), Colour::curveText(space.curve)}};
    for (const auto& [name, text] : texts) {
        if (Result r = e.setProperty(name, std::strlen(name), Metadata::makePropertyValue(text)); !r) {
            return r;
        }
    }
    return Result::success();
}

// A copy of the look whose operator at index is replaced (null: removed).
Result replaceOperators(const IMetaElement& look, const std::vector<std::pair<std::size_t, SharedPtr<IMetaElement>>>& changes,
                        SharedPtr<IMetaElement>& out)
{
    SharedPtr<IMetaElement> copy = Metadata::makeMetaElement(look.tag());
    for (std::size_t i = 0; i < look.propertyCount(); ++i) {
        const char* name = look.propertyNameAt(i);
        if (Result r = copy->setProperty(name, std::strlen(name), look.propertyValueAt(i)); !r) {
            return r;
        }
    }
    for (std::size_t s = 0; s < look.subElementCount(); ++s) {
        const IMetaElement* sub = look.subElementAt(s);
        if (std::strcmp(sub->tag(), Elements::operatorList()) != 0) {
            if (Result r = copy->appendSubElement(sub->clone()); !r) {
                return r;
            }
            continue;
        }
        IMetaElement* list = copy->createSubElement(Elements::operatorList());
        for (std::size_t i = 0; i < sub->subElementCount(); ++i) {
            // The indices in changes refer to the original list, so removing one operator does not
            // shift the others. Changes {0, null} and {1, burned} turn a list of cdl and lut3d
            // into a list with just the burned lut3d.
            const auto change = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == i; });
            if (change == changes.end()) {
                if (Result r = list->appendSubElement(sub->subElementAt(i)->clone()); !r) {
                    return r;
                }
            } else if (change->second) {
                // The replacement is appended itself and not cloned, unlike the operators that
                // stay.
                if (Result r = list->appendSubElement(change->second); !r) {
                    return r;
                }
            }
        }
    }
    out = copy;
    return Result::success();
}

// Gives null for a look without a list. The callers dereference the result directly, so they must
// have had the look accepted by readLook first.
const IMetaElement* operatorList(const IMetaElement& look)
{
    return look.findSubElement(Elements::operatorList(), 0);
}

// std::get throws if the operator is no Cdl, and guarded does not catch that exception, so the
// caller must have tested the alternative.
Colour::Cdl cdlOf(const Transform::detail::LookOperator& op) { return std::get<Colour::Cdl>(op); }

} // namespace

Result burnIntensityInto3dLut(const IMetaElement& lut3d, SharedPtr<IMetaElement>& out)
{
    return guarded([&]() -> Result {
        Grid grid;
        if (Result r = readGrid(lut3d, grid); !r) {
            return r;
        }
        const std::uint32_t n = grid.n;
        const double step = 1.0 / (n - 1);
        // Node by node: the LUT's own codes where the intensity is 1.
        return writeGrid(lut3d, n, grid.scaling, true, [&](const Vec3& x) {
            // x was computed as index x step, so dividing by step and rounding recovers the node
            // index; truncating could land one node low. Reading the node directly avoids
            // interpolation.
            const std::size_t r = std::lround(x[0] / step), g = std::lround(x[1] / step), b = std::lround(x[2] / step);
            const Vec3 v = grid.node(r, g, b);
            if (grid.intensity == 1.0) {
                return v;
            }
            return Vec3{x[0] + grid.intensity * (v[0] - x[0]), x[1] + grid.intensity * (v[1] - x[1]),
                        x[2] + grid.intensity * (v[2] - x[2])};
        }, out);
    });
}

Result burnCdlInto3dLut(const IMetaElement& look, SharedPtr<IMetaElement>& out)
{
    return guarded([&]() -> Result {
        Transform::detail::LookPlan plan;
        if (Result r = Transform::detail::readLook(look, "", plan, Transform::detail::LutValues::Skip); !r) {
            return r;
        }
        // The operator count stands for "not found", for the cdl and for the lut3d below. The loop
        // ends at the first cdl.
        std::size_t cdlAt = plan.operators.size();
        for (std::size_t i = 0; i < plan.operators.size() && cdlAt == plan.operators.size(); ++i) {
            if (std::holds_alternative<Colour::Cdl>(plan.operators[i])) {
                cdlAt = i;
            }
        }
        // A look without a cdl is no error: the caller gets a plain copy.
        if (cdlAt == plan.operators.size()) {
            out = look.clone();
            return Result::success();
        }
        // The search starts behind the cdl, so a lut3d in front of it is not considered.
        std::size_t lutAt = cdlAt + 1;
        while (lutAt < plan.operators.size() && !std::holds_alternative<Transform::detail::Lut3dSpec>(plan.operators[lutAt])) {
            ++lutAt;
        }
        if (lutAt == plan.operators.size()) {
            return Result(ErrorCode::InvalidArgument, "no lut3d follows the cdl");
        }
        const IMetaElement& lut = *operatorList(look)->subElementAt(lutAt);
        Grid grid;
        if (Result r = readGrid(lut, grid); !r) {
            return r;
        }
        const Colour::Cdl cdl = cdlOf(plan.operators[cdlAt]);
        SharedPtr<IMetaElement> burned;
        // The cdl is applied to the node coordinate first, as it runs before the LUT. mixed() then
        // blends the LUT's output with the graded colour, so the intensity is burnt in too and its
        // property is dropped.
        if (Result r = writeGrid(lut, grid.n, grid.scaling, true,
                                 [&](const Vec3& x) { return grid.mixed(Colour::applyCdl(cdl, x)); }, burned);
            !r) {
            return r;
        }
        return replaceOperators(look, {{cdlAt, nullptr}, {lutAt, burned}}, out);
    });
}

Result burnColorSpaceConversionInto3dLut(const IMetaElement& look, ColorSpaceRef target, SharedPtr<IMetaElement>& out)
{
    return guarded([&]() -> Result {
        Transform::detail::LookPlan plan;
        if (Result r = Transform::detail::readLook(look, "", plan, Transform::detail::LutValues::Skip); !r) {
            return r;
        }
        if (!target.primaries || !target.whitePoint || !target.transferCurve) {
            return Result(ErrorCode::InvalidArgument, "the target colour space has a missing text");
        }
        const auto p = Colour::primariesFromText(target.primaries);
        const auto w = Colour::whitePointFromText(target.whitePoint);
        const auto c = Colour::curveFromText(target.transferCurve);
        // Each text has to be known, and the combination of the three has to be supported as well.
        if (!p || !w || !c || !Colour::isSupported({*p, *w, *c})) {
            return Result(ErrorCode::Unsupported, std::string("target colour space ") + target.primaries + "/" +
                                                      target.whitePoint + "/" + target.transferCurve + " is not supported");
        }
        const Colour::ColourSpace to{*p, *w, *c};
        std::size_t lutAt = plan.operators.size();
        // Searches backwards for the last lut3d. The index is tested before it is decremented, so
        // the unsigned counter ends the loop cleanly at 0 and an empty list is never indexed.
        for (std::size_t i = plan.operators.size(); i-- > 0;) {
            if (std::holds_alternative<Transform::detail::Lut3dSpec>(plan.operators[i])) {
                lutAt = i;
                break;
            }
        }
        if (lutAt == plan.operators.size()) {
            return Result(ErrorCode::InvalidArgument, "the look holds no lut3d");
        }
        // A LUT that names the space it ends in is converted from there.
        const Colour::ColourSpace from =
            std::get<Transform::detail::Lut3dSpec>(plan.operators[lutAt]).target.value_or(plan.target);
        // One colour is converted as a trial: the function passed to writeGrid dereferences the
        // result of each conversion without a test, so a pair with no conversion has to be
        // reported here.
        if (!Colour::convert(from, to, {0.5, 0.5, 0.5})) {
            return Result(ErrorCode::Unsupported, "no conversion from " + Colour::text(from) + " to " + Colour::text(to));
        }
        SharedPtr<IMetaElement> burned;
        // With equal spaces the element is cloned, which keeps its codes free of a second rounding
        // and leaves its lutIntensity in place.
        if (from == to) {
            burned = operatorList(look)->subElementAt(lutAt)->clone();
        } else {
            const IMetaElement& lut = *operatorList(look)->subElementAt(lutAt);
            Grid grid;
            if (Result r = readGrid(lut, grid); !r) {
                return r;
            }
            // Depends on the two spaces alone, so it is computed once and not for each node, of
            // which a 129-point grid has 2146689.
            const Colour::Matrix3 primaries = Colour::rgbToRgb(from.primaries, from.white, to.primaries, to.white);
            // The intensity is blended in before the conversion, in the space the LUT ends in, and
            // its property is then dropped.
            if (Result r = writeGrid(lut, grid.n, grid.scaling, true,
                                     [&](const Vec3& x) { return *Colour::convert(from, to, primaries, grid.mixed(x)); },
                                     burned);
                !r) {
                return r;
            }
        }
        // The burnt LUT ends in the target, and says so where it named its space.
        if (IMetaElement* end = burned->findSubElement(Elements::targetColorSpace(), 0)) {
            if (Result r = writeColourSpace(*end, to); !r) {
                return r;
            }
        }
        SharedPtr<IMetaElement> changed;
        if (Result r = replaceOperators(look, {{lutAt, burned}}, changed); !r) {
            return r;
        }
        IMetaElement* lookTarget = changed->findSubElement(Elements::targetColorSpace(), 0);
        if (!lookTarget) {
            return refuse("the look has no targetColorSpace");
        }
        // The look's target has to follow the LUT: readers of the new look take it as the space
        // the result is in.
        if (Result r = writeColourSpace(*lookTarget, to); !r) {
            return r;
        }
        out = changed;
        return Result::success();
    });
}

Result resampleLut3d(const IMetaElement& lut3d, std::uint32_t meshPoints, SharedPtr<IMetaElement>& out)
{
    return guarded([&]() -> Result {
        if (meshPoints < detail::kCubeMinMeshPoints || meshPoints > detail::kCubeMaxMeshPoints) {
            return Result(ErrorCode::InvalidArgument, "mesh points " + std::to_string(meshPoints) + " are outside 2..129");
        }
        Grid grid;
        if (Result r = readGrid(lut3d, grid); !r) {
            return r;
        }
        // Uses at() and keeps the intensity property, so the intensity is still applied later and
        // not burnt in here. Going from 33 to 65 points, each second new node falls on an old one
        // and the nodes between are interpolated.
        return writeGrid(lut3d, meshPoints, grid.scaling, false, [&](const Vec3& x) { return grid.at(x); }, out);
    });
}

Result enumSupportedBurnedInTargetColorSpaces(const IMetaElement& look, std::uint32_t index, ColorSpaceRef& out)
{
    return guarded([&]() -> Result {
        Transform::detail::LookPlan plan;
        if (Result r = Transform::detail::readLook(look, "", plan, Transform::detail::LutValues::Skip); !r) {
            return r;
        }
        const bool hasLut = std::any_of(plan.operators.begin(), plan.operators.end(), [](const auto& op) {
            return std::holds_alternative<Transform::detail::Lut3dSpec>(op);
        });
        std::vector<Colour::ColourSpace> spaces;
        // A look with a lut3d and a scene-referred source offers the whole supported list, and
        // another look with a lut3d offers its present target. Without a lut3d the list stays
        // empty.
        if (hasLut && Colour::isSceneReferred(plan.source)) {
            std::size_t count = 0;
            const Colour::ColourSpace* all = Colour::supportedSpaces(count);
            spaces.assign(all, all + count);
        } else if (hasLut) {
            spaces.push_back(plan.target);
        }
        // Callers can count index up from 0 until ErrorCode::Index marks the end; for a look
        // without a lut3d that is the answer at index 0.
        if (index >= spaces.size()) {
            return Result(ErrorCode::Index, "no target colour space at index " + std::to_string(index));
        }
        const Colour::ColourSpace& s = spaces[index];
        out = {Colour::primariesText(s.primaries), Colour::whitePointText(s.white), Colour::curveText(s.curve)};
        return Result::success();
    });
}

} // namespace UlvoImageSdk::Look::Manipulator

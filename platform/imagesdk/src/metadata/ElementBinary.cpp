/*
 * Turns a metadata element tree into a compact little-endian byte form and back, measures that
 * form, and compares two trees through it. Encoding walks the tree depth first: tag, property
 * count, properties as name, kind byte and value, then sub-element count and the sub-elements in
 * the same layout. A visitor writes each value and a second visitor computes its length, so the
 * two and the decoder's switch over kinds must change together. The decoder moves one cursor
 * through the input and checks the remaining bytes before each read. Comparison encodes both trees
 * in a variant with wider name lengths and unified NaNs, which the decoder does not read.
 */
#include "metadata/ElementBinary.h"

#include "metadata/Limits.h"
#include "metadata/PropertyKind.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace UlvoImageSdk::Metadata::detail {

namespace {

// Appends an integer lowest byte first, whatever the byte order of the host. The cast to unsigned
// keeps the two's complement bits, so std::int16_t -2 becomes FE FF and 0x1234 becomes 34 12.
template <typename T>
void put(std::vector<std::uint8_t>& out, T value)
{
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

void putFloat(std::vector<std::uint8_t>& out, float value, bool canonicalNaN)
{
    // NaNs can differ in their payload bits, which would make a byte comparison fail. The
    // canonical form swaps each for one quiet NaN of the same sign, while the stored form keeps
    // the exact bits. Zeros are not unified: 0.0 and -0.0 still differ.
    if (canonicalNaN && std::isnan(value)) {
        value = std::signbit(value) ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put(out, bits);
}

// Appends the bytes of one value to the caller's buffer, without its kind byte, which encode
// writes first. Numbers have a fixed width; text, blobs and arrays start with a u32 count. The
// buffer is held by reference and must outlive the visitor.
class ValueEncoder final : public IPropertyValueVisitor {
public:
    ValueEncoder(std::vector<std::uint8_t>& out, bool canonicalNaN) : mOut(out), mCanonicalNaN(canonicalNaN) {}

    // Cleared when a length does not fit in 32 bits and never set again, so encode has to read it
    // after accept: visit itself cannot return a failure.
    bool ok = true;

    void visit(bool value) override { mOut.push_back(value ? 1 : 0); }
    void visit(std::int8_t value) override { put(mOut, value); }
    void visit(std::uint8_t value) override { put(mOut, value); }
    void visit(std::int16_t value) override { put(mOut, value); }
    void visit(std::uint16_t value) override { put(mOut, value); }
    void visit(std::int32_t value) override { put(mOut, value); }
    void visit(std::uint32_t value) override { put(mOut, value); }
    void visit(std::int64_t value) override { put(mOut, value); }
    void visit(std::uint64_t value) override { put(mOut, value); }
    void visit(const Types::Rational& value) override
    {
        put(mOut, value.numerator);
        put(mOut, value.denominator);
    }
    void visit(float value) override { putFloat(mOut, value, mCanonicalNaN); }
    // The explicit length is written instead of a terminator, so text with zero bytes inside
    // survives the round trip.
    void visit(const char* text, std::size_t length) override { bytes(reinterpret_cast<const std::uint8_t*>(text), length); }
    void visit(const Types::Blob& value) override { bytes(value.data(), value.size()); }
    // The number of blobs, then each blob with its own length. Blobs of 3 and 0 bytes take 4 + (4
    // + 3) + (4 + 0) = 15 bytes.
    void visit(const Types::BlobArray& value) override
    {
        if (!count(value.size())) {
            return;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            bytes(value.at(i).data(), value.at(i).size());
        }
    }
    void visit(const Types::FloatArray& value) override
    {
        if (count(value.size())) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                putFloat(mOut, value.data()[i], mCanonicalNaN);
            }
        }
    }
    // In one piece: LUT data runs to millions of values.
    void visit(const Types::UInt16Array& value) override
    {
        if (count(value.size())) {
            const std::size_t at = mOut.size();
            // Grow first and take the pointer afterwards, since resize may move the buffer. Three
            // items add 6 bytes here, after the 4 of the count.
            mOut.resize(at + 2 * value.size());
            std::uint8_t* p = mOut.data() + at;
            const std::uint16_t* items = value.data();
            for (std::size_t i = 0; i < value.size(); ++i) {
                p[2 * i] = static_cast<std::uint8_t>(items[i]);
                p[2 * i + 1] = static_cast<std::uint8_t>(items[i] >> 8);
            }
        }
    }
    void visit(const Types::UUID& value) override
    {
        mOut.insert(mOut.end(), value.bytes().begin(), value.bytes().end());
    }

private:
    bool count(std::size_t n)
    {
        // Checked before anything is written: the cast below would otherwise cut the length and
        // the reader would lose its place in the data.
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            ok = false;
            return false;
        }
        put(mOut, static_cast<std::uint32_t>(n));
        return true;
    }

    void bytes(const std::uint8_t* data, std::size_t size)
    {
        if (count(size)) {
            mOut.insert(mOut.end(), data, data + size);
        }
    }

    std::vector<std::uint8_t>& mOut;
    bool mCanonicalNaN;
};

// Bytes of a value in the binary form.
class ValueSize final : public IPropertyValueVisitor {
public:
    // Each visit assigns it, so one visitor measures one value. The numbers have to match what
    // ValueEncoder appends, including the 4 bytes of each count.
    std::size_t size = 0;

    void visit(bool) override { size = 1; }
    void visit(std::int8_t) override { size = 1; }
    void visit(std::uint8_t) override { size = 1; }
    void visit(std::int16_t) override { size = 2; }
    void visit(std::uint16_t) override { size = 2; }
    void visit(std::int32_t) override { size = 4; }
    void visit(std::uint32_t) override { size = 4; }
    void visit(std::int64_t) override { size = 8; }
    void visit(std::uint64_t) override { size = 8; }
    void visit(const Types::Rational&) override { size = 16; }
    void visit(float) override { size = 4; }
    void visit(const char*, std::size_t length) override { size = 4 + length; }
    void visit(const Types::Blob& value) override { size = 4 + value.size(); }
    void visit(const Types::BlobArray& value) override
    {
        size = 4;
        for (std::size_t i = 0; i < value.size(); ++i) {
            size += 4 + value.at(i).size();
        }
    }
    void visit(const Types::FloatArray& value) override { size = 4 + 4 * value.size(); }
    void visit(const Types::UInt16Array& value) override { size = 4 + 2 * value.size(); }
    void visit(const Types::UUID&) override { size = 16; }
};

// Adds up what encode writes in its non-canonical form, without building it. A tag of 5 letters
// with one UInt16 property of a one-letter name takes (2 + 5 + 4 + 4) + (2 + 1 + 1 + 2) = 21
// bytes.
std::size_t sizeOf(const IMetaElement& element, std::size_t depth)
{
    std::size_t size = 2 + std::strlen(element.tag()) + 4 + 4;
    for (std::size_t i = 0; i < element.propertyCount(); ++i) {
        ValueSize value;
        element.propertyValueAt(i)->accept(value);
        size += 2 + std::strlen(element.propertyNameAt(i)) + 1 + value.size;
    }
    // Bounds the recursion: an element one level past the limit is still counted, but its children
    // are not. encode refuses such a tree, so the result is exact only for trees that it accepts.
    for (std::size_t i = 0; depth <= kMaxBinaryDepth && i < element.subElementCount(); ++i) {
        size += sizeOf(*element.subElementAt(i), depth + 1);
    }
    return size;
}

// For comparisons (canonical) names take 64-bit lengths and depth is not limited, so any
// tree has a form.
bool putName(std::vector<std::uint8_t>& out, const char* name, bool canonical)
{
    // Names end at their first zero byte here, which is why the decoder refuses names that contain
    // one.
    const std::size_t length = std::strlen(name);
    if (canonical) {
        put(out, static_cast<std::uint64_t>(length));
    } else if (length > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    } else {
        put(out, static_cast<std::uint16_t>(length));
    }
    out.insert(out.end(), name, name + length);
    return true;
}

// Writes the element and everything below it. On false, out keeps the bytes appended so far, so
// the caller has to discard them. The root has depth 0.
bool encode(const IMetaElement& element, std::vector<std::uint8_t>& out, bool canonical, std::size_t depth)
{
    if ((!canonical && depth > kMaxBinaryDepth) || !putName(out, element.tag(), canonical)) {
        return false;
    }
    const std::size_t propertyCount = element.propertyCount();
    const std::size_t subCount = element.subElementCount();
    if (propertyCount > std::numeric_limits<std::uint32_t>::max() || subCount > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    put(out, static_cast<std::uint32_t>(propertyCount));
    for (std::size_t i = 0; i < propertyCount; ++i) {
        const SharedPtr<IPropertyValue> value = element.propertyValueAt(i);
        if (!putName(out, element.propertyNameAt(i), canonical)) {
            return false;
        }
        // The value bytes do not tell their type, so the kind goes first. It also makes an Int32
        // of 1 differ from a UInt32 of 1 when trees are compared.
        out.push_back(static_cast<std::uint8_t>(kindOf(*value)));
        ValueEncoder encoder(out, canonical);
        value->accept(encoder);
        if (!encoder.ok) {
            return false;
        }
    }
    // Written even when it is zero, because nothing else marks the end of an element.
    put(out, static_cast<std::uint32_t>(subCount));
    for (std::size_t i = 0; i < subCount; ++i) {
        if (!encode(*element.subElementAt(i), out, canonical, depth + 1)) {
            return false;
        }
    }
    return true;
}

// Reads one tree from bytes it does not own, which must stay alive during decode. The cursor and
// the element counter are not reset, so each instance serves a single decode.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}

    Result decode(SharedPtr<IMetaElement>& out)
    {
        SharedPtr<IMetaElement> root;
        if (Result r = element(0, root); !r) {
            return r;
        }
        // The tree must use up the input exactly. A 15-byte element in a 17-byte buffer fails with
        // 2 bytes left over. out is assigned only after this check, so a failure leaves the
        // caller's pointer as it was.
        if (mPos != mSize) {
            return fail(std::to_string(mSize - mPos) + " bytes after the element tree");
        }
        out = std::move(root);
        return Result::success();
    }

private:
    // The offset is where the cursor stands at the failure. A number that does not fit leaves it
    // at the number's start, while a name with a zero byte has already been passed.
    Result fail(const std::string& what) const
    {
        return Result(ErrorCode::InvalidFormat, "element data: " + what + " at offset " + std::to_string(mPos));
    }

    // Cannot wrap around, because the cursor only advances by amounts already checked against this
    // value.
    std::size_t left() const { return mSize - mPos; }

    // Reverses put. When too few bytes are left, neither the value nor the cursor changes.
    template <typename T>
    bool get(T& value)
    {
        if (left() < sizeof(T)) {
            return false;
        }
        std::make_unsigned_t<T> bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            // The byte is widened before the shift, since a plain int could not be shifted by up
            // to 56 bits for a 64-bit number. Bytes 2C 01 give 0x2C | 0x01 << 8 = 300.
            bits |= static_cast<std::make_unsigned_t<T>>(mData[mPos + i]) << (8 * i);
        }
        mPos += sizeof(T);
        value = static_cast<T>(bits);
        return true;
    }

    bool getFloat(float& value)
    {
        std::uint32_t bits = 0;
        if (!get(bits)) {
            return false;
        }
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    // A u32 count of items of itemSize bytes that must fit in what is left.
    bool getCount(std::size_t itemSize, std::uint32_t& count)
    {
        // left() is taken after the count itself has been read. Dividing avoids an overflow that
        // count * itemSize could have: with 19 bytes left and items of 4, 19 / 4 = 4, so a count
        // of 5 is refused. Callers can then reserve memory in proportion to the real input.
        return get(count) && count <= left() / itemSize;
    }

    Result name(std::string& out, const char* what)
    {
        std::uint16_t length = 0;
        if (!get(length) || length > left()) {
            return fail(std::string(what) + " runs past the end");
        }
        out.assign(reinterpret_cast<const char*>(mData + mPos), length);
        mPos += length;
        // encode measures names with strlen, so such a name would be cut short when written again.
        // An empty name passes here; property refuses it for properties, while an empty tag is
        // accepted.
        if (out.find('\0') != std::string::npos) {
            return fail(std::string(what) + " holds a zero byte");
        }
        return Result::success();
    }

    // Reads in the order encode writes and calls itself for sub-elements. out is set only once the
    // whole subtree has been read.
    Result element(std::size_t depth, SharedPtr<IMetaElement>& out)
    {
        // The same limit and the same root depth of 0 as in encode, so what encode accepts is not
        // refused for its depth. It also bounds the recursion on the stack.
        if (depth > kMaxBinaryDepth) {
            return fail("elements nested deeper than " + std::to_string(kMaxBinaryDepth));
        }
        // Counts over the whole tree and not per parent, as all levels of the recursion share the
        // counter.
        if (++mElements > kMaxElements) {
            return fail("more than " + std::to_string(kMaxElements) + " elements");
        }
        std::string tag;
        if (Result r = name(tag, "element tag"); !r) {
            return r;
        }
        SharedPtr<IMetaElement> result = makeMetaElement(tag.data(), tag.size());
        if (!result) {
            return Result(ErrorCode::OutOfMemory, "element data: out of memory");
        }
        std::uint32_t propertyCount = 0;
        // A property takes at least four bytes.
        if (!getCount(4, propertyCount) || propertyCount > kMaxPropertiesPerElement) {
            return fail("bad property count in element '" + tag + "'");
        }
        for (std::uint32_t i = 0; i < propertyCount; ++i) {
            if (Result r = property(tag, *result); !r) {
                return r;
            }
        }
        std::uint32_t subCount = 0;
        // An element takes at least ten bytes.
        if (!getCount(10, subCount)) {
            return fail("bad sub-element count in element '" + tag + "'");
        }
        for (std::uint32_t i = 0; i < subCount; ++i) {
            SharedPtr<IMetaElement> sub;
            if (Result r = element(depth + 1, sub); !r) {
                return r;
            }
            // A sub-element is attached only after it has been read completely, so a failed one
            // never becomes part of its parent.
            if (Result r = result->appendSubElement(std::move(sub)); !r) {
                return r;
            }
        }
        out = std::move(result);
        return Result::success();
    }

    // Read in one piece once the count fits in the bytes left: LUT data runs to millions of values.
    bool uint16s(SharedPtr<IPropertyValue>& value)
    {
        std::uint32_t count = 0;
        if (!getCount(2, count)) {
            return false;
        }
        Types::UInt16Array items;
        items.reserve(count);
        // getCount has already shown that 2 * count bytes are there, so the loop reads without
        // further checks and the cursor moves once at the end.
        const std::uint8_t* p = mData + mPos;
        for (std::uint32_t i = 0; i < count; ++i) {
            items.append(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
        }
        mPos += 2 * std::size_t(count);
        value = makeMovedValue(std::move(items));
        return true;
    }

    // For integer kinds only: get relies on std::make_unsigned_t, which does not take float, so
    // floats go through getFloat.
    template <typename T>
    bool scalar(SharedPtr<IPropertyValue>& value)
    {
        T number{};
        if (!get(number)) {
            return false;
        }
        value = makePropertyValue(number);
        return true;
    }

    // Used for string values. Unlike name, it has a 32-bit length and lets zero bytes through.
    bool bytes(std::string& out)
    {
        std::uint32_t length = 0;
        if (!getCount(1, length)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(mData + mPos), length);
        mPos += length;
        return true;
    }

    bool blob(Types::Blob& out)
    {
        std::uint32_t length = 0;
        if (!getCount(1, length)) {
            return false;
        }
        out = Types::Blob(mData + mPos, length);
        mPos += length;
        return true;
    }

    // A u32 count, then that many numbers, each read by getNumber.
    template <typename Array, typename T, typename GetNumber>
    bool numbers(SharedPtr<IPropertyValue>& value, GetNumber getNumber)
    {
        std::uint32_t count = 0;
        if (!getCount(sizeof(T), count)) {
            return false;
        }
        Array items;
        items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            T number{};
            if (!getNumber(number)) {
                return false;
            }
            items.append(number);
        }
        value = makePropertyValue(items);
        return true;
    }

    Result property(const std::string& tag, IMetaElement& element)
    {
        std::string propertyName;
        if (Result r = name(propertyName, "property name"); !r) {
            return r;
        }
        const std::string where = "property '" + propertyName + "' of element '" + tag + "'";
        if (propertyName.empty()) {
            return fail("empty property name in element '" + tag + "'");
        }
        // Looked up before the value is read, so a repeated name is an error and the first value
        // stays in place.
        if (element.property(propertyName.data(), propertyName.size())) {
            return fail("duplicate " + where);
        }
        std::uint8_t kindByte = 0;
        if (!get(kindByte)) {
            return fail(where + " runs past the end");
        }
        // Checked before the cast, so the switch sees only numbers from 1 to the last kind.
        if (kindByte == 0 || kindByte > kLastPropertyKind) {
            return fail("unknown kind " + std::to_string(kindByte) + " of " + where);
        }
        SharedPtr<IPropertyValue> value;
        bool ok = true;
        switch (static_cast<PropertyKind>(kindByte)) {
        case PropertyKind::Bool: {
            std::uint8_t b = 0;
            // Only the two bytes the encoder writes are accepted; a 2 is a bad value and is not
            // taken as true.
            ok = get(b) && b <= 1;
            if (ok) {
                value = makePropertyValue(b == 1);
            }
            break;
        }
        case PropertyKind::Int8: ok = scalar<std::int8_t>(value); break;
        case PropertyKind::UInt8: ok = scalar<std::uint8_t>(value); break;
        case PropertyKind::Int16: ok = scalar<std::int16_t>(value); break;
        case PropertyKind::UInt16: ok = scalar<std::uint16_t>(value); break;
        case PropertyKind::Int32: ok = scalar<std::int32_t>(value); break;
        case PropertyKind::UInt32: ok = scalar<std::uint32_t>(value); break;
        case PropertyKind::Int64: ok = scalar<std::int64_t>(value); break;
        case PropertyKind::UInt64: ok = scalar<std::uint64_t>(value); break;
        case PropertyKind::Rational: {
            Types::Rational rational;
            ok = get(rational.numerator) && get(rational.denominator);
            if (ok) {
                value = makePropertyValue(rational);
            }
            break;
        }
        case PropertyKind::Float: {
            float number = 0;
            ok = getFloat(number);
            if (ok) {
                value = makePropertyValue(number);
            }
            break;
        }
        case PropertyKind::String: {
            std::string text;
            ok = bytes(text);
            if (ok) {
                value = makePropertyValue(text.data(), text.size());
            }
            break;
        }
        case PropertyKind::Blob: {
            Types::Blob blobValue;
            ok = blob(blobValue);
            if (ok) {
                value = makePropertyValue(blobValue);
            }
            break;
        }
        case PropertyKind::BlobArray: {
            std::uint32_t count = 0;
            // Each blob takes at least the 4 bytes of its length, even when empty, which bounds
            // the count.
            ok = getCount(4, count);
            Types::BlobArray blobs;
            // Stops at the first blob that does not fit. That blob is still appended, but the
            // array is then dropped because ok is false.
            for (std::uint32_t i = 0; ok && i < count; ++i) {
                Types::Blob item;
                ok = blob(item);
                blobs.append(std::move(item));
            }
            if (ok) {
                value = makePropertyValue(blobs);
            }
            break;
        }
        case PropertyKind::FloatArray:
            ok = numbers<Types::FloatArray, float>(value, [this](float& number) { return getFloat(number); });
            break;
        case PropertyKind::UInt16Array: ok = uint16s(value); break;
        case PropertyKind::Uuid: {
            // The only multi-byte value copied without get or a count: its length is fixed at 16,
            // so the check has to be made here.
            ok = left() >= 16;
            if (ok) {
                std::array<std::uint8_t, 16> uuid{};
                std::memcpy(uuid.data(), mData + mPos, uuid.size());
                mPos += uuid.size();
                value = makePropertyValue(Types::UUID(uuid));
            }
            break;
        }
        case PropertyKind::None: ok = false; break;
        }
        if (!ok) {
            return fail("bad value of " + where);
        }
        // The bytes were well formed at this point, so a null value is reported as lack of memory
        // and not as bad input.
        if (!value) {
            return Result(ErrorCode::OutOfMemory, "element data: out of memory");
        }
        return element.setProperty(propertyName.data(), propertyName.size(), std::move(value));
    }

    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
    std::size_t mElements = 0;
};

} // namespace

// Appends to out without clearing it. On false, out may hold part of the tree.
bool encodeElement(const IMetaElement& element, std::vector<std::uint8_t>& out)
{
    return encode(element, out, false, 0);
}

std::size_t encodedSize(const IMetaElement& element) { return sizeOf(element, 0); }

Result decodeElement(const std::uint8_t* data, std::size_t size, SharedPtr<IMetaElement>& out)
{
    // A null pointer with size 0 goes on to the decoder, which then fails because the element tag
    // runs past the end.
    if (!data && size > 0) {
        return Result(ErrorCode::InvalidArgument, "element data: no bytes");
    }
    return Decoder(data, size).decode(out);
}

// Order counts: the same properties or sub-elements listed in a different order make the trees
// differ. Both forms are built in full before they are compared, and a tree that cannot be encoded
// equals nothing, not even itself.
bool sameTree(const IMetaElement& a, const IMetaElement& b)
{
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    return encode(a, first, true, 0) && encode(b, second, true, 0) && first == second;
}

} // namespace UlvoImageSdk::Metadata::detail

/*
 * Tests the process-wide store of JSON schemas and the descriptors that name each metadata set's
 * key and schema URI. Lookups go through the single store instance, either by title and kind or by
 * URL, and failed ones are compared with the exact error text. The remaining tests check that
 * threads share one instance and that the MXF library uses the same schema base.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/SchemaStore.h"

#include <gtest/gtest.h>
#include <ulvomxf/metadata.h>

#include <thread>

using namespace DalvLib;

namespace {

// Runs f and returns the message of the ErrorValue it throws, copied into a string before the
// exception is gone. An empty result means nothing was thrown, so comparing with a non-empty text
// also proves the throw. Exceptions of other types pass through and fail the test.
std::string errorOf(std::function<void()> f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        return e.message();
    }
    return "";
}

TEST(SchemaStore, RegistersThirtySchemasInOrder)
{
    const auto& entries = SchemaStore::instance().entries();
    ASSERT_EQ(entries.size(), 30u);
    // The positions are part of the check: a schema inserted before index 7 shifts the second
    // title and breaks the test, even if the count is adjusted.
    EXPECT_EQ(entries.front().title, "Ancillary Device");
    EXPECT_EQ(entries[7].title, "Ulvo JSON metadata extraction");
    EXPECT_EQ(entries.back().title, "Positional");
    int dynamic = 0;
    for (const auto& e : entries) {
        // The comparison adds 1 for a dynamic schema and 0 otherwise, so 7 of the 30 are dynamic
        // and 23 are not.
        dynamic += e.type == SchemaType::Dynamic;
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(e.url.rfind(DALV_SCHEMA_BASE_URI "/schema/json/", 0), 0u) << e.url;
    }
    EXPECT_EQ(dynamic, 7);
}

TEST(SchemaStore, LookupByTitleAndKind)
{
    const SchemaStore& store = SchemaStore::instance();
    // Two schemas share this title, so the kind has to pick between them; the path found in the
    // returned text shows which one came back.
    EXPECT_NE(store.getSchema("White Balance", SchemaType::Static).find("white_balance_static/v1-1-2"), std::string::npos);
    EXPECT_NE(store.getSchema("White Balance", SchemaType::Dynamic).find("white_balance_dynamic/v1-1-1"),
              std::string::npos);
    // Titles are matched with their case, so the lower-case form is unknown.
    EXPECT_EQ(errorOf([&] { store.getSchema("white balance", SchemaType::Static); }),
              "Error getting JSON schema: no static schema with name white balance available.");
    EXPECT_EQ(errorOf([&] { store.getSchema("Camera Device", SchemaType::Dynamic); }),
              "Error getting JSON schema: no dynamic schema with name Camera Device available.");
    EXPECT_NE(errorOf([&] { store.getSchema("MXF Generic Data", SchemaType::Static); }), "");
    for (const char* doc : {"Ulvo JSON metadata extraction", "Parameters", "Overrides"}) {
        EXPECT_NO_THROW(store.getSchema(doc, SchemaType::Static));
        EXPECT_THROW(store.getSchema(doc, SchemaType::Dynamic), ErrorValue);
    }
}

TEST(SchemaStore, LookupByExactUrl)
{
    const SchemaStore& store = SchemaStore::instance();
    // This descriptor's URI is not a URL the store knows, although the schema itself is there
    // under the versioned URL below.
    EXPECT_THROW(store.getSchemaByUrl(MetadataSets::SensorDevice::schemaUri()), ErrorValue);
    const std::string own = DALV_SCHEMA_BASE_URI "/schema/json/camera/sensor_device/v1-1-0";
    EXPECT_NO_THROW(store.getSchemaByUrl(own));
    // The URL has to match as a whole; a trailing # is not stripped.
    EXPECT_EQ(errorOf([&] { store.getSchemaByUrl(own + "#"); }),
              "Error getting JSON schema: no schema with url " + own + "# available.");
    // Descriptors whose URI equals the embedded $id.
    for (const char* uri : {MetadataSets::ClipInfo::schemaUri(), MetadataSets::Filter::schemaUri(),
                            MetadataSets::SlateInfo::schemaUri(), MetadataSets::Overrides::schemaUri()})
        EXPECT_NO_THROW(store.getSchemaByUrl(uri)) << uri;
}

TEST(SchemaStore, ConcurrentFirstUseBuildsOnce)
{
    const SchemaStore* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so no lock is needed, and the joins make the writes visible
    // before they are compared.
    for (auto& s : seen)
        threads.emplace_back([&s] { s = &SchemaStore::instance(); });
    for (auto& t : threads)
        t.join();
    for (const SchemaStore* s : seen)
        EXPECT_EQ(s, seen[0]);
}

TEST(MetadataSets, Descriptors)
{
    EXPECT_STREQ(MetadataSets::MxfGenericData::schemaUri(), "");
    EXPECT_STREQ(MetadataSets::MxfGenericData::key(), "mxfMetadata");
    // The static and dynamic forms share a name, and the white balance ones a key, so neither is
    // enough to tell the two kinds apart.
    EXPECT_STREQ(MetadataSets::SensorStateStatic::name(), MetadataSets::SensorStateDynamic::name());
    EXPECT_STREQ(MetadataSets::WhiteBalanceStatic::key(), MetadataSets::WhiteBalanceDynamic::key());
    EXPECT_STREQ(MetadataSets::FrameLine::key(), "frameline");
}

} // namespace

// The MXF library's legacy conversion names schemas under the same base as the embedded ones.
TEST(SchemaBase, MxfLibraryUsesTheSameBase)
{
    EXPECT_STREQ(ULVOMXF_SCHEMA_BASE, DALV_SCHEMA_BASE_URI);
}

/*
 * Ties each metadata set to its identifying texts at compile time. An empty type stands for a set
 * and its static functions return literals, so templates can take the type as an argument and no
 * object is needed. The compiler joins the schema URIs from the base macro and a path, which works
 * only while the macro stays a string literal; the base ends without a slash because the paths
 * start with one. Some static and dynamic sets share a key, so a key alone does not always lead
 * back to one type.
 */
#pragma once

// Scheme and host that precede the path of every schema URI of the system.
#define DALV_SCHEMA_BASE_URI "https://schemas.ulvo.example"

// Name, JSON key and schema URI of every metadata set: constant texts with static lifetime,
// callable from any thread at any time. The kind (static or dynamic) follows from the set.
namespace DalvLib::MetadataSets {

struct SensorDevice {
    static constexpr const char* name() { return "Sensor Device"; }
    // Compare keys by content, for example as std::string_view: == on two const char* compares
    // addresses, and equal literals need not share one.
    static constexpr const char* key() { return "sensorDevice"; }
    // The version is part of the path, so comparing whole URIs treats v1-0-0 and v1-1-0 of one set
    // as different schemas.
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/sensor_device/v1-0-0"; }
};

// Has the same name and key as SensorStateDynamic; only the schema URI differs. Written into one
// JSON object, the two would produce the member "sensorState" twice, so code that handles both
// kinds must keep them apart.
struct SensorStateStatic {
    static constexpr const char* name() { return "Sensor State"; }
    static constexpr const char* key() { return "sensorState"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/sensor_state_static/v1-0-0";
    }
};

struct ClipInfo {
    static constexpr const char* name() { return "Clip Info"; }
    static constexpr const char* key() { return "clipInfo"; }
    // Versions are kept per set: this one is at v1-1-0 while SensorDevice is at v1-0-0, so no
    // version can be assumed for a set from another one.
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/clip_info/v1-1-0"; }
};

struct ImageSize {
    static constexpr const char* name() { return "Image Size"; }
    static constexpr const char* key() { return "imageSize"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/image_size/v1-1-0"; }
};

struct ProjectRate {
    static constexpr const char* name() { return "Project Rate"; }
    static constexpr const char* key() { return "projectRate"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/project_rate/v1-0-0"; }
};

// Unlike sensor state and white balance, the checksum sets carry their kind in the key:
// "checksumStatic" and "checksumDynamic" can stand side by side in one JSON object.
struct ChecksumStatic {
    static constexpr const char* name() { return "Checksum Static"; }
    static constexpr const char* key() { return "checksumStatic"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/recording_checksum_static/v1-0-0";
    }
};

struct Color {
    static constexpr const char* name() { return "Color"; }
    static constexpr const char* key() { return "color"; }
    static constexpr const char* schemaUri()
    {
        // The path has a "processing" level that the key does not show, so neither text can be
        // derived from the other.
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/color/v1-0-1";
    }
};

struct Processing {
    static constexpr const char* name() { return "Processing"; }
    static constexpr const char* key() { return "processing"; }
    // This path up to "processing" is also the start of the color, texture and white balance URIs.
    // Match the whole URI, because a prefix test would take those sets for this one.
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/v1-2-0"; }
};

struct Texture {
    static constexpr const char* name() { return "Texture"; }
    static constexpr const char* key() { return "texture"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/texture/v1-0-0";
    }
};

// Shares the name and key of WhiteBalanceDynamic, so a lookup by "whiteBalance" also needs the
// kind, or the schema URI with its "_static" or "_dynamic" ending before the version.
struct WhiteBalanceStatic {
    static constexpr const char* name() { return "White Balance"; }
    static constexpr const char* key() { return "whiteBalance"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/white_balance_static/v1-1-1";
    }
};

struct Audio {
    static constexpr const char* name() { return "Audio"; }
    static constexpr const char* key() { return "audio"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/audio/v1-0-0"; }
};

struct MxfGenericData {
    static constexpr const char* name() { return "MXF Generic Data"; }
    // Follows neither the type name nor the display name: a search for "mxfGenericData" would miss
    // the set.
    static constexpr const char* key() { return "mxfMetadata"; }
    static constexpr const char* schemaUri() { return ""; }
};

struct Filter {
    static constexpr const char* name() { return "Filter"; }
    static constexpr const char* key() { return "filter"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/filter/v1-2-0"; }
};

struct Positional {
    static constexpr const char* name() { return "Positional"; }
    static constexpr const char* key() { return "positional"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/positional/v1-0-0"; }
};

struct LensState {
    static constexpr const char* name() { return "Lens State"; }
    static constexpr const char* key() { return "lensState"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/lens_state/v1-0-1"; }
};

// The dynamic half of the "sensorState" pair. Its URI is a literal of its own, so a version change
// here leaves the static set as it was.
struct SensorStateDynamic {
    static constexpr const char* name() { return "Sensor State"; }
    static constexpr const char* key() { return "sensorState"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/sensor_state_dynamic/v1-0-0";
    }
};

struct WhiteBalanceDynamic {
    static constexpr const char* name() { return "White Balance"; }
    static constexpr const char* key() { return "whiteBalance"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/white_balance_dynamic/v1-1-1";
    }
};

struct ChecksumDynamic {
    static constexpr const char* name() { return "Checksum Dynamic"; }
    static constexpr const char* key() { return "checksumDynamic"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/recording_checksum_dynamic/v1-0-0";
    }
};

struct PtpTimestamp {
    // Contains spaces and parentheses, so it suits display; use key() where an identifier is
    // needed.
    static constexpr const char* name() { return "Precision Time Protocol (PTP) Timestamp"; }
    static constexpr const char* key() { return "ptpTimestamp"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/recording/ptp_timestamp/v1-0-0";
    }
};

struct CameraDevice {
    static constexpr const char* name() { return "Camera Device"; }
    static constexpr const char* key() { return "cameraDevice"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/camera_device/v1-0-0"; }
};

struct LensDevice {
    static constexpr const char* name() { return "Lens Device"; }
    // Three keys begin with "lens" (lensState, lensDevice and lensConverter), so they have to be
    // matched in full.
    static constexpr const char* key() { return "lensDevice"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/lens_device/v1-0-1"; }
};

struct LensConverter {
    static constexpr const char* name() { return "Lens Converter"; }
    static constexpr const char* key() { return "lensConverter"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/lens_converter/v1-0-0";
    }
};

struct AncillaryDevice {
    static constexpr const char* name() { return "Ancillary Device"; }
    static constexpr const char* key() { return "ancillaryDevice"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/ancillary_device/v1-0-0";
    }
};

struct RecordingMedium {
    static constexpr const char* name() { return "Recording Medium"; }
    static constexpr const char* key() { return "recordingMedium"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/recording_medium/v1-0-0";
    }
};

struct SlateInfo {
    static constexpr const char* name() { return "Slate Info"; }
    static constexpr const char* key() { return "slateInfo"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/camera/slate_info/v1-1-0"; }
};

struct FrameLine {
    static constexpr const char* name() { return "Frame Line"; }
    // All lower case, unlike the type name. JSON member names are case-sensitive, so "frameLine"
    // would not find this set.
    static constexpr const char* key() { return "frameline"; }
    static constexpr const char* schemaUri()
    {
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/monitoring/frameline/v1-0-0";
    }
};

struct Custom3dLutDesignData {
    static constexpr const char* name() { return "Custom 3D LUT Design Data"; }
    static constexpr const char* key() { return "custom3dLutDesignData"; }
    static constexpr const char* schemaUri()
    {
        // The path says "custom_lut3d_design" where the key says "custom3dLutDesignData". The word
        // order differs, so a change to one cannot be carried over to the other by a case
        // conversion.
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/custom_lut3d_design/v1-1-0";
    }
};

struct UlvoVideoParametersGen2 {
    static constexpr const char* name() { return "Ulvo Video Parameters Gen2"; }
    static constexpr const char* key() { return "ulvoVideoParametersGen2"; }
    static constexpr const char* schemaUri()
    {
        // The generation stands in front here ("ulvo2") but at the end of the key ("Gen2").
        return DALV_SCHEMA_BASE_URI "/schema/json/camera/processing/ulvo2_video_params/v1-0-0";
    }
};

// Has no schemaUri(), so a template that calls it on every set does not compile for this type.
// Such code has to leave this set out or test for the function first.
struct Application {
    static constexpr const char* name() { return "Application"; }
    static constexpr const char* key() { return "application"; }
};

// Like Application, offers only name() and key(), the two functions that generic code can count on
// for all sets.
struct UlvoJsonHeader {
    static constexpr const char* name() { return "Ulvo JSON metadata extraction"; }
    static constexpr const char* key() { return "ulvoJsonHeader"; }
};

struct Parameters {
    static constexpr const char* name() { return "Parameters"; }
    static constexpr const char* key() { return "parameters"; }
    // Lies under "json/dalv", not "json/camera", as does the URI of Overrides; a filter on the
    // camera path would drop both sets.
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/dalv/parameters/v1-0-0"; }
};

// Separate from Parameters in key and schema, so the two sets can appear in one JSON object and
// change version independently.
struct Overrides {
    static constexpr const char* name() { return "Overrides"; }
    static constexpr const char* key() { return "overrides"; }
    static constexpr const char* schemaUri() { return DALV_SCHEMA_BASE_URI "/schema/json/dalv/overrides/v1-0-0"; }
};

// The URI the document header names: the embedded document schema's $id.
inline constexpr const char* kMetadataDocumentSchemaUri = DALV_SCHEMA_BASE_URI "/schema/json/metadata_output/v2-2-0";

} // namespace DalvLib::MetadataSets

# Embeds the JSON schemas under src/DalvLib/Json/Schemas as constant texts, in registration order.
# Each entry is <file stem>:<kind>.
set(DALV_SCHEMAS
  AncillaryDevice:Static Audio:Static CameraDevice:Static ClipInfo:Static ImageSize:Static
  LensConverter:Static LensDevice:Static MetadataDocument:Static FrameLine:Static
  UlvoVideoParametersGen2:Static Custom3dLutDesignData:Static Color:Static Processing:Static
  Texture:Static WhiteBalanceStatic:Static ProjectRate:Static ChecksumStatic:Static
  RecordingMedium:Static SensorDevice:Static SensorStateStatic:Static SlateInfo:Static
  Parameters:Static Overrides:Static
  LensState:Dynamic ChecksumDynamic:Dynamic PtpTimestamp:Dynamic SensorStateDynamic:Dynamic
  WhiteBalanceDynamic:Dynamic Filter:Dynamic Positional:Dynamic)

set(schemaDir ${CMAKE_CURRENT_SOURCE_DIR}/src/DalvLib/Json/Schemas)
set(generated "// Generated from src/DalvLib/Json/Schemas by CMake; do not edit.\n#include \"Json/EmbeddedSchemas.h\"\n\nnamespace DalvLib {\n\nconst EmbeddedSchema kEmbeddedSchemas[kEmbeddedSchemaCount] = {\n")
list(LENGTH DALV_SCHEMAS schemaCount)
foreach(entry IN LISTS DALV_SCHEMAS)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 stem)
  list(GET parts 1 kind)
  set(file ${schemaDir}/${stem}.json)
  file(READ ${file} text)
  string(FIND "${text}" ")DALVSCHEMA" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw-string delimiter")
  endif()
  string(APPEND generated "    {\"${stem}\", SchemaType::${kind}, R\"DALVSCHEMA(${text})DALVSCHEMA\"},\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endforeach()
string(APPEND generated "};\n\n} // namespace DalvLib\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedSchemas.cpp.in "${generated}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/EmbeddedSchemas.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedSchemas.cpp COPYONLY)
set(DALV_SCHEMA_COUNT ${schemaCount})

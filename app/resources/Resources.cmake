# Included from app/CMakeLists.txt (rcc output must be generated in dalvapp's directory).
# The embedded resource set: fonts, the icon font built from our glyph drawings, icons, pictures and
# the look assets, linked into dalvapp as one rcc object (no C array to compile) and registered at
# start-up as "dalv". The built-in look library is a folder beside the application.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Svg)
find_program(DALV_FONTFORGE fontforge REQUIRED)

set(DALV_ROBOTO_DIR "/usr/share/fonts/truetype/roboto/unhinted" CACHE PATH "Debian's fonts-roboto-unhinted")
set(DALV_URW_DIR "/usr/share/fonts/opentype/urw-base35" CACHE PATH "Debian's fonts-urw-base35")
if(DEFINED ENV{DALV_DEPS_CACHE})
  set(dalv_deps_cache "$ENV{DALV_DEPS_CACHE}")
else()
  set(dalv_deps_cache "$ENV{HOME}/.cache/dalv-deps")
endif()
set(DALV_FONTAWESOME_FONT
  "${dalv_deps_cache}/fontawesome-free-6.1.2/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf"
  CACHE FILEPATH "Font Awesome 6 Free Solid 6.1.2 (scripts/install-deps.sh installs it)")

set(dalv_res_src ${CMAKE_CURRENT_LIST_DIR})
set(dalv_res_bin ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(out ${dalv_res_bin}/rc)
set(entries "")   # alias=file pairs of the resource list
set(depends "")

# dalv_resource_copy(<alias> <source file>): copied into the build tree at build time.
function(dalv_resource_copy alias source)
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "Resource ${alias}: ${source} is missing; run scripts/install-deps.sh")
  endif()
  add_custom_command(OUTPUT ${out}/${alias}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${out}/${alias}
    DEPENDS ${source} VERBATIM)
  set(entries ${entries} "${alias}=${out}/${alias}" PARENT_SCOPE)
  set(depends ${depends} ${out}/${alias} PARENT_SCOPE)
endfunction()

foreach(style Regular Black BlackItalic Bold BoldItalic Italic Light LightItalic Medium MediumItalic Thin ThinItalic)
  dalv_resource_copy(fonts/Roboto${style}.ttf ${DALV_ROBOTO_DIR}/RobotoTTF/Roboto-${style}.ttf)
endforeach()
foreach(style Bold BoldItalic Italic Light LightItalic Regular)
  dalv_resource_copy(fonts/RobotoCondensed${style}.ttf ${DALV_ROBOTO_DIR}/RobotoCondensed-${style}.ttf)
endforeach()
if(NOT EXISTS "${DALV_FONTAWESOME_FONT}")
  message(FATAL_ERROR "Resource FontAwesome.otf: ${DALV_FONTAWESOME_FONT} is missing; run scripts/install-deps.sh")
endif()
# The npm web font with the icon-name ligatures of the desktop fonts added.
add_custom_command(OUTPUT ${out}/FontAwesome.otf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
          ${DALV_FONTFORGE} -quiet -lang=py -script ${dalv_res_src}/fontawesome/add-ligatures.py
          ${DALV_FONTAWESOME_FONT} ${out}/FontAwesome.otf
  DEPENDS ${dalv_res_src}/fontawesome/add-ligatures.py ${DALV_FONTAWESOME_FONT}
  COMMENT "Adding the icon-name ligatures to Font Awesome" VERBATIM)
list(APPEND entries "FontAwesome.otf=${out}/FontAwesome.otf")
list(APPEND depends ${out}/FontAwesome.otf)
# About title fonts: URW Gothic stands in (Book for book and light, Demi for medium).
dalv_resource_copy(fonts/FuturaStd-Book.otf ${DALV_URW_DIR}/URWGothic-Book.otf)
dalv_resource_copy(fonts/FuturaStd-Light.otf ${DALV_URW_DIR}/URWGothic-Book.otf)
dalv_resource_copy(fonts/FuturaStd-Medium.otf ${DALV_URW_DIR}/URWGothic-Demi.otf)

# The icon font, built from the glyph drawings; a fixed date keeps the file identical between builds.
file(GLOB glyphs CONFIGURE_DEPENDS ${dalv_res_src}/icomoon/glyphs/*.svg)
add_custom_command(OUTPUT ${out}/fonts/icomoon/icomoon.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/fonts/icomoon
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000
          ${DALV_FONTFORGE} -quiet -lang=py -script ${dalv_res_src}/icomoon/build-icomoon.py
          ${dalv_res_src}/icomoon/glyphs ${out}/fonts/icomoon/icomoon.ttf
  DEPENDS ${dalv_res_src}/icomoon/build-icomoon.py ${glyphs}
  COMMENT "Building the icon font icomoon" VERBATIM)
list(APPEND entries "fonts/icomoon/icomoon.ttf=${out}/fonts/icomoon/icomoon.ttf")
list(APPEND depends ${out}/fonts/icomoon/icomoon.ttf)

# Pictures drawn as SVG; those used as bitmaps are rendered to PNG at build time.
add_executable(dalv_svgtopng ${dalv_res_src}/svgtopng/main.cpp)
target_link_libraries(dalv_svgtopng PRIVATE Qt6::Gui Qt6::Svg)
dalv_target_defaults(dalv_svgtopng)
foreach(picture icons/DALV_App_Icon images/horse)
  add_custom_command(OUTPUT ${out}/${picture}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons ${out}/images
    COMMAND dalv_svgtopng ${dalv_res_src}/${picture}.svg ${out}/${picture}.png
    DEPENDS dalv_svgtopng ${dalv_res_src}/${picture}.svg VERBATIM)
  list(APPEND entries "${picture}.png=${out}/${picture}.png")
  list(APPEND depends ${out}/${picture}.png)
endforeach()
foreach(svg Ulvo_logo ULVORAW VRX ULVOCORE ProRes)
  list(APPEND entries "icons/${svg}.svg=${dalv_res_src}/icons/${svg}.svg")
  list(APPEND depends ${dalv_res_src}/icons/${svg}.svg)
endforeach()

# The privacy addendum: our own text typeset into a PDF at build time.
add_executable(dalv_textpdf ${dalv_res_src}/textpdf/main.cpp)
target_link_libraries(dalv_textpdf PRIVATE Qt6::Gui)
dalv_target_defaults(dalv_textpdf)
add_custom_command(OUTPUT ${out}/pdfs/ULVO_Beta_Privacy_Addendum.pdf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/pdfs
  COMMAND dalv_textpdf ${dalv_res_src}/pdfs/ULVO_Beta_Privacy_Addendum.txt ${out}/pdfs/ULVO_Beta_Privacy_Addendum.pdf
  DEPENDS dalv_textpdf ${dalv_res_src}/pdfs/ULVO_Beta_Privacy_Addendum.txt VERBATIM)
list(APPEND entries "pdfs/ULVO_Beta_Privacy_Addendum.pdf=${out}/pdfs/ULVO_Beta_Privacy_Addendum.pdf")
list(APPEND depends ${out}/pdfs/ULVO_Beta_Privacy_Addendum.pdf)

# The look assets from the image SDK's generator: the identity cube and the two example pictures,
# kept uncompressed so that their bytes can be used in place.
list(APPEND entries
  "luts/unity_33.cube=${ULVO_LOOK_ASSETS_DIR}/unity_33.cube"
  "images/LookExampleTonra3.rgbf=${ULVO_LOOK_ASSETS_DIR}/LookExampleTonra3.rgbf"
  "images/LookExampleTonra4.rgbf=${ULVO_LOOK_ASSETS_DIR}/LookExampleTonra4.rgbf")
list(APPEND depends ${ULVO_LOOK_ASSETS_DIR}/unity_33.cube
  ${ULVO_LOOK_ASSETS_DIR}/LookExampleTonra3.rgbf ${ULVO_LOOK_ASSETS_DIR}/LookExampleTonra4.rgbf)
set(DALV_RESOURCE_UNCOMPRESSED images/LookExampleTonra3.rgbf images/LookExampleTonra4.rgbf)

# dalv_write_qrc(<file> <alias=path>...): a resource list under the root prefix; the aliases in
# DALV_RESOURCE_UNCOMPRESSED are stored as they are.
function(dalv_write_qrc file)
  set(text "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
  foreach(entry IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 alias)
    list(GET pair 1 path)
    set(attributes "")
    if(alias IN_LIST DALV_RESOURCE_UNCOMPRESSED)
      set(attributes " compression-algorithm=\"none\"")
    endif()
    string(APPEND text "  <file alias=\"${alias}\"${attributes}>${path}</file>\n")
  endforeach()
  string(APPEND text "</qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# The colour panel's wheel, cross and handle pictures, drawn at build time.
add_executable(dalv_colorwheel ${dalv_res_src}/colorwheel/main.cpp)
target_link_libraries(dalv_colorwheel PRIVATE Qt6::Gui)
dalv_target_defaults(dalv_colorwheel)
set(dalv_wheel_pictures ${out}/images/color-wheel1.png ${out}/images/cross.png ${out}/images/handle.png)
add_custom_command(OUTPUT ${dalv_wheel_pictures}
  COMMAND dalv_colorwheel ${out}/images
  DEPENDS dalv_colorwheel VERBATIM)
foreach(picture color-wheel1 cross handle)
  list(APPEND entries "images/${picture}.png=${out}/images/${picture}.png")
endforeach()
list(APPEND depends ${dalv_wheel_pictures})

dalv_write_qrc(${dalv_res_bin}/dalv.qrc ${entries})
# rcc writes the resource data straight into the compiled object (its two passes); only the small
# tree and the registration code are compiled.
qt6_add_big_resources(DALV_RESOURCE_OBJECTS ${dalv_res_bin}/dalv.qrc)
add_custom_target(dalv_resource_inputs DEPENDS ${depends})
add_dependencies(dalv_resource_inputs imagesdk_look_assets_files)
add_dependencies(big_resources_dalv dalv_resource_inputs)
set(DALV_RESOURCE_SOURCE ${DALV_RESOURCE_OBJECTS})
set(DALV_RESOURCE_ENTRIES ${entries})
set(DALV_RESOURCE_DEPENDS ${depends})

# The built-in look library, copied into the build tree's resource folder (where runs from the build
# tree look for it) and installed with the application.
set(dalv_look_library_dir ${PROJECT_BINARY_DIR}/resources/UlvoLookLibrary)
set(dalv_look_library "")
foreach(look IN LISTS ULVO_LOOK_LIBRARY)
  get_filename_component(name ${look} NAME)
  add_custom_command(OUTPUT ${dalv_look_library_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${look} ${dalv_look_library_dir}/${name}
    DEPENDS ${look} VERBATIM)
  list(APPEND dalv_look_library ${dalv_look_library_dir}/${name})
endforeach()
add_custom_target(look_library ALL DEPENDS ${dalv_look_library})
add_dependencies(look_library imagesdk_look_assets_files)
include(GNUInstallDirs)
install(FILES ${dalv_look_library} DESTINATION "${CMAKE_INSTALL_DATADIR}/ulvo-dalvren-viewer/UlvoLookLibrary")

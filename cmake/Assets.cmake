# Fonts come from the system's font packages; another platform can point these elsewhere.
set(TARVOCK_MONO_FONT "/usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf" CACHE FILEPATH "Noto Sans Mono Bold")
set(TARVOCK_TEXT_FONT "/usr/share/fonts/opentype/inter/Inter-Bold.otf" CACHE FILEPATH "Inter Bold")

foreach(font IN ITEMS TARVOCK_MONO_FONT TARVOCK_TEXT_FONT)
    if(NOT EXISTS "${${font}}")
        message(FATAL_ERROR "${font} not found at ${${font}}: run scripts/setup.sh")
    endif()
endforeach()

# Copies under fixed names, so the generated symbol names do not depend on where the fonts live.
set(TARVOCK_ASSET_DIR "${CMAKE_CURRENT_BINARY_DIR}/asset-files")
configure_file("${TARVOCK_MONO_FONT}" "${TARVOCK_ASSET_DIR}/MonoFont.ttf" COPYONLY)
configure_file("${TARVOCK_TEXT_FONT}" "${TARVOCK_ASSET_DIR}/TextFont.otf" COPYONLY)

file(GLOB TARVOCK_IMAGES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/images/*.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/assets/images/*.jpg")

juce_add_binary_data(TarvockAssets
    HEADER_NAME TarvockBinaryData.h
    NAMESPACE TarvockBinaryData
    SOURCES
        "${TARVOCK_ASSET_DIR}/MonoFont.ttf"
        "${TARVOCK_ASSET_DIR}/TextFont.otf"
        ${TARVOCK_IMAGES})
set_target_properties(TarvockAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The factory presets, each a preset file as the plug-in writes them; their names give the
# menu order.
file(GLOB TARVOCK_FACTORY_PRESETS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/presets/*.tarvockpreset")
juce_add_binary_data(TarvockPresets
    HEADER_NAME TarvockPresetData.h
    NAMESPACE TarvockPresetData
    SOURCES ${TARVOCK_FACTORY_PRESETS})
set_target_properties(TarvockPresets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Install rules: `cmake --install build --prefix /usr` (or any prefix, DESTDIR honoured) lays out
# the plug-ins where Linux hosts look for them, the programs, their manual pages, the desktop entry
# and the documentation. scripts/package.sh builds the Debian package from this layout and
# scripts/main.sh the per-user install.
#
# The framework writes no install rules for its plug-in targets, so they are written here.
include(GNUInstallDirs)

# Plug-in bundles go to lib/vst3, lib/lv2 and lib/clap under the prefix, never to the multiarch
# library folder GNUInstallDirs picks on Debian (lib/x86_64-linux-gnu): hosts search the plain
# lib folders only (/usr/lib/lv2, /usr/local/lib/vst3 and so on).
set(TARVOCK_INSTALL_PLUGIN_DIR "lib" CACHE PATH "Folder under the prefix that holds vst3/, lv2/ and clap/")
set(TARVOCK_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvock")

# VST3 factory presets go where hosts look for them: share/vst3/presets/<company>/<plug-in>/. The
# build writes them (tools/vstpresets) from the factory presets in presets/.
set(TARVOCK_INSTALL_VST3_PRESET_DIR "${CMAKE_INSTALL_DATAROOTDIR}/vst3/presets/Kelvar Audio/Tarvock")

if(NOT TARVOCK_BUILD_PLUGINS)
    return()
endif()

# Plain install(DIRECTORY) gives every file mode 0644, the plug-in libraries included: hosts
# open them with dlopen, which needs no execute bit.
foreach(format IN ITEMS VST3 LV2)
    string(TOLOWER ${format} folder)
    get_target_property(bundle Tarvock_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    install(DIRECTORY "${bundle}" DESTINATION "${TARVOCK_INSTALL_PLUGIN_DIR}/${folder}" COMPONENT plugins)
endforeach()

if(TARGET Tarvock_CLAP)
    install(FILES "$<TARGET_FILE:Tarvock_CLAP>" DESTINATION "${TARVOCK_INSTALL_PLUGIN_DIR}/clap" COMPONENT plugins)
endif()

if(TARGET TarvockVST3Presets)
    install(DIRECTORY "${TARVOCK_VST3_PRESET_DIR}/" DESTINATION "${TARVOCK_INSTALL_VST3_PRESET_DIR}"
            COMPONENT plugins FILES_MATCHING PATTERN "*.vstpreset")
endif()

# The Standalone as a lower-case command, the way Linux programs are named, with its menu entry
# and icon.
if(TARGET Tarvock_Standalone)
    install(PROGRAMS "$<TARGET_FILE:Tarvock_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME tarvock
            COMPONENT programs)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/tarvock.desktop"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications" COMPONENT programs)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/tarvock.svg"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps" COMPONENT programs)
    install(FILES "${PROJECT_SOURCE_DIR}/docs/man/tarvock.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
endif()

if(TARGET tarvock-render)
    install(PROGRAMS "$<TARGET_FILE:tarvock-render>" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
    install(FILES "${PROJECT_SOURCE_DIR}/docs/man/tarvock-render.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
endif()

install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/assets/fonts/OFL.txt"
        DESTINATION "${TARVOCK_INSTALL_DOC_DIR}" COMPONENT documentation)
# The README shows these pictures from docs/ beside it.
file(GLOB TARVOCK_README_PICTURES "${PROJECT_SOURCE_DIR}/docs/*.png")
install(FILES ${TARVOCK_README_PICTURES} DESTINATION "${TARVOCK_INSTALL_DOC_DIR}/docs" COMPONENT documentation)

# What the package script needs to know about this build, from the one place the version lives.
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/control.in" "${CMAKE_BINARY_DIR}/packaging/control" @ONLY)

# orvik_juce: the JUCE modules, compiled once, with every JUCE setting.
#
# JUCE modules are INTERFACE libraries whose sources compile into whatever
# links them, so they are linked PRIVATE into exactly this one target. It then
# passes on the module include paths and definitions, so that the engine, the
# screens, the app, the tests and the benchmarks all compile against the same
# configuration as the module code inside it. No code of ours is built here,
# so the project's warning flags are not applied to it.

add_library(orvik_juce STATIC)

target_compile_definitions(orvik_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_APPLICATION_NAME_STRING="Orvik Firmware Updater"
    JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

target_link_libraries(orvik_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_cryptography
        juce::juce_recommended_config_flags
    PUBLIC
        Threads::Threads)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # On Linux the modules expect these from pkg-config (curl for the URL
    # classes, libpng/libjpeg/zlib for images and zip files); on macOS the
    # modules link the system frameworks they need (CoreMIDI, AppKit, ...)
    # themselves.
    target_link_libraries(orvik_juce PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ZLIB::ZLIB)
endif()

# Pass on what the PRIVATE module links give this target (include paths and
# module definitions), without their sources.
target_include_directories(orvik_juce INTERFACE
    $<TARGET_PROPERTY:orvik_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(orvik_juce INTERFACE
    $<TARGET_PROPERTY:orvik_juce,COMPILE_DEFINITIONS>)

# Warning flags for the project's own targets; every target of ours links it
# PRIVATE, so none of its code escapes them.
add_library(orvik_warnings INTERFACE)
target_link_libraries(orvik_warnings INTERFACE juce::juce_recommended_warning_flags)
if(ORVIK_WARNINGS_AS_ERRORS)
    target_compile_options(orvik_warnings INTERFACE -Werror)
endif()

# juce_add_binary_data regenerates its sources only when the list of files
# changes, not when a file's contents do (an edited resource, or the index
# configured for another catalogue host, would be left stale in the build).
# This makes the generated sources depend on the files themselves.
function(orvik_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})
    juce_add_binary_data(${target} NAMESPACE ${ARG_NAMESPACE} HEADER_NAME ${ARG_HEADER_NAME} SOURCES ${ARG_SOURCES})
    add_custom_command(
        OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

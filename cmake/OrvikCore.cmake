# orvik_core: the project's own code plus the JUCE modules, compiled once.
#
# JUCE modules are INTERFACE libraries whose sources compile into whatever
# links them, so they must be linked PRIVATE into exactly one target. That
# target then re-exports the module include paths and definitions so that
# the app, the tests and the benchmarks see the same JUCE configuration.

configure_file(${PROJECT_SOURCE_DIR}/resources/index.json.in
               ${PROJECT_BINARY_DIR}/resources/index.json @ONLY)

juce_add_binary_data(orvik_resources
    NAMESPACE OrvikResources
    HEADER_NAME OrvikResources.h
    SOURCES
        ${PROJECT_BINARY_DIR}/resources/index.json)
set_target_properties(orvik_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

file(GLOB_RECURSE ORVIK_CORE_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp
    ${PROJECT_SOURCE_DIR}/src/*.h)
# The application entry point belongs to the app target only.
list(FILTER ORVIK_CORE_SOURCES EXCLUDE REGEX "/src/ui/Main\\.cpp$")

add_library(orvik_core STATIC ${ORVIK_CORE_SOURCES})

target_include_directories(orvik_core PUBLIC ${PROJECT_SOURCE_DIR}/src)

# Every JUCE setting lives here, once, so that every consumer compiles against
# the same configuration as the module code inside this library.
target_compile_definitions(orvik_core PUBLIC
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

target_link_libraries(orvik_core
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
        orvik_resources
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ZLIB::ZLIB
        Threads::Threads)

# Progress records larger than two words live in std::atomic cells, which
# GCC implements through libatomic (clang inlines them or uses its runtime).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_libraries(orvik_core PUBLIC atomic)
endif()

# Re-export what the PRIVATE module links give this target (include paths and
# module definitions) without their sources.
target_include_directories(orvik_core INTERFACE
    $<TARGET_PROPERTY:orvik_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(orvik_core INTERFACE
    $<TARGET_PROPERTY:orvik_core,COMPILE_DEFINITIONS>)

# Warning flags for the project's own targets (not for code compiled from the
# JUCE modules, which is built inside orvik_core but is not ours to fix).
add_library(orvik_warnings INTERFACE)
target_link_libraries(orvik_warnings INTERFACE juce::juce_recommended_warning_flags)
if(ORVIK_WARNINGS_AS_ERRORS)
    target_compile_options(orvik_warnings INTERFACE -Werror)
endif()

# Our own sources in orvik_core get the warnings; the module sources do not.
get_target_property(_orvik_juce_warning_flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
set(_orvik_own_flags ${_orvik_juce_warning_flags})
if(ORVIK_WARNINGS_AS_ERRORS)
    list(APPEND _orvik_own_flags -Werror)
endif()
foreach(_src IN LISTS ORVIK_CORE_SOURCES)
    if(_src MATCHES "\\.cpp$")
        set_property(SOURCE ${_src} APPEND PROPERTY COMPILE_OPTIONS ${_orvik_own_flags})
    endif()
endforeach()

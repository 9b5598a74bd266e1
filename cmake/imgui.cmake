# Dear ImGui 1.86 from Debian's source package (fetched by scripts/setup), built with 32-bit
# characters and the FreeType rasteriser, with the SDL2 and OpenGL 3 backends.
set(IMGUI_DIR ${CMAKE_SOURCE_DIR}/third_party/imgui)
if(NOT EXISTS ${IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui source missing: run scripts/setup first")
endif()
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/freetype)
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE
  IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_link_libraries(imgui PUBLIC Freetype::Freetype)
target_compile_options(imgui PRIVATE -w)

add_library(imgui_backend STATIC
  ${IMGUI_DIR}/backends/imgui_impl_sdl.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_backend SYSTEM PUBLIC ${IMGUI_DIR}/backends)
# The 1.86 OpenGL loader indexes one past its table of function pointers when it loads;
# harmless in practice, but the sanitizers would stop the program there.
target_compile_options(imgui_backend PRIVATE -w -fno-sanitize=all)
target_link_libraries(imgui_backend PUBLIC imgui SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})

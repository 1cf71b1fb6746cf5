# The tests' shared fixtures (library sorapika_test_fixtures): a stand-in
# for the window's user-interface thread (no toolkit; also under
# ThreadSanitizer), and, where the renderer is built, the runner of the
# renderer as a separate program. A test that runs the renderer also
# depends on the target sorapika-render, so that it is built first.
add_library(sorapika_test_fixtures STATIC ui_standin.cpp)
target_include_directories(sorapika_test_fixtures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sorapika_test_fixtures PUBLIC Threads::Threads)
if(TARGET sorapika-render)
  target_sources(sorapika_test_fixtures PRIVATE render_runner.cpp)
  target_compile_definitions(sorapika_test_fixtures PRIVATE SORAPIKA_RENDER="$<TARGET_FILE:sorapika-render>")
endif()

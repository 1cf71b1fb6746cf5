# File names and the menu commands' texts (plain C++); with Qt also the help
# engine's stand-in (Qt Gui).
add_library(sorapika_platform_files STATIC filenames.cpp errortext.cpp)
target_include_directories(sorapika_platform_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sorapika_platform_files PUBLIC sorapika_engine)

if(SORAPIKA_WITH_QT)
  target_sources(sorapika_platform_files PRIVATE helpengine.cpp)
  target_link_libraries(sorapika_platform_files PUBLIC Qt6::Gui)
endif()

# The platform layer on Qt 6 Widgets: thread, bitmap, image and canvas, the
# window's controls, the window font, and the seam of message boxes and file
# dialogs, the help window, and the
# application's set-up (Qt's Japanese texts, Qt's settings kept for one run only).
add_library(sorapika_platform STATIC
  thread.cpp
  bitmap.cpp
  image.cpp
  controls.cpp
  font.cpp
  dialogs.cpp
  dialogs_qt.cpp
  helpwindow.cpp
  appsetup.cpp
)
target_include_directories(sorapika_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sorapika_platform
  PUBLIC sorapika_engine sorapika_picture sorapika_platform_files Qt6::Widgets)

# Installation: the two programs, the desktop entry and the icon, in the
# freedesktop folders under the prefix:
#   bin/sorapika, bin/sorapika-render
#   share/applications/sorapika.desktop
#   share/icons/hicolor/<n>x<n>/apps/sorapika.png (drawn by tools/sorapika-icon)
include(GNUInstallDirs)

# The icon generator and its build-time drawing.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools ${PROJECT_BINARY_DIR}/tools)

foreach(program sorapika sorapika-render)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/sorapika.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

if(TARGET sorapika-icons)
  get_target_property(icon_dir sorapika-icons ICON_DIR)
  get_target_property(icon_sizes sorapika-icons ICON_SIZES)
  foreach(n IN LISTS icon_sizes)
    install(FILES ${icon_dir}/${n}x${n}/apps/sorapika.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps)
  endforeach()

  # Installs the build into a folder of its own and checks what arrives:
  # every file, the desktop entry (and desktop-file-validate when present),
  # the icons' sizes, and that the installed renderer draws the default
  # picture.
  find_program(SORAPIKA_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(NOT SORAPIKA_DESKTOP_FILE_VALIDATE)
    set(SORAPIKA_DESKTOP_FILE_VALIDATE "")
  endif()
  set(programs)
  foreach(program sorapika sorapika-render)
    if(TARGET ${program})
      list(APPEND programs ${program})
    endif()
  endforeach()
  string(JOIN "," programs ${programs})
  string(JOIN "," sizes ${icon_sizes})
  add_test(NAME install_tree
           COMMAND ${SORAPIKA_TEST_LAUNCHER} ${CMAKE_COMMAND}
                   -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DPREFIX=${PROJECT_BINARY_DIR}/install-test
                   -DPROGRAMS=${programs}
                   -DICON_SIZES=${sizes}
                   -DVALIDATE=${SORAPIKA_DESKTOP_FILE_VALIDATE}
                   -P ${PROJECT_SOURCE_DIR}/packaging/check-install.cmake)
endif()

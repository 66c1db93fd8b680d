# What `cmake --install` puts on a desktop besides the programs (which their folders
# install): the man pages, and for the window program its .desktop entry (opening ROM images
# and any other file) and its icon in the hicolor theme, drawn at build time by
# grainpeek-make-icon (cli/make_icon.cpp).
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/man/grainpeek-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(GRAINPEEK_GTK AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/man/grainpeek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/grainpeek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  add_executable(grainpeek-make-icon ${PROJECT_SOURCE_DIR}/cli/make_icon.cpp ${PROJECT_SOURCE_DIR}/window/icon.cpp)
  target_link_libraries(grainpeek-make-icon PRIVATE gp_sys)
  set(grainpeek_icons "")
  foreach(size 16 32 48 64 128 256)
    set(icon_dir ${PROJECT_BINARY_DIR}/icons/${size}x${size})
    add_custom_command(OUTPUT ${icon_dir}/grainpeek.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
      COMMAND grainpeek-make-icon ${size} ${icon_dir}/grainpeek.png
      DEPENDS grainpeek-make-icon
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND grainpeek_icons ${icon_dir}/grainpeek.png)
    install(FILES ${icon_dir}/grainpeek.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(grainpeek-icons ALL DEPENDS ${grainpeek_icons})
endif()

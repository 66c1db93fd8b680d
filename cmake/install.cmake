# What `cmake --install` installs, and so what the packages hold (cmake/package.cmake).
#
# Linux: the two programs in bin, their man pages (gzipped, with the project's version), the
# bash completion of grainpeek-cli, the .desktop entry (opening ROM images), the file types of
# ROM images (shared-mime-info), the AppStream metainfo, the icon in the hicolor theme at six
# sizes (drawn at build time by grainpeek-make-icon, cli/make_icon.cpp), and in
# share/doc/grainpeek the copyright file (the licence and the notices of what the programs
# embed) and the changelog.
# Windows: grainpeek.exe and grainpeek-cli.exe side by side with README.txt (for Windows
# users: the two programs, how to start them, the manual, the licence), LICENSE.txt and
# THIRD-PARTY-NOTICES.txt (CR LF line ends, for any Windows editor).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(gp_generated ${PROJECT_BINARY_DIR}/generated)

# The licence, and the notices up to the part that only the Windows build links in.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE gp_license)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt gp_notices)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt)

if(WIN32)
  foreach(target grainpeek grainpeek-cli)
    if(TARGET ${target})
      install(TARGETS ${target} RUNTIME DESTINATION .)
    endif()
  endforeach()
  # README.txt is the one for Windows users (cmake/README-windows.txt), not the developers'.
  foreach(pair "cmake/README-windows.txt;README.txt" "LICENSE;LICENSE.txt" "THIRD-PARTY-NOTICES.txt;THIRD-PARTY-NOTICES.txt")
    list(GET pair 0 from)
    list(GET pair 1 to)
    configure_file(${PROJECT_SOURCE_DIR}/${from} ${gp_generated}/windows/${to} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${gp_generated}/windows/${to} DESTINATION .)
  endforeach()
  return()
endif()

foreach(target grainpeek grainpeek-cli)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Without the compilers' notes (.comment), as Debian's packages ship programs.
    if(CMAKE_OBJCOPY)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\" COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endif()
endforeach()

# The bash completion of grainpeek-cli, where bash-completion looks for it by the command's name.
if(TARGET grainpeek-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/grainpeek-cli.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME grainpeek-cli)
endif()

# Man pages, for the programs that are built: the version filled in, then gzip -9n (no name
# or time stamp in the archive).
set(gp_pages "")
foreach(page grainpeek grainpeek-cli)
  if(TARGET ${page})
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${gp_generated}/man/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${gp_generated}/man/${page}.1.gz
      COMMAND gzip -9nkf ${gp_generated}/man/${page}.1
      DEPENDS ${gp_generated}/man/${page}.1
      COMMENT "Compressing the man page ${page}(1)")
    list(APPEND gp_pages ${gp_generated}/man/${page}.1.gz)
    install(FILES ${gp_generated}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# share/doc/grainpeek: copyright (the licence, then the notices of the Linux build) and the
# changelog, in the forms Debian expects of every package.
string(FIND "${gp_notices}" "\n== Windows build only" gp_windows_part)
string(SUBSTRING "${gp_notices}" 0 ${gp_windows_part} gp_linux_notices)
# The release date as the changelog writes it ("Tue, 22 Dec 2026"); the weekday by
# Zeller's congruence.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" gp_date "${GRAINPEEK_RELEASE_DATE}")
math(EXPR gp_year "${CMAKE_MATCH_1}")
math(EXPR gp_month "${CMAKE_MATCH_2}")
math(EXPR gp_day "${CMAKE_MATCH_3}")
set(gp_y ${gp_year})
set(gp_m ${gp_month})
if(gp_m LESS 3)
  math(EXPR gp_m "${gp_m} + 12")
  math(EXPR gp_y "${gp_y} - 1")
endif()
math(EXPR gp_weekday "(${gp_day} + (13 * (${gp_m} + 1)) / 5 + ${gp_y} % 100 + (${gp_y} % 100) / 4 + (${gp_y} / 100) / 4 + 5 * (${gp_y} / 100)) % 7")
set(gp_weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET gp_weekdays ${gp_weekday} gp_weekday)
math(EXPR gp_month_index "${gp_month} - 1")
set(gp_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET gp_months ${gp_month_index} gp_month_name)
set(gp_changelog_date "${gp_weekday}, ${gp_day} ${gp_month_name} ${gp_year} 00:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${gp_generated}/doc/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${gp_generated}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${gp_generated}/doc/changelog.gz
  COMMAND gzip -9nkf ${gp_generated}/doc/changelog
  DEPENDS ${gp_generated}/doc/changelog
  COMMENT "Compressing the changelog")
add_custom_target(grainpeek-docs ALL DEPENDS ${gp_pages} ${gp_generated}/doc/changelog.gz)
install(FILES ${gp_generated}/doc/copyright ${gp_generated}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/grainpeek)

# The desktop's files are named by one reverse-DNS id: the .desktop entry, the AppStream
# metainfo and the shared-mime-info types of the ROM images the entry opens.
set(gp_app_id org.example.grainpeek)
if(TARGET grainpeek)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/${gp_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${gp_app_id}.metainfo.xml.in ${gp_generated}/${gp_app_id}.metainfo.xml @ONLY)
  install(FILES ${gp_generated}/${gp_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/${gp_app_id}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME ${gp_app_id}.xml)

  add_executable(grainpeek-make-icon ${PROJECT_SOURCE_DIR}/cli/make_icon.cpp)
  target_link_libraries(grainpeek-make-icon PRIVATE gp_ui gp_sys)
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

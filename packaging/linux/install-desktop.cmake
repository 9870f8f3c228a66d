# Part of `cmake --install`: writes the desktop entry with the program's installed path and, on a
# plain install, updates the desktop's caches. A package build (DESTDIR set) leaves the caches to
# the package's triggers. The install rules set vyx_entry_template, vyx_bindir and vyx_datadir.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

get_filename_component(vyx_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(kind bindir datadir)
  if(IS_ABSOLUTE "${vyx_${kind}}")
    set(vyx_full_${kind} "${vyx_${kind}}")
  else()
    set(vyx_full_${kind} "${vyx_prefix}/${vyx_${kind}}")
  endif()
endforeach()

# A full path: the prefix's bin folder need not be on the PATH of the desktop session. Quoted as
# an Exec argument (inside the quotes \ " ` $ take a backslash, a % is doubled), then escaped as a
# key-file string (\ once more, line breaks as \n), so that any prefix, one with a space in it
# too, starts the program.
set(vyx_program "${vyx_full_bindir}/vyx-wallet-desktop")
string(REPLACE "\\" "\\\\" vyx_exec "${vyx_program}")
foreach(special "\"" "`" "\$")
  string(REPLACE "${special}" "\\${special}" vyx_exec "${vyx_exec}")
endforeach()
string(REPLACE "%" "%%" vyx_exec "${vyx_exec}")
string(REPLACE "\\" "\\\\" vyx_exec "\"${vyx_exec}\"")
string(REPLACE "\n" "\\n" vyx_exec "${vyx_exec}")
string(REPLACE "\r" "\\r" vyx_exec "${vyx_exec}")
string(REPLACE "\t" "\\t" vyx_exec "${vyx_exec}")
set(VYX_INSTALLED_PROGRAM_EXEC "${vyx_exec}")
# Written straight to its place (nothing in the build folder, which a `sudo` install would
# leave to root) and listed in the install manifest as file(INSTALL) does.
set(vyx_entry "${vyx_full_datadir}/applications/com.vyx.wallet.desktop.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${vyx_entry}")
configure_file("${vyx_entry_template}" "$ENV{DESTDIR}${vyx_entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vyx_entry}")

if("$ENV{DESTDIR}" STREQUAL "")
  # GIO and xdg-open find the handler of the "vyxwallet" scheme only through the folder's
  # mimeinfo.cache.
  set(vyx_apps "${vyx_full_datadir}/applications")
  find_program(vyx_update_desktop_database update-desktop-database)
  if(vyx_update_desktop_database)
    message(STATUS "Updating the desktop entry cache: ${vyx_apps}")
    execute_process(COMMAND "${vyx_update_desktop_database}" -q "${vyx_apps}"
                    RESULT_VARIABLE vyx_status)
    if(NOT vyx_status EQUAL 0)
      message(WARNING "update-desktop-database ${vyx_apps} failed (${vyx_status}): "
                      "vyxwallet:// links will not open the program")
    endif()
  else()
    message(WARNING "update-desktop-database (package desktop-file-utils) is missing: "
                    "vyxwallet:// links open the program only once it has run on ${vyx_apps}")
  endif()

  # --ignore-theme-index: only /usr/share has the hicolor theme's index.theme (package
  # hicolor-icon-theme); under any other prefix the tool would refuse to write the cache.
  # --force: rewrite it even when the folders' times say it is up to date.
  set(vyx_hicolor "${vyx_full_datadir}/icons/hicolor")
  find_program(vyx_icon_cache gtk-update-icon-cache)
  if(vyx_icon_cache)
    message(STATUS "Updating the icon cache: ${vyx_hicolor}")
    execute_process(COMMAND "${vyx_icon_cache}" --quiet --force --ignore-theme-index
                            "${vyx_hicolor}" RESULT_VARIABLE vyx_status)
    if(NOT vyx_status EQUAL 0)
      message(WARNING "gtk-update-icon-cache ${vyx_hicolor} failed (${vyx_status})")
    endif()
  endif()
endif()

cmake_policy(POP)

# Read by cpack in a cross build (through cmake/package_contents.cmake): the Depends field from the binaries
# themselves. The programs need the C library only; the newest GLIBC_x.y symbol version they
# refer to is the least libc6 that runs them, which is what dpkg-shlibdeps finds from libc6's
# symbols file in a native build. Any other library needed is an error here rather than a wrong
# package.
set(newest 0)
foreach(binary IN LISTS CPACK_TOLVANEX_BINARIES)
  execute_process(COMMAND ${CPACK_TOLVANEX_READELF} --dynamic --version-info ${binary}
                  OUTPUT_VARIABLE elf RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${binary}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${elf}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
    if(NOT library MATCHES "^lib(c|m)\\.so\\.6$")
      message(FATAL_ERROR "${binary} needs ${library}; only libc6 is provided for")
    endif()
  endforeach()
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" references "${elf}")
  foreach(reference IN LISTS references)
    string(REGEX REPLACE "Name: GLIBC_" "" version "${reference}")
    if(version VERSION_GREATER newest)
      set(newest ${version})
    endif()
  endforeach()
endforeach()
if(newest VERSION_EQUAL 0)
  message(FATAL_ERROR "no GLIBC symbol version in ${CPACK_TOLVANEX_BINARIES}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")

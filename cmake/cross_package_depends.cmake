# Read by cpack in a cross build (CPACK_PROJECT_CONFIG_FILE): the Depends field from the binary
# itself. The program needs the C library only; the newest GLIBC_x.y symbol version it refers to
# is the least libc6 that runs it, which is what dpkg-shlibdeps finds from libc6's symbols file
# in a native build. Any other library needed is an error here rather than a wrong package.
execute_process(COMMAND ${CPACK_TOLVANEX_READELF} --dynamic --version-info ${CPACK_TOLVANEX_BINARY}
                OUTPUT_VARIABLE elf RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${CPACK_TOLVANEX_BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${elf}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^lib(c|m)\\.so\\.6$")
    message(FATAL_ERROR "${CPACK_TOLVANEX_BINARY} needs ${library}; only libc6 is provided for")
  endif()
endforeach()
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" references "${elf}")
set(newest 0)
foreach(reference IN LISTS references)
  string(REGEX REPLACE "Name: GLIBC_" "" version "${reference}")
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
endforeach()
if(newest VERSION_EQUAL 0)
  message(FATAL_ERROR "no GLIBC symbol version in ${CPACK_TOLVANEX_BINARY}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")

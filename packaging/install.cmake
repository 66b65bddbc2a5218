# Installation: the two commands, their manual pages (with the project's version in the title
# line, compressed) and the copyright and changelog; `cpack -G DEB` in the build directory
# makes a Debian package of what is installed, with the commands stripped.
include(GNUInstallDirs)
find_program(STAMPEL_GZIP gzip REQUIRED)

# A copy of the file in the build tree, gzip -9n compressed (no name or time stamp inside, so
# that the same source gives the same bytes); its name is put in the variable out.
function(stampel_compressed file out)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${STAMPEL_GZIP} -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${name}")
  set(${out} ${file}.gz PARENT_SCOPE)
endfunction()

# The pages in docs/ read as they are (man -l); the installed ones carry this version.
set(STAMPEL_INSTALLED_DOCS)
foreach(page stampel.1 stampel-ls.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/${page})
  file(READ docs/${page} STAMPEL_PAGE)
  string(REGEX REPLACE "(\n\\.TH [^\n]*\"Stampel )[^\"]*\"" "\\1${PROJECT_VERSION}\""
         STAMPEL_PAGE "${STAMPEL_PAGE}")
  set(STAMPEL_BUILT_PAGE "")
  if(EXISTS ${PROJECT_BINARY_DIR}/docs/${page})
    file(READ ${PROJECT_BINARY_DIR}/docs/${page} STAMPEL_BUILT_PAGE)
  endif()
  if(NOT STAMPEL_BUILT_PAGE STREQUAL STAMPEL_PAGE)
    file(WRITE ${PROJECT_BINARY_DIR}/docs/${page} "${STAMPEL_PAGE}")
  endif()
  stampel_compressed(${PROJECT_BINARY_DIR}/docs/${page} compressed)
  list(APPEND STAMPEL_INSTALLED_DOCS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(STAMPEL_PACKAGE_MAINTAINER
    "Stampel maintainers <maintainers@users.noreply.c-seed-5ff935e6.example>"
    CACHE STRING "Maintainer field of the Debian package")
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/docs/changelog @ONLY)
stampel_compressed(${PROJECT_BINARY_DIR}/docs/changelog compressed)
list(APPEND STAMPEL_INSTALLED_DOCS ${compressed})
install(FILES ${compressed} packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(stampel_docs ALL DEPENDS ${STAMPEL_INSTALLED_DOCS})

install(TARGETS stampel stampel-ls RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stampel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "change the date and time stamps of files and directories on FAT12/16/32 images")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Stampel changes any part of the date and time stamp of files and\n\
directories on FAT12, FAT16 and FAT32 volumes: floppy and hard-disk\n\
images, partitions inside them (MBR and GPT, the EFI system partition\n\
first), the EFI boot image of an ISO 9660 image, and block devices. It\n\
rewrites only the time and date words of the matching directory entries,\n\
so it can pin or clamp the stamps inside boot and firmware images for\n\
reproducible builds.\n\
stampel-ls lists a volume's entries with their stamps to the second.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STAMPEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The commands need the C library (the C++ one is linked in); dpkg-shlibdeps finds its version.
find_program(STAMPEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(STAMPEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
# libnbd is loaded only when a virtual machine image or an NBD export is opened, so dpkg-shlibdeps
# does not see it; qemu-nbd serves the virtual machine images.
if(STAMPEL_NBD)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnbd0, qemu-utils")
endif()
include(CPack)

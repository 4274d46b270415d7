# Run by cpack after it has made each package, before it copies the package
# out: makes the package again, so that its bytes depend on nothing but what
# it holds and SOURCE_DATE_EPOCH (which cmake/CPackProject.cmake.in sets),
# not on the builder's uid, umask, file system or directory order. The
# tarballs' members are sorted by name and owned by 0/0, their directories
# are 0755 and their files 0644 or 0755; the .deb is made by dpkg-deb.

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
endif()
# Options that the builder's environment would add.
unset(ENV{TAR_OPTIONS})
unset(ENV{GZIP})

function(require_tool variable name)
  if(NOT ${variable})
    message(FATAL_ERROR "Making the packages needs ${name}, which was not "
      "found when the build directory was configured.")
  endif()
endfunction()

# A gzipped GNU tar archive of ${top}, a directory in ${directory}.
function(write_tarball tarball directory top)
  require_tool(service_list_tar "GNU tar")
  execute_process(
    COMMAND ${service_list_tar} --create --file=- --directory=${directory}
      --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
      --mode=u+w,go-w,a+rX --mtime=@$ENV{SOURCE_DATE_EPOCH} -- ${top}
    COMMAND ${service_list_gzip} -9 -n
    OUTPUT_FILE ${tarball}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(remake_tarball tarball work)
  require_tool(service_list_tar "GNU tar")
  execute_process(
    COMMAND ${service_list_tar} --extract --preserve-permissions
      --file=${tarball} --directory=${work}
    COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE ${work} ${work}/*)
  if(NOT top STREQUAL CPACK_PACKAGE_FILE_NAME)
    message(FATAL_ERROR "${tarball} holds \"${top}\" at its top, "
      "not the one directory ${CPACK_PACKAGE_FILE_NAME}")
  endif()
  write_tarball(${tarball} ${work} ${top})
endfunction()

# The .deb again, by dpkg-deb, with an Installed-Size and md5sums computed
# here. Installed-Size is counted as dpkg-gencontrol counts it: each file's
# size rounded up to KiB, and 1 KiB for each directory or symbolic link.
function(remake_deb deb work)
  require_tool(service_list_dpkg_deb dpkg-deb)
  set(tree ${work}/tree)
  execute_process(
    COMMAND ${service_list_dpkg_deb} --raw-extract ${deb} ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  # The directories that cpack made itself, for CPACK_INSTALLED_DIRECTORIES,
  # have the builder's umask in their modes.
  file(CHMOD_RECURSE ${tree} DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
  list(SORT entries)
  set(installed_size 0)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${tree}/${entry} OR IS_DIRECTORY ${tree}/${entry})
      math(EXPR installed_size "${installed_size} + 1")
    else()
      file(SIZE ${tree}/${entry} bytes)
      math(EXPR installed_size "${installed_size} + (${bytes} + 1023) / 1024")
      file(MD5 ${tree}/${entry} md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Installed-Size: [0-9]+\n")
    message(FATAL_ERROR "${deb}'s control file has no Installed-Size")
  endif()
  string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+\n"
    "\\1Installed-Size: ${installed_size}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
  file(CHMOD ${tree}/DEBIAN/control ${tree}/DEBIAN/md5sums PERMISSIONS
    OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(REMOVE ${deb})
  # dpkg-deb sorts the members and takes their times from SOURCE_DATE_EPOCH.
  execute_process(
    COMMAND ${service_list_dpkg_deb} --root-owner-group -Zgzip
      --build ${tree} ${deb}
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/remake)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  if(package MATCHES "\\.deb$")
    remake_deb(${package} ${work})
  elseif(DEFINED service_list_source_stage)
    # The source tarball, from the tree that git archive gave rather than
    # from cpack's copy of it.
    write_tarball(${package} ${service_list_source_stage}
      ${CPACK_PACKAGE_FILE_NAME})
  elseif(package MATCHES "\\.tar\\.gz$")
    remake_tarball(${package} ${work})
  else()
    message(FATAL_ERROR "No way to make ${package} again")
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()

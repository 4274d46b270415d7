# Run by cpack on each package's staging tree before it is packed: the
# directories that cpack makes there itself, for CPACK_INSTALLED_DIRECTORIES,
# would otherwise have the builder's umask in their modes.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

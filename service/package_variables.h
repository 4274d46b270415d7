#ifndef SERVICE_PACKAGE_VARIABLES_H_
#define SERVICE_PACKAGE_VARIABLES_H_

// Unsets every npm_package_* variable that this process inherited, so that
// no lookup sees them. npm and yarn export the fields of the package whose
// script is running under these names, and npm hands them on to the packages
// it is asked about: they describe an outer package, never one of the list.
void unsetInheritedPackageVariables();

#endif  // SERVICE_PACKAGE_VARIABLES_H_

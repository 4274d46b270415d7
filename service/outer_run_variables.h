// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_OUTER_RUN_VARIABLES_H_
#define SERVICE_OUTER_RUN_VARIABLES_H_

// Removes from this process's environment what npm and yarn record of the
// run that started it: every variable whose name begins with npm_package_
// (the fields of the package whose script is running) and npm_config_argv
// (that run's command line). npm hands them on to the packages it is asked
// about, so they describe an outer run, never a package of the list. The
// user's other npm_config_* settings stay. One pass over the environment.
void removeOuterRunVariables();

#endif  // SERVICE_OUTER_RUN_VARIABLES_H_

// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_OUTER_RUN_VARIABLES_H_
#define SERVICE_OUTER_RUN_VARIABLES_H_

// Removes from this process's environment what npm and yarn record of the
// run that started it: every variable whose name begins with npm_package_
// (the fields of the package whose script is running) and npm_config_argv
// (that run's command line). They describe another run's package, not one
// of the list, and npm 11 warns of an inherited npm_config_argv at every
// lookup. The user's other npm_config_* settings stay. One pass over the
// environment.
void removeOuterRunVariables();

#endif  // SERVICE_OUTER_RUN_VARIABLES_H_

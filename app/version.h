// The program's version as --version, the records and the packages say it: the project's
// version and, for a build from a git checkout, the commit ("0.1.0+g1a2b3c4d5e").
#pragma once

extern const char* const program_version;

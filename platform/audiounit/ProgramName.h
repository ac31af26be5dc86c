#pragma once
// The BSD process-name calls the Audio Unit adapter reads (glibc has neither). The name starts as
// the executable's file name; setprogname replaces it, which the host-detection tests use.

const char* getprogname();
void setprogname(const char* name);

#pragma once
// For death tests of thread-creation failures, in the child process only: makes every new thread's
// stack so large that the address-space limit admits exactly one more thread.

namespace halvo::test {

// Ends the process with a code of 10 or 11 when the limits cannot be set.
void limitToOneMoreThread();

} // namespace halvo::test

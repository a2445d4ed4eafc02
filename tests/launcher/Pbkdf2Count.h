// Counts the PBKDF2 runs of this test program, by iteration count, whichever layer derives: OpenSSL's
// function is wrapped for the package keys (50000), and the protected files' own derivation (600000) is seen
// through its test observer, which this installs for the whole program.
#pragma once

namespace Testing {

// The runs with this iteration count since the last reset.
int Pbkdf2Runs(int iterations);
// Also resets the count of wiped keys below.
void ResetPbkdf2Runs();

// Protected-file keys derived ahead of their read that have been wiped and released since the last reset,
// and whether every one of them was all zeros by then.
int PrederivedKeysWiped();
bool PrederivedKeysWipedToZero();

}  // namespace Testing

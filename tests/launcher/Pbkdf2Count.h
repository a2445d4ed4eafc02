// Counts the PBKDF2 runs of this test program: the library function is wrapped, so every caller in every
// layer is seen, by its iteration count (50000 for a package key, 600000 for a protected file).
#pragma once

namespace Testing {

// The runs with this iteration count since the last reset.
int Pbkdf2Runs(int iterations);
void ResetPbkdf2Runs();

}  // namespace Testing

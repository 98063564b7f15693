// Materials of a large programme for the benchmarks: the demo control materials with programme 1
// made of N task sets copied round-robin from its own sets, every variant showing a picture.
#pragma once

#include <string>

namespace dm::bench {

// Writes manifest.json and the task texts into outDir (created). Student "student1" (password
// "alpha1") takes the N-task test. Throws std::runtime_error on a write failure.
void WriteLargeMaterials(const std::string& outDir, int taskCount);

}  // namespace dm::bench

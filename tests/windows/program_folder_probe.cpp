// Writes what program_folder() finds for this executable into the file named
// by its one argument: the folder, or "failure: " and the sentence. The tests
// copy it into folders that the test program itself cannot run from.
#include <fstream>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  quorbit::platform::ProgramFolder found = quorbit::platform::program_folder();
  std::ofstream out(argv[1], std::ios::binary);
  if (found.status)
    out << found.folder;
  else
    out << "failure: " << found.status.problem();
  return out ? 0 : 1;
}

// Runs a fuzz target once over every file in the folders and files named on
// the command line, without libFuzzer: the ordinary build checks the seeds
// and the kept findings this way on every test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);

namespace {

void run_one(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::printf("%s\n", file.filename().string().c_str());
  std::fflush(stdout);  // names the input if the target stops the run
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path given(argv[i]);
    if (!std::filesystem::is_directory(given)) {
      run_one(given);
      ++inputs;
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(given)) {
      run_one(entry.path());
      ++inputs;
    }
  }
  std::printf("%d inputs kept the contract\n", inputs);
  return inputs > 0 ? 0 : 1;
}

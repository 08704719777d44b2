// fuzz_seeds OUTDIR [TARGET...]: writes the seed corpora to
// OUTDIR/<target>/, replacing what is there (all targets, or those named).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "Seeds.h"

namespace qlv::fuzz {

namespace {
std::map<std::string, void (*)(const SeedSink&)>& Writers() {
  static std::map<std::string, void (*)(const SeedSink&)> writers;
  return writers;
}
}  // namespace

bool RegisterSeedWriter(const char* target, void (*write)(const SeedSink& sink)) {
  Writers()[target] = write;
  return true;
}

}  // namespace qlv::fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace qlv::fuzz;
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [TARGET...]\n");
    return 2;
  }
  (void)Scratch();  // the generator's temporary files and trace log stay in it
  const fs::path out = fs::absolute(argv[1]);
  std::set<std::string> wanted(argv + 2, argv + argc);
  for (const auto& entry : Writers()) {
    const std::string& target = entry.first;
    if (!wanted.empty() && wanted.count(target) == 0) continue;
    const fs::path folder = out / target;
    fs::remove_all(folder);
    fs::create_directories(folder);
    size_t count = 0;
    std::set<std::string> names;
    entry.second([&](const std::string& name, const Bytes& bytes) {
      if (!names.insert(name).second) {
        std::fprintf(stderr, "fuzz_seeds: %s: seed %s written twice\n", target.c_str(), name.c_str());
        std::exit(1);
      }
      WriteFile(folder / name, bytes);
      ++count;
    });
    std::printf("%s: %zu seeds\n", target.c_str(), count);
  }
  return 0;
}

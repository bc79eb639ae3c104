// Runs an Octave peer once, in octave-cli with one BLAS thread (our side has one thread), with the
// build's Octave modules and this folder on the path, and gathers the "name value" lines it prints.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

struct OctaveRun {
  std::map<std::string, double> figures;
  std::string output;
  bool ok = false;
};

inline OctaveRun runOctavePeer(const std::string& call) {
  namespace fs = std::filesystem;
  OctaveRun run;
  const fs::path mexDir = fs::read_symlink("/proc/self/exe").parent_path() / "mex";
  const fs::path scriptDir = fs::absolute(fs::path(__FILE__)).parent_path();
  const std::string command =
      "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 octave-cli --no-gui --norc --no-history --quiet "
      "--eval \"addpath('" +
      mexDir.string() + "'); addpath('" + scriptDir.string() + "'); " + call + "\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    run.output = "cannot start octave-cli";
    return run;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    run.output += line;
    std::istringstream in(line);
    std::string name;
    double value;
    if (in >> name >> value) run.figures[name] = value;
  }
  run.ok = pclose(pipe) == 0;
  return run;
}

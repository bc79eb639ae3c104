// The real-photo tracking benchmark: renders the sequences, runs tracker commands on them,
// scores them and writes the tables and plots. `bench_tracking --help` shows the commands.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "report.h"
#include "score.h"
#include "sequences.h"

namespace fs = std::filesystem;
using namespace benchtrack;

namespace {

// Dispatches the benchmark's commands: main turns the arguments into Options, and render, run and
// list narrow the sequence catalogue through select, while score works on two given paths. A run
// renders what is missing, starts one child process per pair of sequence and tracker from a pool
// of threads, and then reports. The stages meet in files: truth.csv marks a sequence as rendered,
// supplies the first window and is the reference for scoring. Worker threads write to separate
// result cells and take a mutex for the shared counters and messages.
const char* kUsage = R"(usage:
  bench_tracking render [SELECTION] [--force]
      renders the selected sequences that are missing (all with --force)
  bench_tracking run [SELECTION] [--tracker NAME=COMMAND]... [--no-peers] [--only NAME,...]
                     [--reuse] [--timeout S]
      renders what is missing, runs every tracker on every selected sequence, scores them,
      prints the tables and writes ROOT/results.md, ROOT/error-VARIANT.png and
      ROOT/sequence-NAME.png
  bench_tracking score SEQ_DIR TRACK.csv [--per-frame]
      scores one tracker output against the sequence's truth
  bench_tracking list [SELECTION]
      prints the selected sequences

SELECTION:
  --subset tuning|heldout|all   the tuning photos (leuvenA, board, baboon), the rest, or all
  --photos STEM,...             only these photos (e.g. board,sudoku)
  --variants NAME,...           plain hard light blur occlusion static, and with homography
                                truth perspective perspective-fast spin shake (photos); still
                                moving shake (video; the 768x576 sequence is a moving one)
  --sequences NAME,...          exactly these sequences (e.g. board-plain,vtest-road-still)
  --no-video                    photos only
  --root DIR                    sequences in DIR/seqs, outputs in DIR/runs (default ROOT below)
  --data DIR                    the photos and the footage (opencv-doc's examples/data)
  --seed N                      base seed of the motion and noise (default 12)
  -j N                          sequences at a time (default: the number of processors)

Trackers: COMMAND is run as COMMAND SEQ_DIR --window x1,y1,...,x4,y4 --out FILE.csv --seed N
(0-based corners of the first frame); it writes frame,x1,y1,...,x4,y4,inliers,score,ms, or
with its own word on each frame frame,x1,y1,...,x4,y4,status,confidence,inliers,score,ms
(status tracked|uncertain|lost, confidence in [0,1]; columns found by their names). By
default: "project" (the Octave loop, bench/tracking/octave_track.sh: trackSequence, compiled),
"script" (the same loop as written out in trackSequence.m) and the OpenCV peers "klt" and
"zncc" (similarity) and "klt-h" and "zncc-h" (the same with a homography); --tracker adds or
replaces one, --no-peers drops the peers, --only keeps the named. Each tracker process runs on
one thread, kept on a processor of its own (one per job).
)";

// An empty filter list means no restriction, so the defaults select all sequences and keep all
// trackers.
struct Options {
  std::string root = BENCHTRACK_ROOT, data = "/usr/share/doc/opencv-doc/examples/data";
  std::string subset = "all";
  std::vector<std::string> photos, variants, sequences, only;
  bool noVideo = false, force = false, reuse = false, perFrame = false, noPeers = false;
  std::uint64_t seed = 12;
  // hardware_concurrency may return 0 when the count is unknown; parallelFor would then start no
  // thread and silently do no work.
  int jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  int timeout = 1800;
  // NAME and COMMAND pairs in the order given; cmdRun lays them over its built-in list.
  std::vector<std::pair<std::string, std::string>> trackers;
  std::vector<std::string> positional;
};

// Exits with 2, apart from the 1 that failed work gives. The calls come before any worker thread
// is started, so exiting here abandons no job.
[[noreturn]] void usageError(const std::string& what) {
  std::cerr << "bench_tracking: " << what << " (see --help)\n";
  std::exit(2);
}

// Empty items are dropped: "a,,b," gives a and b, and an empty string gives an empty list, which
// select takes as no filter.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Starts at index 2 because argv[1] is the command. Options and positional arguments may be mixed
// in any order, and a repeated single-valued option keeps its last value.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own i, so the consumed value is not parsed again as an option. It must
    // therefore be called just once per option.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << "ROOT: " << BENCHTRACK_ROOT << '\n';
      std::exit(0);
    } else if (a == "--subset") {
      o.subset = value();
      if (o.subset != "tuning" && o.subset != "heldout" && o.subset != "all")
        usageError("--subset takes tuning, heldout or all");
    } else if (a == "--photos") {
      o.photos = splitList(value());
    } else if (a == "--variants") {
      o.variants = splitList(value());
    } else if (a == "--sequences") {
      o.sequences = splitList(value());
    } else if (a == "--only") {
      o.only = splitList(value());
    } else if (a == "--no-video") {
      o.noVideo = true;
    } else if (a == "--no-peers") {
      o.noPeers = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--reuse") {
      o.reuse = true;
    } else if (a == "--per-frame") {
      o.perFrame = true;
    } else if (a == "--root") {
      o.root = value();
    } else if (a == "--data") {
      o.data = value();
    } else if (a == "--seed") {
      o.seed = std::stoull(value());
    } else if (a == "--timeout") {
      o.timeout = std::stoi(value());
    } else if (a == "-j" || a.rfind("-j", 0) == 0) {
      // Takes both "-j 4" and "-j4", where substr(2) leaves "4", and lifts 0 to 1. This prefix
      // test has to come before the unknown-option branch.
      o.jobs = std::max(1, std::stoi(a == "-j" ? value() : a.substr(2)));
    } else if (a == "--tracker") {
      const std::string t = value();
      // Only the first '=' splits, so the command may hold more of them: "x=env A=1 ./t" gives the
      // name "x" and the command "env A=1 ./t".
      const auto eq = t.find('=');
      if (eq == std::string::npos || eq == 0) usageError("--tracker takes NAME=COMMAND");
      o.trackers.emplace_back(t.substr(0, eq), t.substr(eq + 1));
    } else if (!a.empty() && a[0] == '-') {
      usageError("unknown option " + a);
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// The filters combine, so a sequence must pass each one given: --photos board --variants plain
// keeps only the plain sequence of board. Catalogue order is preserved.
std::vector<Sequence> select(const Options& o) {
  std::vector<Sequence> out;
  for (const auto& s : allSequences(o.seed)) {
    if (o.subset == "tuning" && !s.tuning) continue;
    if (o.subset == "heldout" && s.tuning) continue;
    if (o.noVideo && s.video) continue;
    // Photos are named by file stem, without folder or extension. Giving --photos also drops the
    // video sequences.
    if (!o.photos.empty() && (s.video || !contains(o.photos, fs::path(s.source).stem().string())))
      continue;
    if (!o.variants.empty() && !contains(o.variants, s.variant)) continue;
    if (!o.sequences.empty() && !contains(o.sequences, s.name)) continue;
    out.push_back(s);
  }
  // Callers can rely on at least one sequence being returned.
  if (out.empty()) usageError("the selection holds no sequence");
  return out;
}

std::string seqDir(const Options& o, const Sequence& s) { return o.root + "/seqs/" + s.name; }

// Runs work(i, t) for i in [0, n) on up to jobs threads, t the thread's number.
template <class F>
void parallelFor(int n, int jobs, F work) {
  // Shared by the threads as a queue: whichever is free takes the next index, so a slow item does
  // not hold up the others.
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  // No more threads than items, so n = 0 starts none. The number t stays below jobs and is fixed
  // for a thread's life, which lets cmdRun tie it to a processor.
  for (int t = 0; t < std::min(n, jobs); ++t)
    pool.emplace_back([&, t] {
      // The atomic increment gives each index to one thread only. Each thread overshoots once
      // before stopping: with n = 5 and two threads, next ends at 7.
      for (int i; (i = next++) < n;) work(i, t);
    });
  // The threads hold references to locals here and in the caller, so they must end before this
  // returns. Joining also lets the caller read their results without a lock. An exception escaping
  // work would terminate the process, so work has to catch its own.
  for (auto& t : pool) t.join();
}

// Renders the missing sequences; false when one failed (the message is printed).
bool renderMissing(const Options& o, const std::vector<Sequence>& seqs) {
  // Guards rendered, ok and the lines on stderr.
  std::mutex mu;
  bool ok = true;
  int rendered = 0;
  parallelFor(int(seqs.size()), o.jobs, [&](int i, int) {
    const Sequence& s = seqs[i];
    const std::string dir = seqDir(o, s);
    // Only the presence of truth.csv counts, not the seed or data it was made with; --force
    // renders regardless.
    if (!o.force && fs::exists(dir + "/truth.csv")) return;
    try {
      render(s, o.data, dir);
      std::lock_guard<std::mutex> lock(mu);
      ++rendered;
      // Progress is shown only on a terminal, while failures are printed wherever stderr goes.
      if (isatty(2)) std::cerr << "rendered " << s.name << '\n';
    } catch (const std::exception& e) {
      // A failure is recorded and the other sequences still get rendered.
      std::lock_guard<std::mutex> lock(mu);
      std::cerr << "bench_tracking: " << s.name << ": " << e.what() << '\n';
      ok = false;
    }
  });
  std::cerr << "sequences in " << o.root << "/seqs: " << seqs.size() << " selected, " << rendered
            << " rendered\n";
  return ok;
}

// Joins the corners as x1,y1,...,x4,y4 with six decimals; the comma is left out before the first
// pair only.
std::string windowArg(const Corners& c) {
  std::string out;
  char buf[48];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(buf, sizeof buf, "%s%.6f,%.6f", i ? "," : "", c.x[i], c.y[i]);
    out += buf;
  }
  return out;
}

// The processors this process may run on.
std::vector<int> allowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  // If the query fails the list stays empty, and cmdRun then passes -1 so that trackers run
  // unpinned.
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Runs COMMAND SEQ --window W --out FILE --seed N through the shell (COMMAND may carry its own
// arguments), its output in LOG, on the processor cpu alone (where it may; any where cpu < 0);
// gives the exit status.
int runTracker(const std::string& command, const std::string& seq, const std::string& window,
               const std::string& out, std::uint64_t seed, int timeout, const std::string& log,
               int cpu) {
  // The command is pasted in unquoted so the shell splits off its own arguments, while "$@" and
  // "$LOG" keep paths with spaces whole. With exec, timeout takes the shell's place in the same
  // process; it exits with 124 when the time runs out.
  const std::string script =
      "exec timeout " + std::to_string(timeout) + " " + command + " \"$@\" >\"$LOG\" 2>&1";
  // The trackers take seeds from 0 to 2^32 - 1: the sequence's 64-bit seed modulo 2^32, the
  // value every one of them used to reduce it to.
  const std::string seedArg = std::to_string(seed % 4294967296u);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Set in the child, so concurrent jobs each have their own LOG and the parent's environment is
    // unchanged.
    setenv("LOG", log.c_str(), 1);
    // A process kept on one processor times steadily: moved between them, its frames took up
    // to half as long again on a busy machine.
    if (cpu >= 0) {
      // The mask survives exec and is inherited, so it also holds for processes the tracker
      // starts.
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);  // where that is refused, it runs anywhere
    }
    // One thread per tracker: the sequences run side by side.
    for (const char* v :
         {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "OPENCV_FOR_THREADS_NUM", "MKL_NUM_THREADS"})
      setenv(v, "1", 1);
    // The "sh" after the script becomes $0; what follows it becomes "$@". The list must end with a
    // null pointer.
    execl("/bin/sh", "sh", "-c", script.c_str(), "sh", seq.c_str(), "--window", window.c_str(),
          "--out", out.c_str(), "--seed", seedArg.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would stay 0 and read as success.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is given as 128 plus its number, as shells do: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int cmdRender(const Options& o) { return renderMissing(o, select(o)) ? 0 : 1; }

int cmdList(const Options& o) {
  for (const auto& s : select(o))
    std::cout << s.name << '\t' << groupOf(s) << '\t' << (s.tuning ? "tuning" : "held out") << '\t'
              << s.width << 'x' << s.height << '\t' << s.frames << " frames\t" << seqDir(o, s)
              << '\n';
  return 0;
}

int cmdScore(const Options& o) {
  if (o.positional.size() != 2) usageError("score takes SEQ_DIR TRACK.csv");
  try {
    const Track truth = readTrack(o.positional[0] + "/truth.csv", false);
    const Track t = readTrack(o.positional[1], true);
    const Score s = score(truth, t);
    if (o.perFrame) {
      std::printf("frame,error\n");
      // The index is 0-based, the printed frame number 1-based.
      for (size_t k = 0; k < s.error.size(); ++k) std::printf("%zu,%.4f\n", k + 1, s.error[k]);
    }
    // A firstLost of 0 means none and prints as "-". The temporary string lives until printf
    // returns, so its c_str() stays valid.
    std::printf(
        "frames %d (tracked %d)  mean %.4f px  largest %.4f px  lost %d  first lost %s"
        "  %.2f ms/frame",
        s.frames, s.tracked, s.mean, s.largest, s.lost,
        s.firstLost ? std::to_string(s.firstLost).c_str() : "-", s.msPerFrame);
    if (s.staticTruth)
      std::printf("  corner motion per frame: mean %.4f px, largest %.4f px", s.jitterMean,
                  s.jitterLargest);
    if (!s.status.empty()) {
      // Indexed by the numeric value of Status, so the printed labels depend on 0, 1 and 2 being
      // tracked, uncertain and lost.
      int n[kStatuses] = {};
      for (Status st : s.status) ++n[int(st)];
      std::printf("  reported: tracked %d, uncertain %d, lost %d", n[0], n[1], n[2]);
    }
    std::printf("\n");
  } catch (const std::exception& e) {
    std::cerr << "bench_tracking: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

// Settles and checks the tracker list and the selection before any slow work. A tracker's failure
// goes into its Result's note and leaves the exit status at 0; a failed render gives 1.
int cmdRun(const Options& o) {
  std::vector<std::pair<std::string, std::string>> trackers = {
      {"project", std::string(BENCHTRACK_SOURCE_DIR) + "/octave_track.sh"},
      {"script", std::string(BENCHTRACK_SOURCE_DIR) + "/octave_track.sh --script"}};
  if (!o.noPeers) {
    trackers.emplace_back("klt", BENCHTRACK_KLT);
    trackers.emplace_back("zncc", BENCHTRACK_ZNCC);
    trackers.emplace_back("klt-h", BENCHTRACK_KLT " --homography");
    trackers.emplace_back("zncc-h", BENCHTRACK_ZNCC " --homography");
  }
  // Comes after the peers are added or dropped: a known name has its command replaced in place,
  // keeping its position, and a new one goes at the end.
  for (const auto& t : o.trackers) {
    auto it = std::find_if(trackers.begin(), trackers.end(),
                           [&](const auto& x) { return x.first == t.first; });
    if (it != trackers.end())
      it->second = t.second;
    else
      trackers.push_back(t);
  }
  // Applied last, so --only can also name a tracker added by --tracker.
  if (!o.only.empty()) {
    trackers.erase(std::remove_if(trackers.begin(), trackers.end(),
                                  [&](const auto& t) { return !contains(o.only, t.first); }),
                   trackers.end());
    if (trackers.empty()) usageError("--only keeps no tracker");
  }
  // The final 0 keeps a value already in the environment. Set before the threads start, it reaches
  // each tracker by inheritance.
  setenv("TRACKER_MEX_DIR", BENCHTRACK_MEX_DIR, 0);

  const std::vector<Sequence> seqs = select(o);
  if (!renderMissing(o, seqs)) return 1;

  // One job per (sequence, tracker), longest sequences first.
  struct Job {
    int seq, tracker;
  };
  std::vector<Job> jobs;
  for (int i = 0; i < int(seqs.size()); ++i)
    for (int t = 0; t < int(trackers.size()); ++t) jobs.push_back({i, t});
  // Frames times width stands for the cost: 100 frames at 640 (64000) go before 50 at 768 (38400).
  // Starting long jobs first avoids one running alone at the end, and the stable sort keeps ties
  // in sequence and tracker order.
  std::stable_sort(jobs.begin(), jobs.end(), [&](const Job& a, const Job& b) {
    return seqs[a.seq].frames * seqs[a.seq].width > seqs[b.seq].frames * seqs[b.seq].width;
  });
  // Sized in full beforehand, so each job fills its own cell without a lock and nothing is
  // reallocated under the threads.
  std::vector<std::vector<Result>> results(seqs.size(), std::vector<Result>(trackers.size()));
  std::mutex mu;
  int done = 0;
  const std::vector<int> cpus = allowedCpus();
  parallelFor(int(jobs.size()), o.jobs, [&](int j, int slot) {
    const Sequence& s = seqs[jobs[j].seq];
    const auto& [name, command] = trackers[jobs[j].tracker];
    Result& r = results[jobs[j].seq][jobs[j].tracker];
    const std::string dir = seqDir(o, s), outDir = o.root + "/runs/" + name;
    const std::string out = outDir + "/" + s.name + ".csv";
    Track truth, tracked;
    try {
      fs::create_directories(outDir);
      truth = readTrack(dir + "/truth.csv", false);
      // Without --reuse the old output is removed first, or a tracker that fails before writing
      // would be scored on an earlier run's file.
      if (!(o.reuse && fs::exists(out))) {
        fs::remove(out);
        // Threads take processors in turn: with 4 allowed and 6 jobs, slots 0 and 4 share the
        // first one.
        const int status = runTracker(command, dir, windowArg(truth.wins[0]), out, s.seed,
                                      o.timeout, outDir + "/" + s.name + ".log",
                                      cpus.empty() ? -1 : cpus[size_t(slot) % cpus.size()]);
        // A failed tracker's output is still read below if it left any, so a partial track gets
        // scored along with the note.
        if (status != 0) r.note = "exit " + std::to_string(status);
      }
      if (fs::exists(out)) tracked = readTrack(out, true);
    } catch (const std::exception& e) {
      r.note = e.what();
    }
    // Reached after failures too; tracked is then still empty if no output could be read.
    r.score = score(truth, tracked);
    // Taken only once the tracker has finished, so the lock covers the counter and message but
    // never a run.
    std::lock_guard<std::mutex> lock(mu);
    ++done;
    if (!r.note.empty())
      std::cerr << "bench_tracking: " << name << " on " << s.name << ": " << r.note << " (log "
                << outDir << "/" << s.name << ".log)\n";
    else if (isatty(2))
      std::cerr << "[" << done << "/" << jobs.size() << "] " << name << " " << s.name << '\n';
  });

  // Same order as trackers, so names[t] labels the results[i][t] column.
  std::vector<std::string> names;
  for (const auto& t : trackers) names.push_back(t.first);
  const Report report = makeReport(seqs, names, results);
  std::cout << report.text;
  // The temporary stream closes at the end of this statement, so the file is written out before
  // its path is announced.
  std::ofstream(o.root + "/results.md") << report.markdown;
  std::cerr << "tables: " << o.root << "/results.md\n";
  writePlots(seqs, names, results, o.root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Jobs already run side by side, so OpenCV within this process keeps to one thread each. The
  // trackers are limited separately, through their environment.
  cv::setNumThreads(1);
  // Asking for help exits with 0, giving no command with 2; --help after a command is handled in
  // parse.
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::cout << kUsage << "ROOT: " << BENCHTRACK_ROOT << '\n';
    return argc < 2 ? 2 : 0;
  }
  const std::string cmd = argv[1];
  const Options o = parse(argc, argv);
  if (cmd == "render") return cmdRender(o);
  if (cmd == "run") return cmdRun(o);
  if (cmd == "score") return cmdScore(o);
  if (cmd == "list") return cmdList(o);
  usageError("unknown command " + cmd);
}

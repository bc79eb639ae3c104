/*
 * Turns the scores of several trackers over many sequences into text and Markdown tables, and into
 * error plots drawn by gnuplot. Results are indexed by sequence, then by tracker, in step with the
 * two lists passed beside them. makeReport sums the scores by group and by tuning or held-out set,
 * weighting times and jitter by frames, and leaves out groups with nothing to show. writePlots
 * writes data files and scripts to a plots folder and runs gnuplot on them, first by group, then
 * by sequence.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace benchtrack {
namespace {

// Rows and plots follow this order. The names have to equal what groupOf returns: a sequence of a
// group not listed here would count only under "all" and in the tables that do not go by group.
const char* kGroups[] = {
    "plain",       "hard",         "light",   "blur",        "occlusion",        "static",
    "video still", "video moving", "768x576", "perspective", "perspective-fast", "spin",
    "shake",       "video shake"};

// f has to format exactly one double. The "-" marks a missing value in the tables and also in the
// plot data, where gnuplot is told to skip it.
std::string fmt(const char* f, double v) {
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Fewer decimals as the error grows: 0.05 prints as 0.050, 3.14159 as 3.14, 12.34 as 12.3. NaN
// fails both comparisons and comes out of fmt as "-".
std::string err(double v) { return fmt(v < 0.1 ? "%.3f" : v < 10 ? "%.2f" : "%.1f", v); }

// A table kept as cells, printed aligned as text and as Markdown.
struct Table {
  std::string title;
  std::vector<std::string> header;
  // Each row needs as many cells as the header: text() reads the rows by the header's columns, and
  // the widths by the row's.
  std::vector<std::vector<std::string>> rows;

  std::string text() const {
    std::vector<size_t> w(header.size());
    for (size_t c = 0; c < header.size(); ++c) {
      w[c] = header[c].size();
      for (const auto& r : rows) w[c] = std::max(w[c], r[c].size());
    }
    std::string out = title + "\n";
    const auto line = [&](const std::vector<std::string>& r) {
      for (size_t c = 0; c < r.size(); ++c) {
        // w[c] is the widest cell of its column, so the subtraction cannot wrap. The first column
        // is padded on the right, the others on the left, which lines up their last digits.
        const std::string pad(w[c] - r[c].size(), ' ');
        out += (c ? "  " : "") + (c ? pad + r[c] : r[c] + pad);
      }
      out += '\n';
    };
    line(header);
    for (const auto& r : rows) line(r);
    return out + '\n';
  }

  std::string markdown() const {
    std::string out = "### " + title + "\n\n|";
    for (const auto& h : header) out += " " + h + " |";
    out += "\n|";
    for (size_t c = 0; c < header.size(); ++c) out += c ? "---:|" : "---|";
    out += '\n';
    for (const auto& r : rows) {
      out += "|";
      for (const auto& cell : r) out += " " + cell + " |";
      out += '\n';
    }
    return out + '\n';
  }
};

// Totals over a set of sequences for one tracker.
struct Sum {
  // steps and jitterFrames count frames after the first, and are the divisors for ms and jitter.
  int frames = 0, tracked = 0, lost = 0, steps = 0, jitterFrames = 0;
  double error = 0, largest = 0, ms = 0, jitter = 0, jitterLargest = 0;

  void add(const Score& s) {
    frames += s.frames;
    tracked += s.tracked;
    lost += s.lost;
    for (double e : s.error) error += e;
    // A tracker that stopped early has an infinite error for the whole set, so its mean prints as
    // inf and not as that of the frames it managed. Finite errors added later leave it so.
    if (s.tracked < s.frames) error = INFINITY;
    // In this argument order std::max keeps the old value when s.largest is NaN.
    largest = std::max(largest, s.largest);
    if (!std::isnan(s.msPerFrame)) {
      // Turns the mean back into a total, so that long sequences weigh more: 10 ms over 101
      // tracked frames and 20 ms over 51 give 2000 / 150 = 13.3 ms, not 15.
      ms += s.msPerFrame * (s.tracked - 1);
      steps += s.tracked - 1;
    }
    if (s.staticTruth && s.tracked > 1) {
      jitter += s.jitterMean * (s.tracked - 1);
      jitterFrames += s.tracked - 1;
      jitterLargest = std::max(jitterLargest, s.jitterLargest);
    }
  }
};

// Frames by corner-error band and reported status, for one tracker over a set of sequences.
struct StatusCount {
  // Indexed by error band, then by the status as an integer.
  int n[kBands][kStatuses] = {};
  bool any = false;

  void add(const Score& s) {
    // A tracker that reports no status leaves any false, and statusTable then gives it no row.
    if (s.status.empty()) return;
    any = true;
    // Pairs status and error by frame, so error has to be at least as long as status.
    for (size_t k = 0; k < s.status.size(); ++k) ++n[bandOf(s.error[k])][int(s.status[k])];
  }
};

// Where a tracker reports a status: how its reports share out in each band of corner error,
// per group and over the selection.
Table statusTable(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                  const std::vector<std::vector<Result>>& results,
                  const std::vector<std::string>& groups) {
  Table t;
  t.title =
      "Reported status against the corner error: frames in each band, and the share of them "
      "reported tracked / uncertain / lost (%)";
  t.header = {"variant", "tracker"};
  // Three bands of four cells, with the two names before and the two counts after, make 16
  // columns. The rows match them only while kBands and kStatuses are both 3.
  for (const char* band : {"<=1 px", "1-5 px", ">5 px"})
    for (const char* h : {" frames", " tracked", " uncertain", " lost"})
      t.header.push_back(band + std::string(h));
  t.header.push_back("over 5 px reported tracked");
  t.header.push_back("within 1 px reported lost");
  for (const auto& g : groups)
    for (size_t k = 0; k < trackers.size(); ++k) {
      StatusCount c;
      for (size_t i = 0; i < seqs.size(); ++i)
        if (g == "all" || groupOf(seqs[i]) == g) c.add(results[i][k].score);
      if (!c.any) continue;
      std::vector<std::string> row = {g, trackers[k]};
      for (int b = 0; b < kBands; ++b) {
        const int frames = c.n[b][0] + c.n[b][1] + c.n[b][2];
        row.push_back(std::to_string(frames));
        // The share within the band: 30 of its 40 frames give 75.0. An empty band gives NAN, shown
        // as "-", in place of a division by zero.
        for (int st = 0; st < kStatuses; ++st)
          row.push_back(fmt("%.1f", frames ? 100.0 * c.n[b][st] / frames : NAN));
      }
      // Bands are indexed in the order of the header's labels, so 2 is above 5 px and 0 is within
      // 1 px.
      row.push_back(std::to_string(c.n[2][int(Status::tracked)]));
      row.push_back(std::to_string(c.n[0][int(Status::lost)]));
      t.rows.push_back(row);
    }
  return t;
}

}  // namespace

Report makeReport(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                  const std::vector<std::vector<Result>>& results) {
  Report rep;
  const size_t nt = trackers.size();

  Table perSeq;
  perSeq.title =
      "Per sequence: mean / largest corner error (px), frames lost, first lost frame, "
      "ms per frame";
  perSeq.header = {"sequence", "set", "frames"};
  for (const auto& t : trackers)
    for (const char* h : {" mean", " max", " lost", " first", " ms"})
      perSeq.header.push_back(t + h);
  for (size_t i = 0; i < seqs.size(); ++i) {
    std::vector<std::string> row = {seqs[i].name, seqs[i].tuning ? "tuning" : "held out",
                                    std::to_string(seqs[i].frames)};
    for (size_t t = 0; t < nt; ++t) {
      const Score& s = results[i][t].score;
      row.push_back(err(s.mean));
      row.push_back(err(s.largest));
      row.push_back(std::to_string(s.lost));
      row.push_back(s.firstLost ? std::to_string(s.firstLost) : "-");
      row.push_back(fmt("%.1f", s.msPerFrame));
    }
    perSeq.rows.push_back(row);
  }

  Table summary;
  summary.title = "Per variant: mean / largest corner error (px), frames lost of all, ms per frame";
  summary.header = {"variant", "set", "sequences"};
  for (const auto& t : trackers)
    for (const char* h : {" mean", " max", " lost", " ms"}) summary.header.push_back(t + h);
  Table jitter;
  jitter.title = "No motion in the truth: corner motion per frame, mean / largest (px)";
  jitter.header = {"variant", "set", "sequences"};
  for (const auto& t : trackers)
    for (const char* h : {" mean", " max"}) jitter.header.push_back(t + h);

  std::vector<std::string> groups(std::begin(kGroups), std::end(kGroups));
  groups.push_back("all");
  for (const auto& g : groups) {
    // Counted ahead of the rows, because the combined row is wanted only where the group has
    // sequences of both kinds.
    int tuning = 0, heldOut = 0;
    for (const auto& q : seqs)
      if (g == "all" || groupOf(q) == g) (q.tuning ? tuning : heldOut)++;
    for (const char* set : {"tuning", "held out", "all"}) {
      if (std::string(set) == "all" && (!tuning || !heldOut)) continue;  // the same as the one
      std::vector<Sum> sums(nt);
      int count = 0;
      bool anyStatic = false;
      for (size_t i = 0; i < seqs.size(); ++i) {
        if (g != "all" && groupOf(seqs[i]) != g) continue;
        if (std::string(set) == "tuning" && !seqs[i].tuning) continue;
        if (std::string(set) == "held out" && seqs[i].tuning) continue;
        ++count;
        for (size_t t = 0; t < nt; ++t) {
          sums[t].add(results[i][t].score);
          anyStatic |= results[i][t].score.staticTruth;
        }
      }
      if (!count) continue;
      std::vector<std::string> row = {g, set, std::to_string(count)};
      // Copied while row holds just the three leading cells that both tables share.
      std::vector<std::string> jrow = row;
      for (const auto& s : sums) {
        // Frames without a single tracked one print as inf, so a complete failure does not look
        // like missing data, which prints as "-".
        row.push_back(err(s.tracked ? s.error / s.tracked : s.frames ? INFINITY : NAN));
        row.push_back(err(s.largest));
        row.push_back(std::to_string(s.lost) + "/" + std::to_string(s.frames));
        row.push_back(fmt("%.1f", s.steps ? s.ms / s.steps : NAN));
        jrow.push_back(fmt("%.4f", s.jitterFrames ? s.jitter / s.jitterFrames : NAN));
        jrow.push_back(fmt("%.4f", s.jitterFrames ? s.jitterLargest : NAN));
      }
      summary.rows.push_back(row);
      // Sum::add takes jitter only from sequences with static truth, so a set without one has no
      // figures for this table.
      if (anyStatic && g != "all") jitter.rows.push_back(jrow);
    }
  }

  // The same footage and motion at 320x240 and at 768x576: time against the pixels.
  Table speed;
  speed.title =
      "Time per frame against the pixels: the same footage and camera motion at two sizes";
  speed.header = {"tracker", "ms at 320x240", "ms at 768x576", "ratio", "pixel ratio"};
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (seqs[i].width == 320) continue;
    for (size_t j = 0; j < seqs.size(); ++j) {
      // Pairs a sequence named X-768 with the 320 px wide one named X.
      if (!(seqs[j].width == 320 && seqs[i].name == seqs[j].name + "-768")) continue;
      for (size_t t = 0; t < nt; ++t) {
        const double small = results[j][t].score.msPerFrame, big = results[i][t].score.msPerFrame;
        // 768x576 against 320x240 is 5.76 times the pixels; a time ratio near that means the cost
        // grows in line with them. A NaN time carries into the ratio, and both print as "-".
        speed.rows.push_back({trackers[t] + " (" + seqs[j].name + ")", fmt("%.1f", small),
                              fmt("%.1f", big), fmt("%.1f", big / small),
                              fmt("%.2f", double(seqs[i].width) * seqs[i].height /
                                              (double(seqs[j].width) * seqs[j].height))});
      }
    }
  }

  Table statuses = statusTable(seqs, trackers, results, groups);
  // The order of the report. A table without rows, such as speed when no pair of sizes was run, is
  // left out along with its title.
  for (const Table* t : {&summary, &jitter, &statuses, &speed, &perSeq}) {
    if (t->rows.empty()) continue;
    rep.text += t->text();
    rep.markdown += t->markdown();
  }
  // Put in front once the tables are in place, and in the Markdown only.
  rep.markdown =
      "A frame is lost when its corner error (the mean distance of the window's four "
      "corners from the truth) is above 5 px. Tuning set: leuvenA, board, baboon.\n\n" +
      rep.markdown;
  return rep;
}

namespace {

// ROOT/sequence-NAME.png per sequence: every tracker's corner error, its confidence where it
// gives one (right axis), and the frames it reported lost; one gnuplot run for all of them.
void writeSequencePlots(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                        const std::vector<std::vector<Result>>& results, const std::string& root) {
  // The folder has to exist by now; writePlots creates it before calling this.
  const fs::path dataDir = fs::path(root) / "plots";
  const char* colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
  std::string script =
      "set terminal pngcairo size 1000,600\nset datafile missing '-'\nset xlabel 'frame'\n"
      "set ylabel 'corner error (px)'\nset logscale y\nset yrange [1e-3:1e3]\n"
      "set y2label 'confidence'\nset y2range [0:1.05]\nset y2tics 0.2\nset ytics nomirror\n"
      "set key outside right\nset grid\n";
  int count = 0;
  for (size_t i = 0; i < seqs.size(); ++i) {
    std::string plot;
    for (size_t t = 0; t < trackers.size(); ++t) {
      const Score& s = results[i][t].score;
      if (s.error.empty()) continue;
      // The ending keeps these files apart from the .txt ones that writePlots writes for the same
      // tracker and sequence.
      const fs::path file = dataDir / (trackers[t] + "-" + seqs[i].name + ".status.txt");
      std::ofstream out(file);
      bool anyLost = false;
      for (size_t k = 0; k < s.error.size(); ++k) {
        // A logarithmic axis cannot show 0, so small errors are raised to 1e-3; NaN and infinite
        // ones are drawn at the top, 1e3. isfinite has to come first, as clamp would let NaN
        // through.
        const double e = std::clamp(std::isfinite(s.error[k]) ? s.error[k] : 1e3, 1e-3, 1e3);
        const bool lost = !s.status.empty() && s.status[k] == Status::lost;
        anyLost |= lost;
        // The columns are the frame from 1, the error, the confidence, and the error again where a
        // loss was reported, which sets the mark on the curve itself.
        out << k + 1 << ' ' << e << ' '
            << (s.confidence.empty() ? "-" : fmt("%.6g", s.confidence[k])) << ' '
            << (lost ? fmt("%.6g", e) : "-") << '\n';
      }
      // The colour goes by the tracker's index, as in writePlots, so a tracker looks the same in
      // both kinds of plot. A seventh tracker takes the first colour again.
      const std::string c = colours[t % 6], f = "'" + file.string() + "'";
      plot += (plot.empty() ? "" : ", ") + f + " using 1:2 with lines lw 1 lc rgb '" + c +
              "' title '" + trackers[t] + "'";
      if (!s.confidence.empty())
        plot += ", " + f + " using 1:3 axes x1y2 with lines dt 3 lc rgb '" + c + "' title '" +
                trackers[t] + " confidence'";
      if (anyLost)
        plot += ", " + f + " using 1:4 with points pt 2 ps 1 lc rgb '" + c + "' title '" +
                trackers[t] + " reported lost'";
    }
    if (plot.empty()) continue;
    const fs::path png = fs::path(root) / ("sequence-" + seqs[i].name + ".png");
    // Each new output closes the image before it, which lets one script draw every sequence.
    script += "set output '" + png.string() + "'\nset title 'Corner error and confidence per " +
              "frame: " + seqs[i].name + "'\nplot " + plot +
              ", 5 with lines dt 2 lc rgb 'black' title 'lost above 5 px'\n";
    ++count;
  }
  if (!count) return;
  const fs::path file = dataDir / "sequences.gp";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before gnuplot reads it.
  std::ofstream(file) << script;
  if (std::system(("gnuplot '" + file.string() + "'").c_str()) != 0)
    std::cerr << "bench_tracking: gnuplot failed on " << file << '\n';
}

}  // namespace

void writePlots(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                const std::vector<std::vector<Result>>& results, const std::string& root) {
  // Asked before anything is written: without gnuplot there is no plots folder and no data file
  // either.
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::cerr << "bench_tracking: no gnuplot, no plots (Debian: gnuplot-nox)\n";
    return;
  }
  const fs::path dataDir = fs::path(root) / "plots";
  fs::create_directories(dataDir);
  const char* colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
  for (const char* g : kGroups) {
    std::string plot;
    int count = 0;
    for (size_t t = 0; t < trackers.size(); ++t) {
      // A tracker draws one curve for each scored sequence of the group but gets one legend entry,
      // on the first.
      bool titled = false;
      for (size_t i = 0; i < seqs.size(); ++i) {
        if (groupOf(seqs[i]) != g || results[i][t].score.error.empty()) continue;
        const fs::path file = dataDir / (trackers[t] + "-" + seqs[i].name + ".txt");
        std::ofstream out(file);
        const auto& e = results[i][t].score.error;
        for (size_t k = 0; k < e.size(); ++k)
          out << k + 1 << ' ' << std::clamp(std::isfinite(e[k]) ? e[k] : 1e3, 1e-3, 1e3) << '\n';
        plot += (plot.empty() ? "" : ", ") + std::string("'") + file.string() +
                "' with lines lw 1 lc rgb '" + colours[t % 6] + "' " +
                (titled ? "notitle" : "title '" + trackers[t] + "'");
        titled = true;
        ++count;
      }
    }
    // A group without a scored sequence gets neither a script nor an image.
    if (!count) continue;
    std::string name = g;
    // Only the file names lose their spaces: "video still" goes to error-video-still.png, and the
    // title keeps g as it is.
    std::replace(name.begin(), name.end(), ' ', '-');
    const fs::path png = fs::path(root) / ("error-" + name + ".png");
    const fs::path script = dataDir / (name + ".gp");
    std::ofstream(script)
        << "set terminal pngcairo size 1000,600\nset output '" << png.string()
        << "'\nset title 'Corner error per frame: " << g
        << " (every sequence, one line each)'\nset xlabel 'frame'\n"
        << "set ylabel 'corner error (px)'\nset logscale y\nset yrange [1e-3:1e3]\n"
        << "set key outside right\nset grid\nplot " << plot
        << ", 5 with lines dt 2 lc rgb 'black' title 'lost above 5 px'\n";
    // A failed run is reported and the loop goes on, so the other groups still get their plots.
    if (std::system(("gnuplot '" + script.string() + "'").c_str()) != 0)
      std::cerr << "bench_tracking: gnuplot failed on " << script << '\n';
  }
  writeSequencePlots(seqs, trackers, results, root);
  std::cerr << "plots: " << root << "/error-*.png, " << root << "/sequence-*.png\n";
}

}  // namespace benchtrack

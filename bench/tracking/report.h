// The benchmark's tables (text and Markdown) and its plots of the error per frame.
#pragma once

#include <string>
#include <vector>

#include "score.h"
#include "sequences.h"

namespace benchtrack {

struct Result {
  Score score;
  std::string note;  // why the tracker failed, empty when it ran through
};

struct Report {
  std::string text, markdown;
};

// results[sequence][tracker].
Report makeReport(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                  const std::vector<std::vector<Result>>& results);

// ROOT/error-GROUP.png per group and ROOT/sequence-NAME.png per sequence (the corner error,
// the confidence and the frames reported lost) with gnuplot; says so on standard error where
// it cannot.
void writePlots(const std::vector<Sequence>& seqs, const std::vector<std::string>& trackers,
                const std::vector<std::vector<Result>>& results, const std::string& root);

}  // namespace benchtrack

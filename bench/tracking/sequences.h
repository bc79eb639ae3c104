// The benchmark's sequences: what each one shows and how it is rendered.
//
// A sequence folder holds frame_0001.png, frame_0002.png, ... (8-bit grey), truth.csv (header
// frame,x1,y1,...,x4,y4; the true window corners per frame, frames from 1) and info.txt.
// Coordinates are 0-based, x the column, pixel centres at integers (OpenCV's convention).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchtrack {

struct Sequence {
  std::string name;     // folder name, e.g. "board-plain"
  std::string source;   // photo or video file in the data folder
  std::string variant;  // plain hard light blur occlusion static perspective perspective-fast
                        // spin shake | still moving shake
  bool video = false;
  bool tuning = false;  // one of the only sequences the loop may be tuned on
  int width = 320, height = 240, frames = 60;
  double zoom = 1;              // geometry relative to 320x240 (the 768x576 sequence: 2.4)
  double winX = 0, winY = 0;    // video: window centre in the 320x240 view of the footage
  int start = 0;                // video: first frame of the footage used
  std::uint64_t seed = 0;       // motion, noise and effects
  std::uint64_t sceneSeed = 0;  // photo: where the window lies, the same in every variant
};

// The photographs, tuning photos first.
const std::vector<std::string>& photos();
bool isTuningPhoto(const std::string& photo);

// Every sequence of the benchmark, seeds derived from baseSeed and the name.
std::vector<Sequence> allSequences(std::uint64_t baseSeed);

// The group a sequence is summarised in: its variant, "video still", "video moving" or
// "768x576".
std::string groupOf(const Sequence& s);

// Renders the sequence into dir (created); throws std::runtime_error on failure. truth.csv is
// written last, so a folder with it is complete.
void render(const Sequence& s, const std::string& dataDir, const std::string& dir);

}  // namespace benchtrack

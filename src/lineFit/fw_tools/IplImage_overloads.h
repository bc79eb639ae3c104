/*
 * Turns a column, row and channel into a reference to the matrix's own memory, so writes change
 * the matrix, and throws exception_l when a check on position, channel or element width fails.
 */
#ifndef FW_TOOLS_IPLIMAGE_OVERLOADS_H
#define FW_TOOLS_IPLIMAGE_OVERLOADS_H

#include <opencv2/core.hpp>
#include <sstream>

#include "lineFit/fw_tools/exception_l.h"

namespace fw {

// Checked access to channel c of the element at column x, row y of m.
template <typename T>
T& get_pix(cv::Mat& m, int x, int y, int c) {
  // An empty matrix has no columns or rows, so every lookup in it ends here.
  if (!(x < m.cols && y < m.rows && x >= 0 && y >= 0)) {
    std::ostringstream details;
    details << "get_pix(): Pixel lookup at (" << x << "," << y << ") but image dimensions are ("
            << m.cols << "," << m.rows << ")";
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
  }
  const int ch = m.channels();
  if (c < 0 || c >= ch) {
    std::ostringstream details;
    details << "get_pix(): Pixel lookup from channel " << c << " but image only has " << ch
            << " channels.";
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
  }
  if (ch > 4) {
    std::ostringstream details;
    details << "get_pix<template> : number of image channels was not 1-4, value was : " << ch;
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
  }
  // A T wider than the stored elements would reach past the row.
  if (m.elemSize1() != sizeof(T)) {
    std::ostringstream details;
    details << "get_pix<template> : image elements have " << m.elemSize1()
            << " bytes but the requested type has " << sizeof(T);
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
  }
  // step[0] is the row distance in bytes, including any padding, so submatrices work too.
  uchar* row = m.data + static_cast<size_t>(y) * m.step[0];
  // Channels are interleaved: x = 2, c = 1 in a 3-channel double matrix is element 7, 56 bytes
  // into the row.
  return *reinterpret_cast<T*>(row + (static_cast<size_t>(x) * ch + c) * sizeof(T));
}

}  // namespace fw

#endif  // FW_TOOLS_IPLIMAGE_OVERLOADS_H

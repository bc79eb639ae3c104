/*
 * Plain storage for the weight; the solver multiplies it in.
 */
#include "lineFit/fw_opt/opt_func.h"

namespace fw {

double Opt_func::get_weight() const { return weight_; }

void Opt_func::set_weight(double w) { weight_ = w; }

}  // namespace fw

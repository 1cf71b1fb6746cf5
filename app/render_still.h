// The still of sorapika-render: one picture (drawn --repeat times, the last
// one written) of an extended view, with the window's or the smooth
// colouring, or of a deep view, into the run's BMP, PNG and counts.
#pragma once

#include "app/render_options.h"
#include "app/render_output.h"
#include "engine/rule/drawparam.h"

// Draws the still of `o` (no --zoom-to) of the view `p` (the record after
// the panel's conversions; the deep view's centre, width and maximum count
// from o.deep) into `outputs`, completing them. Ends the run by RunEnd when
// it cannot be drawn or written, or when a signal comes.
void RenderStill(const Options& o, Outputs& outputs, const TDrawParam& p);

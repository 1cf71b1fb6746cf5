// How a run of sorapika-render ends before its pictures are done.
#pragma once

// Thrown where a run cannot go on: with the exit status once the reason has
// been printed, or with the signal that ended the run as a negative number.
// main catches it and returns the status, or dies by the signal; on the
// way the owners of unfinished files throw them away (OutputFile's
// destructor), so nothing unfinished is ever put in place.
struct RunEnd {
  int status;
};

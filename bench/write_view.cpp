// Writes a settings file of the default settings with another square of the
// plane, for the benchmarks' views:
//
//   sorapika-write-view FILE CORNER_RE CORNER_IM RANGE
//
// The three numbers are read as doubles (exact in the extended type); for
// example -0.25 -0.0625 0.125 is a square inside the set, where every pixel
// takes all 599 steps.
#include <cstdio>
#include <cstdlib>

#include "engine/number/extended.h"
#include "engine/view/settings.h"
#include "platform/atomicfile.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: sorapika-write-view FILE CORNER_RE CORNER_IM RANGE\n", stderr);
    return 2;
  }
  TSettingRec rec;
  DefaultSetting(rec);
  rec.kaisiR = Extended(std::strtod(argv[2], nullptr));
  rec.kaisiI = Extended(std::strtod(argv[3], nullptr));
  rec.range = Extended(std::strtod(argv[4], nullptr));
  if (!WriteSettingFile(argv[1], rec, SystemFileSaveOps()).ok()) {
    std::fprintf(stderr, "sorapika-write-view: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

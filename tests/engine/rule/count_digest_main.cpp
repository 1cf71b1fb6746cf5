// Prints "name digest" for every view of count_digest.h. Run from the x87
// build, its output is the stored fixture data/x87_count_digests.txt:
//   build/tests/engine/sorapika-count-digest > tests/engine/data/x87_count_digests.txt
#include <cstdio>

#include "tests/engine/rule/count_digest.h"

int main() {
  for (const digest::View& v : digest::Views()) {
    std::printf("%s %s\n", v.name, digest::GridDigest(digest::ParamOf(v)).c_str());
  }
  return 0;
}

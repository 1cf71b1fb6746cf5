// An independent oracle for escape counts: the rule evaluated with MPFR at a
// 64-bit significand and the extended format's exponent range, every
// operation rounded to nearest-even and subnormalized.
#pragma once

#include <mpfr.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/rule/escape.h"
#include "tests/support/ext_literal.h"

namespace oracle {

// One thread's working numbers.
class Oracle {
 public:
  Oracle() {
    // The extended format: normal exponents -16382..16383 and subnormals down
    // to 2^-16445, in MPFR's convention of a significand in [0.5, 1).
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
    for (mpfr_ptr v : All()) mpfr_init2(v, 64);
  }
  ~Oracle() {
    for (mpfr_ptr v : All()) mpfr_clear(v);
  }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  // The count of pixel (x, r) of the picture `size` pixels wide: the rule
  // as it is written, step by step.
  int Count(int x, int r, const TDrawParam& p, int size = kPictureSize) {
    SetPitch(p.range, size);

    mpfr_set_si(t1_, x, MPFR_RNDN);
    Mul(t1_, t1_, pitch_);
    Set(t2_, p.kaisiR);
    Add(pr_, t1_, t2_);
    mpfr_set_si(t1_, r, MPFR_RNDN);
    Mul(t1_, t1_, pitch_);
    Set(t2_, p.kaisiI);
    Add(pi_, t1_, t2_);

    if (p.mandel) {
      mpfr_set_zero(zr_, 1);
      mpfr_set_zero(zi_, 1);
      mpfr_set(cr_, pr_, MPFR_RNDN);
      mpfr_set(ci_, pi_, MPFR_RNDN);
    } else {
      mpfr_set(zr_, pr_, MPFR_RNDN);
      mpfr_set(zi_, pi_, MPFR_RNDN);
      Set(cr_, p.kasanR);
      Set(ci_, p.kasanI);
    }
    for (int n = 1;;) {
      // new zr = ((zr * zr) - (zi * zi)) + cr; new zi = ((zr * zi) * 2) + ci
      Mul(t1_, zr_, zr_);
      Mul(t2_, zi_, zi_);
      Sub(t1_, t1_, t2_);
      Add(t1_, t1_, cr_);
      Mul(t2_, zr_, zi_);
      mpfr_mul_2ui(t2_, t2_, 1, MPFR_RNDN);
      Add(zi_, t2_, ci_);
      mpfr_set(zr_, t1_, MPFR_RNDN);
      ++n;
      if (n == 600) return 600;
      Mul(t1_, zr_, zr_);
      Mul(t2_, zi_, zi_);
      Add(m_, t1_, t2_);
      if (mpfr_nan_p(m_) || mpfr_cmp_si(m_, 4) > 0) return n;
    }
  }

  // The pitch of a picture `size` wide, as an extended value.
  Extended Pitch(Extended range, int size) {
    SetPitch(range, size);
    char* text = nullptr;
    mpfr_asprintf(&text, "%Ra", pitch_);  // exact: 64 bits in hexadecimal
    const Extended v = extlit::Parse(text);
    mpfr_free_str(text);
    return v;
  }

 private:
  // pitch_ = range x (the 64-bit value nearest to 1 / size); for 400 that
  // is the value nearest to 0.0025.
  void SetPitch(Extended range, int size) {
    Set(pitch_, range);
    if (size == kPictureSize) {
      mpfr_set_str(t1_, "0.0025", 10, MPFR_RNDN);
    } else {
      mpfr_set_ui(t1_, 1, MPFR_RNDN);
      mpfr_div_ui(t1_, t1_, static_cast<unsigned long>(size), MPFR_RNDN);
    }
    Mul(pitch_, pitch_, t1_);
  }
  std::vector<mpfr_ptr> All() { return {pitch_, pr_, pi_, zr_, zi_, cr_, ci_, t1_, t2_, m_}; }
  static void Set(mpfr_ptr d, Extended v) { ExtToMpfr(d, v); }
  static void Mul(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_mul(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  static void Add(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_add(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  static void Sub(mpfr_ptr d, mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_subnormalize(d, mpfr_sub(d, a, b, MPFR_RNDN), MPFR_RNDN);
  }
  mpfr_t pitch_, pr_, pi_, zr_, zi_, cr_, ci_, t1_, t2_, m_;
};

// The rows that OracleGrid computes: every `step`-th from 0, and the top one.
inline std::vector<int> SampledRows(int size, int step) {
  std::vector<int> rows;
  for (int r = 0; r < size; r += step) rows.push_back(r);
  if (rows.back() != size - 1) rows.push_back(size - 1);
  return rows;
}

// The oracle's grid of a view in a picture `size` wide, [x * size + r],
// computed on all cores: every cell of the rows SampledRows(size, rowStep),
// -1 in the others.
inline std::vector<int> OracleGrid(const TDrawParam& p, int size = kPictureSize, int rowStep = 1) {
  std::vector<int> grid(static_cast<std::size_t>(size) * size, -1);
  const std::vector<int> rows = SampledRows(size, rowStep);
  const unsigned n = mpfr_buildopt_tls_p() ? std::max(1u, std::thread::hardware_concurrency()) : 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      Oracle oracle;
      for (int x = static_cast<int>(t); x < size; x += static_cast<int>(n))
        for (const int r : rows) grid[static_cast<std::size_t>(x) * size + r] = oracle.Count(x, r, p, size);
    });
  }
  for (auto& th : threads) th.join();
  return grid;
}

}  // namespace oracle

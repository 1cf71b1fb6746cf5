// Small RAII helpers for the engine's MPFR code.
#pragma once

#include <stdint.h>  // before mpfr.h: declares mpfr_get_uj and mpfr_set_uj
#include <mpfr.h>

#include "engine/number/extended.h"

// The thread's MPFR exponent range set to that of the extended format
// (normal exponents -16382..16383, subnormals down to 2^-16445, in MPFR's
// convention of a significand in [0.5, 1)) for the scope's lifetime.
class ExtendedRangeScope {
 public:
  ExtendedRangeScope() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-16444);
    mpfr_set_emax(16384);
  }
  ~ExtendedRangeScope() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  ExtendedRangeScope(const ExtendedRangeScope&) = delete;
  ExtendedRangeScope& operator=(const ExtendedRangeScope&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

// An MPFR number of `prec` bits (64 by default, the extended format's
// significand) for the scope's lifetime.
class MpfrNumber {
 public:
  explicit MpfrNumber(mpfr_prec_t prec = 64) { mpfr_init2(v_, prec); }
  ~MpfrNumber() { mpfr_clear(v_); }
  MpfrNumber(const MpfrNumber&) = delete;
  MpfrNumber& operator=(const MpfrNumber&) = delete;
  mpfr_ptr get() { return v_; }
  mpfr_srcptr get() const { return v_; }
  operator mpfr_ptr() { return v_; }
  operator mpfr_srcptr() const { return v_; }

 private:
  mpfr_t v_;
};

// The extended value of `x`, which must be zero, infinite or a value that
// the extended format holds exactly (in its range and subnormalized, as
// ExtendedRangeScope and mpfr_subnormalize leave it); no rounding is done.
Extended ExtendedOfMpfr(mpfr_srcptr x);

// Sets `out` (precision at least 64) to the exact value of the finite `v`.
void ExtendedToMpfr(mpfr_ptr out, Extended v);

// Helpers for driving the window in tests and tools (offscreen platform).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGui/QRgb>
#include <cstdint>
#include <vector>

#include "engine/rule/escape.h"
#include "engine/number/extended.h"
#include "engine/pipeline/renderworker.h"
#include "ui/form1.h"

// True once a drawing has ended completely: the flag lowered by the worker,
// then the start caption and the enabled File menu handed over. (Right after
// a start the flag is raised; while a stopped drawing finishes its row the
// button still reads the stop caption.)
inline bool DrawingEnded() {
  return !drawing.load() && Form1->Button1->Caption() == kStartCaption && Form1->K1->Enabled();
}

// Runs the event loop (which carries out the worker's hand-offs) until
// `done` holds or `timeoutMs` has passed; returns `done`'s last value. It
// sleeps between events (a timer wakes it to look at the deadline), so that
// it takes no processor from the computing threads.
template <typename Pred>
bool ProcessEventsUntil(Pred done, int timeoutMs = 120000) {
  QDeadlineTimer deadline(timeoutMs);
  QTimer tick;
  tick.start(50);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// The counts of the current drawParam by the plain rule, [x * 400 + r].
inline std::vector<std::int32_t> ExpectedCounts() {
  SetExtendedPrecisionMode();
  const Extended pitch = PitchOf(drawParam.range);
  std::vector<std::int32_t> counts(kPictureSize * kPictureSize);
  for (int x = 0; x < kPictureSize; ++x)
    for (int r = 0; r < kPictureSize; ++r)
      counts[x * kPictureSize + r] = EscapeCount(x, r, pitch, drawParam);
  return counts;
}

// A pixel of the cleared picture.
inline bool Black(QRgb c) { return (c & 0xFFFFFFu) == 0; }

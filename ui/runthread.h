// The render worker's thread.
#pragma once

#include "engine/pipeline/renderworker.h"
#include "platform/thread.h"

class TRunThread : public TThread {
 public:
  // The worker's row pipeline starts here, a thread for each processor that
  // the process may use (they sleep until the first drawing); Start runs
  // Execute.
  TRunThread();
  // Halts the worker first if that has not been done: the loop uses the
  // members that go with the object.
  ~TRunThread() override;

  // Shutdown: sets the terminate flag, lowers drawing, cancels every pending
  // hand-off and the pipeline, wakes the worker and waits until Execute has
  // returned. Afterwards the worker paints no row and changes no control.
  // A second call does nothing more.
  void Halt();

 protected:
  // Normal priority, rowBitmap, then the drawing loop until terminated.
  void Execute() override;

 private:
  RenderWorker worker_;
};

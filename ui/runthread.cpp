#include "ui/runthread.h"

#include "engine/rule/escape.h"
#include "platform/processors.h"
#include "ui/drawing.h"
#include "ui/form1.h"

namespace {

// What the worker changes, reached through Form1; called on the
// user-interface thread only.
class Form1View : public WorkerView {
 public:
  void PaintRow(int r) override { ::PaintRow(r); }
  void PaintRowCounts(int r, const std::int32_t* counts) override { ::PaintRow(r, counts); }
  void SetButtonCaption(const std::string& caption) override { Form1->Button1->SetCaption(caption); }
  void SetFileMenuEnabled(bool enabled) override { Form1->K1->SetEnabled(enabled); }
};

Form1View form1View;

}  // namespace

TRunThread::TRunThread() : worker_(drawRequests, SyncHandOff(), form1View, DefaultThreadCount()) {}

TRunThread::~TRunThread() { Halt(); }

void TRunThread::Execute() {
  SetPriority(TThreadPriority::tpNormal);
  auto* bitmap = new TBitmap;
  bitmap->SetWidth(kPictureSize);
  bitmap->SetHeight(1);
  rowBitmap = bitmap;  // published to PaintRow by the first hand-off
  worker_.Run(TerminatedFlag());
}

void TRunThread::Halt() {
  Terminate();
  worker_.Halt();
  WaitFor();
}

// Deep views in sorapika-render: the options that give one, their checks,
// and the computation of its rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/deep/deepview.h"
#include "engine/drawparam.h"
#include "engine/rowpipeline.h"

// --centre RE IM, --width W, --max-count M as given.
struct DeepOptions {
  std::optional<std::string> centreRe, centreIm, width, maxCount;

  // A deep view was asked for.
  bool any() const { return centreRe || width || maxCount; }
};

// The option lines of --help.
extern const char* const kDeepHelp;

// The form of the values that the deep-view option `option` takes, or
// nothing for another text.
std::optional<std::string> DeepValueForm(std::string_view option);

// Takes the values of a deep-view option (`second` only for --centre, IM);
// the reason of a refusal naming the option and the accepted form, or
// nothing. Each option is taken once (the caller refuses repeats).
std::optional<std::string> TakeDeepOption(std::string_view option, const std::string& value,
                                          const std::string& second, DeepOptions& d);

// The reason to refuse options that do not make one deep view (--centre
// without --width or the other way round, --max-count alone), or nothing.
std::optional<std::string> DeepCombinationProblem(const DeepOptions& d);

// The deep view of the options: centre, width and M from them, the set kind
// and the Julia constant from `p` (the record after the panel's conversions).
DeepView MakeDeepView(const DeepOptions& d, const TDrawParam& p);

// The rows of one deep picture, computed by the row pipeline's threads.
class DeepRows {
 public:
  // Computes the reference orbit(s) of an n x n picture of `view`.
  DeepRows(const DeepView& view, int n) : picture_(std::make_shared<const DeepPicture>(view, n)) {}

  // The span function that the pipeline calls. After Stop it computes
  // nothing more (the counts of an abandoned span are left as they are), so
  // that an interrupted run does not wait for long spans of deep pixels.
  RowPipeline::SpanFunction Span() const;
  void Stop() { stop_->store(true); }
  std::int32_t maxCount() const { return static_cast<std::int32_t>(picture_->MaxCount()); }
  // Perturbation steps so far (for the progress line).
  std::uint64_t steps() const { return picture_->Statistics().steps; }
  const DeepPicture& picture() const { return *picture_; }

 private:
  std::shared_ptr<const DeepPicture> picture_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// Stops `rows` (when there are any) as it goes out of scope: declared after
// the row pipeline, it ends the deep spans before the pipeline waits for its
// threads.
struct DeepRowsStopper {
  DeepRows* rows;
  ~DeepRowsStopper() {
    if (rows) rows->Stop();
  }
};

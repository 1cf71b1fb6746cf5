#include "app/render_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/render_end.h"
#include "app/render_files.h"

Output::Output(std::string opt, std::string name, SaveCalls& calls)
    : option(std::move(opt)), path(std::move(name)), file(std::make_unique<OutputFile>(calls)) {}

std::string Output::Shown() const { return path == "-" ? "standard output" : path; }

void Output::ReportFailure() const {
  // An error of 0 means that there is no system reason to show, so a general text takes its place.
  const int err = file->error();
  std::fprintf(stderr, "sorapika-render: %s: %s\n", Shown().c_str(),
               err != 0 ? std::strerror(err) : "cannot be written");
}

void Output::Examine() {
  if (const int status = Check()) throw RunEnd{status};
}

int Output::Check() {
  const bool known = path == "-" ? file->ExamineDescriptor(STDOUT_FILENO) : file->Examine(path);
  if (!known) {
    ReportFailure();
    return 1;
  }
  if (file->terminal()) {
    PrintRefusal(option + " " + path + " is a terminal: name a file, or send standard output " +
                 "to a file or a pipe");
    return 2;
  }
  return 0;
}

bool Output::Commit() {
  if (file->Commit()) return true;
  ReportFailure();
  return false;
}

Outputs::Outputs(const Options& o) {
  if (o.bmp) bmp.emplace("--bmp", *o.bmp);
  if (o.png) png.emplace("--png", *o.png);
  if (o.counts) counts.emplace("--counts", *o.counts);
  // All are examined before any is opened, so a refusal of the last one leaves none of them open.
  for (auto* out : {&counts, &bmp, &png}) {
    if (*out) (*out)->Examine();
  }
  if (bmp && png && bmp->file->sequential()) {
    Refuse("--bmp " + bmp->path +
                    " can only be written in one pass, bottom row first, and --png is written top " +
                    "row first: name a regular file for one of them");
  }
}

int Outputs::Open(const sigset_t& endings) {
  int sig = 0;
  const auto interrupted = [&] {
    const timespec now{0, 0};
    // The zero timeout makes this a poll: with no signal pending it gives -1, turned into 0 so
    // that the wait goes on. A signal taken here is no longer pending, so Open has to report it.
    const int s = sigtimedwait(&endings, nullptr, &now);
    return s > 0 ? s : 0;
  };
  // Pipes first, so that no new file stands half made while a reader is
  // awaited.
  for (const bool direct : {true, false}) {
    for (auto* out : {&counts, &bmp, &png}) {
      if (!*out || (*out)->file->direct() != direct) continue;
      // SIGINT (2) is returned as -2; a failure, already printed by Output::Open, as 1. Outputs
      // opened before it are left to Discard.
      if (!(*out)->Open(interrupted, &sig)) return sig != 0 ? -sig : 1;
    }
  }
  return 0;
}

int Outputs::OpenWithWriters(const sigset_t& endings, int width, int height, unsigned threads,
                             std::unique_ptr<PictureRowWriter>& bmpWriter,
                             std::unique_ptr<PictureRowWriter>& pngWriter) {
  if (const int opened = Open(endings); opened != 0) return opened;
  if (bmp && !(bmpWriter = NewBmpRowWriter(bmp->device, width, height))) {
    bmp->ReportFailure();
    return 1;
  }
  if (png && !(pngWriter = NewRenderPngWriter(png->device, width, height, threads))) {
    png->ReportFailure();
    return 1;
  }
  return 0;
}

std::unique_ptr<PictureRowWriter> NewRenderPngWriter(QIODevice* device, int width, int height, unsigned threads) {
  constexpr int kPngLevel = 1;
  return NewParallelPngRowWriter(device, width, height, kPngLevel, std::min(4u, threads - 1));
}

void RefuseSameFiles(const Options& o) {
  std::vector<NamedFile> files;
  // "-" as an input is standard input, no file that an output could name.
  if (o.settings && *o.settings != "-") files.push_back({"--settings", *o.settings});
  if (o.view && *o.view != "-") files.push_back({"--view", *o.view});
  if (o.bmp) files.push_back({"--bmp", *o.bmp});
  if (o.png) files.push_back({"--png", *o.png});
  if (o.counts) files.push_back({"--counts", *o.counts});
  if (const auto problem = SameFileProblem(files)) Refuse(*problem);
}

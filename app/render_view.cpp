#include "app/render_view.h"

#include <string>

int RenderView(const ViewText& view, const Options& o,
               const std::function<int(const TSettingRec&, const Options&)>& drawRecord) {
  switch (view.arithmetic) {
    case ViewArithmetic::kExtended:
      return drawRecord(view.rec, o);
    case ViewArithmetic::kExact:
      return RenderExactView(view, o, drawRecord);
  }
  return 2;
}

int RenderExactView(const ViewText& view, const Options& o,
                    const std::function<int(const TSettingRec&, const Options&)>& drawRecord) {
  Options deep = o;
  deep.deep.centreRe = view.exact.centreRe;
  deep.deep.centreIm = view.exact.centreIm;
  deep.deep.width = view.exact.width;
  deep.deep.maxCount = std::to_string(view.exact.maxCount);
  return drawRecord(view.rec, deep);
}

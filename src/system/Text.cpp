#include "Text.h"

TText TText::Verbatim(std::string text) {
  TText verbatim;
  verbatim.source_ = std::move(text);
  verbatim.verbatim_ = true;
  return verbatim;
}

TText TText::Number(long long number) {
  return Verbatim(std::to_string(number));
}

std::string TText::English() const {
  if (verbatim_) return source_;
  std::vector<std::string> filled;
  filled.reserve(args_.size());
  for (const TText& arg : args_) filled.push_back(arg.English());
  return FillPlaces(source_, filled);
}

bool TText::Shows(std::string_view verbatim) const {
  if (verbatim_) return source_ == verbatim;
  for (const TText& arg : args_) {
    if (arg.Shows(verbatim)) return true;
  }
  return false;
}

#include "FailureText.h"

#include <vector>

#include <QCoreApplication>

QString ShownText(const TText& text) {
  if (text.IsVerbatim()) return QString::fromStdString(text.Source());
  std::vector<QString> args;
  args.reserve(text.Args().size());
  for (const TText& arg : text.Args()) args.push_back(ShownText(arg));
  // Filled in one pass, so that a path holding "%2" is never taken for a place.
  return FillPlaces(QCoreApplication::translate("Failure", text.Source().c_str()), args);
}

// A text for the user, kept so that the window can show it in the user's language: a source text
// of ours with places %1 to %9, and the arguments that fill them. An argument is either shown as
// it stands in every language (a path, a number, the system's own words, which glibc translates
// itself) or another such text (a reason inside a message). English() fills the places with the
// sources themselves, which are the English texts.
//
// Every source is written inside QT_TRANSLATE_NOOP("Failure", ...) where it is made, so that Qt's
// lupdate finds it under that context; the window looks it up with
// QCoreApplication::translate("Failure", source). Without Qt the macro is the text itself, as
// Qt's own is, so the engine links no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

class TText {
 public:
  TText() = default;
  // A text of ours: the source as QT_TRANSLATE_NOOP("Failure", ...) gives it, and what fills its
  // places, %1 first.
  TText(const char* source, std::vector<TText> args = {})
      : source_(source), args_(std::move(args)) {}
  // A text shown as it stands in every language.
  static TText Verbatim(std::string text);
  static TText Number(long long number);

  bool IsVerbatim() const { return verbatim_; }
  // The source of a text of ours, or a verbatim text itself.
  const std::string& Source() const { return source_; }
  const std::vector<TText>& Args() const { return args_; }
  bool Empty() const { return source_.empty() && args_.empty(); }

  std::string English() const;
  // Whether the text shows this verbatim argument anywhere, inside a reason included.
  bool Shows(std::string_view verbatim) const;

 private:
  std::string source_;
  std::vector<TText> args_;
  bool verbatim_ = false;
};

// A source with its places %1 to %9 filled from args; a % not followed by the number of an
// argument stays as it is. The filled texts are not looked at again, so a path holding "%2" is
// shown as it is.
template <class String>
String FillPlaces(const String& source, const std::vector<String>& args) {
  // A character's code, for std::string's char and Qt's QChar alike.
  const auto code = [](auto c) -> unsigned {
    if constexpr (std::is_same_v<decltype(c), char>) {
      return static_cast<unsigned char>(c);
    } else {
      return c.unicode();
    }
  };
  const auto size = static_cast<std::size_t>(source.size());
  String filled;
  for (std::size_t i = 0; i < size; ++i) {
    const auto at = static_cast<decltype(source.size())>(i);
    if (code(source[at]) == '%' && i + 1 < size) {
      const unsigned digit = code(source[at + 1]);
      if (digit >= '1' && digit <= '9' && digit - '1' < args.size()) {
        filled += args[digit - '1'];
        ++i;
        continue;
      }
    }
    filled += source[at];
  }
  return filled;
}

#include "Heif.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <libheif/heif.h>

#include "ColorProfile.h"
#include "OpenedLibrary.h"

namespace {

// libheif is opened the first time a picture is read or written as HEIF: it brings in x265,
// libde265 and the AV1 codecs, which cost milliseconds at every start of a program most of whose
// runs never see a HEIC. Its name is the library's SONAME, found when the program is built.
struct THeifLibrary {
  decltype(&::heif_init) heif_init = nullptr;
  decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
  decltype(&::heif_context_free) heif_context_free = nullptr;
  decltype(&::heif_context_read_from_memory_without_copy)
      heif_context_read_from_memory_without_copy = nullptr;
  // Missing from old versions; the limits of our own then stand alone.
  decltype(&::heif_context_set_maximum_image_size_limit) heif_context_set_maximum_image_size_limit =
      nullptr;
  decltype(&::heif_context_set_max_decoding_threads) heif_context_set_max_decoding_threads =
      nullptr;
  decltype(&::heif_context_get_primary_image_ID) heif_context_get_primary_image_ID = nullptr;
  decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle =
      nullptr;
  decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
  decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
  decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
  decltype(&::heif_image_handle_has_alpha_channel) heif_image_handle_has_alpha_channel = nullptr;
  decltype(&::heif_image_handle_is_premultiplied_alpha) heif_image_handle_is_premultiplied_alpha =
      nullptr;
  decltype(&::heif_image_handle_get_luma_bits_per_pixel) heif_image_handle_get_luma_bits_per_pixel =
      nullptr;
  decltype(&::heif_image_handle_get_number_of_thumbnails)
      heif_image_handle_get_number_of_thumbnails = nullptr;
  decltype(&::heif_image_handle_get_list_of_thumbnail_IDs)
      heif_image_handle_get_list_of_thumbnail_IDs = nullptr;
  decltype(&::heif_image_handle_get_thumbnail) heif_image_handle_get_thumbnail = nullptr;
  decltype(&::heif_image_handle_get_color_profile_type) heif_image_handle_get_color_profile_type =
      nullptr;
  decltype(&::heif_image_handle_get_raw_color_profile_size)
      heif_image_handle_get_raw_color_profile_size = nullptr;
  decltype(&::heif_image_handle_get_raw_color_profile) heif_image_handle_get_raw_color_profile =
      nullptr;
  decltype(&::heif_image_handle_get_nclx_color_profile) heif_image_handle_get_nclx_color_profile =
      nullptr;
  decltype(&::heif_nclx_color_profile_alloc) heif_nclx_color_profile_alloc = nullptr;
  decltype(&::heif_nclx_color_profile_free) heif_nclx_color_profile_free = nullptr;
  decltype(&::heif_decoding_options_alloc) heif_decoding_options_alloc = nullptr;
  decltype(&::heif_decoding_options_free) heif_decoding_options_free = nullptr;
  decltype(&::heif_decode_image) heif_decode_image = nullptr;
  decltype(&::heif_image_get_chroma_format) heif_image_get_chroma_format = nullptr;
  decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
  decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
  decltype(&::heif_image_get_bits_per_pixel_range) heif_image_get_bits_per_pixel_range = nullptr;
  decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
  decltype(&::heif_image_get_decoding_warnings) heif_image_get_decoding_warnings = nullptr;
  decltype(&::heif_image_release) heif_image_release = nullptr;
  decltype(&::heif_image_create) heif_image_create = nullptr;
  decltype(&::heif_image_add_plane) heif_image_add_plane = nullptr;
  decltype(&::heif_image_get_plane) heif_image_get_plane = nullptr;
  decltype(&::heif_image_set_nclx_color_profile) heif_image_set_nclx_color_profile = nullptr;
  decltype(&::heif_context_get_encoder_for_format) heif_context_get_encoder_for_format = nullptr;
  decltype(&::heif_encoder_release) heif_encoder_release = nullptr;
  decltype(&::heif_encoder_set_lossy_quality) heif_encoder_set_lossy_quality = nullptr;
  decltype(&::heif_encoder_set_parameter) heif_encoder_set_parameter = nullptr;
  decltype(&::heif_encoding_options_alloc) heif_encoding_options_alloc = nullptr;
  decltype(&::heif_encoding_options_free) heif_encoding_options_free = nullptr;
  decltype(&::heif_context_encode_image) heif_context_encode_image = nullptr;
  decltype(&::heif_context_write) heif_context_write = nullptr;
  std::string failure;  // why it could not be opened; empty when it was
};

const THeifLibrary& OpenHeif() {
  static const THeifLibrary library = [] {
    THeifLibrary opened;
    TOpenedLibrary opener(THUMBWELL_HEIF_SONAME);
    opener.Take(opened.heif_init, "heif_init");
    opener.Take(opened.heif_context_alloc, "heif_context_alloc");
    opener.Take(opened.heif_context_free, "heif_context_free");
    opener.Take(opened.heif_context_read_from_memory_without_copy,
                "heif_context_read_from_memory_without_copy");
    opener.Take(opened.heif_context_set_maximum_image_size_limit,
                "heif_context_set_maximum_image_size_limit", false);
    opener.Take(opened.heif_context_set_max_decoding_threads,
                "heif_context_set_max_decoding_threads", false);
    opener.Take(opened.heif_context_get_primary_image_ID, "heif_context_get_primary_image_ID");
    opener.Take(opened.heif_context_get_primary_image_handle,
                "heif_context_get_primary_image_handle");
    opener.Take(opened.heif_image_handle_release, "heif_image_handle_release");
    opener.Take(opened.heif_image_handle_get_width, "heif_image_handle_get_width");
    opener.Take(opened.heif_image_handle_get_height, "heif_image_handle_get_height");
    opener.Take(opened.heif_image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
    opener.Take(opened.heif_image_handle_is_premultiplied_alpha,
                "heif_image_handle_is_premultiplied_alpha");
    opener.Take(opened.heif_image_handle_get_luma_bits_per_pixel,
                "heif_image_handle_get_luma_bits_per_pixel");
    opener.Take(opened.heif_image_handle_get_number_of_thumbnails,
                "heif_image_handle_get_number_of_thumbnails");
    opener.Take(opened.heif_image_handle_get_list_of_thumbnail_IDs,
                "heif_image_handle_get_list_of_thumbnail_IDs");
    opener.Take(opened.heif_image_handle_get_thumbnail, "heif_image_handle_get_thumbnail");
    opener.Take(opened.heif_image_handle_get_color_profile_type,
                "heif_image_handle_get_color_profile_type");
    opener.Take(opened.heif_image_handle_get_raw_color_profile_size,
                "heif_image_handle_get_raw_color_profile_size");
    opener.Take(opened.heif_image_handle_get_raw_color_profile,
                "heif_image_handle_get_raw_color_profile");
    opener.Take(opened.heif_image_handle_get_nclx_color_profile,
                "heif_image_handle_get_nclx_color_profile");
    opener.Take(opened.heif_nclx_color_profile_alloc, "heif_nclx_color_profile_alloc");
    opener.Take(opened.heif_nclx_color_profile_free, "heif_nclx_color_profile_free");
    opener.Take(opened.heif_decoding_options_alloc, "heif_decoding_options_alloc");
    opener.Take(opened.heif_decoding_options_free, "heif_decoding_options_free");
    opener.Take(opened.heif_decode_image, "heif_decode_image");
    opener.Take(opened.heif_image_get_chroma_format, "heif_image_get_chroma_format");
    opener.Take(opened.heif_image_get_width, "heif_image_get_width");
    opener.Take(opened.heif_image_get_height, "heif_image_get_height");
    opener.Take(opened.heif_image_get_bits_per_pixel_range, "heif_image_get_bits_per_pixel_range");
    opener.Take(opened.heif_image_get_plane_readonly, "heif_image_get_plane_readonly");
    opener.Take(opened.heif_image_get_decoding_warnings, "heif_image_get_decoding_warnings");
    opener.Take(opened.heif_image_release, "heif_image_release");
    opener.Take(opened.heif_image_create, "heif_image_create");
    opener.Take(opened.heif_image_add_plane, "heif_image_add_plane");
    opener.Take(opened.heif_image_get_plane, "heif_image_get_plane");
    opener.Take(opened.heif_image_set_nclx_color_profile, "heif_image_set_nclx_color_profile");
    opener.Take(opened.heif_context_get_encoder_for_format, "heif_context_get_encoder_for_format");
    opener.Take(opened.heif_encoder_release, "heif_encoder_release");
    opener.Take(opened.heif_encoder_set_lossy_quality, "heif_encoder_set_lossy_quality");
    opener.Take(opened.heif_encoder_set_parameter, "heif_encoder_set_parameter");
    opener.Take(opened.heif_encoding_options_alloc, "heif_encoding_options_alloc");
    opener.Take(opened.heif_encoding_options_free, "heif_encoding_options_free");
    opener.Take(opened.heif_context_encode_image, "heif_context_encode_image");
    opener.Take(opened.heif_context_write, "heif_context_write");
    opened.failure = opener.Failure();
    // Once for the process, never undone: the codecs it registers are used until the end.
    if (opened.failure.empty()) opened.heif_init(nullptr);
    return opened;
  }();
  return library;
}

constexpr const char* kNotOpened =
    QT_TRANSLATE_NOOP("Failure", "The HEIF library could not be opened: %1");

// The library, or "The HEIF library could not be opened: <why>".
const THeifLibrary& Heif() {
  const THeifLibrary& library = OpenHeif();
  if (!library.failure.empty()) {
    throw Exception(TText(kNotOpened, {TText::Verbatim(library.failure)}));
  }
  return library;
}

// Owners of libheif's objects, made only once the library is open.
struct TContextFree {
  void operator()(heif_context* context) const { OpenHeif().heif_context_free(context); }
};
struct THandleFree {
  void operator()(heif_image_handle* handle) const { OpenHeif().heif_image_handle_release(handle); }
};
struct TImageFree {
  void operator()(heif_image* image) const { OpenHeif().heif_image_release(image); }
};
struct TEncoderFree {
  void operator()(heif_encoder* encoder) const { OpenHeif().heif_encoder_release(encoder); }
};
struct TNclxFree {
  void operator()(heif_color_profile_nclx* nclx) const {
    OpenHeif().heif_nclx_color_profile_free(nclx);
  }
};
struct TEncodingOptionsFree {
  void operator()(heif_encoding_options* options) const {
    OpenHeif().heif_encoding_options_free(options);
  }
};
struct TDecodingOptionsFree {
  void operator()(heif_decoding_options* options) const {
    OpenHeif().heif_decoding_options_free(options);
  }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleFree>;
using THeifImage = std::unique_ptr<heif_image, TImageFree>;
using TNclx = std::unique_ptr<heif_color_profile_nclx, TNclxFree>;

bool Failed(const heif_error& error) {
  return error.code != heif_error_Ok;
}

// libheif's reason for a file it cannot read: past its own limits, or damaged.
[[noreturn]] void RaiseRead(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error &&
      error.subcode != heif_suberror_Security_limit_exceeded) {
    RaiseOutOfResources();
  }
  RaiseDamaged(TImageFormat::Heif, error.message != nullptr ? error.message : "");
}

// ---- The few boxes of the file read here rather than by libheif ----

constexpr uint32_t FourCc(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(name[2])} << 8 | uint32_t{static_cast<uint8_t>(name[3])};
}

// count (0 to 8) big-endian bytes at the start of bytes, which holds them.
uint64_t ReadBig(std::span<const uint8_t> bytes, std::size_t count) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// Reads big-endian fields one after another; once a field runs past the end, Good() is false
// for good and every field reads 0.
class TFields {
 public:
  explicit TFields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Take(std::size_t count) {
    if (!good_ || count > bytes_.size() - at_) {
      good_ = false;
      return 0;
    }
    const uint64_t value = ReadBig(bytes_.subspan(at_), count);
    at_ += count;
    return value;
  }
  std::span<const uint8_t> Rest() const { return good_ ? bytes_.subspan(at_) : bytes_.last(0); }
  bool Good() const { return good_; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
  bool good_ = true;
};

// The body of the first box of type among the boxes laid one after another in bytes; nullopt when
// there is none before one whose size does not fit.
std::optional<std::span<const uint8_t>> FindBox(std::span<const uint8_t> bytes, uint32_t type) {
  while (bytes.size() >= 8) {
    uint64_t size = ReadBig(bytes, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() < 16) return std::nullopt;
      size = ReadBig(bytes.subspan(8), 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size();  // to the end of what holds it
    }
    if (size < header || size > bytes.size()) return std::nullopt;
    const std::span<const uint8_t> box = bytes.first(static_cast<std::size_t>(size));
    if (ReadBig(bytes.subspan(4), 4) == type) return box.subspan(header);
    bytes = bytes.subspan(box.size());
  }
  return std::nullopt;
}

// Calls each(id, type) for every item entry of 'iinf' that can be read, in order.
void ForEachItem(std::span<const uint8_t> iinf,
                 const std::function<void(uint64_t id, uint32_t type)>& each) {
  TFields fields(iinf);
  const uint64_t version = fields.Take(1);
  fields.Take(3);
  fields.Take(version == 0 ? 2 : 4);  // the count, which the boxes themselves tell
  std::span<const uint8_t> entries = fields.Rest();
  while (const auto infe = FindBox(entries, FourCc("infe"))) {
    TFields entry(*infe);
    const uint64_t entryVersion = entry.Take(1);
    entry.Take(3);
    if (entryVersion >= 2) {
      const uint64_t entryId = entry.Take(entryVersion == 2 ? 2 : 4);
      entry.Take(2);  // protection index
      const uint64_t type = entry.Take(4);
      if (entry.Good()) each(entryId, static_cast<uint32_t>(type));
    }
    // On past this entry: its body ends where the next box starts.
    entries =
        entries.subspan(static_cast<std::size_t>(infe->data() + infe->size() - entries.data()));
  }
}

// The type of an item, from its entry in 'iinf'; 0 when it has none that can be read.
uint32_t ItemType(std::span<const uint8_t> iinf, heif_item_id id) {
  uint32_t found = 0;
  ForEachItem(iinf, [&](uint64_t entryId, uint32_t type) {
    if (found == 0 && entryId == id) found = type;
  });
  return found;
}

// One extent of an item's data, as 'iloc' gives it.
struct TExtent {
  uint64_t Item = 0;
  uint64_t Method = 0;     // 0: in the file; 1: in the 'idat' box of meta; other: elsewhere
  uint64_t Start = 0;      // base offset and extent offset together
  uint64_t Length = 0;     // 0: to the end of where it lies
  bool Overflows = false;  // the base and the offset add past 64 bits
};

// Calls each(extent) for every extent 'iloc' lists, in order, until it returns false; false when
// 'iloc' cannot be read whole.
bool ForEachExtent(std::span<const uint8_t> iloc, const std::function<bool(const TExtent&)>& each) {
  TFields fields(iloc);
  const uint64_t version = fields.Take(1);
  fields.Take(3);
  const uint64_t sizes = fields.Take(2);
  const std::size_t offsetSize = (sizes >> 12) & 15;
  const std::size_t lengthSize = (sizes >> 8) & 15;
  const std::size_t baseSize = (sizes >> 4) & 15;
  const std::size_t indexSize = version == 0 ? 0 : (sizes & 15);
  const uint64_t count = fields.Take(version < 2 ? 2 : 4);
  for (uint64_t item = 0; item < count && fields.Good(); ++item) {
    TExtent extent;
    extent.Item = fields.Take(version < 2 ? 2 : 4);
    extent.Method = version == 0 ? 0 : (fields.Take(2) & 15);
    fields.Take(2);  // data reference
    const uint64_t base = fields.Take(baseSize);
    const uint64_t extents = fields.Take(2);
    for (uint64_t e = 0; e < extents && fields.Good(); ++e) {
      fields.Take(indexSize);
      const uint64_t offset = fields.Take(offsetSize);
      extent.Length = fields.Take(lengthSize);
      extent.Start = base + offset;
      extent.Overflows = extent.Start < base;
      if (fields.Good() && !each(extent)) return true;
    }
  }
  return fields.Good();
}

// Where an extent's bytes lie: the file, or meta's 'idat'; nullopt for elsewhere.
std::optional<std::span<const uint8_t>> ExtentSource(std::span<const uint8_t> file,
                                                     std::span<const uint8_t> meta,
                                                     const TExtent& extent) {
  if (extent.Method == 0) return file;
  if (extent.Method == 1) return FindBox(meta, FourCc("idat")).value_or(std::span<const uint8_t>{});
  return std::nullopt;
}

// The first bytes of an item's data (up to wanted), through its extents in 'iloc': in the file,
// or in the 'idat' box of meta. Empty when they cannot be found.
std::vector<uint8_t> ItemData(std::span<const uint8_t> file, std::span<const uint8_t> meta,
                              std::span<const uint8_t> iloc, heif_item_id id, std::size_t wanted) {
  std::vector<uint8_t> data;
  bool found = true;
  const bool whole = ForEachExtent(iloc, [&](const TExtent& extent) {
    if (extent.Item != id || data.size() >= wanted) return true;
    const std::optional<std::span<const uint8_t>> source = ExtentSource(file, meta, extent);
    if (!source || extent.Overflows || extent.Start > source->size()) {
      found = false;
      return false;
    }
    const uint64_t available = source->size() - extent.Start;
    const uint64_t take = std::min<uint64_t>(
        {extent.Length == 0 ? available : extent.Length, available, wanted - data.size()});
    const auto from = source->begin() + static_cast<std::ptrdiff_t>(extent.Start);
    data.insert(data.end(), from, from + static_cast<std::ptrdiff_t>(take));
    return true;
  });
  return whole && found ? data : std::vector<uint8_t>{};
}

// Raises when an item's data, as 'iloc' gives it, runs past the end of where it lies. libheif
// 1.15 sizes its buffer for an item's data by what 'iloc' says before it reads, so a file of a
// kilobyte that claims an extent of gigabytes makes it allocate them.
void CheckExtentsFit(std::span<const uint8_t> file) {
  const auto meta = FindBox(file, FourCc("meta"));
  if (!meta || meta->size() < 4) return;  // libheif refuses the file itself
  const std::span<const uint8_t> boxes = meta->subspan(4);
  const auto iloc = FindBox(boxes, FourCc("iloc"));
  if (!iloc) return;
  bool fits = true;
  ForEachExtent(*iloc, [&](const TExtent& extent) {
    const std::optional<std::span<const uint8_t>> source = ExtentSource(file, boxes, extent);
    if (!source) return true;  // data elsewhere, which libheif does not read
    fits = !extent.Overflows && extent.Start <= source->size() &&
           extent.Length <= source->size() - extent.Start;
    return fits;
  });
  if (!fits) RaiseDamaged(TImageFormat::Heif, "an item's data runs past the end of the file");
}

struct TCanvasSize {
  int64_t Width = 0;
  int64_t Height = 0;
};

// The size a grid or overlay item declares for the picture its tiles make; nullopt when the item
// is neither. libheif allocates the picture of that size when it decodes the item, without
// comparing it with the size the item's properties declare (which is all it reports beforehand),
// so a few bytes could make it allocate gigabytes. Raises for a size that cannot be read.
std::optional<TCanvasSize> CanvasSize(std::span<const uint8_t> file, heif_item_id id) {
  const auto meta = FindBox(file, FourCc("meta"));
  if (!meta || meta->size() < 4) return std::nullopt;
  const std::span<const uint8_t> boxes = meta->subspan(4);
  const auto iinf = FindBox(boxes, FourCc("iinf"));
  const uint32_t type = iinf ? ItemType(*iinf, id) : 0;
  if (type != FourCc("grid") && type != FourCc("iovl")) return std::nullopt;
  const auto iloc = FindBox(boxes, FourCc("iloc"));
  const std::vector<uint8_t> data =
      iloc ? ItemData(file, boxes, *iloc, id, 18) : std::vector<uint8_t>{};
  TFields fields(data);
  fields.Take(1);  // version
  const std::size_t fieldSize = (fields.Take(1) & 1) != 0 ? 4 : 2;
  // A grid's rows and columns of tiles; an overlay's fill colour.
  fields.Take(type == FourCc("grid") ? 2 : 8);
  TCanvasSize size;
  size.Width = static_cast<int64_t>(fields.Take(fieldSize));
  size.Height = static_cast<int64_t>(fields.Take(fieldSize));
  if (!fields.Good())
    RaiseDamaged(TImageFormat::Heif, "the size of the picture its tiles make cannot be read");
  return size;
}

// The sizes every grid and overlay item of the file declares for the picture its tiles make.
// libheif decodes the items a grid or overlay is made of as it decodes it, and one of those may be
// a grid or overlay itself, whose picture it allocates too.
std::vector<TCanvasSize> DerivedCanvasSizes(std::span<const uint8_t> file) {
  std::vector<TCanvasSize> sizes;
  const auto meta = FindBox(file, FourCc("meta"));
  if (!meta || meta->size() < 4) return sizes;
  const auto iinf = FindBox(meta->subspan(4), FourCc("iinf"));
  if (!iinf) return sizes;
  std::vector<uint64_t> derived;
  ForEachItem(*iinf, [&](uint64_t id, uint32_t type) {
    if (type == FourCc("grid") || type == FourCc("iovl")) derived.push_back(id);
  });
  for (const uint64_t id : derived) {
    if (const std::optional<TCanvasSize> size = CanvasSize(file, static_cast<heif_item_id>(id))) {
      sizes.push_back(*size);
    }
  }
  return sizes;
}

// ---- The reader ----

// What one image of the file decodes to: its handle, and its size after its rotation and mirror.
struct TImageChoice {
  heif_image_handle* Handle = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  // The pixels its decode holds: for a grid or overlay, the larger of its size and the size it
  // declares for the picture its tiles make, which the decode allocates before any mismatch shows.
  uint64_t HeldPixels = 0;
};

// Rows are converted and handed over this many at a time.
constexpr int32_t kBandRows = 64;

bool IsGrayProfile(std::span<const uint8_t> icc) {
  return icc.size() >= 20 && ReadBig(icc.subspan(16), 4) == FourCc("GRAY");
}

// The rows of a picture whose samples carry premultiplied alpha, made straight for LayOnMatte.
void Unpremultiply(uint8_t* bgra, int32_t count) {
  for (int32_t x = 0; x < count; ++x, bgra += 4) {
    const uint32_t alpha = bgra[3];
    for (int c = 0; c < 3; ++c) {
      bgra[c] =
          alpha == 0
              ? 0
              : static_cast<uint8_t>(std::min<uint32_t>(255, (bgra[c] * 255u + alpha / 2) / alpha));
    }
  }
}

class THeifReader : public TPictureReader {
 public:
  THeifReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits);

  void ChooseSize(int32_t targetEdge) override;
  int32_t Width() const override { return chosen_.Width; }
  int32_t Height() const override { return chosen_.Height; }
  uint64_t DecodeMemory() const override;
  void Decode(TRowSink& sink) override;

 private:
  void ReadProfile();
  std::optional<TImageChoice> Thumbnail(heif_item_id id);

  std::span<const uint8_t> bytes_;
  TContext context_;
  THandle primaryHandle_;
  std::vector<THandle> thumbnails_;
  TImageChoice primary_;
  TImageChoice chosen_;
};

THeifReader::THeifReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits)
    : bytes_(bytes) {
  const THeifLibrary& heif = Heif();
  header_.Format = TImageFormat::Heif;
  context_.reset(heif.heif_context_alloc());
  if (!context_) RaiseOutOfResources();
  if (heif.heif_context_set_maximum_image_size_limit != nullptr) {
    // A side past which no picture within our own pixel cap can go; the cap itself, and what the
    // file's size allows, are checked below before anything is decoded.
    const uint64_t side =
        std::min<uint64_t>(limits.MaxDeclaredPixels + 1, uint64_t{std::numeric_limits<int>::max()});
    heif.heif_context_set_maximum_image_size_limit(context_.get(), static_cast<int>(side));
  }
  // A grid's tiles decoded on this thread: the batch already runs a file on every core.
  if (heif.heif_context_set_max_decoding_threads != nullptr) {
    heif.heif_context_set_max_decoding_threads(context_.get(), 0);
  }
  CheckExtentsFit(bytes);
  if (const heif_error error = heif.heif_context_read_from_memory_without_copy(
          context_.get(), bytes.data(), bytes.size(), nullptr);
      Failed(error)) {
    RaiseRead(error);
  }
  heif_item_id primaryId = 0;
  heif_image_handle* handle = nullptr;
  if (const heif_error error = heif.heif_context_get_primary_image_ID(context_.get(), &primaryId);
      Failed(error)) {
    RaiseRead(error);
  }
  if (const heif_error error = heif.heif_context_get_primary_image_handle(context_.get(), &handle);
      Failed(error)) {
    RaiseRead(error);
  }
  primaryHandle_.reset(handle);
  // The size after the rotation and mirror boxes, which libheif applies as it decodes.
  primary_.Handle = handle;
  primary_.Width = heif.heif_image_handle_get_width(handle);
  primary_.Height = heif.heif_image_handle_get_height(handle);
  primary_.HeldPixels =
      static_cast<uint64_t>(primary_.Width) * static_cast<uint64_t>(primary_.Height);
  header_.Width = primary_.Width;
  header_.Height = primary_.Height;
  CheckDeclaredSize(TImageFormat::Heif, primary_.Width, primary_.Height, bytes.size(), limits,
                    true);
  if (const std::optional<TCanvasSize> canvas = CanvasSize(bytes, primaryId)) {
    CheckDeclaredSize(TImageFormat::Heif, canvas->Width, canvas->Height, bytes.size(), limits,
                      true);
    primary_.HeldPixels = std::max(primary_.HeldPixels, static_cast<uint64_t>(canvas->Width) *
                                                            static_cast<uint64_t>(canvas->Height));
  }
  // Every other grid or overlay may be decoded on the way, and held beside the primary's picture:
  // each is held to the caps, and all of them to the memory a decode may hold (DecodeMemory).
  uint64_t derivedPixels = 0;
  for (const TCanvasSize& canvas : DerivedCanvasSizes(bytes)) {
    CheckDeclaredSize(TImageFormat::Heif, canvas.Width, canvas.Height, bytes.size(), limits, true);
    derivedPixels += static_cast<uint64_t>(canvas.Width) * static_cast<uint64_t>(canvas.Height);
  }
  primary_.HeldPixels += derivedPixels;
  chosen_ = primary_;
  CheckDecodeMemory(DecodeMemory(), limits);
  ReadProfile();
}

void THeifReader::ReadProfile() {
  const THeifLibrary& heif = OpenHeif();
  heif_image_handle* handle = primary_.Handle;
  switch (heif.heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      std::vector<uint8_t> icc(heif.heif_image_handle_get_raw_color_profile_size(handle));
      if (icc.empty()) return;
      if (const heif_error error = heif.heif_image_handle_get_raw_color_profile(handle, icc.data());
          Failed(error)) {
        RaiseRead(error);
      }
      header_.Gray = IsGrayProfile(icc);
      header_.ColorProfile = std::move(icc);
      return;
    }
    case heif_color_profile_type_nclx: {
      // The matrix is libheif's to use as it turns YCbCr into RGB; the rows are then in the space
      // the primaries and transfer name.
      heif_color_profile_nclx* nclx = nullptr;
      const heif_error error = heif.heif_image_handle_get_nclx_color_profile(handle, &nclx);
      // Owned first: libheif hands the profile over even when it says its values are wrong.
      const TNclx owned(nclx);
      if (Failed(error) || nclx == nullptr) RaiseRead(error);
      header_.ColorProfile =
          ProfileForCodePoints(static_cast<uint16_t>(nclx->color_primaries),
                               static_cast<uint16_t>(nclx->transfer_characteristics));
      return;
    }
    case heif_color_profile_type_not_present:
      return;
  }
}

uint64_t THeifReader::DecodeMemory() const {
  const THeifLibrary& heif = OpenHeif();
  const int depth = heif.heif_image_handle_get_luma_bits_per_pixel(chosen_.Handle);
  const bool alpha = heif.heif_image_handle_has_alpha_channel(chosen_.Handle) != 0;
  const uint64_t pixels = chosen_.HeldPixels;
  const uint64_t channels = alpha ? 4 : 3;
  // The planes as 4:4:4 at most, twice (the codec's own picture and libheif's copy, or the copy a
  // rotation makes), then the interleaved RGB(A) that libheif converts them to, and our band.
  const uint64_t planes = pixels * channels * (depth > 8 ? 2 : 1);
  const uint64_t band = static_cast<uint64_t>(chosen_.Width) * (channels + 3) * kBandRows;
  return 2 * planes + pixels * channels + band;
}

std::optional<TImageChoice> THeifReader::Thumbnail(heif_item_id id) {
  const THeifLibrary& heif = OpenHeif();
  heif_image_handle* handle = nullptr;
  if (const heif_error error = heif.heif_image_handle_get_thumbnail(primary_.Handle, id, &handle);
      Failed(error)) {
    RaiseRead(error);
  }
  thumbnails_.emplace_back(handle);
  TImageChoice choice;
  choice.Handle = handle;
  choice.Width = heif.heif_image_handle_get_width(handle);
  choice.Height = heif.heif_image_handle_get_height(handle);
  if (choice.Width <= 0 || choice.Height <= 0) return std::nullopt;
  choice.HeldPixels = static_cast<uint64_t>(choice.Width) * static_cast<uint64_t>(choice.Height);
  // A thumbnail whose tiles declare another size than itself is not worth the risk.
  if (const std::optional<TCanvasSize> canvas = CanvasSize(bytes_, id);
      canvas &&
      !(std::min(canvas->Width, canvas->Height) == std::min(choice.Width, choice.Height) &&
        std::max(canvas->Width, canvas->Height) == std::max(choice.Width, choice.Height))) {
    return std::nullopt;
  }
  return choice;
}

void THeifReader::ChooseSize(int32_t targetEdge) {
  ChooseDecodeScale(primary_.Width, primary_.Height, targetEdge);
  chosen_ = primary_;
  thumbnails_.clear();
  if (targetEdge <= 0) return;
  const THeifLibrary& heif = OpenHeif();
  const int count = heif.heif_image_handle_get_number_of_thumbnails(primary_.Handle);
  if (count <= 0) return;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  ids.resize(static_cast<std::size_t>(std::max(
      0, heif.heif_image_handle_get_list_of_thumbnail_IDs(primary_.Handle, ids.data(), count))));
  const int64_t primaryWidth = primary_.Width;
  const int64_t primaryHeight = primary_.Height;
  for (const heif_item_id id : ids) {
    const std::optional<TImageChoice> thumbnail = Thumbnail(id);
    if (!thumbnail) continue;
    const int64_t width = thumbnail->Width;
    const int64_t height = thumbnail->Height;
    // As large as the thumbnail needs, smaller than the picture, and of its proportions within
    // the pixel that scaling rounds away (a thumbnail of another crop or turn would show a
    // different picture).
    const bool fits =
        std::max(width, height) >= targetEdge && width <= primaryWidth && height <= primaryHeight;
    const int64_t skew = width * primaryHeight - height * primaryWidth;
    const bool proportional = (skew < 0 ? -skew : skew) <= std::max(primaryWidth, primaryHeight);
    if (fits && proportional &&
        static_cast<int64_t>(thumbnail->Width) * thumbnail->Height <
            static_cast<int64_t>(chosen_.Width) * chosen_.Height) {
      chosen_ = *thumbnail;
    }
  }
}

void THeifReader::Decode(TRowSink& sink) {
  if (IsCancelled()) RaiseCancelled();
  const THeifLibrary& heif = OpenHeif();
  heif_image_handle* handle = chosen_.Handle;
  const bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
  const bool premultiplied = alpha && heif.heif_image_handle_is_premultiplied_alpha(handle) != 0;
  const std::unique_ptr<heif_decoding_options, TDecodingOptionsFree> options(
      heif.heif_decoding_options_alloc());
  if (!options) RaiseOutOfResources();
  options->ignore_transformations = 0;
  if (options->version >= 2) options->convert_hdr_to_8bit = 1;
  if (options->version >= 3) options->strict_decoding = 1;
  heif_image* decoded = nullptr;
  const heif_error error = heif.heif_decode_image(
      handle, &decoded, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  const THeifImage image(decoded);
  if (Failed(error)) RaiseRead(error);
  if (!image) RaiseDamaged(TImageFormat::Heif, "no picture was decoded");
  if (IsCancelled()) RaiseCancelled();
  heif_error warning{};
  if (heif.heif_image_get_decoding_warnings(image.get(), 0, &warning, 1) > 0) RaiseRead(warning);
  const heif_chroma chroma = heif.heif_image_get_chroma_format(image.get());
  const int32_t width = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
  const int32_t height = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane =
      heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (width != chosen_.Width || height != chosen_.Height) {
    RaiseDamaged(TImageFormat::Heif, "the decoded picture is not of the size the file declares");
  }
  if (plane == nullptr || stride <= 0 ||
      chroma != (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB) ||
      heif.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
    RaiseDamaged(TImageFormat::Heif, "the picture was not decoded to 8-bit RGB");
  }

  TRowShape shape;
  shape.Format = TRowFormat::Bgr;
  shape.Width = width;
  shape.Height = height;
  sink.Begin(shape);
  const std::size_t outStride = static_cast<std::size_t>(width) * 3;
  const std::unique_ptr<uint8_t[]> band =
      AllocateBuffer(outStride * kBandRows + (alpha ? static_cast<std::size_t>(width) * 4 : 0));
  uint8_t* bgra = band.get() + outStride * kBandRows;
  for (int32_t first = 0; first < height; first += kBandRows) {
    if (IsCancelled()) RaiseCancelled();
    const int32_t count = std::min(kBandRows, height - first);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* in =
          plane + static_cast<std::size_t>(first + i) * static_cast<std::size_t>(stride);
      uint8_t* out = band.get() + static_cast<std::size_t>(i) * outStride;
      if (alpha) {
        for (int32_t x = 0; x < width; ++x) {
          bgra[4 * x] = in[4 * x + 2];
          bgra[4 * x + 1] = in[4 * x + 1];
          bgra[4 * x + 2] = in[4 * x];
          bgra[4 * x + 3] = in[4 * x + 3];
        }
        if (premultiplied) Unpremultiply(bgra, width);
        LayOnMatte(bgra, out, width, Matte);
      } else {
        for (int32_t x = 0; x < width; ++x) {
          out[3 * x] = in[3 * x + 2];
          out[3 * x + 1] = in[3 * x + 1];
          out[3 * x + 2] = in[3 * x];
        }
      }
    }
    sink.Rows(band.get(), outStride, count);
  }
}

// ---- The writer ----

// Fast enough that a 200-pixel thumbnail takes milliseconds; x265's slower presets gain a few per
// cent of size on a picture this small.
constexpr const char* kPreset = "fast";

// Collects what libheif writes; never lets an exception through libheif's frames.
heif_error Collect(heif_context*, const void* data, std::size_t size, void* collected) {
  try {
    const auto* from = static_cast<const uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(collected)->insert(
        static_cast<std::vector<uint8_t>*>(collected)->end(), from, from + size);
  } catch (...) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

void Check(const heif_error& error) {
  if (!Failed(error)) return;
  if (error.code == heif_error_Memory_allocation_error) RaiseOutOfResources();
  RaiseNotEncoded(TImageFormat::Heif, error.message != nullptr ? error.message : "");
}

}  // namespace

bool IsHeif(std::span<const uint8_t> head) {
  if (head.size() < 16 || ReadBig(head.subspan(4), 4) != FourCc("ftyp")) return false;
  const uint64_t size = std::min<uint64_t>(ReadBig(head, 4), head.size());
  bool heif = false;
  // The major brand, then (past the minor version) the compatible ones.
  for (uint64_t at = 8; at + 4 <= size; at += at == 8 ? 8 : 4) {
    switch (ReadBig(head.subspan(static_cast<std::size_t>(at)), 4)) {
      case FourCc("avif"):
      case FourCc("avis"):
        return false;  // AVIF's, whatever else it says it is compatible with
      case FourCc("heic"):
      case FourCc("heix"):
      case FourCc("heim"):
      case FourCc("heis"):
      case FourCc("hevc"):
      case FourCc("hevx"):
      case FourCc("mif1"):
      case FourCc("msf1"):
        heif = true;
        break;
      default:
        break;
    }
  }
  return heif;
}

std::unique_ptr<TPictureReader> NewHeifReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits) {
  return std::make_unique<THeifReader>(bytes, limits);
}

TBytes EncodeHeif(const TBitmap& canvas, int32_t quality) {
  const THeifLibrary& heif = Heif();
  const TContext context(heif.heif_context_alloc());
  if (!context) RaiseOutOfResources();
  heif_encoder* encoder = nullptr;
  Check(heif.heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder));
  const std::unique_ptr<heif_encoder, TEncoderFree> ownedEncoder(encoder);
  Check(heif.heif_encoder_set_lossy_quality(encoder, std::clamp(quality, 0, 100)));
  // 4:2:0, HEVC's Main profile: the one every device that shows HEIC photographs decodes (Apple's
  // and Windows' decoders, and ImageMagick's, take no 4:4:4). A one-pixel border shares its
  // chroma with the pixel inside it, as in the JPEG thumbnail.
  heif.heif_encoder_set_parameter(encoder, "chroma", "420");
  heif.heif_encoder_set_parameter(encoder, "preset", kPreset);
  // One thread: the batch already runs a file on every core. x265 takes its own options through
  // libheif's "x265:" names; one it does not know leaves its default.
  heif.heif_encoder_set_parameter(encoder, "x265:pools", "none");
  heif.heif_encoder_set_parameter(encoder, "x265:frame-threads", "1");

  const int32_t width = canvas.Width();
  const int32_t height = canvas.Height();
  heif_image* made = nullptr;
  Check(heif.heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               &made));
  const THeifImage image(made);
  Check(heif.heif_image_add_plane(made, heif_channel_interleaved, width, height, 8));
  int stride = 0;
  uint8_t* plane = heif.heif_image_get_plane(made, heif_channel_interleaved, &stride);
  if (plane == nullptr) RaiseOutOfResources();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = canvas.ScanLine(y);
    uint8_t* out = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  // sRGB said in the colour box: BT.709 primaries, the sRGB transfer, the BT.601 matrix (which
  // libheif also converts with), full range.
  const TNclx nclx(heif.heif_nclx_color_profile_alloc());
  if (!nclx) RaiseOutOfResources();
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  Check(heif.heif_image_set_nclx_color_profile(made, nclx.get()));
  const std::unique_ptr<heif_encoding_options, TEncodingOptionsFree> options(
      heif.heif_encoding_options_alloc());
  if (!options) RaiseOutOfResources();
  if (options->version >= 4) {
    // libheif leaves the colour box out by default, for macOS versions that showed such files
    // in wrong colours; without it, a reader must guess the matrix and the space.
    options->output_nclx_profile = nclx.get();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  Check(heif.heif_context_encode_image(context.get(), made, encoder, options.get(), nullptr));

  std::vector<uint8_t> written;
  heif_writer writer{1, Collect};
  Check(heif.heif_context_write(context.get(), &writer, &written));
  return CopyToBytes(written);
}

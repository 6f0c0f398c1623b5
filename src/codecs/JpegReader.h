// The JPEG format behind the reader's interface: the picture over libjpeg-turbo (JPEG.h) at its
// scales of 1/2, 1/4 and 1/8 with the roads built for them, and the orientation and profile its
// marker segments carry (JpegMetadata.h).
#pragma once

#include <memory>
#include <span>

#include "JPEG.h"
#include "JpegMetadata.h"
#include "Picture.h"

// True when the bytes begin as a JPEG stream does (the start-of-image marker).
bool IsJpeg(std::span<const uint8_t> head);

class TJpegReader : public TPictureReader {
 public:
  // An empty stream is taken too: it fails when it is decoded, as libjpeg says of it.
  TJpegReader(std::span<const uint8_t> stream, const TDecodeLimits& limits);

  void ChooseSize(int32_t targetEdge) override;
  int32_t Width() const override { return picture_.Width(); }
  int32_t Height() const override { return picture_.Height(); }
  uint64_t DecodeMemory() const override { return picture_.DecodeMemory(); }
  void Decode(TRowSink& sink) override;

  TJPEGScale Scale() const { return picture_.Scale(); }
  TDecodeRoad LastRoad() const { return picture_.LastRoad(); }

 private:
  TJPEGImage picture_;
};

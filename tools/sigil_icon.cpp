// Writes the program's icon file for the Windows build: the sigil of the artwork at the sizes
// Windows shows a program's icon in (16 and 32 pixels at 96 DPI, 48 in folder views, 256 in large
// views and at high DPI), each drawn at its own size rather than scaled. Built and run on the
// build machine.
//   sigil_icon OUT.ico
//
// Icon file layout (Microsoft, "Icons", ICONDIR and ICONDIRENTRY): a 6-byte header (0, type 1,
// count), one 16-byte entry per image (width, height, colours, 0, planes, bits per pixel, size,
// offset; a width or height of 256 is written as 0), then the images. An image up to 48 pixels
// is a BITMAPINFOHEADER whose height counts the colour and the mask rows, the colour rows
// bottom-up in B G R A, and the 1-bit AND mask rows padded to 4 bytes; the 256-pixel image is a
// PNG file (Windows Vista and later read both forms).
//
// PNG layout (ISO/IEC 15948, "Portable Network Graphics"): the 8-byte signature, then chunks of
// length, type, data and the CRC-32 of type and data: IHDR (width, height, bit depth 8, colour
// type 6 = RGBA, compression 0, filter 0, interlace 0), IDAT (the zlib stream of the rows, each
// with filter type 0 before it), IEND.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/ui/Artwork.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void PutBigEndian32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes BitmapImage(const ui::TPicture& picture) {
  const auto width = static_cast<std::uint32_t>(picture.Width);
  const auto height = static_cast<std::uint32_t>(picture.Height);
  const std::uint32_t maskRow = ((width + 31) / 32) * 4;
  Bytes out;
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height * 2);
  Put16(out, 1);
  Put16(out, 32);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (std::uint32_t row = height; row-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* rgb = &picture.Rgb[(row * width + x) * 3];
      out.insert(out.end(), {rgb[2], rgb[1], rgb[0], 0xFF});
    }
  }
  out.insert(out.end(), maskRow * height, 0);  // every pixel opaque
  return out;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian32(
      out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

Bytes PngImage(const ui::TPicture& picture) {
  const auto width = static_cast<std::uint32_t>(picture.Width);
  const auto height = static_cast<std::uint32_t>(picture.Height);
  Bytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter type 0: the row as it is
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* rgb = &picture.Rgb[(y * width + x) * 3];
      rows.insert(rows.end(), {rgb[0], rgb[1], rgb[2], 0xFF});
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) !=
      Z_OK)
    return {};
  packed.resize(packedSize);

  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian32(header, width);
  PutBigEndian32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

Bytes IconFile(const std::vector<int>& sizes) {
  std::vector<Bytes> images;
  for (const int size : sizes) {
    const ui::TPicture picture =
        ui::RenderArtwork(ui::Artwork::Icon, static_cast<double>(size) / ui::kIconSize);
    images.push_back(size >= 256 ? PngImage(picture) : BitmapImage(picture));
  }
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<std::uint32_t>(sizes.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto side = static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sigil_icon OUT.ico\n";
    return 2;
  }
  const Bytes icon = IconFile({16, 32, 48, 256});
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  return out ? 0 : 1;
}

// Writes the program's icon file for the Windows build: the 32 x 32 sigil of the artwork as one
// 32-bit image. Built and run on the build machine.
//   sigil_icon OUT.ico
//
// Icon file layout (Microsoft, "Icons", ICONDIR and ICONDIRENTRY): a 6-byte header (0, type 1,
// count), one 16-byte entry per image (width, height, colours, 0, planes, bits per pixel, size,
// offset), then each image as a BITMAPINFOHEADER whose height counts the colour and the mask
// rows, the colour rows bottom-up in B G R A, and the 1-bit AND mask rows padded to 4 bytes.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/ui/Artwork.h"

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::vector<std::uint8_t> IconFile(const ui::TPicture& picture) {
  const auto width = static_cast<std::uint32_t>(picture.Width);
  const auto height = static_cast<std::uint32_t>(picture.Height);
  const std::uint32_t maskRow = ((width + 31) / 32) * 4;
  const std::uint32_t imageSize = 40 + width * height * 4 + maskRow * height;
  std::vector<std::uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out.push_back(static_cast<std::uint8_t>(width));
  out.push_back(static_cast<std::uint8_t>(height));
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, imageSize);
  Put32(out, 6 + 16);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sigil_icon OUT.ico\n";
    return 2;
  }
  const std::vector<std::uint8_t> icon = IconFile(ui::RenderArtwork(ui::Artwork::Icon));
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  return out ? 0 : 1;
}

// Pictures for pixel-by-pixel comparison: filled and lettered as expected, read back from
// a surface or an X server, and written as PNG for failures and tools.
#include "picture.hpp"

#include "font.hpp"

#include <zlib.h>

#include <cstdio>
#include <memory>

// Keeps an image as one row-by-row array, pixel (x, y) at y * width + x, and encodes it as PNG.
// Painting changes the array in place, so later calls cover earlier ones, while scaling builds a
// new picture. For a file the rows are joined, compressed and wrapped in checksummed chunks.
std::ostream& operator<<(std::ostream& os, const rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

picture::picture(int w, int h, rgb fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}

// Both corners are included, and reversed corners paint nothing. Nothing is clipped, so the caller
// must keep the rectangle inside the picture.
void picture::fill(int x0, int y0, int x1, int y1, rgb c) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            pixels[std::size_t(y) * width + x] = c;
        }
    }
}

// y is the baseline, not the top row. Only the right edge clips; the rows and the left edge must
// fit.
void picture::text(int x, int y, const std::string& s, rgb c) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto& glyph = genv::font_glyphs[static_cast<unsigned char>(s[i])];
        for (int row = 0; row < genv::font_rows; ++row) {
            for (int col = 0; col < genv::font_width; ++col) {
                const int px = x + int(i) * genv::font_width + col;
                // Each pixel is four bits, leftmost highest: column 0 shifts by 28, column 7 by 0.
                // Only the full value 15 paints.
                if (px < width && ((glyph[row] >> (28 - 4 * col)) & 0xF) == 15) {
                    pixels[std::size_t(y - genv::font_baseline + row) * width + px] = c;
                }
            }
        }
    }
}

picture scaled(const picture& p, int factor) {
    picture big(p.width * factor, p.height * factor);
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            // Integer division repeats pixels: with factor 2, columns 0 and 1 both read source
            // column 0.
            big.pixels[std::size_t(y) * big.width + x] = p.at(x / factor, y / factor);
        }
    }
    return big;
}

namespace {

void put32(std::string& out, unsigned long v) {
    // Highest byte first, as PNG requires.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char((v >> shift) & 0xFF);
    }
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, data.size());
    // The checksum covers type and data but not the length.
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
}

} // namespace

bool write_png(const picture& p, const std::string& path) {
    std::string raw;
    raw.reserve(std::size_t(p.height) * (1 + 3 * p.width));
    for (int y = 0; y < p.height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < p.width; ++x) {
            const rgb c = p.at(x, y);
            raw += char(c.r);
            raw += char(c.g);
            raw += char(c.b);
        }
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK) {
        return false;
    }
    // compress2 has replaced the worst-case size with the real one, so the unused tail is cut off.
    packed.resize(packed_size);
    std::string header;
    put32(header, unsigned(p.width));
    put32(header, unsigned(p.height));
    // The explicit length keeps the zero bytes, which would otherwise end the string.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    return f && std::fwrite(png.data(), 1, png.size(), f.get()) == png.size();
}

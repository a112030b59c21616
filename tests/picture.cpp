#include "picture.hpp"

#include "font.hpp"

#include <zlib.h>

#include <cstdio>
#include <memory>

std::ostream& operator<<(std::ostream& os, const rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

picture::picture(int w, int h, rgb fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}

void picture::fill(int x0, int y0, int x1, int y1, rgb c) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            pixels[std::size_t(y) * width + x] = c;
        }
    }
}

void picture::text(int x, int y, const std::string& s, rgb c) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto& glyph = genv::font_glyphs[static_cast<unsigned char>(s[i])];
        for (int row = 0; row < genv::font_rows; ++row) {
            for (int col = 0; col < genv::font_width; ++col) {
                const int px = x + int(i) * genv::font_width + col;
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
            big.pixels[std::size_t(y) * big.width + x] = p.at(x / factor, y / factor);
        }
    }
    return big;
}

::testing::AssertionResult same_picture(const picture& got, const picture& want) {
    if (got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height
                                             << ", expected " << want.width << "x" << want.height;
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.at(x, y) != want.at(x, y)) {
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << got.at(x, y)
                       << ", expected " << want.at(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

namespace {

void put32(std::string& out, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char((v >> shift) & 0xFF);
    }
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, data.size());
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
    packed.resize(packed_size);
    std::string header;
    put32(header, unsigned(p.width));
    put32(header, unsigned(p.height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    return f && std::fwrite(png.data(), 1, png.size(), f.get()) == png.size();
}

rows empty_board() {
    return rows(20, std::string(20, '.'));
}

rows line_free_board() {
    rows board = empty_board();
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            // Pairs of equal cells, shifted by one pair from row to row.
            board[r][c] = ((c + 2 * r) / 2) % 2 == 0 ? 'X' : 'O';
        }
    }
    return board;
}

std::vector<std::pair<int, int>> alternating(const rows& board) {
    std::vector<std::pair<int, int>> xs, os, out;
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            if (board[r][c] != '.') {
                (board[r][c] == 'X' ? xs : os).push_back({c, r});
            }
        }
    }
    for (std::size_t i = 0; i < xs.size() || i < os.size(); ++i) {
        if (i < xs.size()) {
            out.push_back(xs[i]);
        }
        if (i < os.size()) {
            out.push_back(os[i]);
        }
    }
    return out;
}

picture frame(const rows& board, const std::string& turn_line, const std::string& result,
              rgb result_colour, bool pressed) {
    picture p(600, 700);
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 20; ++c) {
            const char owner = board[r][c];
            p.fill(30 * c, 60 + 30 * r, 30 * c + 29, 89 + 30 * r, white);
            p.fill(30 * c + 1, 61 + 30 * r, 30 * c + 28, 88 + 30 * r,
                   owner == 'X'   ? red
                   : owner == 'O' ? blue
                                  : black);
        }
    }
    p.fill(241, 11, 363, 38, black);
    p.text(242, 30, turn_line, white);
    p.fill(241, 31, 363, 58, black);
    p.text(242, 50, result, result_colour);
    p.fill(540, 20, 599, 49, white);
    p.fill(541, 21, 598, 48, pressed ? red : black);
    p.text(542, 40, "RESTART", white);
    return p;
}

/*
 * Turns the pixels of video mode 6 into terminal image commands appended to an output string. Each
 * render finds the box of cells that have pixels and no character, crops the plane to it and
 * compares the crop with the copy kept in the state. A changed crop is transmitted and then
 * placed; an unchanged one is at most placed again. When the mode is left or no such cell remains,
 * the picture is deleted instead. The state has to match what the terminal holds, since it decides
 * what is sent.
 */
#include "pc/term_graphics.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/term_number.h"

namespace {

// One byte is 8 pixels, as wide as a cell, so a text column is also a byte offset within a pixel
// line.
constexpr int kBytesPerLine = kGraphicsWidth / 8;
constexpr int kCellPixels = 8;

bool cell_has_text(const VideoState& video, int row, int column) {
  return video.graphics_text[static_cast<std::size_t>((row * kScreenColumns + column) * 2)] != 0;
}

bool cell_has_pixels(const VideoState& video, int row, int column) {
  for (int line = 0; line < kCellPixels; ++line) {
    if (video.graphics[static_cast<std::size_t>((row * kCellPixels + line) * kBytesPerLine + column)] != 0) return true;
  }
  return false;
}

// Bounds are inclusive and start inverted, so the first cell found sets all four through min and
// max.
struct Box {
  int top = kScreenRows, left = kScreenColumns, bottom = -1, right = -1;
  bool empty() const { return bottom < 0; }
};

// Bounding box of the cells that belong to the picture.
Box picture_box(const VideoState& video) {
  Box box;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (cell_has_text(video, row, column) || !cell_has_pixels(video, row, column)) continue;
      box.top = std::min(box.top, row);
      box.bottom = std::max(box.bottom, row);
      box.left = std::min(box.left, column);
      box.right = std::max(box.right, column);
    }
  }
  return box;
}

// The crop of the plane to `box`, packed, cells with a character cleared.
void crop(const VideoState& video, const Box& box, std::array<std::uint8_t, kGraphicsWidth * kGraphicsHeight / 8>& bits) {
  int columns = box.right - box.left + 1;
  int lines = (box.bottom - box.top + 1) * kCellPixels;
  for (int y = 0; y < lines; ++y) {
    int row = box.top + y / kCellPixels;
    for (int x = 0; x < columns; ++x) {
      int column = box.left + x;
      std::uint8_t byte = video.graphics[static_cast<std::size_t>((box.top * kCellPixels + y) * kBytesPerLine + column)];
      if (cell_has_text(video, row, column)) byte = 0;
      bits[static_cast<std::size_t>(y * columns + x)] = byte;
    }
  }
}

void append_command(std::string& out, const std::string& keys, const std::string* payload) {
  out += "\x1b_G";
  out += keys;
  if (payload != nullptr) {
    out.push_back(';');
    out += *payload;
  }
  out += "\x1b\\";
}

// The crop in `state.sent` as image kTermGraphicsImageId: RGBA, base64, in
// chunks; quiet (q=2), so the terminal sends no reply to read.
void transmit(const TermGraphicsState& state, std::string& out) {
  int width = state.sent_columns * 8;
  int height = state.sent_rows * kCellPixels;
  // The zero fill leaves clear pixels with alpha 0; only set pixels are written below.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t byte = state.sent[static_cast<std::size_t>(y * state.sent_columns + x / 8)];
      // Bit 7 is leftmost: x = 10 tests bit 5 of the line's second byte.
      if ((byte >> (7 - x % 8)) & 1) std::memset(&rgba[static_cast<std::size_t>((y * width + x) * 4)], 0xFF, 4);
    }
  }
  std::string data;
  term_graphics_base64(rgba.data(), rgba.size(), data);
  bool more = data.size() > kTermGraphicsChunk;
  std::string keys = "a=t,f=32,s=";
  term_number_append(keys, width);
  keys += ",v=";
  term_number_append(keys, height);
  keys += ",i=";
  term_number_append(keys, kTermGraphicsImageId);
  keys += ",q=2";
  for (std::size_t at = 0; at < data.size(); at += kTermGraphicsChunk) {
    std::string chunk = data.substr(at, kTermGraphicsChunk);
    std::string k = at == 0 ? keys : std::string("q=2");
    // A payload that fits one chunk carries no m key. A box of 3 x 8 cells gives 6144 bytes, or
    // 8192 characters: two full chunks, m=1 then m=0.
    if (more) k += at + kTermGraphicsChunk < data.size() ? ",m=1" : ",m=0";
    append_command(out, k, &chunk);
  }
}

// The placement at the box's top-left cell, covering its cells; the cursor
// stays where the move put it (C=1).
void place(const TermGraphicsState& state, std::string& out) {
  out += "\x1b[";
  // Cell positions count from 0, the escape sequence from 1.
  term_number_append(out, state.top + 1);
  out.push_back(';');
  term_number_append(out, state.left + 1);
  out.push_back('H');
  std::string keys = "a=p,i=";
  term_number_append(keys, kTermGraphicsImageId);
  keys += ",p=1,c=";
  term_number_append(keys, state.columns);
  keys += ",r=";
  term_number_append(keys, state.rows);
  keys += ",z=1,C=1,q=2";
  append_command(out, keys, nullptr);
}

}  // namespace

bool term_graphics_active(const TermGraphicsState& state, const VideoState& video) {
  return state.enabled && video.mode == 6;
}

void term_graphics_forget(TermGraphicsState& state, std::string& out, bool always) {
  if (!state.enabled || (!state.shown && !always)) return;
  out += kTermGraphicsDelete;
  // `sent` keeps its old bytes, but with `shown` false the next render transmits again.
  state.shown = false;
}

bool term_graphics_render(TermGraphicsState& state, const VideoState& video, std::string& out) {
  if (!term_graphics_active(state, video)) {
    term_graphics_forget(state, out);
    return false;
  }
  Box box = picture_box(video);
  if (box.empty()) {
    term_graphics_forget(state, out);
    return false;
  }
  int columns = box.right - box.left + 1;
  int rows = box.bottom - box.top + 1;
  std::array<std::uint8_t, kGraphicsWidth * kGraphicsHeight / 8> bits;
  crop(video, box, bits);
  auto used = static_cast<std::size_t>(columns * rows * kCellPixels);
  // `shown` comes first because a deleted image must be sent again even if its pixels match. The
  // sizes matter too: 2 x 3 and 3 x 2 cells both use 48 bytes.
  bool same = state.shown && state.sent_columns == columns && state.sent_rows == rows &&
              std::equal(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(used), state.sent.begin());
  if (same && state.top == box.top && state.left == box.left) return false;
  if (!same) {
    // Must precede transmit, which reads the crop and its size from the state.
    std::copy(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(used), state.sent.begin());
    state.sent_columns = columns;
    state.sent_rows = rows;
    transmit(state, out);
  }
  state.top = box.top;
  state.left = box.left;
  state.columns = columns;
  state.rows = rows;
  place(state, out);
  state.shown = true;
  return true;
}

bool term_graphics_env_may_query(const char* term, const char* tmux, const char* sty) {
  // An empty variable counts as unset.
  if ((tmux != nullptr && tmux[0] != '\0') || (sty != nullptr && sty[0] != '\0')) return false;
  if (term == nullptr) return true;
  // Prefixes also catch variants such as screen-256color.
  for (const char* prefix : {"screen", "tmux", "linux"}) {
    if (std::strncmp(term, prefix, std::strlen(prefix)) == 0) return false;
  }
  return true;
}

void term_graphics_base64(const std::uint8_t* data, std::size_t length, std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 | static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One or two bytes are left over: "M" becomes "TQ==", "Ma" becomes "TWE=".
  if (i < length) {
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < length) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
}

// The colour of a picture pixel from its sub-pixels: with supersampling
// factor k, the mean of the k x k sub-pixel colours, per component, a mean
// halfway between two values rounding up; with factor 1 the colour itself.
// Colours are 0x00BBGGRR (CountColor); a pixel is three bytes, red first.
#pragma once

#include <cstddef>
#include <cstdint>

// The red, green and blue bytes of `colour` into `rgb`.
inline void PutColour(std::uint32_t colour, std::uint8_t* rgb) {
  rgb[0] = static_cast<std::uint8_t>(colour & 0xFF);
  rgb[1] = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
  rgb[2] = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
}

// Adds the components of `colour` to a pixel's three sums.
inline void AddColour(std::uint32_t colour, std::uint32_t* sum) {
  sum[0] += colour & 0xFF;
  sum[1] += (colour >> 8) & 0xFF;
  sum[2] += (colour >> 16) & 0xFF;
}

// The mean byte of a component summed over `cells` (k x k) sub-pixels.
inline std::uint8_t MeanOf(std::uint32_t sum, std::uint32_t cells) {
  return static_cast<std::uint8_t>((sum + cells / 2) / cells);
}

// The number of escape type 10 written out: the handlers themselves are in
// line in the token loop (reader/escapes.h).
#include "reader/reader.h"

namespace wmf {

int16_t myitoa(int16_t value, char* buffer) {
  int32_t magnitude = value;  // 32 bits: -32768 has a magnitude
  int16_t count = 0;
  if (magnitude < 0) {
    buffer[count++] = '-';
    magnitude = -magnitude;
  }
  if (magnitude == 0) {
    buffer[0] = '0';
    buffer[1] = '\0';
    return 1;
  }
  const int16_t firstDigit = count;
  while (magnitude != 0) {
    buffer[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  for (int front = firstDigit, back = count - 1; front < back; ++front, --back) {
    const char swap = buffer[front];
    buffer[front] = buffer[back];
    buffer[back] = swap;
  }
  return count;
}

}  // namespace wmf

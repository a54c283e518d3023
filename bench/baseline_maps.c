/* The two map steps written the plain way, as the yardstick of the map
 * benchmark: a CCP4 map in axis order (2, 1, 3) read a section at a time
 * with fread and written as X-PLOR text in text mode, each value through
 * snprintf("%13.5E") and its last 12 characters; then the X-PLOR map read
 * three times with fscanf (mean, standard deviation, both summed in double
 * precision; then the rewrite) into a normalised copy. It checks nothing a
 * well-formed map would not pass.
 *
 *   quorbit_bench_baseline MAP.ccp4 XPLOR.map NORMALISED.map
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void write_field(FILE* out, float value) {
  char text[32];
  int n = snprintf(text, sizeof text, "%13.5E", value);
  fputs(text + n - 12, out);
}

/* The section's values, six to a line, a line break closing a short last
 * line. */
static void write_values(FILE* out, int* column, float value) {
  write_field(out, value);
  if (++*column == 6) {
    fputc('\n', out);
    *column = 0;
  }
}

static int convert(const char* ccp4_path, const char* xplor_path) {
  FILE* in = fopen(ccp4_path, "rb");
  FILE* out = fopen(xplor_path, "w");
  if (!in || !out) return 0;
  int32_t words[256];
  if (fread(words, 4, 256, in) != 256) return 0;
  const int32_t nc = words[0], nr = words[1], ns = words[2];
  float cell[6];
  memcpy(cell, &words[10], sizeof cell);
  if (fseek(in, 1024 + words[23], SEEK_SET) != 0) return 0; /* NSYMBT */
  fputs("\n       1\n REMARKS Map converted from CCP4 to X-PLOR ASCII format by Quorbit.\n", out);
  fprintf(out, "%8d%8d%8d%8d%8d%8d%8d%8d%8d\n", words[7], words[5], words[5] + nr - 1, words[8], words[4],
          words[4] + nc - 1, words[9], words[6], words[6] + ns - 1);
  for (int i = 0; i < 6; ++i) write_field(out, cell[i]);
  fputs("\nZYX\n", out);
  float* section = malloc(sizeof(float) * (size_t)nc * (size_t)nr);
  for (int32_t s = 0; s < ns; ++s) {
    if (fread(section, sizeof(float), (size_t)nc * (size_t)nr, in) != (size_t)nc * (size_t)nr) return 0;
    fprintf(out, "%8d\n", s);
    int column = 0;
    for (int32_t c = 0; c < nc; ++c)
      for (int32_t r = 0; r < nr; ++r) write_values(out, &column, section[(size_t)r * (size_t)nc + (size_t)c]);
    if (column != 0) fputc('\n', out);
  }
  free(section);
  fputs("   -9999\n  0.00000E+00 1.00000E+00", out);
  fclose(in);
  return fclose(out) == 0;
}

struct Header {
  char first[4], count[16], rest[16], titles[8][320], cell[128], order[32];
  int grid[9], title_count;
  long data_start;
};

static int read_header(FILE* in, struct Header* h) {
  if (!fgets(h->first, 2, in) || !fgets(h->count, 9, in) || !fgets(h->rest, 10, in)) return 0;
  h->title_count = atoi(h->count);
  for (int i = 0; i < h->title_count && i < 8; ++i)
    if (!fgets(h->titles[i], 300, in)) return 0;
  for (int i = 0; i < 9; ++i)
    if (fscanf(in, "%d", &h->grid[i]) != 1) return 0;
  if (fscanf(in, " ") != 0 || !fgets(h->cell, 100, in) || fscanf(in, "%15s", h->order) != 1) return 0;
  h->data_start = ftell(in);
  return 1;
}

static int normalise(const char* xplor_path, const char* output_path) {
  FILE* in = fopen(xplor_path, "r");
  struct Header h;
  if (!in || !read_header(in, &h)) return 0;
  const long sections = h.grid[8] - h.grid[7] + 1;
  const long values = (long)(h.grid[2] - h.grid[1] + 1) * (h.grid[5] - h.grid[4] + 1);
  double sum = 0, squares = 0;
  long count = 0;
  int number;
  float value;
  for (long s = 0; s < sections; ++s) {
    if (fscanf(in, "%d", &number) != 1) return 0;
    for (long i = 0; i < values; ++i, ++count) {
      if (fscanf(in, "%E", &value) != 1) return 0;
      sum += value;
    }
  }
  const float mean = (float)(sum / (double)count);
  fseek(in, h.data_start, SEEK_SET);
  for (long s = 0; s < sections; ++s) {
    if (fscanf(in, "%d", &number) != 1) return 0;
    for (long i = 0; i < values; ++i) {
      if (fscanf(in, "%E", &value) != 1) return 0;
      const double d = value - mean;
      squares += d * d;
    }
  }
  const float sd = (float)sqrt(squares / (double)count);
  FILE* out = fopen(output_path, "w");
  if (!out) return 0;
  fputs(h.first, out);
  fputs(h.count, out);
  fputs(h.rest, out);
  for (int i = 0; i < h.title_count && i < 8; ++i) fputs(h.titles[i], out);
  for (int i = 0; i < 9; ++i) fprintf(out, "%8d", h.grid[i]);
  fprintf(out, "\n%73s%s\n", h.cell, h.order);
  fseek(in, h.data_start, SEEK_SET);
  for (long s = 0; s < sections; ++s) {
    if (fscanf(in, "%d", &number) != 1) return 0;
    fprintf(out, "%8d\n", number);
    int column = 0;
    for (long i = 0; i < values; ++i) {
      if (fscanf(in, "%E", &value) != 1) return 0;
      write_values(out, &column, (value - mean) / sd);
    }
    if (column != 0) fputc('\n', out);
  }
  char trailer[64];
  if (!fgets(trailer, sizeof trailer, in)) return 0; /* the rest of the last value's line */
  while (fgets(trailer, sizeof trailer, in)) fputs(trailer, out);
  fclose(in);
  return fclose(out) == 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: quorbit_bench_baseline MAP.ccp4 XPLOR.map NORMALISED.map\n");
    return 2;
  }
  return convert(argv[1], argv[2]) && normalise(argv[2], argv[3]) ? 0 : 1;
}

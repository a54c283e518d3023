// PNG files of the map pictures, encoded by libpng and written through an
// OutputFile, so a file appears under its name only once it is whole.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/map_picture_image.h"
#include "platform/files.h"

namespace quorbit::picture {
namespace {

// What libpng reports, kept for the sentence, and where its bytes go.
struct Encoding {
  std::FILE* stream = nullptr;
  char problem[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
  std::snprintf(encoding->problem, sizeof encoding->problem, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Through our own stream rather than png_init_io: the C runtime that
// opened the file need not be the one libpng was built against.
void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, encoding->stream) == length) return;
  {
    const std::string reason = platform::last_error_text();
    std::snprintf(encoding->problem, sizeof encoding->problem, "%s", reason.c_str());
  }
  png_longjmp(png, 1);
}

void on_png_flush(png_structp png) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
  std::fflush(encoding->stream);
}

// libpng leaves by longjmp on an error: nothing here may need destroying
// on the way out but what png_destroy_write_struct frees.
bool encode(const RgbImage& image, png_bytep* rows, Encoding& encoding) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, on_png_error, on_png_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &encoding, on_png_write, on_png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// A link at the path would be replaced by the picture, not written
// through: the link named in /dev (/dev/stdout, as root) as much as one
// the user keeps.
bool is_link(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::u8path(path), error));
}

}  // namespace

Status check_picture_path(const std::string& path) {
  switch (platform::path_kind(path)) {
    case platform::PathKind::missing:
    case platform::PathKind::regular_file:
      if (is_link(path))
        return Status::failure("The picture " + path +
                               " would be written over a symbolic link; please give another name.");
      return Status::success();
    case platform::PathKind::folder:
      return Status::failure("The picture " + path + " would be written over a folder; please give another name.");
    case platform::PathKind::other:
      break;
  }
  return Status::failure("The picture " + path +
                         " would be written over a device or a pipe, which is no file; please give another name.");
}

Status write_png(const RgbImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
    return Status::failure("Cannot write " + path + ": there is no picture to write.");
  if (Status usable = check_picture_path(path); !usable) return usable;
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  auto* first = const_cast<png_bytep>(image.pixels.data());  // libpng only reads the rows
  for (int y = 0; y < image.height; ++y) rows[y] = first + static_cast<std::size_t>(y) * image.width * 3;

  platform::OutputFile file(path, false);
  if (!file.open_status()) return file.open_status();
  Encoding encoding;
  encoding.stream = file.stream();
  if (!encode(image, rows.data(), encoding))
    return Status::failure("Cannot write " + path + ": " +
                           (encoding.problem[0] ? encoding.problem : "libpng could not start") + ".");
  return file.commit();
}

}  // namespace quorbit::picture

// How long a key waits while the map window reads a big map: a CCP4 map of
// n^3 points (384 unless given) is chosen and the map window opened; while
// it is read, a second connection to the X server sends a key to the main
// window's identifier field every 25 ms, as the keyboard would, and the
// window notes when each arrives. Prints the reading's time and the keys'
// waits (median and worst). Run under a display, such as
//   xvfb-run -a build/bench/quorbit_bench_map_window 384
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <gemmi/ccp4.hpp>

#include "app/map_window.h"
#include "app/simple_window.h"
#include "widgets/in_paste.h"

// Last: Xlib defines Status as a macro.
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void make_map(const std::string& path, int size) {
  gemmi::Ccp4<float> map;
  map.grid.set_unit_cell(180, 200, 220, 90, 90, 90);
  map.grid.spacegroup = gemmi::find_spacegroup_by_name("P 1");
  map.grid.set_size(size, size, size);
  std::mt19937 random(20261218);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (float& value : map.grid.data) value = noise(random);
  map.update_ccp4_header(2, true);
  map.write_ccp4_map(path);
}

std::mutex noted;
std::vector<Clock::time_point> sent, arrived;

int note_keys(int event, Fl_Window* window) {
  if (event == FL_KEYDOWN) {
    std::lock_guard<std::mutex> lock(noted);
    arrived.push_back(Clock::now());
  }
  return Fl::handle_(event, window);
}

// A key press and release sent to `window` on a connection of its own.
void send_keys(Window window, const std::atomic<bool>& going) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XKeyEvent key{};
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XK_a);
  while (going.load()) {
    {
      std::lock_guard<std::mutex> lock(noted);
      sent.push_back(Clock::now());
    }
    for (int type : {KeyPress, KeyRelease}) {
      key.type = type;
      XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                 reinterpret_cast<XEvent*>(&key));
    }
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  XCloseDisplay(display);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 384;
  const fs::path folder = fs::temp_directory_path() / "quorbit-bench-map-window";
  fs::create_directories(folder);
  const std::string map = (folder / "big.map").string();
  make_map(map, n);

  SimpleWindow window(600, 400, " Quorbit");
  Fl::check();
  window.chosen_map_path = map;
  window.id_input->take_focus();
  Fl::event_dispatch(note_keys);
  std::atomic<bool> going{true};
  const Clock::time_point start = Clock::now();
  SimpleWindow::cb_map(nullptr, &window);
  std::thread keys(send_keys, fl_xid(&window), std::cref(going));
  while (window.map_window->reading()) Fl::wait(0.01);
  const Clock::duration reading = Clock::now() - start;
  going.store(false);
  keys.join();
  // The keys still on their way arrive before the figures are taken.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(noted);
      if (arrived.size() >= sent.size()) break;
    }
    Fl::wait(0.01);
  }
  std::vector<double> waits;
  double worst_at = 0, worst = -1;
  for (size_t i = 0; i < std::min(sent.size(), arrived.size()); ++i) {
    if (sent[i] - start >= reading) continue;
    waits.push_back(ms(arrived[i] - sent[i]));
    if (waits.back() > worst) worst = waits.back(), worst_at = ms(sent[i] - start);
  }
  std::sort(waits.begin(), waits.end());
  std::printf("%d^3 CCP4 map (%.0f MB) read in the map window in %.2f s\n", n,
              double(fs::file_size(map)) / 1e6, ms(reading) / 1000);
  if (waits.empty()) {
    std::printf("no key was sent during the reading\n");
  } else {
    std::printf("%zu keys sent during the reading: wait median %.1f ms, worst %.1f ms, for a key sent %.2f s "
                "into the reading (%s)\n",
                waits.size(), waits[waits.size() / 2], waits.back(), worst_at / 1000,
                window.map_window->picture().status ? "map shown" : "map not shown");
  }
  fs::remove_all(folder);
  return 0;
}

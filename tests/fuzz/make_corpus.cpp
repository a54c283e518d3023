// Writes the fuzz seeds: small valid and broken inputs for each target, made
// with the test fixtures and the map library itself. Usage: make_corpus FOLDER
// (writes FOLDER/<target>/<seed>). The seeds are committed; a test checks
// that this program still writes them byte for byte.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gemmi/mtz.hpp>

#include "maps/ccp4_map.h"
#include "tests/crystal/crystal_fixtures.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/ccp4_fixture.h"

namespace {

namespace fs = std::filesystem;
using quorbit::fuzz::read_whole;
using quorbit::testing::Ccp4Fixture;

void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// A 3 x 2 x 2 map with values 0, 1.5, 3 ... in file order.
Ccp4Fixture small_map(std::array<std::int32_t, 3> axes, std::int32_t mode = 2) {
  Ccp4Fixture map(3, 2, 2, axes);
  map.mode = mode;
  for (int i = 0; i < 12; ++i) map.values.push_back(mode == 2 ? 1.5f * static_cast<float>(i) : static_cast<float>(i));
  return map;
}

void ccp4_seeds(const fs::path& folder) {
  put(folder, "yxz_float_little", small_map({2, 1, 3}).bytes());
  Ccp4Fixture zxy = small_map({3, 1, 2});
  zxy.big_endian = true;
  put(folder, "zxy_float_big", zxy.bytes());
  put(folder, "yxz_int8", small_map({2, 1, 3}, 0).bytes());
  Ccp4Fixture int16 = small_map({3, 1, 2}, 1);
  int16.big_endian = true;
  put(folder, "zxy_int16_big", int16.bytes());
  put(folder, "yxz_uint16", small_map({2, 1, 3}, 6).bytes());
  Ccp4Fixture unstamped = small_map({2, 1, 3});
  unstamped.big_endian = true;
  unstamped.stamp = Ccp4Fixture::Stamp::none;
  put(folder, "no_stamp_big", unstamped.bytes());
  Ccp4Fixture symmetry = small_map({3, 1, 2});
  symmetry.symmetry.assign(80, ' ');
  put(folder, "symmetry_records", symmetry.bytes());
  // The four orders besides (2, 1, 3) and (3, 1, 2) above.
  put(folder, "xyz_float_little", small_map({1, 2, 3}).bytes());
  Ccp4Fixture xzy = small_map({1, 3, 2}, 1);
  xzy.symmetry.assign(80, ' ');
  put(folder, "xzy_int16_symmetry", xzy.bytes());
  Ccp4Fixture yzx = small_map({2, 3, 1});
  yzx.big_endian = true;
  put(folder, "yzx_float_big", yzx.bytes());
  put(folder, "zyx_int8", small_map({3, 2, 1}, 0).bytes());
  put(folder, "order_refused", small_map({1, 1, 3}).bytes());
  put(folder, "mode_refused", small_map({2, 1, 3}, 3).bytes());
  const std::string whole = small_map({2, 1, 3}).bytes();
  put(folder, "data_cut_short", whole.substr(0, whole.size() - 5));
  put(folder, "header_cut_short", whole.substr(0, 1000));
  Ccp4Fixture not_finite = small_map({2, 1, 3});
  not_finite.values[7] = std::numeric_limits<float>::quiet_NaN();
  put(folder, "value_not_finite", not_finite.bytes());
}

// X-PLOR maps as the conversion writes them, and broken copies of one.
void xplor_seeds(const fs::path& folder, const fs::path& ccp4_folder) {
  const fs::path converted = folder / "converted";
  fs::create_directories(folder);
  quorbit::maps::convert_ccp4_to_xplor((ccp4_folder / "zxy_float_big").string(), converted.string());
  const std::string map = read_whole(converted.string());
  fs::remove(converted);
  put(folder, "far_from_normal", map);

  std::string crlf;
  for (char c : map) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  put(folder, "far_from_normal_crlf", crlf);

  Ccp4Fixture balanced(2, 2, 1, {2, 1, 3});
  balanced.values = {-1.0f, 1.0f, 1.0f, -1.0f};
  balanced.write((folder / "balanced.ccp4").string());
  quorbit::maps::convert_ccp4_to_xplor((folder / "balanced.ccp4").string(), converted.string());
  put(folder, "already_normal", read_whole(converted.string()));
  fs::remove(converted);
  fs::remove(folder / "balanced.ccp4");

  const size_t data = map.find("ZYX\n") + 4;
  put(folder, "cut_in_data", map.substr(0, data + 40));
  put(folder, "cut_in_header", map.substr(0, data - 30));
  // No trailer, and the last value cut to its first few characters.
  put(folder, "cut_in_last_value", map.substr(0, map.rfind("\n   -9999") - 8));
  std::string bad_value = map;
  bad_value.replace(data + 20, 5, "x.yz ");
  put(folder, "unreadable_value", bad_value);
  std::string touching = map;
  touching.replace(data + 21, 1, "-");  // the second field touches the first
  put(folder, "touching_fields", touching);
  std::string titles = map;
  titles.replace(titles.find("       1\n"), 9, "       3\n REMARKS two\n REMARKS three\n");
  put(folder, "three_titles", titles);
  Ccp4Fixture flat(2, 2, 1, {2, 1, 3});
  flat.values = {2.0f, 2.0f, 2.0f, 2.0f};
  flat.write((folder / "flat.ccp4").string());
  quorbit::maps::convert_ccp4_to_xplor((folder / "flat.ccp4").string(), converted.string());
  put(folder, "all_values_equal", read_whole(converted.string()));
  fs::remove(converted);
  fs::remove(folder / "flat.ccp4");
}

void sequence_seeds(const fs::path& folder) {
  put(folder, "fasta", ">sp|P69905|HBA_HUMAN Hemoglobin\nMVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF\nDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR\n");
  put(folder, "numbered_lower_case", "    1 mvlspadktn vkaawgkvga\r\n   21 hageygaeal ermflsfptt\r\n");
  put(folder, "other_text", "Sequence: ΑΒΓ * 12 ?\t>not a title\n>title\nxbzou\n");
  put(folder, "empty", "");
}

// Map coefficients in `group`, a 10 x 12 x 14 Angstrom cell; `rows` hold H,
// K, L and one value for each of `columns` (label, type).
std::string mtz_bytes(const char* group, const std::vector<std::pair<std::string, char>>& columns,
                      const std::vector<float>& rows) {
  gemmi::Mtz mtz(true);
  mtz.spacegroup = gemmi::find_spacegroup_by_name(group);
  mtz.cell.set(10, 12, 14, 90, 90, 90);
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("seed").cell = mtz.cell;
  for (const auto& [label, type] : columns) mtz.add_column(label, type, -1, -1, false);
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  std::FILE* scratch = std::tmpfile();
  mtz.write_to_cstream(scratch);
  std::string bytes(static_cast<size_t>(std::ftell(scratch)), '\0');
  std::rewind(scratch);
  if (std::fread(bytes.data(), 1, bytes.size(), scratch) != bytes.size()) bytes.clear();
  std::fclose(scratch);
  return bytes;
}

void mtz_seeds(const fs::path& folder) {
  const std::vector<float> p1 = {1, 0, 0, 100, 0, 0, 1, 0, 50, 90, 0, 0, 2, 20, 180, 1, 1, 1, 30, 45};
  const std::string usual = mtz_bytes("P 1", {{"FWT", 'F'}, {"PHWT", 'P'}}, p1);
  put(folder, "p1_fwt", usual);
  put(folder, "p212121_2fofcwt", mtz_bytes("P 21 21 21", {{"2FOFCWT", 'F'}, {"PH2FOFCWT", 'P'}},
                                            {1, 0, 0, 0, 0, 1, 2, 0, 40, 90, 1, 2, 3, 25, 30}));
  put(folder, "c2_parrot", mtz_bytes("C 1 2 1", {{"parrot.F_phi.F", 'F'}, {"parrot.F_phi.phi", 'P'}},
                                      {1, 1, 0, 60, 0, 2, 0, 1, 35, 180}));
  put(folder, "anomalous_and_difference", mtz_bytes("P 1", {{"F(+)", 'G'}, {"DELFWT", 'F'}, {"PHDELWT", 'P'}, {"FDM", 'F'}, {"PHIDM", 'P'}},
                                                    {1, 0, 0, 5, 9, 10, 80, 20}));
  put(folder, "other_columns", mtz_bytes("P 1", {{"FC", 'F'}, {"PHIC", 'P'}}, {1, 0, 0, 100, 0}));
  put(folder, "no_reflections", mtz_bytes("P 1", {{"FWT", 'F'}, {"PHWT", 'P'}}, {}));
  put(folder, "cut_short", usual.substr(0, usual.size() / 2));
}

void run_id_seeds(const fs::path& folder) {
  put(folder, "plain", "run1");
  put(folder, "word_characters", "My_run-2.b");
  put(folder, "device_name", "con.x");
  put(folder, "leading_dot", ".hidden");
  put(folder, "blank", "a b");
  put(folder, "too_long", std::string(41, 'a'));
  put(folder, "path", "../run");
  put(folder, "empty", "");
}

}  // namespace

// Maps for pictures: a P 1 cell, part of a P 21 21 21 cell and a box with
// no space group, and the converted X-PLOR maps in both line breaks.
void picture_seeds(const fs::path& folder, const fs::path& xplor_folder) {
  put(folder, "p1_cell", quorbit::testing::tiny_cell_map().bytes());
  std::vector<float> whole;
  put(folder, "p212121_part", quorbit::testing::orbit_map(4, whole).bytes());
  put(folder, "box_no_space_group", small_map({3, 1, 2}).bytes());
  put(folder, "xplor", read_whole((xplor_folder / "far_from_normal").string()));
  put(folder, "xplor_crlf", read_whole((xplor_folder / "far_from_normal_crlf").string()));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus FOLDER\n");
    return 2;
  }
  const fs::path root(argv[1]);
  ccp4_seeds(root / "ccp4_map");
  xplor_seeds(root / "xplor_map", root / "ccp4_map");
  sequence_seeds(root / "sequence");
  run_id_seeds(root / "run_id");
  mtz_seeds(root / "mtz");
  picture_seeds(root / "map_picture", root / "xplor_map");
  return 0;
}
